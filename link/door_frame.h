#pragma once
// The two door-opening frames, built without any I/O.
//
// The open delay travels in units of 10 ms: D = open_delay_ms / 10 (truncated toward zero), its
// low 16 bits high byte first.
//
// Pipe frame (through the receive service), 36 bytes:
//   0..15 0x55 | 16..27 0xFF | 28 0x10 | 29 0x00 | 30 0x00 | 31 0x03 | 32 door index + 1 |
//   33 D / 256 | 34 D mod 256 | 35 sum of bytes 28..34 modulo 256
// Datagram frame (straight to the device), 35 bytes, no door number and no checksum:
//   0..15 0x55 0xAA repeated | 16..31 0xFF | 32 0x10 | 33 D >> 8 | 34 D & 0xFF
//
// A frame is built in a zero-filled buffer larger than the frame; only the first `size` bytes are
// ever sent.  With the [options] super-or-legend switch on, the pipe frame's builder also writes
// six constant bytes at offsets 46..51 of that buffer; they lie beyond the frame and never leave
// the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantor {

inline constexpr std::size_t pipe_frame_size = 36;
inline constexpr std::size_t datagram_frame_size = 35;
inline constexpr std::size_t frame_buffer_size = 64;
inline constexpr std::size_t legend_offset = 46;
inline constexpr std::array<std::uint8_t, 6> legend_bytes = {0xC2, 0x3F, 0x27, 0x10, 0x11, 0x25};

struct DoorFrame {
    std::array<std::uint8_t, frame_buffer_size> buffer{};
    std::size_t size = 0;

    // What is sent: the first `size` bytes of the buffer.
    std::span<const std::uint8_t> bytes() const { return {buffer.data(), size}; }
};

// D: the open delay in units of 10 ms.
int open_delay_units(int open_delay_ms);

DoorFrame build_pipe_frame(int door_index, int open_delay_ms, bool legend);
DoorFrame build_datagram_frame(int open_delay_ms);

// [options] super-or-legend (default 1) from config.ini in the working directory, read at the
// first call and kept for the life of the process.
bool super_or_legend();

} // namespace vantor
