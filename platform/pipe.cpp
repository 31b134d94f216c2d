/*
 * Gives request-reply calls over sequenced-packet sockets in the abstract namespace, in the manner
 * of a named-pipe transaction. call_named_pipe connects, retrying while the server's queue is
 * full, then sends one packet and waits for one packet back, both under a shared reply deadline,
 * and sums up the outcome as a PipeCallResult. On the serving side, PipeServer binds and listens
 * on the name, and each connection it accepts receives requests and sends replies one packet at a
 * time.
 */
#include "platform/pipe.h"

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <thread>

namespace vantor {
namespace {

using Clock = std::chrono::steady_clock;

// Pause between tries while the server is busy: short against the 5000 ms budget, long enough
// not to spin a core.
constexpr auto busy_pause = std::chrono::milliseconds(10);

int milliseconds_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamping to 0 makes a passed deadline poll once without blocking; a negative value would
    // instead wait forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

const char* pipe_call_result_name(PipeCallResult result) {
    switch (result) {
    case PipeCallResult::replied:
        return "replied";
    case PipeCallResult::no_server:
        return "no-server";
    case PipeCallResult::busy:
        return "busy";
    case PipeCallResult::no_reply:
        return "no-reply";
    case PipeCallResult::failed:
        return "failed";
    }
    // Reached only for a value outside the enumerators.
    return "failed";
}

LocalSocket connect_pipe(std::string_view path) {
    LocalSocket socket = LocalSocket::open(SOCK_SEQPACKET, true);
    if (!socket.valid() || !socket.connect_abstract(path)) {
        // Saved across close so that call_named_pipe can sort the failure by errno.
        const int saved = errno;
        socket.close();
        errno = saved;
        return LocalSocket();
    }
    return socket;
}

PipeCallResult call_named_pipe(std::string_view path, const void* request, std::size_t request_size,
                               void* reply, std::size_t reply_capacity, std::size_t* reply_size,
                               int connect_timeout_ms, int reply_timeout_ms) {
    if (reply_size != nullptr) {
        *reply_size = 0;
    }
    // The same limits abstract_address enforces; such a name can have no server, so it is reported
    // as no_server rather than failed.
    if (path.empty() || path.size() > abstract_name_limit) {
        return PipeCallResult::no_server;
    }

    const auto connect_deadline = Clock::now() + std::chrono::milliseconds(connect_timeout_ms);
    LocalSocket socket;
    for (;;) {
        socket = connect_pipe(path);
        if (socket.valid()) {
            break;
        }
        // A refused connection means nobody is bound to the name.
        if (errno == ECONNREFUSED || errno == ENOENT) {
            return PipeCallResult::no_server;
        }
        if (errno != EAGAIN) {
            return PipeCallResult::failed;
        }
        // EAGAIN means the listener's queue is full. With a 5000 ms budget, a new try is made
        // about every 10 ms until the deadline passes, and then the call gives busy.
        if (Clock::now() >= connect_deadline) {
            return PipeCallResult::busy;
        }
        std::this_thread::sleep_for(busy_pause);
    }

    // The reply time also bounds the write: a server that never reads cannot hold us either.
    const auto reply_deadline = Clock::now() + std::chrono::milliseconds(reply_timeout_ms);
    for (;;) {
        // The socket is non-blocking, so a full send buffer gives EAGAIN rather than a wait.
        const long sent = socket.send_packet(request, request_size);
        if (sent == static_cast<long>(request_size)) {
            break;
        }
        // A short send or any other error cannot be retried as a whole packet.
        if (sent >= 0 || errno != EAGAIN) {
            return PipeCallResult::failed;
        }
        if (!socket.wait_writable(milliseconds_left(reply_deadline))) {
            return PipeCallResult::no_reply;
        }
    }

    for (;;) {
        if (!socket.wait_readable(milliseconds_left(reply_deadline))) {
            return PipeCallResult::no_reply;
        }
        // A reply longer than reply_capacity is cut to it.
        const long got = socket.receive_packet(reply, reply_capacity);
        if (got > 0) {
            if (reply_size != nullptr) {
                *reply_size = static_cast<std::size_t>(got);
            }
            return PipeCallResult::replied;
        }
        if (got == 0) {
            return PipeCallResult::no_reply; // the server hung up without answering
        }
        // EAGAIN after a readable result just goes back to waiting on the same deadline.
        if (errno != EAGAIN) {
            return PipeCallResult::failed;
        }
    }
}

std::optional<std::string> PipeConnection::receive(int timeout_ms) {
    if (!socket_.wait_readable(timeout_ms)) {
        return std::nullopt;
    }
    // Requests longer than request_limit bytes are cut to it.
    std::string buffer(request_limit, '\0');
    const long got = socket_.receive_packet(buffer.data(), buffer.size());
    // A closed client (0) and an error both give nullopt, the same as a timeout.
    if (got <= 0) {
        return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
}

bool PipeConnection::reply(std::string_view bytes) {
    return socket_.send_packet(bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

bool PipeConnection::client_gone() {
    if (!socket_.valid()) {
        return true;
    }
    // A zero timeout only checks for readiness; a ready socket whose receive gives 0 has been
    // closed by the client.
    if (!socket_.wait_readable(0)) {
        return false;
    }
    char byte = 0;
    return socket_.receive_packet(&byte, 1) == 0;
}

PipeServer::PipeServer(std::string_view path, int backlog) : path_(path) {
    socket_ = LocalSocket::open(SOCK_SEQPACKET, true);
    // When the name is taken or listen fails, the socket is closed and valid() reports it.
    if (!socket_.bind_abstract(path) || !socket_.listen(backlog)) {
        socket_.close();
    }
}

PipeConnection PipeServer::accept(int timeout_ms) {
    // The non-blocking listener is waited on first, so accept runs only once a connection is
    // pending. If accept still fails, the PipeConnection holds an invalid socket.
    if (!socket_.wait_readable(timeout_ms)) {
        return PipeConnection();
    }
    // A blocking connection: the server waits on it with its own timeouts.
    return PipeConnection(socket_.accept(false));
}

} // namespace vantor
