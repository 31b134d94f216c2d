/*
 * Checks the exact sent bytes of the 36-byte pipe frame and the 35-byte datagram frame. Each table
 * case joins the matching fixed prefix with its tail and compares the result with
 * DoorFrame::bytes(), which covers only the sent size.
 */
#include "link/door_frame.h"

#include "record/message_line.h"
#include "record/swipe_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sent(const DoorFrame& frame) {
    return Bytes(frame.bytes().begin(), frame.bytes().end());
}

// Sixteen 0x55 bytes and then twelve 0xFF bytes, which are bytes 0..27 of every pipe frame.
Bytes pipe_prefix() {
    Bytes b(16, 0x55);
    b.insert(b.end(), 12, 0xFF);
    return b;
}

// Eight 0x55,0xAA pairs and then sixteen 0xFF bytes, which are bytes 0..31 of every datagram
// frame.
Bytes datagram_prefix() {
    Bytes b;
    for (int i = 0; i < 8; ++i) {
        b.push_back(0x55);
        b.push_back(0xAA);
    }
    b.insert(b.end(), 16, 0xFF);
    return b;
}

struct FrameCase {
    const char* what;
    bool pipe;
    const char* door_number; // as the message line carries it
    int open_delay_ms;
    Bytes tail; // pipe: bytes 28..35; datagram: bytes 32..34
};

// The delay is stored as milliseconds divided by ten, high byte first, keeping only the low 16
// bits. So 3000 gives 300 (0x01 0x2C), 5 gives 0, and 700000 gives 70000 (0x11170), which is sent
// as 0x11 0x70. The last pipe byte is the low byte of the sum of bytes 28..34, for example
// 0x10+0x03+0x01+0x01+0x2C = 0x41.
const FrameCase frame_cases[] = {
    {"pipe door 1, default delay",
     true,
     "1",
     3000,
     {0x10, 0x00, 0x00, 0x03, 0x01, 0x01, 0x2C, 0x41}},
    {"pipe empty door number is the first door",
     true,
     "",
     3000,
     {0x10, 0x00, 0x00, 0x03, 0x01, 0x01, 0x2C, 0x41}},
    {"pipe door 0 is the first door",
     true,
     "0",
     3000,
     {0x10, 0x00, 0x00, 0x03, 0x01, 0x01, 0x2C, 0x41}},
    {"pipe door 2", true, "2", 3000, {0x10, 0x00, 0x00, 0x03, 0x02, 0x01, 0x2C, 0x42}},
    {"pipe delay 5 truncates to zero units",
     true,
     "1",
     5,
     {0x10, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x14}},
    {"pipe delay keeps its low 16 bits",
     true,
     "3",
     700000, // D = 70000 = 0x11170
     {0x10, 0x00, 0x00, 0x03, 0x03, 0x11, 0x70, 0x97}},
    {"pipe checksum wraps at 256",
     true,
     "200",
     2550, // 0x10+3+200+0+255 = 0x1DA
     {0x10, 0x00, 0x00, 0x03, 0xC8, 0x00, 0xFF, 0xDA}},
    {"datagram default delay", false, "1", 3000, {0x10, 0x01, 0x2C}},
    {"datagram ignores the door", false, "7", 3000, {0x10, 0x01, 0x2C}},
    {"datagram delay 5 truncates to zero units", false, "1", 5, {0x10, 0x00, 0x00}},
};

TEST(DoorFrame, BytesOfEveryCase) {
    for (const auto& c : frame_cases) {
        SCOPED_TRACE(c.what);
        SwipeRecord record;
        record.door_number() = c.door_number;
        Bytes expected = c.pipe ? pipe_prefix() : datagram_prefix();
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        // Pipe cases go through door_index, so the empty and "0" door numbers give the same byte
        // as "1". The datagram frame takes no door at all.
        const DoorFrame frame = c.pipe
                                    ? build_pipe_frame(door_index(record), c.open_delay_ms, false)
                                    : build_datagram_frame(c.open_delay_ms);
        EXPECT_EQ(sent(frame), expected);
        EXPECT_EQ(frame.size, c.pipe ? pipe_frame_size : datagram_frame_size);
    }
}

// A set legend writes legend_bytes at legend_offset, past the sent size, so the sent bytes match
// the plain frame while the plain buffer stays zero there.
TEST(DoorFrame, LegendBytesStayBeyondTheSentFrame) {
    const DoorFrame plain = build_pipe_frame(0, 3000, false);
    const DoorFrame legend = build_pipe_frame(0, 3000, true);
    EXPECT_EQ(sent(plain), sent(legend));
    EXPECT_TRUE(std::equal(legend_bytes.begin(), legend_bytes.end(),
                           legend.buffer.begin() + legend_offset));
    EXPECT_EQ(plain.buffer[legend_offset], 0);
}

} // namespace
} // namespace vantor
