/*
 * Builds the launch token from the shared key and the current whole hour.
 */
#include "utility/token.h"

#include "utility/text.h"

namespace vantor {

std::string launch_token(std::time_t at) {
    const std::string text =
        std::string(launch_key) + int_to_string(static_cast<long long>(at / 3600));
    return md5_hex(text);
}

} // namespace vantor
