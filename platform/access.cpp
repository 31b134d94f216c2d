/*
 * Wraps POSIX calls for an entry's owner, group and mode, the process's effective identity and
 * groups, and mode changes; every path goes through native_path first, and an empty conversion
 * counts as failure. entry_owner and followed_entry_owner share described and differ only in lstat
 * versus stat. give_own_file_to_group checks the opened descriptor rather than the name, so its
 * checks and its fchmod apply to the same file.
 */
#include "platform/access.h"

#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace {

// The link test comes first because only lstat can report a link; a stat result never does, so the
// followed form gives directory, regular or other.
EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return EntryKind::symlink;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::directory;
    }
    return S_ISREG(mode) ? EntryKind::regular : EntryKind::other;
}

std::optional<EntryOwner> described(const std::string& path, bool follow) {
    const std::string native = native_path(path);
    struct stat st {};
    if (native.empty() ||
        (follow ? ::stat(native.c_str(), &st) : ::lstat(native.c_str(), &st)) != 0) {
        return std::nullopt;
    }
    return EntryOwner{kind_of(st.st_mode), static_cast<unsigned>(st.st_uid),
                      static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777)};
}

} // namespace

std::optional<EntryOwner> entry_owner(const std::string& path) {
    return described(path, false);
}

std::optional<EntryOwner> followed_entry_owner(const std::string& path) {
    return described(path, true);
}

bool acting_as_root() {
    return ::geteuid() == 0;
}

unsigned acting_uid() {
    return static_cast<unsigned>(::geteuid());
}

bool in_group(unsigned gid) {
    if (::getegid() == static_cast<gid_t>(gid)) {
        return true;
    }
    // The first call only counts the groups; the second may return fewer if the list changed
    // meanwhile, so only `got` entries are scanned.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == static_cast<gid_t>(gid)) {
            return true;
        }
    }
    return false;
}

std::string account_label(unsigned uid) {
    const std::string name = account_name(uid);
    return name.empty() ? "uid " + std::to_string(uid) : name;
}

std::string group_label(unsigned gid) {
    const std::string name = group_name(gid);
    return name.empty() ? "gid " + std::to_string(gid) : name;
}

bool can_enter_directory(const std::string& path) {
    const std::string native = native_path(path);
    return !native.empty() && ::faccessat(AT_FDCWD, native.c_str(), X_OK, AT_EACCESS) == 0;
}

void keep_new_files_within_group() {
    ::umask(S_IRWXO);
}

bool give_own_file_to_group(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return false;
    }
    // O_NONBLOCK: a FIFO at the name must not hold the caller; it is no regular file anyway.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
              st.st_uid == ::geteuid();
    // Adds group read and write, clears all bits for others, and keeps the set-id and sticky bits:
    // 0644 becomes 0660, 0755 becomes 0770.
    const mode_t mode = ((st.st_mode & 07777) | S_IRGRP | S_IWGRP) & ~static_cast<mode_t>(S_IRWXO);
    // A file already at that mode is not changed and still gives true.
    if (ok && (st.st_mode & 07777) != mode) {
        ok = ::fchmod(fd, mode) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace vantor
