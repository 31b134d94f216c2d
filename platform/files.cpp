#include "platform/files.h"

#include "platform/codepage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace fs = std::filesystem;
namespace {

// A name beside `target` for a copy in progress, unique within this process.
std::string side_name(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return target + ".~part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Copies `from` to a side file next to `to` and renames it into place, so that a copy that fails
// half-way (disk full, unreadable source) leaves the old destination as it was.
bool copy_native(const std::string& from, const std::string& to) {
    struct stat source {};
    if (::stat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
        return false;
    }
    const std::string side = side_name(to);
    std::error_code ec;
    if (!fs::copy_file(from, side, fs::copy_options::none, ec) || ec) {
        fs::remove(side, ec);
        return false;
    }
    if (::rename(side.c_str(), to.c_str()) != 0) {
        fs::remove(side, ec);
        return false;
    }
    return true;
}

} // namespace

std::string native_path(std::string_view program_path) {
    // Convert first: in GBK the second byte of a character may be 0x5C, which is no separator.
    std::string path = gbk_to_utf8(program_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool move_file_replace(const std::string& from, const std::string& to) {
    const std::string source = native_path(from);
    const std::string target = native_path(to);
    if (source.empty() || target.empty()) {
        return false;
    }
    if (::rename(source.c_str(), target.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    // Another file system: copy, then remove the original only once the copy is in place.
    if (!copy_native(source, target)) {
        return false;
    }
    return ::unlink(source.c_str()) == 0;
}

bool copy_file_replace(const std::string& from, const std::string& to) {
    const std::string source = native_path(from);
    const std::string target = native_path(to);
    if (source.empty() || target.empty()) {
        return false;
    }
    return copy_native(source, target);
}

bool delete_file(const std::string& path) {
    const std::string native = native_path(path);
    return !native.empty() && ::unlink(native.c_str()) == 0;
}

bool create_directory(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return false;
    }
    if (::mkdir(native.c_str(), 0777) == 0) {
        return true;
    }
    struct stat info {};
    return errno == EEXIST && ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool path_exists(const std::string& path) {
    const std::string native = native_path(path);
    struct stat info {};
    return !native.empty() && ::stat(native.c_str(), &info) == 0;
}

bool directory_writable(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty() || !is_directory(path)) {
        return false;
    }
    std::string probe = native + "/.vantor-write-test-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool is_directory(const std::string& path) {
    const std::string native = native_path(path);
    struct stat info {};
    return !native.empty() && ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_group_shared_directory(const std::string& path) {
    const std::string native = native_path(path);
    struct stat info {};
    return !native.empty() && ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & S_ISGID) != 0;
}

void let_group_write_new_files() {
    ::umask(::umask(0) & ~static_cast<mode_t>(S_IWGRP));
}

bool make_symlink(const std::string& target, const std::string& link) {
    const std::string to = native_path(target);
    const std::string at = native_path(link);
    if (to.empty() || at.empty()) {
        return false;
    }
    const std::string aside = side_name(at);
    if (::symlink(to.c_str(), aside.c_str()) != 0) {
        return false;
    }
    if (::rename(aside.c_str(), at.c_str()) != 0) {
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

std::string symlink_target(const std::string& path) {
    const std::string native = native_path(path);
    std::error_code ec;
    const fs::path target = fs::read_symlink(native, ec);
    if (ec) {
        return {};
    }
    return utf8_to_gbk(target.string());
}

std::int64_t file_size(const std::string& path) {
    const std::string native = native_path(path);
    struct stat info {};
    if (native.empty() || ::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

EntryKind entry_kind(const std::string& path) {
    const std::string native = native_path(path);
    struct stat info {};
    if (native.empty() || ::lstat(native.c_str(), &info) != 0) {
        return EntryKind::missing;
    }
    if (S_ISLNK(info.st_mode)) {
        return EntryKind::symlink;
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::directory;
    }
    return S_ISREG(info.st_mode) ? EntryKind::regular : EntryKind::other;
}

std::optional<std::string> read_file_prefix(const std::string& path, std::size_t limit) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return std::nullopt;
    }
    // O_NONBLOCK: opening a FIFO planted at the name must not wait for a writer.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

std::vector<FolderFile> list_folder_files(const std::string& path, std::string_view prefix,
                                          std::string_view suffix) {
    std::vector<FolderFile> files;
    const std::string native = native_path(path);
    DIR* folder = native.empty() ? nullptr : ::opendir(native.c_str());
    if (folder == nullptr) {
        return files;
    }
    const int folder_fd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = utf8_to_gbk(entry->d_name);
        if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        files.push_back({name, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                   info.st_mtim.tv_nsec});
    }
    ::closedir(folder);
    return files;
}

int count_subdirectories(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return 0;
    }
    std::error_code ec;
    fs::directory_iterator it(native, ec);
    if (ec) {
        return 0;
    }
    int count = 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        std::error_code entry_ec;
        // A symbolic link to a directory counts, as a directory junction does on the desktop.
        if (it->is_directory(entry_ec)) {
            ++count;
        }
    }
    return count;
}

} // namespace vantor
