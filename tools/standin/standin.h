#pragma once
// Helpers shared by the commands of vantor-standin.
//
// Command-line texts are UTF-8; everything written for the monitor is GBK.  A home directory is
// the monitor's program directory (where config.ini, msg.txt, img\ and stat\ live).

#include "utility/command_line.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::standin {

// Prints "vantor-standin COMMAND: message" to stderr and returns `code`.
int fail(const char* command, const std::string& message, int code = 1);

// Reports an option left over after a command took its own; true when there was one.
bool reject_unknown(const char* command, const Arguments& args);

// --home DIR as given (UTF-8), which must be an existing directory.
std::optional<std::filesystem::path> home_option(const char* command, Arguments& args);

// The home as a program path text (GBK), for the program's path and INI functions.
std::string program_path_text(const std::filesystem::path& home);

// A decimal option, nullopt when absent; false in `ok` when present but not a number in range.
std::optional<long long> number_option(Arguments& args, const std::string& name, long long low,
                                       long long high, bool& ok);

// Writes `content` as home/msg.txt in one step: written aside into a temporary file of the same
// directory, then renamed into place, so the monitor never sees half a message.
bool write_message_file(const std::filesystem::path& home, std::string_view content,
                        std::string& error);

// Text read from a file or "-" (standard input); nullopt when it cannot be read.
std::optional<std::string> read_input(const std::string& file);

// A UTF-8 text from the user as GBK; a text that is not valid UTF-8 is taken as GBK already.
std::string user_text_to_gbk(std::string_view text);

// One JSON object per line to a file (appended) or to standard output, flushed line by line.
class JsonLines {
public:
    // An empty path writes to standard output.  ok() is false when the file cannot be opened.
    explicit JsonLines(const std::string& path);
    ~JsonLines();
    JsonLines(const JsonLines&) = delete;
    JsonLines& operator=(const JsonLines&) = delete;
    bool ok() const { return out_ != nullptr; }
    void write(const std::string& object);

private:
    std::FILE* out_ = nullptr;
    bool owned_ = false;
};

// Local time as "%Y-%m-%d %H:%M:%S".
std::string now_text();

// SIGINT and SIGTERM end the serving loops cleanly.
void install_stop_handlers();
bool stop_requested();

} // namespace vantor::standin
