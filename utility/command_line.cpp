#include "utility/command_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>

namespace vantor {
namespace {

struct Entry {
    std::string usage;
    std::string summary;
    CommandFunction run;
};

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> commands;
    return commands;
}

} // namespace

bool Arguments::flag(const std::string& name) {
    const auto it = std::find(args_.begin(), args_.end(), name);
    if (it == args_.end()) {
        return false;
    }
    args_.erase(it);
    return true;
}

std::optional<std::string> Arguments::option(const std::string& name) {
    for (auto it = args_.begin(); it != args_.end(); ++it) {
        if (*it == name && it + 1 != args_.end()) {
            std::string value = *(it + 1);
            args_.erase(it, it + 2);
            return value;
        }
        if (it->rfind(name + "=", 0) == 0) {
            std::string value = it->substr(name.size() + 1);
            args_.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Arguments::unknown_option() const {
    for (const auto& a : args_) {
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            return a;
        }
    }
    return std::nullopt;
}

RegisterCommand::RegisterCommand(const char* name, const char* usage, const char* summary,
                                 CommandFunction run) {
    registry()[name] = Entry{usage, summary, run};
}

int run_commands(const char* program, const char* description, int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command.empty() || command == "--help" || command == "-h" || command == "help") {
        std::printf("%s: %s\n\nusage: %s COMMAND [OPTIONS]\n       %s --version\n\ncommands:\n",
                    program, description, program, program);
        for (const auto& [name, entry] : registry()) {
            std::printf("  %s\n      %s\n", entry.usage.c_str(), entry.summary.c_str());
        }
        return command.empty() ? 2 : 0;
    }
    if (command == "--version") {
        std::printf("%s %s\n", program, VANTOR_VERSION);
        return 0;
    }
    const auto it = registry().find(command);
    if (it == registry().end()) {
        std::fprintf(stderr, "%s: unknown command '%s' (try --help)\n", program, command.c_str());
        return 2;
    }
    Arguments args(std::vector<std::string>(argv + 2, argv + argc));
    if (args.flag("--help")) {
        std::printf("usage: %s %s\n  %s\n", program, it->second.usage.c_str(),
                    it->second.summary.c_str());
        return 0;
    }
    return it->second.run(args);
}

std::string json_quote(const std::string& utf8) {
    // Bytes that are no UTF-8 become U+FFFD rather than an exception.
    return nlohmann::json(utf8).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vantor
