#pragma once
// Small helpers shared by the commands of vantor-admin.

#include "utility/command_line.h"

#include <string>
#include <utility>
#include <vector>

namespace vantor::admin {

// Takes "--home DIR" out of the arguments and makes DIR the program directory (a path typed in
// the terminal: UTF-8, made absolute against the working directory, turned into the program's
// GBK path text).
void apply_home(Arguments& args);

// Prints "vantor-admin <command>: <message>" on standard error; returns the usage-error code 2.
int usage_error(const char* command, const std::string& message);

// Checks that nothing but at most `positional` plain arguments is left; prints the error.
bool only_positional(const char* command, const Arguments& args, std::size_t positional);

// One JSON object printed on one line.  Values given as text are UTF-8.
class JsonObject {
public:
    JsonObject& text(const std::string& key, const std::string& utf8);
    JsonObject& number(const std::string& key, long long value);
    JsonObject& boolean(const std::string& key, bool value);
    JsonObject& raw(const std::string& key, const std::string& json);
    std::string str() const;

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

} // namespace vantor::admin
