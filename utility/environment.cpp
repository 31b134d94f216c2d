#include "utility/environment.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "utility/config.h"
#include "utility/text.h"

#include <climits>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>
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
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return from_native(buffer);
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
    // No length cut: a path cut short would name another directory.
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return "unknown";
    }
    return normalize_path(from_native(std::string(buffer, static_cast<std::size_t>(n))));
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
        (void)!::chdir(native.c_str());
    }
}

std::string host_name() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') {
        return "unknown";
    }
    return from_native(buffer);
}

std::string login_name() {
    // The real user id: the account that started the program, whatever the environment says
    // (USER and LOGNAME are the caller's to set).
    const uid_t uid = ::getuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return from_native(found->pw_name);
    }
    return "uid " + std::to_string(uid);
}

int launch_file(const std::string& file, const std::string& verb, const std::string& parameters) {
    // Every verb the program uses is the default action ("open" or none).
    (void)verb;
    if (!path_exists(file)) {
        return file.empty() ? -2 : -1;
    }
    // Whether the desktop managed to open it is not looked at.
    shell_open(native_path(file), parameters);
    return 0;
}

int play_sound_file(const std::string& name) {
    static const int enabled = working_config_int("data", "enable-sound", 1);
    if (enabled != 0) {
        sound_play(name, false);
    }
    return 0;
}

} // namespace vantor
