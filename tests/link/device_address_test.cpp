/*
 * Checks how device address texts become ACE_INET_Addr values. Numeric and named hosts come back
 * as numeric text, IPv4-mapped addresses become plain IPv4, and texts without a usable host and
 * port are refused without touching the target. The last test feeds device_address, which takes
 * the address off the end of a device text, straight into parse_device_address.
 */
#include "link/device_address.h"

#include "record/message_line.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

TEST(DeviceAddress, NumericAndNamedHostsGivePlainIpv4) {
    struct Case {
        const char* text;
        const char* numeric;
    } const cases[] = {
        {"192.168.1.20:6000", "192.168.1.20:6000"},
        {"localhost:6000", "127.0.0.1:6000"}, // resolves to an IPv4-mapped address
        {"::ffff:10.0.0.1:80", "10.0.0.1:80"},
        {"[::1]:80", "[::1]:80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ACE_INET_Addr address;
        ASSERT_TRUE(parse_device_address(c.text, address));
        EXPECT_EQ(numeric_address_text(address), c.numeric);
    }
    // Printing the same text is not enough here: the mapped form must change its address family to
    // AF_INET, while the bracketed [::1] case above keeps its IPv6 form.
    ACE_INET_Addr mapped;
    ASSERT_TRUE(parse_device_address("::ffff:10.0.0.1:80", mapped));
    EXPECT_EQ(mapped.get_type(), AF_INET);
}

TEST(DeviceAddress, TextsWithoutHostAndPortAreRefused) {
    // A port without a host ("东门-6000") would be the any-address, that is this machine.
    const std::string texts[] = {"",
                                 "192.168.1.20",
                                 "door:abc",
                                 ":80",
                                 "6000",
                                 "http",
                                 "192.168.1.20:",
                                 "0.0.0.0:6000",
                                 "[::]:6000",
                                 "::ffff:0.0.0.0:6000",
                                 "1.2.3.4:99999",
                                 std::string("1.2.3.4:80\0junk", 15)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ACE_INET_Addr address(static_cast<u_short>(9), "127.0.0.1");
        EXPECT_FALSE(parse_device_address(text, address));
        EXPECT_EQ(numeric_address_text(address), "127.0.0.1:9"); // left as it was
    }
}

// The name part itself holds a dash, yet only the trailing host:port reaches the parser.
TEST(DeviceAddress, TheDeviceTextEndsInTheAddress) {
    ACE_INET_Addr address;
    ASSERT_TRUE(parse_device_address(device_address("gate-east-192.168.1.20:6000"), address));
    EXPECT_EQ(numeric_address_text(address), "192.168.1.20:6000");
}

} // namespace
} // namespace vantor
