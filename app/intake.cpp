#include "app/intake.h"

#include "link/contract.h"
#include "platform/files.h"
#include "utility/config.h"
#include "utility/log.h"
#include "utility/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

// Enough raw bytes for `message_read_limit` bytes of text even when every line end is CR LF.
constexpr std::size_t raw_read_limit = 2 * contract::message_read_limit;

enum class EntryKind { missing, regular, symlink, other };

EntryKind entry_kind(const std::string& native) {
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) {
        return EntryKind::missing;
    }
    if (S_ISLNK(st.st_mode)) {
        return EntryKind::symlink;
    }
    return S_ISREG(st.st_mode) ? EntryKind::regular : EntryKind::other;
}

void remove_planted_link(const std::string& path) {
    log_write_entry("removed a symbolic link planted as the message file %s", path);
    ::unlink(native_path(path).c_str());
}

// Moves ".\msg.txt" onto the private name when it is a plain file.
void move_message(const std::string& private_path) {
    const std::string message = contract::message_file;
    switch (entry_kind(native_path(message))) {
    case EntryKind::missing:
    case EntryKind::other:
        return;
    case EntryKind::symlink:
        remove_planted_link(message);
        return;
    case EntryKind::regular:
        break;
    }
    if (move_file_replace(message, private_path)) {
        return;
    }
    if (!path_exists(contract::private_message_directory) &&
        create_directory(contract::private_message_directory)) {
        move_file_replace(message, private_path);
    }
}

// Reads at most `limit` raw bytes of a regular file without following a link at its name.
// nullopt when there is no such file to read.
std::optional<std::string> read_private_copy(const std::string& private_path, std::size_t limit) {
    const std::string native = native_path(private_path);
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) {
            remove_planted_link(private_path);
        }
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string raw(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, raw.data() + got, limit - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    raw.resize(got);
    return raw;
}

} // namespace

std::string private_message_path(long long handle) {
    return format_text(contract::private_message_format, static_cast<int>(handle));
}

std::string text_mode_text(std::string_view raw, std::size_t limit) {
    std::string text;
    text.reserve(std::min(raw.size(), limit));
    for (std::size_t i = 0; i < raw.size() && text.size() < limit; ++i) {
        const char c = raw[i];
        if (c == '\0') {
            break;
        }
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue; // the LF that follows is taken on the next round
        }
        text.push_back(c);
    }
    return text;
}

PickedMessage take_message(const std::string& private_path) {
    move_message(private_path);
    PickedMessage picked;
    const auto raw = read_private_copy(private_path, raw_read_limit);
    if (!raw) {
        return picked;
    }
    delete_file(private_path);
    picked.picked_up = true;
    picked.text = text_mode_text(*raw, static_cast<std::size_t>(contract::message_read_limit));
    return picked;
}

std::set<std::string> read_special_roles() {
    std::set<std::string> roles;
    program_config_list(config_file_name, "data", "special-role-strings", roles);
    return roles;
}

std::optional<std::string> first_special_role(const std::set<std::string>& roles,
                                              std::string_view verify_result) {
    for (const std::string& role : roles) {
        if (contains(verify_result, role)) {
            return role;
        }
    }
    return std::nullopt;
}

int count_people_inside() {
    return count_subdirectories(format_now(contract::presence_directory_pattern));
}

} // namespace vantor
