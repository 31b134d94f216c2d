// vantor-admin scramble / descramble: make and read dbstr-crypt values.

#include "admin/admin_common.h"
#include "platform/codepage.h"
#include "utility/text.h"

#include <cstdio>

namespace vantor {
namespace {

// The limit counts GBK bytes after conversion, and scramble_hex gives two hex digits per byte,
// which is why descramble allows twice as many digits.
constexpr std::size_t scramble_limit = 1024; // bytes a dbstr-crypt value can hold

int run_scramble(Arguments& args) {
    const bool json = args.flag("--json");
    if (!admin::only_positional("scramble", args, 1)) {
        return 2;
    }
    if (args.rest().size() != 1) {
        return admin::usage_error("scramble", "one TEXT is needed");
    }
    // Typed in the terminal as UTF-8; the program's texts are GBK.
    const std::string plain = utf8_to_gbk(args.rest()[0]);
    // The check comes after the GBK conversion. 400 Chinese characters are 1200 bytes typed as
    // UTF-8 but 800 bytes in GBK, so they fit.
    if (plain.size() > scramble_limit) {
        std::fprintf(stderr, "vantor-admin scramble: the text has %zu bytes, at most %zu fit\n",
                     plain.size(), scramble_limit);
        return 1;
    }
    const std::string hex = scramble_hex(plain);
    if (json) {
        std::printf("%s\n", admin::JsonObject().text("hex", hex).str().c_str());
    } else {
        std::printf("%s\n", hex.c_str());
    }
    return 0;
}

int run_descramble(Arguments& args) {
    const bool json = args.flag("--json");
    if (!admin::only_positional("descramble", args, 1)) {
        return 2;
    }
    if (args.rest().size() != 1) {
        return admin::usage_error("descramble", "one HEX is needed");
    }
    const std::string& hex = args.rest()[0];
    // The length is checked before the digits. 2048 digits, which are 1024 bytes, pass, while 2049
    // or 2050 digits fail.
    if (hex.size() % 2 != 0 || hex.size() > scramble_limit * 2) {
        std::fprintf(stderr,
                     "vantor-admin descramble: a scrambled value has an even number of hex "
                     "digits, at most %zu\n",
                     scramble_limit * 2);
        return 1;
    }
    // Upper- and lower-case digits are both accepted; any other character is refused before
    // descramble_hex sees it.
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        std::fprintf(stderr, "vantor-admin descramble: not a hex text\n");
        return 1;
    }
    // The descrambled bytes are GBK and are converted to UTF-8 for the terminal.
    const std::string text = gbk_to_utf8(descramble_hex(hex));
    if (json) {
        std::printf("%s\n", admin::JsonObject().text("text", text).str().c_str());
    } else {
        std::printf("%s\n", text.c_str());
    }
    return 0;
}

RegisterCommand scramble_command{"scramble", "scramble TEXT [--json]",
                                 "print the dbstr-crypt value (hex) of a connection string",
                                 run_scramble};
RegisterCommand descramble_command{"descramble", "descramble HEX [--json]",
                                   "print the connection string a dbstr-crypt value holds",
                                   run_descramble};

} // namespace
} // namespace vantor
