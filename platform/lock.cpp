/*
 * Takes a single-instance lock: it opens a file without following links, checks that the opened
 * object is a regular file, and flocks it without waiting. The outcome, the error text and any
 * holder id found are kept for the accessors. On success the file is rewritten to hold this
 * process's id; when another process holds it, the id already in the file is read back. The
 * descriptor stays open for the object's whole life, because closing it drops the lock.
 */
#include "platform/lock.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

InstanceLock::InstanceLock(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        error_ = "no path";
        return;
    }
    // O_NOFOLLOW turns a link at the name into ELOOP, which is reported as refused. O_NONBLOCK
    // keeps open from hanging if a FIFO stands at the name.
    fd_ = ::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0660);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        outcome_ = errno == ELOOP ? Outcome::refused : Outcome::failed;
        return;
    }
    struct stat st {};
    // fstat checks the descriptor actually opened, not the name again.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = "not a regular file";
        outcome_ = Outcome::refused;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        error_ = std::strerror(error);
        outcome_ = error == EWOULDBLOCK ? Outcome::taken : Outcome::failed;
        char text[32] = {};
        const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
        if (n > 0) {
            char* end = nullptr;
            const long pid = std::strtol(text, &end, 10);
            // Text of "4821\n" gives 4821. Empty text, non-digits, zero, negatives and values of
            // 2^30 or more leave holder() empty.
            if (end != text && pid > 0 && pid < 1L << 30) {
                holder_ = static_cast<int>(pid);
            }
        }
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const std::string id = std::to_string(::getpid()) + "\n";
    // Truncating first means no bytes of an earlier, longer id remain after the new one.
    if (::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
        // The lock is what counts; the id is only a courtesy to the next one.
        error_ = std::strerror(errno);
    }
    outcome_ = Outcome::held;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_); // drops the lock
    }
}

bool directory_accepts_files(const std::string& path) {
    const std::string native = native_path(path);
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // W_OK and X_OK together are what creating an entry in a directory needs. AT_EACCESS checks
    // the effective ids, not the real ones.
    return ::faccessat(AT_FDCWD, native.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace vantor
