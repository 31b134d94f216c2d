// libWltRS.so, the stand-in for the card-photo decoder.  One export:
//
//     extern "C" int GetBmp(const char* wlt_path, int mode);
//
// Reads the stand-in raw photo at `wlt_path` (an operating-system path) and writes the picture
// as a 24-bit BMP beside it, under the same base name with ".bmp".  Returns 1 on success;
// -1 when the raw photo cannot be read, -2 when it is not a well-formed raw photo, -3 when the
// BMP cannot be written.  `mode` is accepted and ignored (callers always pass 1).  The BMP
// appears whole or not at all (written aside, then renamed), because the monitor takes an
// existing BMP as final.  Stateless; safe to call from any thread.

#include "tools/wltrs-standin/wlt_format.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int decoded = 1;
constexpr int unreadable = -1;
constexpr int malformed = -2;
constexpr int unwritable = -3;

bool read_whole(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > limit) {
            return true; // too long to be well-formed; the decoder rejects it
        }
    }
}

bool write_whole(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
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

int write_beside(const std::string& target, const std::vector<std::uint8_t>& bytes) {
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return unwritable;
    }
    const bool written = ::fchmod(fd, 0644) == 0 && write_whole(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return unwritable;
    }
    return decoded;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int GetBmp(const char* wlt_path, int mode) {
    (void)mode;
    if (wlt_path == nullptr || *wlt_path == '\0') {
        return unreadable;
    }
    const int fd = ::open(wlt_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return unreadable;
    }
    struct stat info {};
    std::vector<std::uint8_t> bytes;
    const bool read_ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         read_whole(fd, bytes, vantor::wlt::max_file_size);
    ::close(fd);
    if (!read_ok) {
        return unreadable;
    }

    const auto image = vantor::wlt::decode(bytes.data(), bytes.size());
    if (!image) {
        return malformed;
    }
    return write_beside(vantor::wlt::bmp_path_for(wlt_path), vantor::wlt::bmp_file(*image));
}
