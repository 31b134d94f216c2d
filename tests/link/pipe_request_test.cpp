/*
 * Checks the pipe request layout: a 56-byte header whose first 24 bytes hold the terminated
 * address text, with 0x30 at byte 24 and 0x01 at byte 48, followed by the payload. It also checks
 * refused addresses, the payload limit, reading a request back, and the pipe path text.
 */
#include "link/pipe_request.h"

#include "link/door_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace vantor {
namespace {

TEST(PipeRequest, HeaderThenFrameForA36ByteFrame) {
    const DoorFrame frame = build_pipe_frame(0, 3000, true);
    const auto request = build_pipe_request("192.168.1.20:6000", frame.buffer.data(), frame.size);

    ASSERT_EQ(request.size(), 92u);
    const std::string address = "192.168.1.20:6000";
    EXPECT_EQ(std::string(request.begin(), request.begin() + 17), address);
    // Every header byte outside the address is expected to be zero except the two fixed values, so
    // a stray write anywhere in the header fails here.
    for (std::size_t i = 0; i < pipe_request_header_size; ++i) {
        const std::uint8_t expected = i < address.size() ? address[i]
                                      : i == 24          ? 0x30
                                      : i == 48          ? 0x01
                                                         : 0x00;
        EXPECT_EQ(request[i], expected) << "header byte " << i;
    }
    EXPECT_TRUE(std::equal(frame.bytes().begin(), frame.bytes().end(), request.begin() + 56));
}

TEST(PipeRequest, AnAddressThatDoesNotFitItsFieldIsRefusedNeverCut) {
    const unsigned char payload[1] = {0x7E};
    struct Case {
        std::string text;
        bool fits;
    };
    // The field keeps room for a terminator, so 23 bytes is the longest address that fits. Text
    // with an embedded NUL is refused because reading it back would stop early.
    const Case cases[] = {
        {"255.255.255.255:65535", true},
        {"[2001:db8::1:0:0]:6000", true},    // 23 bytes: the field's terminator still fits
        {"[2001:db8::1:0:0:1]:6000", false}, // 24: cut, it would read "...]:600"
        {"[2001:db8:1234:5678::99]:6000", false},
        {std::string("1.2.3.4:6000\0:7", 16), false}, // read back, it would end at the NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto request = build_pipe_request(c.text, payload, 1);
        if (!c.fits) {
            EXPECT_TRUE(request.empty());
            continue;
        }
        // A one-byte payload gives 56 + 1 = 57 bytes.
        ASSERT_EQ(request.size(), 57u);
        const auto fields = parse_pipe_request(
            std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->address, c.text);
        EXPECT_EQ(request[24], 0x30); // the header is not overwritten by the text
        EXPECT_EQ(request[56], 0x7E);
    }
}

// Exactly pipe_payload_limit bytes fill the request to pipe_request_limit. One more byte yields an
// empty request rather than a cut one.
TEST(PipeRequest, PayloadLimitIsTheRequestBuffer) {
    const std::string largest(pipe_payload_limit, 'x');
    EXPECT_EQ(build_pipe_request("1.2.3.4:5", largest.data(), largest.size()).size(),
              pipe_request_limit);
    const std::string too_large(pipe_payload_limit + 1, 'x');
    EXPECT_TRUE(build_pipe_request("1.2.3.4:5", too_large.data(), too_large.size()).empty());
}

TEST(PipeRequest, ReadsBackWhatWasBuilt) {
    const DoorFrame frame = build_pipe_frame(2, 5, false);
    const auto request = build_pipe_request("10.0.0.7:4001", frame.buffer.data(), frame.size);
    const auto fields = parse_pipe_request(
        std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->address, "10.0.0.7:4001");
    EXPECT_EQ(fields->value_24, 48);
    EXPECT_EQ(fields->value_44, 0u);
    EXPECT_EQ(fields->value_48, 1u);
    EXPECT_TRUE(std::equal(fields->payload.begin(), fields->payload.end(), frame.bytes().begin(),
                           frame.bytes().end()));
    // Fifty-five bytes is one short of the header, so parsing fails.
    EXPECT_FALSE(parse_pipe_request(std::string(55, '\0')));
}

// The path is \\server\PIPE\name, with each backslash doubled in the C++ literal.
TEST(PipeRequest, PathFormat) {
    EXPECT_EQ(format_pipe_path("127.0.0.1", "brevon-q2"), "\\\\127.0.0.1\\PIPE\\brevon-q2");
}

} // namespace
} // namespace vantor
