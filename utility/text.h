#pragma once
// Text and time helpers shared by every subsystem.
//
// Texts are byte strings (GBK inside the program); every operation works byte by byte and knows
// nothing of multi-byte characters.  None of them keeps state, none throws.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The set used to trim paths and lines: blank, CR, LF, TAB.
inline constexpr std::string_view blank_set = " \r\n\t";

std::string trim_left(std::string_view text, std::string_view set);
std::string trim_right(std::string_view text, std::string_view set);
std::string trim(std::string_view text, std::string_view set);

// Splits at every byte of `separators`.  With keep_empty, n separators give n + 1 pieces; without
// it, empty pieces are dropped.  An empty text gives one empty piece with keep_empty, none without.
std::vector<std::string> split(std::string_view text, std::string_view separators, bool keep_empty);

// Replaces every non-overlapping match of `pattern` (must not be empty), left to right.
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement);

// Byte-exact substring test; the empty pattern is contained in everything.
bool contains(std::string_view text, std::string_view pattern);
// Bytes of the GBK character that starts at text[i]: two for a lead byte (0x81-0xFE) followed by
// a trail byte (0x40-0xFE but 0x7F), else one.
std::size_t gbk_char_size(std::string_view text, std::size_t i);
// The longest prefix of `text` of at most `limit` bytes that does not end inside a GBK character.
std::string_view gbk_prefix(std::string_view text, std::size_t limit);
// What an operator's search means in a GBK text: `pattern` occurs in `text` starting at a
// character boundary (a double-byte character's second byte is never taken for the start of
// one), ASCII letters matched regardless of case, double-byte characters exactly.  The empty
// pattern occurs everywhere.
bool gbk_contains_text(std::string_view text, std::string_view pattern);
// What a configured word means in a GBK text (the verification words, the special roles): `word`
// occurs in `text` starting at a character boundary, byte for byte.  "未知" is not found in
// "拔粗狜", whose bytes hold it astride two characters.  The empty word occurs everywhere.
bool gbk_contains_word(std::string_view text, std::string_view word);

// printf into a 1024-byte buffer: an output of 1023 characters or more is cut to its first 1022.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// strftime of the current local time (the program clock) into 128 bytes; at most 126 characters
// are returned, and the empty text when the pattern does not fit.
std::string format_now(const char* pattern);

// strftime of a given local time; same limits as format_now.
std::string format_time(const char* pattern, const std::tm& parts);

// Both standard forms of one reading of the clock.
struct NowParts {
    std::tm parts{};     // years since 1900, month 0-11, ...
    std::string full;    // "%Y-%m-%d %H:%M:%S"
    std::string compact; // "%Y%m%d%H%M%S"
};
NowParts now_parts();

std::string int_to_string(long long value);

// A to Z lowered, every other byte unchanged (bytes of multi-byte characters included).
std::string to_lower_ascii(std::string_view text);

// The C library's decimal conversion (atoi): leading blanks, one sign, digits up to the first
// non-digit; no digits gives 0.  Saturates instead of overflowing.
int decimal_value(std::string_view text);

// Pairs of hex digits to bytes; -1 for an odd length.  Non-hex characters are not rejected: they
// give (lower-case code - 87) kept to eight bits, as the scrambled values have always been read.
int hex_to_bytes(std::string_view hex, std::vector<unsigned char>& out);

// Undoes the scrambling of `dbstr-crypt` values (at most 1024 bytes, 2048 digits; a longer
// text gives the empty text).  An odd number of digits gives the empty text.
std::string descramble_hex(std::string_view hex);

// The reverse: a plain text (at most 1024 bytes) as the hex text descramble_hex reads.
std::string scramble_hex(std::string_view plain);

// RFC 1321 digest as 32 lower-case hex digits (libcrypto EVP).
std::string md5_hex(const void* data, std::size_t size);
std::string md5_hex(std::string_view data);

// FIPS 180-4 SHA-256 as 64 lower-case hex digits (libcrypto EVP); empty if libcrypto fails.
std::string sha256_hex(std::string_view data);

// A cell of a table written for spreadsheets (CSV, tab-separated text): a text that begins with
// '=', '+', '-', '@', TAB or CR gets a leading "'" so that no spreadsheet takes it for a formula
// (OWASP's advice against formula injection); any other text is returned as it is.  Works on
// GBK and UTF-8 alike (those bytes are never part of a multi-byte character there).
std::string spreadsheet_cell(std::string_view text);

// Sum of the bytes modulo 256.
std::uint8_t byte_sum(const void* data, std::size_t size);

// Bytes as lower-case hex, two digits a byte (used by the installers' tool and the stand-ins).
std::string bytes_to_hex(const void* data, std::size_t size);

} // namespace vantor
