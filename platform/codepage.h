#pragma once
// GBK <-> UTF-8 at the edges of the program.
//
// Inside the program every text is a std::string of GBK bytes.  These conversions are used only
// where text leaves or enters that world: what Qt shows, what the operator types, file names
// handed to the operating system, UTF-8 configuration files.  None of them throws or crashes on
// bad input.  Thread-safe: each thread keeps its own conversion descriptors.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor {

// GBK bytes to UTF-8.  Invalid or truncated sequences become U+FFFD, one per bad byte.
std::string gbk_to_utf8(std::string_view gbk_text);

// UTF-8 to GBK.  Invalid UTF-8 and characters GBK cannot hold become '?'.
std::string utf8_to_gbk(std::string_view utf8_text);

// GBK bytes to another code page that iconv knows (for the terminal, platform/console.h).
// Characters the code page cannot hold and invalid bytes become '?'; an unknown code page gives
// the bytes unchanged.
std::string gbk_to_code_page(std::string_view gbk_text, const std::string& code_page);

// The length of the well-formed UTF-8 sequence that `text` starts with (1 for ASCII); 0 when it
// starts with none (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut short) or is empty.
std::size_t utf8_sequence_length(std::string_view text);

// True when the bytes are well-formed UTF-8 (ASCII included).
bool is_valid_utf8(std::string_view bytes);

// True when any byte is >= 0x80.
bool has_non_ascii(std::string_view bytes);

// The code page of a text that does not declare one (config.ini).
enum class CodePage { gbk, utf8 };
const char* code_page_name(CodePage page); // "GBK", "UTF-8"

struct CodePageGuess {
    CodePage page = CodePage::gbk;
    const char* reason = ""; // for the installers: "byte-order mark", "ASCII only", ...
};

// A UTF-8 byte-order mark decides.  Otherwise the text is UTF-8 only when it is well-formed
// UTF-8 with non-ASCII bytes and its UTF-8 reading is more plausible than its GBK reading:
// each non-ASCII character of a reading counts as common (GB2312 ideographs, CJK punctuation,
// full-width forms), rare (GBK's other ideographs, circled numbers, pinyin) or odd (kana,
// Greek, Cyrillic, box drawing, user-defined codes, malformed bytes, characters GBK lacks); the
// reading with fewer odd characters wins, then the one with the larger share of common ones,
// and a tie is GBK, the installation's code page.  The readings are judged on the first 64 KB
// from the first non-ASCII byte on.
CodePageGuess guess_code_page(std::string_view bytes);

// The system's own Chinese texts are written in the sources as UTF-8 literals and used as GBK:
// gbk("手动开门") converts each distinct text once and keeps the result for the life of the
// process; the returned reference stays valid.
const std::string& gbk(std::string_view utf8_literal);

} // namespace vantor
