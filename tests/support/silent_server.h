#pragma once
// A TCP listener on 127.0.0.1 at an ephemeral port that takes connections and never says a word:
// a database server that accepts and then does not answer.  The kernel completes each handshake
// from the listen queue; nothing is ever read or written.  Header-only, so that only the tests
// that use it need ACE.

#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace vantor::test {

class SilentServer {
public:
    SilentServer() {
        const ACE_INET_Addr local(static_cast<u_short>(0), "127.0.0.1");
        EXPECT_EQ(acceptor_.open(local, 1), 0);
        ACE_INET_Addr bound;
        acceptor_.get_local_addr(bound);
        port_ = bound.get_port_number();
    }
    ~SilentServer() { acceptor_.close(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    ACE_SOCK_Acceptor acceptor_;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago): connections are refused.
inline std::uint16_t closed_port() {
    SilentServer taken;
    return taken.port();
}

} // namespace vantor::test
