#include "platform/files.h"

#include "platform/codepage.h"
#include "platform/reading.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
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
// or -1 with `result` saying why.  `readable`: opened for reading as well.
int open_for_append(const std::string& native, WriteResult& result, bool readable = false) {
    if (native.empty()) {
        result = WriteResult::failed;
        return -1;
    }
    // O_NONBLOCK: a FIFO planted at the name must not hold the writer.
    const int fd = ::open(native.c_str(),
                          (readable ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW |
                              O_NONBLOCK | O_CLOEXEC,
                          0666);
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
    start();
}

ReplacingFile::ReplacingFile(const PlainFolder& folder, std::string_view name, bool durable)
    : durable_(durable) {
    const std::string native = native_path(name);
    if (!folder.is_open() || native.empty() || native.find('/') != std::string::npos ||
        native == "." || native == "..") {
        return;
    }
    folder_fd_ = folder.descriptor();
    target_ = native;
    start();
}

int ReplacingFile::at() const {
    return folder_fd_ >= 0 ? folder_fd_ : AT_FDCWD;
}

void ReplacingFile::start() {
    if (target_.empty()) {
        return;
    }
    struct stat st {};
    bool replaces = false;
    if (::fstatat(at(), target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
        fd_ = ::openat(at(), side_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0666);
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
        ::unlinkat(at(), side_.c_str(), 0);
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
    bool ok = !mode_ || ::fchmod(fd_, static_cast<mode_t>(*mode_)) == 0;
    ok = ok && (!sync || ::fsync(fd_) == 0);
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        abandon();
        return result_ = WriteResult::failed;
    }
    // rename() itself never follows a link at the target; looking again keeps the promise that
    // whatever is not a regular file at the name is left alone.
    struct stat st {};
    if (::fstatat(at(), target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        abandon();
        return result_ = WriteResult::refused;
    }
    if (::renameat(at(), side_.c_str(), at(), target_.c_str()) != 0) {
        abandon();
        return result_ = WriteResult::failed;
    }
    side_.clear();
    if (sync && folder_fd_ >= 0) {
        ::fsync(folder_fd_);
    } else if (sync) {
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

WriteResult append_file(const std::string& path, std::string_view bytes, bool durable) {
    WriteResult result = WriteResult::failed;
    const int fd = open_for_append(native_path(path), result);
    if (fd < 0) {
        return result;
    }
    const bool written = write_all(fd, bytes.data(), bytes.size()) &&
                         (!durable || !durable_writes || ::fdatasync(fd) == 0);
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

namespace {

// At most `limit` bytes from the start of the regular file open at `fd`, which is closed.
std::optional<std::string> read_descriptor(int fd, std::size_t limit) {
    FileRead read = read_open_file(fd, limit);
    if (read.status != FileRead::Status::read) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

} // namespace

std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                             bool* was_link) {
    FileRead read = read_file_at(path, limit);
    if (was_link != nullptr) {
        *was_link = read.status == FileRead::Status::link;
    }
    if (read.status != FileRead::Status::read) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

FileProbe probe_file(const std::string& path) {
    FileProbe probe;
    probe.kind = entry_kind(path);
    if (probe.kind != EntryKind::regular) {
        return probe; // a link, a FIFO or a device is never opened
    }
    const std::string native = native_path(path);
    // Opened all the same without following a link and without blocking: the name may have
    // changed hands since it was looked at.
    const int fd =
        ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular) {
            probe.kind = EntryKind::other;
            return probe;
        }
        probe.readable = true;
    } else if (errno == ELOOP) {
        probe.kind = EntryKind::symlink;
        return probe;
    }
    probe.writable =
        ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    return probe;
}

EntryStatus entry_status(const std::string& path) {
    EntryStatus status;
    const std::string native = native_path(path);
    struct stat st {};
    if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
        return status;
    }
    status.kind = S_ISLNK(st.st_mode)   ? EntryKind::symlink
                  : S_ISDIR(st.st_mode) ? EntryKind::directory
                  : S_ISREG(st.st_mode) ? EntryKind::regular
                                        : EntryKind::other;
    status.owner = st.st_uid;
    status.group = st.st_gid;
    status.mode = st.st_mode & 07777;
    return status;
}

std::string resolved_path(const std::string& path) {
    const std::string native = native_path(path);
    char* real = native.empty() ? nullptr : ::realpath(native.c_str(), nullptr);
    if (real == nullptr) {
        return {};
    }
    std::string out = utf8_to_gbk(real);
    std::free(real);
    return out;
}

namespace {

// The rights over each entry of one absolute native path, added to `rights`.
void add_change_rights(const fs::path& path, std::vector<ChangeRight>& rights) {
    const auto add = [&rights](ChangeRight::Who who, unsigned id, const fs::path& where) {
        for (const ChangeRight& right : rights) {
            if (right.who == who && (who == ChangeRight::Who::everyone || right.id == id)) {
                return;
            }
        }
        rights.push_back({who, id, utf8_to_gbk(where.string())});
    };
    fs::path entry;
    struct stat parent {};
    bool have_parent = false;
    for (const fs::path& part : path) {
        entry /= part;
        struct stat own {};
        if (::lstat(entry.c_str(), &own) != 0) {
            return;
        }
        if (have_parent) {
            // Renaming something else into this entry's place takes write access to the folder;
            // a sticky folder leaves that to the entry's owner and its own.
            const bool group_write = (parent.st_mode & S_IWGRP) != 0;
            const bool other_write = (parent.st_mode & S_IWOTH) != 0;
            const fs::path folder = entry.parent_path();
            if (parent.st_uid != 0) {
                add(ChangeRight::Who::account, parent.st_uid, folder);
            }
            if ((parent.st_mode & S_ISVTX) == 0) {
                if (group_write) {
                    add(ChangeRight::Who::group, parent.st_gid, folder);
                }
                if (other_write) {
                    add(ChangeRight::Who::everyone, 0, folder);
                }
            } else if ((group_write || other_write) && own.st_uid != 0) {
                add(ChangeRight::Who::account, own.st_uid, entry);
            }
        }
        // What the entry holds: an owner can always change its mode, then its content.  A
        // link's own mode means nothing, and its content cannot be changed in place; a folder's
        // write access is over its entries, which the next step looks at (sticky or not).
        const bool last = entry == path;
        if (!S_ISLNK(own.st_mode) && (!S_ISDIR(own.st_mode) || last)) {
            if (own.st_uid != 0) {
                add(ChangeRight::Who::account, own.st_uid, entry);
            }
            if ((own.st_mode & S_IWGRP) != 0) {
                add(ChangeRight::Who::group, own.st_gid, entry);
            }
            if ((own.st_mode & S_IWOTH) != 0) {
                add(ChangeRight::Who::everyone, 0, entry);
            }
        }
        // The next entry lies in what this one leads to (a link to a folder is followed there).
        have_parent = ::stat(entry.c_str(), &parent) == 0;
    }
}

} // namespace

std::vector<ChangeRight> who_can_change(const std::string& path) {
    std::vector<ChangeRight> rights;
    const std::string native = native_path(path);
    if (native.empty()) {
        return rights;
    }
    std::error_code ec;
    const fs::path written = fs::absolute(native, ec).lexically_normal();
    if (!ec) {
        add_change_rights(written, rights);
    }
    const std::string resolved = resolved_path(path);
    if (!resolved.empty() && native_path(resolved) != written.string()) {
        add_change_rights(native_path(resolved), rights);
    }
    return rights;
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

namespace {

// The entries of the folder open at `fd`, which is closed.
std::optional<std::vector<FolderEntry>> entries_of(int fd) {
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

} // namespace

std::optional<std::vector<FolderEntry>> list_folder_entries(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return std::nullopt;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return entries_of(fd);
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

// --- Appending a line after the last one, under a lock -------------------------------------

namespace {

// Waits for an exclusive lock on `fd`, at most append_lock_wait_ms.
bool lock_exclusive(int fd) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(append_lock_wait_ms);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct LastLine {
    bool read = false;        // the file could be read
    bool too_long = false;    // the line is longer than the limit, not read
    bool needs_break = false; // the file does not end with a line feed
    std::string line;
};

// The last line of the file open at `fd`, read backwards from its end.
LastLine last_line_of(int fd) {
    LastLine last;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return last;
    }
    off_t end = st.st_size;
    char byte = '\n';
    if (end > 0 && ::pread(fd, &byte, 1, end - 1) != 1) {
        return last;
    }
    last.read = true;
    if (byte == '\n') {
        --end;
    } else {
        last.needs_break = true;
    }
    // Blocks from the end until the line feed before the last line; kept in reverse order.
    std::vector<std::string> blocks;
    std::size_t length = 0;
    for (off_t at = end; at > 0 && end > 0;) {
        const std::size_t size = static_cast<std::size_t>(std::min<off_t>(at, 4096));
        std::string block(size, '\0');
        if (::pread(fd, block.data(), size, at - static_cast<off_t>(size)) !=
            static_cast<ssize_t>(size)) {
            last.read = false;
            return last;
        }
        at -= static_cast<off_t>(size);
        const std::size_t feed = block.rfind('\n');
        if (feed != std::string::npos) {
            block.erase(0, feed + 1);
            at = 0;
        }
        length += block.size();
        if (length > append_last_line_limit) {
            last.too_long = true;
            return last;
        }
        blocks.push_back(std::move(block));
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        last.line += *it;
    }
    return last;
}

} // namespace

WriteResult append_file_locked(const std::string& path, const LineComposer& compose) {
    WriteResult result = WriteResult::failed;
    const int fd = open_for_append(native_path(path), result, true);
    if (fd < 0) {
        return result;
    }
    // The lock goes with the descriptor at close().
    if (!lock_exclusive(fd)) {
        ::close(fd);
        return WriteResult::failed;
    }
    const LastLine last = last_line_of(fd);
    if (!last.read) {
        ::close(fd);
        return WriteResult::failed;
    }
    std::string bytes =
        compose(last.too_long ? std::nullopt : std::optional<std::string_view>(last.line));
    if (last.needs_break) {
        bytes.insert(0, "\n");
    }
    const bool written = write_all(fd, bytes.data(), bytes.size());
    const bool closed = ::close(fd) == 0;
    return written && closed ? WriteResult::written : WriteResult::failed;
}

// --- Folders opened without following links ---------------------------------------------------

namespace {

std::atomic<bool> openat2_wanted{true};
std::atomic<bool> openat2_missing{false};

// The components of a relative name beneath a folder, or nullopt when it is no such name.
std::optional<std::vector<std::string>> components_of(std::string_view relative) {
    const std::string native = native_path(relative);
    if (native.empty() || native.front() == '/') {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = native.find('/', start);
        const std::string part = native.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        parts.push_back(part);
        if (slash == std::string::npos) {
            return parts;
        }
        start = slash + 1;
    }
}

// After an open of `name` in `dir_fd` failed: ELOOP when a symbolic link stands there (the kernel
// says ENOTDIR for a link opened as a folder without following it).
void tell_link(int dir_fd, const char* name) {
    const int saved = errno;
    struct stat st {};
    errno = saved == ENOTDIR && ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode)
                ? ELOOP
                : saved;
}

// Opens `parts` beneath the folder `dir_fd`, following no link on the way or at the end; -1 with
// errno set (ELOOP: a link stood in the way).
int open_beneath(int dir_fd, const std::vector<std::string>& parts, int flags) {
#ifdef SYS_openat2
    if (openat2_wanted && !openat2_missing) {
        std::string joined;
        for (const std::string& part : parts) {
            joined += (joined.empty() ? "" : "/") + part;
        }
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dir_fd, joined.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // A kernel before 5.6, or a sandbox that forbids the call: one openat a component.  That
        // walk also tells which component a link was when openat2 says only ENOTDIR.
        if (errno == ENOSYS || errno == EPERM) {
            openat2_missing = true;
        } else if (errno != ENOTDIR) {
            return -1;
        }
    }
#endif
    int current = dir_fd;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next =
            ::openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            tell_link(current, parts[i].c_str());
        }
        const int saved = errno;
        if (current != dir_fd) {
            ::close(current);
        }
        if (next < 0) {
            errno = saved;
            return -1;
        }
        current = next;
    }
    const int fd = ::openat(current, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        tell_link(current, parts.back().c_str());
    }
    const int saved = errno;
    if (current != dir_fd) {
        ::close(current);
    }
    errno = saved;
    return fd;
}

constexpr int folder_flags = O_RDONLY | O_DIRECTORY;

} // namespace

PlainFolder::~PlainFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

PlainFolder::PlainFolder(PlainFolder&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

PlainFolder& PlainFolder::operator=(PlainFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<PlainFolder> PlainFolder::open(const std::string& path, bool* was_link) {
    if (was_link != nullptr) {
        *was_link = false;
    }
    const std::string native = native_path(path);
    if (native.empty()) {
        return std::nullopt;
    }
    const int fd = ::open(native.c_str(), folder_flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        tell_link(AT_FDCWD, native.c_str());
        if (errno == ELOOP && was_link != nullptr) {
            *was_link = true;
        }
        return std::nullopt;
    }
    return PlainFolder(fd);
}

std::optional<PlainFolder> PlainFolder::make_at(int parent_fd, const std::string& native_name) {
    if (::mkdirat(parent_fd, native_name.c_str(), 0777) != 0) {
        return std::nullopt;
    }
    const int fd = ::openat(parent_fd, native_name.c_str(), folder_flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    PlainFolder folder(fd);
    // Between the mkdir and the open another account could have put its own folder there.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    const auto inside = folder.entries();
    if (!inside || !inside->empty()) {
        return std::nullopt;
    }
    return folder;
}

std::optional<PlainFolder> PlainFolder::make(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return std::nullopt;
    }
    return make_at(AT_FDCWD, native);
}

std::optional<PlainFolder> PlainFolder::open_folder(std::string_view relative,
                                                    bool* was_link) const {
    if (was_link != nullptr) {
        *was_link = false;
    }
    const auto parts = components_of(relative);
    if (fd_ < 0 || !parts) {
        return std::nullopt;
    }
    const int fd = open_beneath(fd_, *parts, folder_flags);
    if (fd < 0) {
        if (errno == ELOOP && was_link != nullptr) {
            *was_link = true;
        }
        return std::nullopt;
    }
    return PlainFolder(fd);
}

std::optional<PlainFolder> PlainFolder::make_folder(std::string_view name) const {
    const auto parts = components_of(name);
    if (fd_ < 0 || !parts || parts->size() != 1) {
        return std::nullopt;
    }
    return make_at(fd_, parts->front());
}

std::optional<std::string> PlainFolder::read_file(std::string_view relative, std::size_t limit,
                                                  bool* was_link) const {
    if (was_link != nullptr) {
        *was_link = false;
    }
    const auto parts = components_of(relative);
    if (fd_ < 0 || !parts) {
        return std::nullopt;
    }
    // O_NONBLOCK: a FIFO planted at the name must not hold the reader.
    const int fd = open_beneath(fd_, *parts, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP && was_link != nullptr) {
            *was_link = true;
        }
        return std::nullopt;
    }
    return read_descriptor(fd, limit);
}

std::optional<std::vector<FolderEntry>> PlainFolder::entries() const {
    // An open file description of its own: reading the folder moves its position.
    const int fd = fd_ < 0 ? -1 : ::openat(fd_, ".", folder_flags | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return entries_of(fd);
}

bool PlainFolder::set_mode(unsigned mode) const {
    return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) == 0;
}

bool PlainFolder::is_at(const std::string& path) const {
    const std::string native = native_path(path);
    struct stat held {};
    struct stat named {};
    return fd_ >= 0 && !native.empty() && ::fstat(fd_, &held) == 0 &&
           ::lstat(native.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void set_openat2_enabled(bool on) {
    openat2_wanted = on;
}

} // namespace vantor
