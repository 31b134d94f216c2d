/*
 * Turns the program's GBK text into bytes that a terminal shows as written. The text is first made
 * UTF-8 and escaped by terminal_safe, which works on whole characters. Only then is it converted
 * to the code page that console_code_page reads from the locale. console_write goes through
 * console_text, which hands that code page to console_text_in, so every text a program prints
 * passes the same escaping.
 */
#include "platform/console.h"

#include "platform/codepage.h"

#include <algorithm>
#include <cctype>
#include <langinfo.h>

namespace vantor {
namespace {

// std::toupper is given an unsigned char so that bytes of 0x80 and up are not passed as negative
// values. Upper-casing lets "utf-8" and "UTF-8" compare equal.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

void append_hex(std::string& out, const char* prefix, unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += prefix;
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

} // namespace

std::string terminal_safe(std::string_view utf8, bool keep_line_feeds) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // C0 controls and DEL are tested first because they are valid one-byte UTF-8 and would
        // otherwise be copied.
        if (byte < 0x20 || byte == 0x7F) {
            if (byte == '\n' && keep_line_feeds) {
                out += '\n';
            } else {
                append_hex(out, "\\x", byte);
            }
            ++i;
            continue;
        }
        // On a malformed sequence only its first byte is escaped, and the scan resumes at the next
        // byte. Each byte that starts no well-formed sequence thus becomes its own escape.
        const std::size_t length = utf8_sequence_length(utf8.substr(i));
        if (length == 0) {
            append_hex(out, "\\x", byte);
            ++i;
            continue;
        }
        // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            append_hex(out, "\\u00", static_cast<unsigned char>(utf8[i + 1]));
        } else {
            out.append(utf8.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string console_code_page() {
    const char* code_page = ::nl_langinfo(CODESET);
    // The name is upper-cased only for the comparison; the locale's own spelling is what gets
    // returned.
    const std::string name = code_page == nullptr ? std::string() : upper_ascii(code_page);
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") {
        return "UTF-8";
    }
    return code_page;
}

std::string console_text_in(std::string_view gbk_text, std::string_view code_page) {
    // Escaped as characters, not as GBK bytes: a GB18030 terminal would read some byte pairs
    // that are no GBK (0x81 0x30 0x81 0x30 is U+0080) as a control.  GBK that is well-formed
    // comes back byte for byte.
    const bool ascii = !has_non_ascii(gbk_text);
    // ASCII reads the same in GBK and UTF-8, so it skips both conversions. Non-ASCII bytes that
    // are not GBK become U+FFFD before escaping.
    const std::string safe =
        ascii ? terminal_safe(gbk_text, true) : terminal_safe(gbk_to_utf8(gbk_text), true);
    const std::string name = upper_ascii(code_page);
    if (name == "UTF-8" || name == "UTF8") {
        return safe;
    }
    // The escapes are plain ASCII, so converting the escaped UTF-8 back to GBK keeps them.
    const std::string safe_gbk = ascii ? safe : utf8_to_gbk(safe);
    if (name == "GBK" || name == "CP936" || name == "GB18030") {
        return safe_gbk;
    }
    return gbk_to_code_page(safe_gbk, std::string(code_page));
}

std::string console_text(std::string_view gbk_text) {
    return console_text_in(gbk_text, console_code_page());
}

void console_write(std::FILE* stream, std::string_view gbk_text) {
    const std::string text = console_text(gbk_text);
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace vantor
