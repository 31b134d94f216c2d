/*
 * Listens on an ephemeral loopback port, where one thread polls for connections and records each
 * accepted socket in held_. When not silent, each connection gets a thread that dials the target
 * port and copies bytes both ways. held_ and relays_ are shared under lock_. Teardown must stop
 * accepting first, then shut sockets down, join, and close last.
 */
#include "tests/support/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vantor::test {
namespace {

// With port 0, bind lets the kernel choose the port.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

TcpRelay::TcpRelay(std::uint16_t target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    // getsockname reads back the port the kernel assigned to the port-0 bind.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TcpRelay::~TcpRelay() {
    stop_ = true;
    // The acceptor is joined before anything else, so relays_ and held_ stop growing while they
    // are walked.
    acceptor_.join();
    {
        std::lock_guard guard(lock_);
        // shutdown rather than close wakes relay threads blocked in poll or read, while their
        // descriptor numbers cannot be reused before they finish.
        for (const int fd : held_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (std::thread& t : relays_) {
        t.join();
    }
    for (const int fd : held_) {
        ::close(fd);
    }
    ::close(listener_);
}

void TcpRelay::accept_loop() {
    while (!stop_) {
        pollfd fd{listener_, POLLIN, 0};
        // The 20 ms timeout bounds how long a stop request waits.
        if (::poll(&fd, 1, 20) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Silent connections count too.
        ++accepted_;
        std::lock_guard guard(lock_);
        held_.push_back(client);
        // A connection accepted while silent gets no relay thread, so it stays silent even after
        // set_silent(false).
        if (!silent_) {
            relays_.emplace_back([this, client] { relay(client); });
        }
    }
}

void TcpRelay::relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        std::lock_guard guard(lock_);
        // Registered before connect so that the destructor also shuts this socket down.
        held_.push_back(server);
    }
    const sockaddr_in target = loopback(target_port_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    char buffer[16384];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_) {
        // Frozen threads neither poll nor read, so data waits in the kernel buffers.
        if (frozen_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (::poll(fds, 2, 20) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR lead to a read too, which then reports the end as 0 or -1.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                ::shutdown(fds[1 - i].fd, SHUT_RDWR);
                return;
            }
            for (ssize_t sent = 0; sent < got;) {
                // Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error instead
                // of SIGPIPE.
                const ssize_t n = ::send(fds[1 - i].fd, buffer + sent, got - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    return;
                }
                sent += n;
            }
        }
    }
}

} // namespace vantor::test
