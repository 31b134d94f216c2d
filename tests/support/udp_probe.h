#pragma once
// A UDP socket bound to 127.0.0.1 at an ephemeral port: a door device for the datagram route.
// Header-only, so that only the tests that use it need ACE.

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>
#include <ace/Time_Value.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vantor::test {

class UdpProbe {
public:
    UdpProbe() {
        const ACE_INET_Addr local(static_cast<u_short>(0), "127.0.0.1");
        EXPECT_EQ(socket_.open(local, AF_INET), 0);
        ACE_INET_Addr bound;
        socket_.get_local_addr(bound);
        port_ = bound.get_port_number();
    }
    ~UdpProbe() { socket_.close(); }
    UdpProbe(const UdpProbe&) = delete;
    UdpProbe& operator=(const UdpProbe&) = delete;

    std::uint16_t port() const { return port_; }

    // The bytes of the next datagram, or nothing when none arrives within timeout_ms.
    std::optional<std::string> receive(int timeout_ms) {
        char buffer[4096];
        ACE_INET_Addr from;
        const ACE_Time_Value wait(0, timeout_ms * 1000);
        const ssize_t got = socket_.recv(buffer, sizeof buffer, from, 0, &wait);
        if (got < 0) {
            return std::nullopt;
        }
        return std::string(buffer, static_cast<std::size_t>(got));
    }

private:
    ACE_SOCK_Dgram socket_;
    std::uint16_t port_ = 0;
};

} // namespace vantor::test
