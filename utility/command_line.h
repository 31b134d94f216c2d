#pragma once
// Subcommands of the command-line tools (vantor-admin, vantor-standin).
//
// Each command lives in its own source file and registers itself with a static RegisterCommand,
// so adding a command never touches another file:
//
//     namespace {
//     int run_token(vantor::Arguments& args) { ... return 0; }
//     vantor::RegisterCommand token{"token", "token [--at EPOCH_SECONDS] [--json]",
//                                   "print the history launch token", run_token};
//     }
//
// run_commands() dispatches argv[1] and prints the list of commands for --help.  A command
// returns the process exit code; 2 means a usage error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class Arguments {
public:
    explicit Arguments(std::vector<std::string> args) : args_(std::move(args)) {}

    // Takes "--name" out of the arguments; true when it was there.
    bool flag(const std::string& name);
    // Takes "--name VALUE" or "--name=VALUE" out of the arguments.
    std::optional<std::string> option(const std::string& name);
    // What is left once options and flags are taken (call last).
    const std::vector<std::string>& rest() const { return args_; }
    // Remaining arguments that look like options: a usage error when any is left.
    std::optional<std::string> unknown_option() const;

private:
    std::vector<std::string> args_;
};

using CommandFunction = int (*)(Arguments& args);

struct RegisterCommand {
    RegisterCommand(const char* name, const char* usage, const char* summary, CommandFunction run);
};

// Dispatches argv[1]; "--help", "-h" or no command prints the usage of every command, "--version"
// the program's name and version.
int run_commands(const char* program, const char* description, int argc, char** argv);

// JSON string literal (quotes included) of UTF-8 text.  C0, DEL and C1 characters are escaped
// (\uXXXX), so that the literal is safe on a terminal too; a byte that is not UTF-8 becomes
// \ufffd.
std::string json_quote(const std::string& utf8);
// A JSON text as a JSON writer made it (its strings carry DEL and C1 characters as they are),
// with those characters escaped as \u007f and \u0080..\u009f: the same JSON, safe on a terminal.
std::string json_for_terminal(std::string_view json);

} // namespace vantor
