#pragma once
// The named-pipe transaction (CallNamedPipe) and the serving side of a pipe, on Linux.
//
// A pipe is a SOCK_SEQPACKET Unix socket in the abstract namespace whose name is the formatted
// pipe path, byte for byte (for example "\\127.0.0.1\PIPE\brevon-q2").  One transaction is one
// connection: one request packet out, one reply packet back, then the connection is closed.
//
// call_named_pipe() blocks the calling thread for at most connect_timeout_ms + reply_timeout_ms:
//  - nobody serves the name: it fails at once (no_server);
//  - the server's queue of waiting clients is full: the connection is retried until
//    connect_timeout_ms has passed (busy);
//  - the reply does not come within reply_timeout_ms, or the server closes without one: no_reply.
//    (The desktop platform's call would wait for ever; a hung service must not freeze the window.)
// Any thread may call it; it keeps no state.  Nothing here throws.

#include "platform/local_socket.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

enum class PipeCallResult {
    replied,   // a reply packet arrived (possibly cut to the reply capacity)
    no_server, // nothing serves the pipe, or its name cannot be a socket name
    busy,      // every try within the connect time found the server's queue full
    no_reply,  // the request went out but no reply came in time
    failed,    // any other failure (the request could not be written, ...)
};

const char* pipe_call_result_name(PipeCallResult result);

inline constexpr int default_pipe_wait_ms = 5000;

// One transaction.  `reply` receives at most reply_capacity bytes; *reply_size (when not null)
// the number received, 0 unless the result is `replied`.
PipeCallResult call_named_pipe(std::string_view path, const void* request, std::size_t request_size,
                               void* reply, std::size_t reply_capacity, std::size_t* reply_size,
                               int connect_timeout_ms = default_pipe_wait_ms,
                               int reply_timeout_ms = default_pipe_wait_ms);

// One connection attempt without retry (non-blocking socket); invalid on failure with errno as
// LocalSocket::connect_abstract leaves it.  Tests use it to fill a server's queue.
LocalSocket connect_pipe(std::string_view path);

// One client connection of a pipe server.  Owns its socket; movable.
class PipeConnection {
public:
    PipeConnection() = default;
    explicit PipeConnection(LocalSocket socket) : socket_(std::move(socket)) {}

    bool valid() const { return socket_.valid(); }
    // The client's request packet (cut to request_limit bytes); nullopt when none comes within
    // timeout_ms (negative: wait for ever) or the client has gone.
    std::optional<std::string> receive(int timeout_ms);
    // Sends one reply packet; true when it went out whole.
    bool reply(std::string_view bytes);
    // True once the client has closed its end (a packet still waiting is read and dropped).
    // Does not wait.
    bool client_gone();
    void close() { socket_.close(); }

    static constexpr std::size_t request_limit = 65536;

private:
    LocalSocket socket_;
};

// The serving end of a pipe.  Owns the listening socket; the name is free again when the server
// is destroyed.  Use from one thread at a time.
class PipeServer {
public:
    // Listens on the pipe `path`; valid() is false when the name is taken, empty or too long.
    // `backlog` is the number of clients that may wait while one is being served.
    explicit PipeServer(std::string_view path, int backlog = 16);

    bool valid() const { return socket_.valid(); }
    int descriptor() const { return socket_.descriptor(); }
    const std::string& path() const { return path_; }

    // The next client, waiting up to timeout_ms (negative: for ever); invalid on timeout.
    PipeConnection accept(int timeout_ms);

private:
    std::string path_;
    LocalSocket socket_;
};

} // namespace vantor
