/*
 * Answers questions about this process and its accounts with direct POSIX calls, turning each
 * failure into an empty string or false rather than an error. The functions share no state, and
 * real_account_name looks the name up through account_name.
 */
#include "platform/process.h"

#include <climits>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vantor {

int process_id() {
    return static_cast<int>(::getpid());
}

int thread_id() {
    return static_cast<int>(::gettid());
}

std::string working_directory() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    // The error_code overload of current_path is used, so a deleted or unreachable working
    // directory gives an empty string instead of an exception.
    return ec ? std::string() : here.string();
}

bool change_working_directory(const std::string& native_directory) {
    return !native_directory.empty() && ::chdir(native_directory.c_str()) == 0;
}

std::string system_host_name() {
    char buffer[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer is passed, so the zeroed last byte still ends the text when
    // gethostname truncates a long name without a terminator.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        return {};
    }
    return buffer;
}

std::string real_account_name(unsigned long* uid) {
    const uid_t id = ::getuid();
    if (uid != nullptr) {
        *uid = id;
    }
    return account_name(id);
}

unsigned effective_user_id() {
    return ::geteuid();
}

std::string account_name(unsigned uid) {
    // The reentrant lookup writes the entry's strings into this buffer, so callers do not share a
    // static result. An entry too large for 16384 bytes makes the call fail, and the name comes
    // back empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return {};
}

std::string group_name(unsigned gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->gr_name != nullptr) {
        return found->gr_name;
    }
    return {};
}

} // namespace vantor
