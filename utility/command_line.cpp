/*
 * Dispatches the subcommands of the command-line tools and formats JSON text for them.
 * RegisterCommand objects, built during static initialisation of each command's file, fill one map
 * keyed by name. run_commands looks argv[1] up there, prints help or the version itself, and
 * otherwise hands the remaining words to the command as Arguments. A command takes its flags and
 * options out of Arguments, so what is left afterwards is the unrecognised input.
 */
#include "utility/command_line.h"

#include "platform/codepage.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>

namespace vantor {
namespace {

struct Entry {
    std::string usage;
    std::string summary;
    CommandFunction run;
};

// A function-local static is built on first use, so a RegisterCommand in any file's static
// initialisation finds the map ready, whatever order the files initialise in.
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> commands;
    return commands;
}

} // namespace

// Only the first match is removed; a repeated flag stays behind and unknown_option reports it.
bool Arguments::flag(const std::string& name) {
    const auto it = std::find(args_.begin(), args_.end(), name);
    if (it == args_.end()) {
        return false;
    }
    args_.erase(it);
    return true;
}

// Whichever form comes first wins: {"--log", "a"} yields "a" and removes both words, "--log="
// yields an empty value, and a trailing "--log" with nothing after it is left in place.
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
        // Any word of two or more characters that starts with '-' counts, a negative number left
        // over as a plain word included.
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            return a;
        }
    }
    return std::nullopt;
}

RegisterCommand::RegisterCommand(const char* name, const char* usage, const char* summary,
                                 CommandFunction run) {
    // A second registration under the same name replaces the first.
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
        // A bare program name is a usage error (2); asking for help succeeds (0).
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
    std::string out = "\"";
    const auto escape = [&out](unsigned code) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", code);
        out += buf;
    };
    std::string_view rest = utf8;
    while (!rest.empty()) {
        const auto c = static_cast<unsigned char>(rest.front());
        const std::size_t length = utf8_sequence_length(rest);
        // Multibyte and invalid sequences switch on 0, so they go straight to the default branch.
        switch (length == 1 ? c : 0) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // A terminal obeys C0, DEL and C1 (U+0080..U+009F, C2 80..C2 9F) even inside a JSON
            // string; a byte that is no UTF-8 is no JSON either.
            if (length == 0) {
                out += "\\ufffd";
            } else if (c < 0x20 || c == 0x7F) {
                escape(c);
            } else if (c == 0xC2 && static_cast<unsigned char>(rest[1]) <= 0x9F) {
                escape(static_cast<unsigned char>(rest[1]));
            } else {
                out.append(rest.substr(0, length));
            }
        }
        // An invalid byte is skipped on its own, so the next byte is examined as a fresh start.
        rest.remove_prefix(length == 0 ? 1 : length);
    }
    out += '"';
    return out;
}

std::string json_for_terminal(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    // Every byte other than DEL and the C1 pairs passes through unchanged, escapes already in the
    // text included.
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        char escaped[8];
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && i + 1 < json.size() &&
                   static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned>(static_cast<unsigned char>(json[i + 1])));
            out += escaped;
            ++i;
        } else {
            out.push_back(json[i]);
        }
    }
    return out;
}

} // namespace vantor
