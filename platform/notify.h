#pragma once
// Posted window messages, on Linux.
//
// The companion service addresses the monitor window by the handle the window publishes in
// config.ini.  Here a window with handle H owns a Unix datagram socket in the abstract namespace
// named "mon-win-H"; posting message N to H sends it one datagram whose first four bytes are N,
// little-endian.  Longer datagrams are allowed (the rest is ignored), shorter ones are ignored.
// Nothing here throws.

#include "platform/local_socket.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantor {

// "mon-win-<handle>", the handle as signed decimal.
std::string window_socket_name(int handle);

// Posts `number` to the window with `handle`.  True when the datagram was delivered to a
// listening window; false when no window of that handle listens (or its queue is full).
// Never blocks.
bool post_window_message(int handle, std::uint32_t number);

// The receiving end, owned by the window.  The socket is non-blocking; watch descriptor() for
// readability (QSocketNotifier) and then drain next_message() until it gives nullopt.
// Use from the thread that owns the window.
class WindowMessageListener {
public:
    // Binds "mon-win-<handle>"; valid() is false when another process holds that name.
    explicit WindowMessageListener(int handle);

    bool valid() const { return socket_.valid(); }
    int descriptor() const { return socket_.descriptor(); }
    int handle() const { return handle_; }

    // The number of the next waiting message, nullopt when none waits.  Datagrams shorter than
    // four bytes are dropped on the way.
    std::optional<std::uint32_t> next_message();

private:
    int handle_;
    LocalSocket socket_;
};

} // namespace vantor
