#include "platform/files.h"

#include "platform/codepage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> durable_writes{true};

// The folder part of a native path ("." for a bare name).
std::string folder_of(const std::string& native) {
    const auto slash = native.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : native.substr(0, slash);
}

std::string base_of(const std::string& native) {
    const auto slash = native.find_last_of('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

// A fresh, hidden, unpredictable name beside `native` for a copy in progress.  The final name
// is cut so that the side name stays within a file name's 255 bytes.
std::string side_name(const std::string& native, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    std::uint32_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ (attempt * 2654435761u));
    }
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x.tmp", static_cast<int>(::getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(random));
    std::string folder = folder_of(native);
    return (folder == "/" ? "" : folder) + "/." + base_of(native).substr(0, 160) + suffix;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void sync_folder(const std::string& native) {
    const int dfd = ::open(folder_of(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Why an open of `native` failed: refused when something other than a regular file stands at
// the name, failed otherwise.
WriteResult open_failure(const std::string& native) {
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return WriteResult::refused;
    }
    return WriteResult::failed;
}

// The descriptor of the regular file at `native` opened for appending (created when missing),
// or -1 with `result` saying why.
int open_for_append(const std::string& native, WriteResult& result) {
    if (native.empty()) {
        result = WriteResult::failed;
        return -1;
    }
    // O_NONBLOCK: a FIFO planted at the name must not hold the writer.
    const int fd = ::open(
        native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        result = open_failure(native);
        return -1;
    }
    struct stat st {};
    // A second name (a hard link) would carry the entry into a file elsewhere.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        result = WriteResult::refused;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        result = WriteResult::failed;
        return -1;
    }
    result = WriteResult::written;
    return fd;
}

} // namespace

ReplacingFile::ReplacingFile(const std::string& path, bool durable)
    : target_(native_path(path)), durable_(durable) {
    if (target_.empty()) {
        return;
    }
    struct stat st {};
    bool replaces = false;
    if (::lstat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result_ = WriteResult::refused;
            return;
        }
        replaces = true;
    } else if (errno != ENOENT) {
        return;
    }
    for (unsigned attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        side_ = side_name(target_, attempt);
        fd_ = ::open(side_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        side_.clear();
        return;
    }
    // The replacement keeps the permissions the installation gave the file.
    if (replaces && ::fchmod(fd_, st.st_mode & 07777) != 0) {
        abandon();
    }
}

ReplacingFile::~ReplacingFile() {
    abandon();
}

void ReplacingFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!side_.empty()) {
        ::unlink(side_.c_str());
        side_.clear();
    }
}

bool ReplacingFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        return false;
    }
    if (!write_all(fd_, data, size)) {
        abandon();
        result_ = WriteResult::failed;
        return false;
    }
    return true;
}

WriteResult ReplacingFile::commit() {
    if (fd_ < 0) {
        return result_;
    }
    const bool sync = durable_ && durable_writes.load();
    bool ok = !sync || ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        abandon();
        return result_ = WriteResult::failed;
    }
    // rename() itself never follows a link at the target; looking again keeps the promise that
    // whatever is not a regular file at the name is left alone.
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        abandon();
        return result_ = WriteResult::refused;
    }
    if (::rename(side_.c_str(), target_.c_str()) != 0) {
        abandon();
        return result_ = WriteResult::failed;
    }
    side_.clear();
    if (sync) {
        sync_folder(target_);
    }
    return result_ = WriteResult::written;
}

WriteResult replace_file(const std::string& path, std::string_view bytes, bool durable) {
    ReplacingFile file(path, durable);
    if (!file.write(bytes)) {
        return file.result();
    }
    return file.commit();
}

WriteResult append_file(const std::string& path, std::string_view bytes) {
    WriteResult result = WriteResult::failed;
    const int fd = open_for_append(native_path(path), result);
    if (fd < 0) {
        return result;
    }
    const bool written = write_all(fd, bytes.data(), bytes.size());
    const bool closed = ::close(fd) == 0;
    return written && closed ? WriteResult::written : WriteResult::failed;
}

std::FILE* open_append_stream(const std::string& path, WriteResult* result) {
    WriteResult how = WriteResult::failed;
    const int fd = open_for_append(native_path(path), how);
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "ab");
    if (fd >= 0 && stream == nullptr) {
        ::close(fd);
        how = WriteResult::failed;
    }
    if (result != nullptr) {
        *result = how;
    }
    return stream;
}

void set_durable_writes(bool on) {
    durable_writes = on;
}

EntryKind entry_kind(const std::string& path) {
    const std::string native = native_path(path);
    struct stat st {};
    if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
        return EntryKind::missing;
    }
    if (S_ISLNK(st.st_mode)) {
        return EntryKind::symlink;
    }
    if (S_ISDIR(st.st_mode)) {
        return EntryKind::directory;
    }
    return S_ISREG(st.st_mode) ? EntryKind::regular : EntryKind::other;
}

std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                             bool* was_link) {
    if (was_link != nullptr) {
        *was_link = false;
    }
    const std::string native = native_path(path);
    if (native.empty()) {
        return std::nullopt;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP && was_link != nullptr) {
            *was_link = entry_kind(path) == EntryKind::symlink;
        }
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(std::min<std::size_t>(limit, 65536), '\0');
    std::size_t got = 0;
    while (got < limit) {
        if (got == bytes.size()) {
            bytes.resize(std::min(limit, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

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
    if (copy_file_replacing(from, to) != WriteResult::written) {
        return false;
    }
    return ::unlink(source.c_str()) == 0;
}

WriteResult copy_file_replacing(const std::string& from, const std::string& to) {
    const std::string source = native_path(from);
    if (source.empty()) {
        return WriteResult::failed;
    }
    // O_NONBLOCK: a FIFO given as the source must not hold the copy.
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return WriteResult::failed;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return WriteResult::failed;
    }
    ReplacingFile out(to);
    std::vector<char> buffer(65536);
    while (out.is_open()) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(in);
            return WriteResult::failed; // the side file goes with `out`
        }
        if (n == 0) {
            break;
        }
        out.write(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
    return out.commit();
}

bool copy_file_replace(const std::string& from, const std::string& to) {
    return copy_file_replacing(from, to) == WriteResult::written;
}

bool delete_file(const std::string& path) {
    const std::string native = native_path(path);
    return !native.empty() && ::unlink(native.c_str()) == 0;
}

namespace {

// One level; true when a directory stands at the path afterwards.  `follow`: a symbolic link
// to a directory counts as one.
bool make_directory(const std::string& path, bool follow) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return false;
    }
    if (::mkdir(native.c_str(), 0777) == 0) {
        return true;
    }
    struct stat info {};
    return errno == EEXIST &&
           (follow ? ::stat(native.c_str(), &info) : ::lstat(native.c_str(), &info)) == 0 &&
           S_ISDIR(info.st_mode);
}

} // namespace

bool create_directory(const std::string& path) {
    return make_directory(path, true);
}

bool create_plain_directory(const std::string& path) {
    return make_directory(path, false);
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
    const std::string aside = side_name(at, 0);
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

std::optional<FileStamp> file_stamp(const std::string& path) {
    const std::string native = native_path(path);
    struct stat info {};
    if (native.empty() || ::lstat(native.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto ns = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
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

std::optional<std::vector<FolderEntry>> list_folder_entries(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return std::nullopt;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        EntryKind kind = EntryKind::missing;
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = S_ISLNK(info.st_mode)   ? EntryKind::symlink
                   : S_ISDIR(info.st_mode) ? EntryKind::directory
                   : S_ISREG(info.st_mode) ? EntryKind::regular
                                           : EntryKind::other;
        }
        entries.push_back({utf8_to_gbk(entry->d_name), kind});
    }
    ::closedir(folder); // closes fd as well
    return entries;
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
