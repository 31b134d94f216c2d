// Any bytes as config.ini: reads never fail, strings respect their buffer size, and a key that
// was written reads back as written.
#include "platform/ini.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/vantor-ini-fuzz-" + std::to_string(::getpid()) + ".ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)vantor::ini_read_int("common", "open-delay", 3000, path);
    if (vantor::ini_read_string("db", "loadstr", "", 128, path).size() > 127) {
        std::abort();
    }
    (void)vantor::ini_read_string("data", "special-role-strings", "x", 10240, path);

    if (vantor::ini_write_string("mon", "handle", "4242", path) &&
        vantor::ini_read_int("mon", "handle", -1, path) != 4242) {
        std::abort();
    }
    return 0;
}
