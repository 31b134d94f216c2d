#pragma once
// Small helpers shared by the commands of vantor-admin.

#include "utility/command_line.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vantor::admin {

// Takes "--home DIR" out of the arguments and makes DIR the program directory (a path typed in
// the terminal: UTF-8, made absolute against the working directory, turned into the program's
// GBK path text).
void apply_home(Arguments& args);

// For the commands that read a site (check, audit, db-check, db-init, config), once --home has
// been applied and before anything in the program directory is read:
//  - as root, a program directory or config.ini that another account can change is refused, as
//    git refuses a repository that someone else owns: config.ini names libraries and programs
//    that these commands load, so root would run a member's code;
//  - with `need_site`, no --home and no config.ini in the tool's own folder is said to be no site;
//  - the creation mask becomes the monitor's (umask 007), so that what the command makes in the
//    site (the SQLite database, the log) the whole group can use and nobody else can read.
// 0 to go on; otherwise the message is printed and the command ends with the returned code.
int open_site(const char* command, bool home_given, bool need_site);

// Prints "vantor-admin <command>: <message>" on standard error; returns the usage-error code 2.
int usage_error(const char* command, const std::string& message);

// Checks that nothing but at most `positional` plain arguments is left; prints the error.
bool only_positional(const char* command, const Arguments& args, std::size_t positional);

// One JSON object printed on one line, built and written by nlohmann/json; members keep the
// order they are given in.  Keys and texts are UTF-8 (bytes that are not become U+FFFD in str()).
class JsonObject {
public:
    JsonObject& text(const std::string& key, const std::string& utf8);
    JsonObject& number(const std::string& key, long long value);
    JsonObject& boolean(const std::string& key, bool value);
    JsonObject& texts(const std::string& key, const std::vector<std::string>& utf8);
    JsonObject& objects(const std::string& key, const std::vector<JsonObject>& objects);
    std::string str() const;

private:
    nlohmann::ordered_json members_ = nlohmann::ordered_json::object();
};

} // namespace vantor::admin
