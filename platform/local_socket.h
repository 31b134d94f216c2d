#pragma once
// Unix-domain sockets in the abstract namespace: the one place that calls ::socket for the local
// channels that stand in for the desktop platform's named pipes and posted window messages.
//
// A name in the abstract namespace is a byte string (here: GBK text, taken byte for byte) of at
// most 107 bytes; it lives as long as the socket bound to it and never touches the file system.
// LocalSocket owns one descriptor and closes it on destruction; it is movable, not copyable.
// Nothing here throws: failures come back as invalid sockets or false, with errno set.

#include <cstddef>
#include <string_view>

namespace vantor {

// Longest abstract name: sun_path less its leading NUL byte.
inline constexpr std::size_t abstract_name_limit = 107;

class LocalSocket {
public:
    LocalSocket() = default;
    explicit LocalSocket(int fd) : fd_(fd) {}
    ~LocalSocket();
    LocalSocket(LocalSocket&& other) noexcept : fd_(other.release()) {}
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    int release();
    void close();

    // A new socket of `type` (SOCK_DGRAM, SOCK_SEQPACKET), close-on-exec, non-blocking when asked.
    static LocalSocket open(int type, bool non_blocking);

    // Binds to the abstract `name`; false when the name is empty, too long or already taken.
    bool bind_abstract(std::string_view name);
    // One connection attempt to the abstract `name` (errno tells why it failed: ECONNREFUSED when
    // nobody listens there, EAGAIN when the listener's queue is full on a non-blocking socket).
    bool connect_abstract(std::string_view name);
    // One datagram to the abstract `name`; true when the whole datagram went out.
    bool send_to_abstract(std::string_view name, const void* data, std::size_t size);

    bool listen(int backlog);
    // The next pending connection (invalid when none is pending or on error).
    LocalSocket accept(bool non_blocking);

    // One packet (datagram or sequenced packet) out, whole; no SIGPIPE.  The byte count, or -1.
    long send_packet(const void* data, std::size_t size);
    // One packet in, cut to `capacity` bytes.  The byte count, 0 when the peer has closed a
    // connection, or -1 (errno EAGAIN when nothing waits on a non-blocking socket).
    long receive_packet(void* data, std::size_t capacity);

    bool set_non_blocking(bool on);

    // Wait until the socket is readable (or hung up) / writable; false on timeout or error.
    // A negative timeout waits forever.
    bool wait_readable(int timeout_ms) const;
    bool wait_writable(int timeout_ms) const;

private:
    bool wait_for(short events, int timeout_ms) const;
    int fd_ = -1;
};

} // namespace vantor
