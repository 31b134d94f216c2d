/*
 * Wraps one Unix-domain socket descriptor in calls that each retry when a signal interrupts them
 * and report failure as false, -1 or an invalid socket, with errno left set for the caller.
 * abstract_address builds the address for bind, connect and datagram send, so every name passes
 * the same length check. open and accept make descriptors close-on-exec, and non-blocking when
 * asked. wait_for turns a millisecond budget into a fixed deadline, so restarting poll after a
 * signal never stretches the wait. The descriptor is closed exactly once: by close, by
 * move-assignment or in the destructor.
 */
#include "platform/local_socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantor {
namespace {

// Fills an abstract address: sun_path[0] is NUL, the name follows without a terminator; the
// address length covers exactly the name, so "a" and "a\0" are different names.
bool abstract_address(std::string_view name, sockaddr_un& address, socklen_t& length) {
    // Both an empty name and one longer than 107 bytes are refused with ENAMETOOLONG, so callers
    // see one errno for any unusable name.
    if (name.empty() || name.size() > abstract_name_limit) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length counts the family field, the leading NUL and the name bytes, and nothing after
    // them; for "mon-win-5" (9 bytes) it is offsetof(sun_path) + 10.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

} // namespace

LocalSocket::~LocalSocket() {
    close();
}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    // Without this check a self-move would close the descriptor and then take back -1 from
    // release, losing the socket.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// Gives up ownership without closing, so the destructor leaves the returned descriptor alone.
int LocalSocket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void LocalSocket::close() {
    if (fd_ >= 0) {
        // Keeps the errno of whatever failed before the cleanup, so a caller that closes on
        // failure still reads the real cause.
        const int saved = errno;
        ::close(fd_);
        errno = saved;
        fd_ = -1;
    }
}

LocalSocket LocalSocket::open(int type, bool non_blocking) {
    int flags = type | SOCK_CLOEXEC;
    if (non_blocking) {
        flags |= SOCK_NONBLOCK;
    }
    // If socket() fails, the -1 it returns yields an invalid LocalSocket, and errno still holds
    // socket()'s error.
    return LocalSocket(::socket(AF_UNIX, flags, 0));
}

bool LocalSocket::bind_abstract(std::string_view name) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!valid() || !abstract_address(name, address, length)) {
        return false;
    }
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

bool LocalSocket::connect_abstract(std::string_view name) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!valid() || !abstract_address(name, address, length)) {
        return false;
    }
    int rc;
    // Only EINTR is retried; EAGAIN, ECONNREFUSED and the rest end the attempt with errno intact.
    do {
        rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool LocalSocket::send_to_abstract(std::string_view name, const void* data, std::size_t size) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!valid() || !abstract_address(name, address, length)) {
        return false;
    }
    ssize_t sent;
    do {
        sent = ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                        length);
    } while (sent < 0 && errno == EINTR);
    // A short datagram counts as failure, as does -1.
    return sent == static_cast<ssize_t>(size);
}

bool LocalSocket::set_non_blocking(bool on) {
    if (!valid()) {
        return false;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // F_SETFL is skipped when the flag already has the wanted value.
    return wanted == flags || ::fcntl(fd_, F_SETFL, wanted) == 0;
}

bool LocalSocket::listen(int backlog) {
    return valid() && ::listen(fd_, backlog) == 0;
}

LocalSocket LocalSocket::accept(bool non_blocking) {
    if (!valid()) {
        return LocalSocket();
    }
    int flags = SOCK_CLOEXEC;
    if (non_blocking) {
        flags |= SOCK_NONBLOCK;
    }
    int fd;
    do {
        // The peer address is not wanted. The flags apply to the new descriptor, because accept4
        // does not copy them from the listener.
        fd = ::accept4(fd_, nullptr, nullptr, flags);
    } while (fd < 0 && errno == EINTR);
    return LocalSocket(fd);
}

long LocalSocket::send_packet(const void* data, std::size_t size) {
    if (!valid()) {
        return -1;
    }
    ssize_t sent;
    do {
        sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return static_cast<long>(sent);
}

long LocalSocket::receive_packet(void* data, std::size_t capacity) {
    if (!valid()) {
        return -1;
    }
    ssize_t got;
    do {
        got = ::recv(fd_, data, capacity, 0);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

bool LocalSocket::wait_readable(int timeout_ms) const {
    return wait_for(POLLIN, timeout_ms);
}

bool LocalSocket::wait_writable(int timeout_ms) const {
    return wait_for(POLLOUT, timeout_ms);
}

bool LocalSocket::wait_for(short events, int timeout_ms) const {
    if (!valid()) {
        return false;
    }
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd entry{fd_, events, 0};
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            // The remaining time is measured again before each poll. With a 500 ms timeout and a
            // signal after 320 ms, the next poll waits 180. A budget already spent polls once
            // without blocking, and a negative timeout passes -1, which waits forever.
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int rc = ::poll(&entry, 1, wait);
        // poll also reports a hang-up or error as ready, so a readable result can lead to a
        // receive that returns 0 or -1.
        if (rc > 0) {
            return true;
        }
        // rc == 0 is the timeout; any error except EINTR is final.
        if (rc == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace vantor
