/*
 * Reads the first bytes of a regular file in one pass. read_file_at opens the name without
 * following a final link or blocking on a FIFO, and sorts a failed open into missing, link or
 * failed. read_open_file then checks the type, records the modification time, and reads into a
 * buffer that grows toward the limit. Every path through read_open_file closes the descriptor.
 */
#include "platform/reading.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

FileRead read_file_at(const std::string& path, std::size_t limit) {
    FileRead read;
    const std::string native = native_path(path);
    if (native.empty()) {
        return read;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            read.status = FileRead::Status::missing;
        } else if (error == ELOOP && entry_kind(path) == EntryKind::symlink) {
            read.status = FileRead::Status::link;
        } else {
            read.status = FileRead::Status::failed;
            read.reason = std::strerror(error);
        }
        return read;
    }
    return read_open_file(fd, limit);
}

FileRead read_open_file(int fd, std::size_t limit) {
    FileRead read;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        read.status = FileRead::Status::failed;
        read.reason = std::strerror(errno);
        ::close(fd);
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        read.status = FileRead::Status::not_regular;
        ::close(fd);
        return read;
    }
    read.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL +
                       static_cast<long long>(st.st_mtim.tv_nsec);
    // The buffer starts at no more than 64 KiB and doubles as it fills, so a large limit costs
    // memory only as bytes arrive. With limit 200000 it goes 65536, 131072, 200000.
    read.bytes.resize(std::min<std::size_t>(limit, 65536));
    std::size_t got = 0;
    // A limit of 0 skips the loop and still reports read with no bytes.
    while (got < limit) {
        if (got == read.bytes.size()) {
            read.bytes.resize(std::min(limit, read.bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, read.bytes.data() + got, read.bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            read.status = FileRead::Status::failed;
            read.reason = std::strerror(errno);
            read.bytes.clear();
            ::close(fd);
            return read;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Trims the buffer to the bytes actually read, so a short file leaves no trailing zeros.
    read.bytes.resize(got);
    read.status = FileRead::Status::read;
    return read;
}

} // namespace vantor
