#pragma once
// A server on 127.0.0.1 that stands between a client and a real server, for tests of a peer that
// stops answering: while silent, it accepts every connection and never sends or reads a byte
// (a stopped database backend, a host that vanished); otherwise it relays each new connection
// to 127.0.0.1:target_port, both ways.  Connections made while silent stay silent.
// One thread accepts; one thread a relayed connection.  Destruction closes everything.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor::test {

class TcpRelay {
public:
    explicit TcpRelay(std::uint16_t target_port);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    std::uint16_t port() const { return port_; }
    void set_silent(bool silent) { silent_ = silent; }
    // While frozen, relayed connections carry nothing either way (the peer is stopped); bytes
    // wait in the socket buffers and flow again once thawed.
    void set_frozen(bool frozen) { frozen_ = frozen; }
    // Connections accepted so far.
    int accepted() const { return accepted_; }

private:
    void accept_loop();
    void relay(int client);

    std::uint16_t target_port_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> silent_{true};
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex lock_;
    std::vector<int> held_; // every socket this relay opened
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

} // namespace vantor::test
