#include "utility/environment.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "utility/config.h"
#include "utility/text.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vantor {
namespace {

// The --home directory, when one was given.
std::optional<std::string>& home_override() {
    static std::optional<std::string> home;
    return home;
}

// Paths the operating system hands out are UTF-8; inside the program they are GBK like every
// other text (native_path turns them back).  Bytes that are not UTF-8 are kept as they are.
std::string from_native(const std::string& native) {
    return is_valid_utf8(native) ? utf8_to_gbk(native) : native;
}

// Every '\' that is a separator becomes '/'.  The second byte of a GBK character may be 0x5C; it
// is part of the character, and turning it into '/' would name another file.
std::string backslashes_to_slashes(std::string_view gbk_path) {
    std::string out(gbk_path);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < out.size()) {
            ++i; // lead byte: its trail byte is never a separator
        } else if (byte == '\\') {
            out[i] = '/';
        }
    }
    return out;
}

std::string current_directory() {
    const std::string here = working_directory();
    return here.empty() ? std::string() : from_native(here);
}

} // namespace

std::string normalize_path(std::string_view path) {
    std::string result = backslashes_to_slashes(trim(path, blank_set));
    while (!result.empty() && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

std::string parent_directory(std::string_view path) {
    std::string result = normalize_path(path);
    const std::size_t slash = result.rfind('/');
    if (slash != std::string::npos) {
        result.erase(slash);
    }
    return result;
}

std::string module_file_path() {
    const std::string path = executable_path();
    if (path.empty()) {
        return "unknown";
    }
    return normalize_path(from_native(path));
}

std::string program_directory() {
    if (const auto& home = home_override()) {
        return normalize_path(*home);
    }
    return parent_directory(module_file_path());
}

std::string program_file_path(std::string_view name) {
    std::string path = program_directory();
    path += '\\';
    path += name;
    return path;
}

void set_program_directory(std::string_view directory) {
    if (directory.empty()) {
        home_override().reset();
    } else {
        home_override() = std::string(directory);
    }
}

std::string installed_data_path(std::string_view name) {
    const std::string executable = module_file_path();
    if (executable == "unknown") {
        return {};
    }
    std::string path = parent_directory(executable) + "/" + VANTOR_DATA_FROM_BIN;
    if (!name.empty()) {
        path += "/";
        path += name;
    }
    // "bin/../share" as "share".  Byte-wise safe on GBK: neither '/' nor '.' is ever the second
    // byte of a GBK character.
    return std::filesystem::path(path).lexically_normal().string();
}

std::string loaded_module_path(std::string_view name) {
    const std::string wanted = to_lower_ascii(name);
    if (wanted.empty()) {
        return {};
    }
    for (const std::string& module : loaded_modules()) {
        const std::size_t slash = module.rfind('/');
        const std::string file = slash == std::string::npos ? module : module.substr(slash + 1);
        if (to_lower_ascii(from_native(file)) == wanted) {
            return from_native(module);
        }
    }
    return {};
}

std::string library_directory() {
    // On the desktop platform this is the directory of the ACE library, which sits beside the
    // executable there.  On Linux ACE lives in a system library directory that holds none of
    // the program's files, so the program directory takes its place.
    std::string dir;
    if (home_override() || module_file_path() != "unknown") {
        dir = replace_all(program_directory(), "/", "\\");
    }
    if (!dir.empty()) {
        return dir;
    }
    return current_directory();
}

void enter_program_directory() {
    const std::string dir = replace_all(library_directory(), "/", "\\");
    const std::string native = native_path(dir);
    if (!native.empty()) {
        // A directory that cannot be entered leaves the working directory where it is.
        (void)change_working_directory(native);
    }
}

std::string host_name() {
    const std::string name = system_host_name();
    return name.empty() ? "unknown" : from_native(name);
}

std::string login_name() {
    unsigned long uid = 0;
    const std::string name = real_account_name(&uid);
    return name.empty() ? "uid " + std::to_string(uid) : from_native(name);
}

int launch_file(const std::string& file, const std::string& verb, const std::string& parameters) {
    // Every verb the program uses is the default action ("open" or none).
    (void)verb;
    if (!path_exists(file)) {
        return file.empty() ? -2 : -1;
    }
    const StartResult result = is_directory(file) ? open_with_desktop(native_path(file))
                                                  : start_program(native_path(file), parameters);
    switch (result) {
    case StartResult::started:
        return 0;
    case StartResult::missing:
        return -1;
    case StartResult::not_executable:
    case StartResult::no_opener:
    case StartResult::failed:
        break;
    }
    return -3;
}

int play_sound_file(const std::string& name) {
    static const int enabled = working_config_int("data", "enable-sound", 1);
    if (enabled != 0) {
        sound_play(name, false);
    }
    return 0;
}

} // namespace vantor
