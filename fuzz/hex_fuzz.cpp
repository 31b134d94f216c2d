// Any text as a dbstr-crypt value, and any bytes as a plain connection string.  Checked:
// hex_to_bytes gives half the digits, or -1 for an odd count; descramble_hex gives the empty
// text for an odd count or more than 2048 digits, else one byte per pair; a plain text of at
// most 1024 bytes scrambles into lower-case hex that descrambles back to it.
#include "utility/text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<unsigned char> bytes{1, 2, 3};
    const int n = vantor::hex_to_bytes(text, bytes);
    if (size % 2 != 0 ? n != -1 : (n != static_cast<int>(size / 2) || bytes.size() != size / 2)) {
        std::abort();
    }
    const std::string plain = vantor::descramble_hex(text);
    const bool readable = size % 2 == 0 && size <= 2048;
    if (plain.size() != (readable ? size / 2 : 0)) {
        std::abort();
    }

    const std::string scrambled = vantor::scramble_hex(text);
    if (size > 1024) {
        if (!scrambled.empty()) {
            std::abort();
        }
        return 0;
    }
    if (scrambled.size() != 2 * size ||
        scrambled.find_first_not_of("0123456789abcdef") != std::string::npos ||
        vantor::descramble_hex(scrambled) != text) {
        std::abort();
    }
    return 0;
}
