#pragma once
// Text for the terminal.
//
// Inside the program every text is GBK; what the programs print on standard output and standard
// error goes out in the terminal's code page: the character set of the locale (LC_CTYPE, as the
// program set it with setlocale; nl_langinfo(CODESET)).  A locale without a character set of its
// own (C, POSIX: "ANSI_X3.4-1968") is taken as UTF-8, which is what terminals speak today.  GBK and
// GB18030 locales get GBK.  Characters the code page cannot hold become '?'; bytes that are not
// GBK become U+FFFD (or '?').  Files keep their own code page: the log file stays GBK.
//
// Names and texts that come from files, messages and the database may carry control characters
// that a terminal obeys (an escape sequence moves the cursor, erases a line, retitles the window;
// a carriage return writes over what the line said).  Nothing of theirs reaches a terminal as it
// is: terminal_safe() is the one escaping of both programs, and the console texts below go
// through it.  Thread-safe; nothing throws.

#include <cstdio>
#include <string>
#include <string_view>

namespace vantor {

// UTF-8 text with every control character written out visibly: C0 (U+0000..U+001F), DEL and C1
// (U+0080..U+009F) as \xNN (C1 as \u00NN), and every byte that is not part of well-formed UTF-8
// as \xNN (an 8-bit terminal takes a lone 0x9B for CSI).  With `keep_line_feeds`, LF stays a line
// break (for a text of several lines that the program made itself, such as a database report);
// CR is escaped either way.  Everything else, the backslash included, is kept.
std::string terminal_safe(std::string_view utf8, bool keep_line_feeds = false);

// The character set of the current locale, "UTF-8" for the C and POSIX locales.
std::string console_code_page();

// GBK text in `code_page` (a name iconv knows, such as "UTF-8", "GB18030", "ISO-8859-1"), made
// terminal_safe() with its line feeds kept.
std::string console_text_in(std::string_view gbk_text, std::string_view code_page);

// GBK text in console_code_page(), made terminal_safe() with its line feeds kept.
std::string console_text(std::string_view gbk_text);

// Writes console_text(gbk_text) to the stream; no flush.
void console_write(std::FILE* stream, std::string_view gbk_text);

} // namespace vantor
