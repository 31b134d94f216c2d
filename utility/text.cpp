/*
 * Byte-string helpers: trimming, splitting, replacing and searching, GBK-aware cutting and
 * searching, printf and strftime into fixed buffers, saturating decimal parsing, hex conversion
 * with a reversible byte scramble, libcrypto digests, spreadsheet cell escaping and a byte
 * checksum. The GBK routines step through text one character at a time with gbk_char_size, so no
 * match or cut starts or ends inside a double-byte character. scramble_hex and descramble_hex
 * share scramble_byte, and both pass through the hex converters.
 */
#include "utility/text.h"

#include "utility/clock.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <openssl/evp.h>

namespace vantor {

std::string trim_left(std::string_view text, std::string_view set) {
    // npos means every byte is in the set, which gives the empty text.
    const auto first = text.find_first_not_of(set);
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string trim_right(std::string_view text, std::string_view set) {
    // last + 1 keeps the last byte outside the set.
    const auto last = text.find_last_not_of(set);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string trim(std::string_view text, std::string_view set) {
    // An all-blank text is already empty after trim_left, and trim_right leaves it empty.
    return trim_right(trim_left(text, set), set);
}

std::vector<std::string> split(std::string_view text, std::string_view separators,
                               bool keep_empty) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        // Example: "a,,b" split at "," gives "a", "", "b" with keep_empty and "a", "b" without.
        const auto end = text.find_first_of(separators, start);
        // When no separator is left, a length of npos takes the rest of the text.
        const auto piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (keep_empty || !piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        // A trailing separator leaves start at the text's size, so one last empty piece follows.
        start = end + 1;
    }
    return pieces;
}

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
    // An empty pattern would match at every position without advancing pos, so the text comes back
    // unchanged.
    if (pattern.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Matches are taken whole, from the left, so "aaa" with pattern "aa" and replacement "b"
        // gives "ba".
        if (text.compare(pos, pattern.size(), pattern) == 0 &&
            pos + pattern.size() <= text.size()) {
            out += replacement;
            pos += pattern.size();
        } else {
            out += text[pos++];
        }
    }
    return out;
}

bool contains(std::string_view text, std::string_view pattern) {
    return text.find(pattern) != std::string_view::npos;
}

std::size_t gbk_char_size(std::string_view text, std::size_t i) {
    // The last byte of the text has no trail byte after it, so it counts as one.
    if (i + 1 >= text.size()) {
        return 1;
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    // Example: 0xB0 0xA1 is one two-byte character; 0x41 followed by anything is one byte.
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

std::string_view gbk_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = 0;
    while (end < limit) {
        const std::size_t width = gbk_char_size(text, end);
        // Example: two double-byte characters with limit 3 stop after the first at 2 bytes, since
        // the second would end at 4.
        if (end + width > limit) {
            break;
        }
        end += width;
    }
    return text.substr(0, end);
}

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `pattern` matches `text` at the character boundary `at`, character by character;
// ASCII letters in any case unless `exact_case`.
bool gbk_matches_at(std::string_view text, std::size_t at, std::string_view pattern,
                    bool exact_case = false) {
    std::size_t t = at;
    for (std::size_t p = 0; p < pattern.size();) {
        if (t >= text.size()) {
            return false;
        }
        const std::size_t pattern_char = gbk_char_size(pattern, p);
        const std::size_t text_char = gbk_char_size(text, t);
        // Widths must agree, so a single byte never matches half of a double-byte character.
        if (pattern_char != text_char) {
            return false;
        }
        // Case folding applies only to single-byte characters; with exact_case every character
        // compares byte for byte.
        const bool same = pattern_char == 1 && !exact_case
                              ? ascii_lower(pattern[p]) == ascii_lower(text[t])
                              : pattern.substr(p, pattern_char) == text.substr(t, text_char);
        if (!same) {
            return false;
        }
        p += pattern_char;
        t += text_char;
    }
    return true;
}

} // namespace

bool gbk_contains_text(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) {
        return true;
    }
    // at advances by character width, so in 0xB0 0xA1 'A' only offsets 0 and 2 are tried.
    for (std::size_t at = 0; at < text.size(); at += gbk_char_size(text, at)) {
        if (gbk_matches_at(text, at, pattern)) {
            return true;
        }
    }
    return false;
}

bool gbk_contains_word(std::string_view text, std::string_view word) {
    if (word.empty()) {
        return true;
    }
    for (std::size_t at = 0; at < text.size(); at += gbk_char_size(text, at)) {
        // Differs from gbk_contains_text only in passing exact_case, so ASCII case counts.
        if (gbk_matches_at(text, at, word, true)) {
            return true;
        }
    }
    return false;
}

std::string format_text(const char* format, ...) {
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole output would have, which can exceed what the buffer
    // holds.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative result is an output error and gives the empty text.
    if (n < 0) {
        return std::string();
    }
    // Outputs of 1023 characters or more keep their first 1022, as they always have.
    return std::string(buffer, n >= 1023 ? 1022 : static_cast<std::size_t>(n));
}

std::string format_time(const char* pattern, const std::tm& parts) {
    char buffer[128] = {};
    // strftime returns 0 when the output does not fit, which gives the empty text.
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return std::string(buffer, n);
}

std::string format_now(const char* pattern) {
    return format_time(pattern, local_time(clock_now()));
}

NowParts now_parts() {
    NowParts now;
    // One clock reading feeds both strings, so they name the same second even when a second
    // boundary falls between the formatting calls.
    now.parts = local_time(clock_now());
    now.full = format_time("%Y-%m-%d %H:%M:%S", now.parts);
    now.compact = format_time("%Y%m%d%H%M%S", now.parts);
    return now;
}

std::string int_to_string(long long value) {
    return std::to_string(value);
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

int decimal_value(std::string_view text) {
    std::size_t i = 0;
    // Blanks are space and TAB through CR, as isspace reads them in the C locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping to INT_MAX + 1 at each digit keeps value * 10 within long long, and lets
        // "-2147483648" negate to INT_MIN while "+2147483648" is cut to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    return static_cast<int>(value);
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    unsigned char lower = static_cast<unsigned char>(c);
    if (lower >= 'A' && lower <= 'Z') {
        lower = static_cast<unsigned char>(lower + 32);
    }
    // 'a' is 97 and 97 - 87 = 10, so 'a' through 'f' give 10 through 15.
    return (lower - 87) & 0xFF;
}

// The descrambling key.  The rule maps b to ~(b - M*(i+P) - Q) in 8-bit arithmetic, which is its
// own inverse, so the same function scrambles and descrambles.
constexpr int scramble_m = 7;
constexpr int scramble_p = 3;
constexpr int scramble_q = 0x5A;
// Both directions refuse values longer than this many bytes.
constexpr std::size_t scramble_capacity = 1024;

unsigned char scramble_byte(unsigned char b, std::size_t i) {
    // For i = 0, k = 7 * 3 + 0x5A = 111; for i = 1, k = 118. In 8-bit arithmetic ~x is -x - 1, so
    // the result is k - b - 1, and applying it twice gives back b.
    const unsigned k =
        static_cast<unsigned>(scramble_m * (static_cast<int>(i) + scramble_p) + scramble_q);
    return static_cast<unsigned char>(~(b - k));
}

} // namespace

int hex_to_bytes(std::string_view hex, std::vector<unsigned char>& out) {
    out.clear();
    if (hex.size() % 2 != 0) {
        return -1;
    }
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // The first digit is the high nibble: "4f" gives 4 * 16 + 15 = 79.
        out.push_back(static_cast<unsigned char>((hex_digit(hex[i]) << 4) + hex_digit(hex[i + 1])));
    }
    return static_cast<int>(out.size());
}

std::string descramble_hex(std::string_view hex) {
    std::vector<unsigned char> bytes;
    // The length is checked before conversion, so at most 2048 digits, 1024 bytes, are read.
    if (hex.size() > scramble_capacity * 2 || hex_to_bytes(hex, bytes) < 0) {
        return std::string();
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The key depends on the byte's position, so equal bytes at different positions give
        // different results.
        out.push_back(static_cast<char>(scramble_byte(bytes[i], i)));
    }
    return out;
}

std::string scramble_hex(std::string_view plain) {
    if (plain.size() > scramble_capacity) {
        return std::string();
    }
    std::string scrambled;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        scrambled.push_back(
            static_cast<char>(scramble_byte(static_cast<unsigned char>(plain[i]), i)));
    }
    // The hex text is twice as long as the plain text.
    return bytes_to_hex(scrambled.data(), scrambled.size());
}

namespace {

std::string digest_hex(const EVP_MD* kind, const void* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success and sets length to the digest size, 16 bytes for MD5 and 32
    // for SHA-256.
    if (EVP_Digest(data, size, digest, &length, kind, nullptr) != 1) {
        return std::string();
    }
    return bytes_to_hex(digest, length);
}

} // namespace

std::string md5_hex(const void* data, std::size_t size) {
    return digest_hex(EVP_md5(), data, size);
}

std::string md5_hex(std::string_view data) {
    return md5_hex(data.data(), data.size());
}

std::string sha256_hex(std::string_view data) {
    return digest_hex(EVP_sha256(), data.data(), data.size());
}

std::string spreadsheet_cell(std::string_view text) {
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        return "'" + std::string(text);
    }
    return std::string(text);
}

std::uint8_t byte_sum(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Unsigned addition wraps modulo 2^32, which keeps the low eight bits exact for any size.
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::string bytes_to_hex(const void* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so 0x4F gives "4f".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

} // namespace vantor
