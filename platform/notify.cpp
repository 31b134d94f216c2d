/*
 * Carries a 32-bit number between processes as one datagram sent to an abstract socket named after
 * a window handle. The sender opens a new non-blocking socket for each post and writes the number
 * low byte first. The listener binds the same name and decodes the first four bytes, so both sides
 * depend on window_socket_name and on that byte order.
 */
#include "platform/notify.h"

#include <array>
#include <cstdio>
#include <sys/socket.h>

namespace vantor {

std::string window_socket_name(int handle) {
    char name[64];
    std::snprintf(name, sizeof name, "mon-win-%d", handle);
    return name;
}

bool post_window_message(int handle, std::uint32_t number) {
    LocalSocket socket = LocalSocket::open(SOCK_DGRAM, true);
    // For 0x01020304 the bytes are 04 03 02 01; next_message puts them back together in the same
    // order.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(number & 0xFF),
        static_cast<unsigned char>((number >> 8) & 0xFF),
        static_cast<unsigned char>((number >> 16) & 0xFF),
        static_cast<unsigned char>((number >> 24) & 0xFF),
    };
    return socket.send_to_abstract(window_socket_name(handle), bytes, sizeof bytes);
}

WindowMessageListener::WindowMessageListener(int handle) : handle_(handle) {
    socket_ = LocalSocket::open(SOCK_DGRAM, true);
    // Binding fails when the name is already bound or the socket could not be made; closing it
    // then makes valid() report the failure.
    if (!socket_.bind_abstract(window_socket_name(handle))) {
        socket_.close();
    }
}

std::optional<std::uint32_t> WindowMessageListener::next_message() {
    // Room for more than the four bytes read, so a longer datagram is still taken whole.
    std::array<unsigned char, 256> buffer{};
    for (;;) {
        const long got = socket_.receive_packet(buffer.data(), buffer.size());
        if (got < 0) {
            return std::nullopt; // nothing waits (EAGAIN) or the socket is gone
        }
        // A datagram under four bytes was still taken from the queue; the loop moves on to the
        // next one.
        if (got < 4) {
            continue;
        }
        return static_cast<std::uint32_t>(buffer[0]) | static_cast<std::uint32_t>(buffer[1]) << 8 |
               static_cast<std::uint32_t>(buffer[2]) << 16 |
               static_cast<std::uint32_t>(buffer[3]) << 24;
    }
}

} // namespace vantor
