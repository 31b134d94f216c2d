#pragma once
// Text for the terminal.
//
// Inside the program every text is GBK; what the programs print on standard output and standard
// error goes out in the terminal's code page: the character set of the locale (LC_CTYPE, as the
// program set it with setlocale; nl_langinfo(CODESET)).  A locale without a character set of its
// own (C, POSIX: "ANSI_X3.4-1968") is taken as UTF-8, which is what terminals speak today.  GBK and
// GB18030 locales get the bytes unchanged.  Characters the code page cannot hold become '?';
// bytes that are not GBK become U+FFFD (or '?').  Files keep their own code page: the log file
// stays GBK.  Thread-safe; nothing throws.

#include <cstdio>
#include <string>
#include <string_view>

namespace vantor {

// The character set of the current locale, "UTF-8" for the C and POSIX locales.
std::string console_code_page();

// GBK text in `code_page` (a name iconv knows, such as "UTF-8", "GB18030", "ISO-8859-1").
std::string console_text_in(std::string_view gbk_text, std::string_view code_page);

// GBK text in console_code_page().
std::string console_text(std::string_view gbk_text);

// Writes GBK text to the stream in console_code_page(); no flush.
void console_write(std::FILE* stream, std::string_view gbk_text);

} // namespace vantor
