#pragma once
// Private-profile INI files: the reader and writer behind every setting.
//
// Semantics (those of the desktop platform's private-profile functions, which the installed
// config.ini files were written for):
//  - "[name]" opens a section; "key=value" gives a value in the section above it; sections and
//    keys match without regard to ASCII case; blanks around names and values are dropped.
//  - A missing file, section or key gives the default; so does an empty integer value.  A
//    symbolic link at the file's name is not followed: it reads as a missing file.  An integer
//    is the leading optionally-signed decimal number of the value (otherwise 0).  A present but
//    empty string reads as empty, not as the default.
//  - A string is cut to size - 1 bytes.
//  - A file is read as UTF-8 when it starts with a UTF-8 byte-order mark, or when it is
//    well-formed UTF-8 whose UTF-8 reading is more plausible text than its GBK reading (see
//    guess_code_page in platform/codepage.h); its values are then handed out as GBK.  Any other
//    file is GBK, the installation's code page.  Binary junk never crashes a read.
//  - Writing a key replaces the file atomically (written aside, renamed into place, flushed to
//    the disk) and keeps every other byte of it; a value written into a UTF-8 file is written as
//    UTF-8.  A symbolic link or anything else but a regular file at the name is refused and
//    left alone (platform/files).
// Paths are the program's GBK path texts (platform/files converts them).  No state, no locks:
// every call reads the file afresh.  Nothing throws.

#include "platform/codepage.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

int ini_read_int(std::string_view section, std::string_view key, int default_value,
                 const std::string& path);

// Returns the value (or the default) cut to size - 1 bytes; size 0 gives the empty text.
std::string ini_read_string(std::string_view section, std::string_view key,
                            std::string_view default_value, std::size_t size,
                            const std::string& path);

// True when the file was written.  Creates the file, section or key when missing.
bool ini_write_string(std::string_view section, std::string_view key, std::string_view value,
                      const std::string& path);

// The lines of a file as the reader sees them, for the installers' check: the code page it is read
// in, and each section header, key line and ignored line (neither a section, a key, a comment nor
// blank) in file order.  Names and values as GBK, like every read.
struct IniLine {
    enum class Kind { section, key, ignored };
    Kind kind = Kind::ignored;
    int number = 0;      // 1-based line number
    std::string section; // the section the line is in (its own name for a header)
    std::string name;    // key name (key lines)
    std::string value;   // key value (key lines); the line's text (ignored lines)
};
struct IniListing {
    bool exists = false; // a regular file was read (never one behind a link)
    bool utf8 = false;   // read as UTF-8 (values handed out as GBK); otherwise GBK
    std::vector<IniLine> lines;
};
IniListing ini_list(const std::string& path);

// The code page the file is read in, and why (for the installers' tool).  A missing or
// unreadable file is GBK ("ASCII only": it holds nothing).
CodePageGuess ini_code_page(const std::string& path);

} // namespace vantor
