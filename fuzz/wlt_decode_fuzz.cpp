// Fuzzes the stand-in raw card photo decoder (libWltRS.so's format core): any bytes either
// decode into a picture of the size the header names or are rejected; nothing crashes.
// Each input is tried as it is and once more with a correct checksum, so that the fuzzer gets
// past the checksum into the header and index checks.

#include "tools/wltrs-standin/wlt_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void check(const std::uint8_t* data, std::size_t size) {
    const auto image = vantor::wlt::decode(data, size);
    if (!image) {
        return;
    }
    if (image->width < 1 || image->height < 1 ||
        image->rgb.size() != static_cast<std::size_t>(image->width) * image->height * 3) {
        __builtin_trap();
    }
    const std::vector<std::uint8_t> bmp = vantor::wlt::bmp_file(*image);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(data, size);
    if (size >= vantor::wlt::checksum_size) {
        std::vector<std::uint8_t> sealed(data, data + size);
        const std::size_t body = size - vantor::wlt::checksum_size;
        const std::uint32_t sum = vantor::wlt::checksum(sealed.data(), body);
        for (std::size_t i = 0; i < vantor::wlt::checksum_size; ++i) {
            sealed[body + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
        check(sealed.data(), sealed.size());
    }
    return 0;
}
