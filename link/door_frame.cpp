/*
 * Builds the two door-opening frames in zero-filled buffers, with the delay in 10 ms units in
 * both. The pipe frame also carries the door number and a checksum; the datagram frame has
 * neither. The legend switch is read once and kept.
 */
#include "link/door_frame.h"

#include "utility/config.h"
#include "utility/text.h"

#include <algorithm>

namespace vantor {

int open_delay_units(int open_delay_ms) {
    // Integer division truncates toward zero: 3000 ms gives 300, and 5 ms gives 0.
    return open_delay_ms / 10;
}

DoorFrame build_pipe_frame(int door_index, int open_delay_ms, bool legend) {
    DoorFrame frame;
    auto& b = frame.buffer;
    std::fill_n(b.begin(), 16, std::uint8_t{0x55});
    std::fill_n(b.begin() + 16, 12, std::uint8_t{0xFF});
    // The delay's low 16 bits, high byte first; door index + 1 and the delay bytes keep their
    // low 8 bits whatever the settings hold.
    const auto d = static_cast<std::uint16_t>(open_delay_units(open_delay_ms));
    b[28] = 0x10;
    b[29] = 0x00;
    b[30] = 0x00;
    b[31] = 0x03;
    b[32] = static_cast<std::uint8_t>(static_cast<unsigned>(door_index) + 1U);
    b[33] = static_cast<std::uint8_t>(d >> 8);
    b[34] = static_cast<std::uint8_t>(d & 0xFF);
    // Example: door_index 0 and 3000 ms (D = 300 = 0x012C) give bytes 0x10, 0, 0, 0x03, 0x01,
    // 0x01, 0x2C, and their sum 0x41 lands in byte 35.
    b[35] = byte_sum(b.data() + 28, 7);
    if (legend) {
        std::copy(legend_bytes.begin(), legend_bytes.end(), b.begin() + legend_offset);
    }
    frame.size = pipe_frame_size;
    return frame;
}

DoorFrame build_datagram_frame(int open_delay_ms) {
    DoorFrame frame;
    auto& b = frame.buffer;
    for (std::size_t i = 0; i < 16; ++i) {
        b[i] = (i % 2 == 0) ? 0x55 : 0xAA;
    }
    std::fill_n(b.begin() + 16, 16, std::uint8_t{0xFF});
    const auto d = static_cast<std::uint16_t>(open_delay_units(open_delay_ms));
    b[32] = 0x10;
    b[33] = static_cast<std::uint8_t>(d >> 8);
    b[34] = static_cast<std::uint8_t>(d & 0xFF);
    frame.size = datagram_frame_size;
    return frame;
}

bool super_or_legend() {
    // Function-local static, so the file is read only at the first call and a later change to the
    // setting is seen only after a restart.
    static const bool on = working_config_int("options", "super-or-legend", 1) != 0;
    return on;
}

} // namespace vantor
