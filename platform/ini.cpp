#include "platform/ini.h"

#include "platform/codepage.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace {

// A settings file is a few kilobytes.  Anything far larger is not one: reads give the defaults and
// a write refuses, rather than pulling a huge file into memory.
constexpr std::size_t max_file_size = 64u * 1024u * 1024u;

constexpr std::string_view blanks = " \t";
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// What a file holds, as far as reading and writing care.
struct FileBytes {
    bool exists = false; // a regular file was read
    bool usable = false; // missing, or read whole; false for unreadable or oversized files
    std::string bytes;
};

FileBytes load(const std::string& native) {
    FileBytes file;
    // O_NONBLOCK: a FIFO planted under the name must not hang the reader.  O_NOFOLLOW: the
    // program directory is shared, and a link planted as config.ini would hand the installers'
    // check (run as root, too) any file to read and quote; the monitor never writes through one
    // either.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        file.usable = errno == ENOENT;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > max_file_size) {
        ::close(fd);
        return file;
    }
    file.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (true) {
        if (got == file.bytes.size()) {
            if (file.bytes.size() >= max_file_size) {
                break;
            }
            // The file may have grown since fstat; read on until the end.
            file.bytes.resize(std::min(max_file_size, file.bytes.size() + 4096));
        }
        const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            file.bytes.clear();
            return file;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    file.bytes.resize(got);
    file.exists = true;
    file.usable = true;
    return file;
}

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

enum class LineKind { other, section, key };

// One line of the file, as byte offsets into it so that a write can keep every other byte.
struct Line {
    std::size_t begin = 0;
    std::size_t content_end = 0; // line end excluded
    std::size_t end = 0;         // line end included
    LineKind kind = LineKind::other;
    std::string_view name;       // section or key name, blanks dropped
    std::size_t value_begin = 0; // key lines: the value, blanks dropped
    std::size_t value_end = 0;
};

// The next CR or LF of a text, found with memchr and remembered, so that a text of very long
// lines and one of many short lines are both read in one pass.  (find_first_of looks each byte
// up in the set of two, which a value of megabytes makes slow.)
class LineBreaks {
public:
    explicit LineBreaks(std::string_view bytes) : bytes_(bytes) {}
    // The first CR or LF at or after `pos`, or npos.
    std::size_t at_or_after(std::size_t pos) {
        return std::min(next(lf_, '\n', pos), next(cr_, '\r', pos));
    }

private:
    std::size_t next(std::size_t& cached, char c, std::size_t pos) const {
        if (cached == unknown || (cached != std::string_view::npos && cached < pos)) {
            const void* found = std::memchr(bytes_.data() + pos, c, bytes_.size() - pos);
            cached =
                found == nullptr
                    ? std::string_view::npos
                    : static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data());
        }
        return cached;
    }

    static constexpr std::size_t unknown = std::string_view::npos - 1;
    std::string_view bytes_;
    std::size_t lf_ = unknown;
    std::size_t cr_ = unknown;
};

// A line ends at LF, CR LF or a lone CR.
std::vector<Line> parse_lines(std::string_view bytes, std::size_t start) {
    std::vector<Line> lines;
    LineBreaks breaks(bytes);
    std::size_t pos = start;
    while (pos < bytes.size()) {
        Line line;
        line.begin = pos;
        const auto brk = breaks.at_or_after(pos);
        if (brk == std::string_view::npos) {
            line.content_end = line.end = bytes.size();
        } else {
            line.content_end = brk;
            line.end = brk + 1;
            if (bytes[brk] == '\r' && brk + 1 < bytes.size() && bytes[brk + 1] == '\n') {
                line.end = brk + 2;
            }
        }
        pos = line.end;

        const std::string_view content = bytes.substr(line.begin, line.content_end - line.begin);
        const std::string_view trimmed = trim_blanks(content);
        if (trimmed.empty() || trimmed.front() == ';') {
            lines.push_back(line);
            continue;
        }
        if (trimmed.front() == '[') {
            // The name runs to the last ']' of the line; a header without one is ignored, and the
            // keys after it stay in the section above.
            const auto close = trimmed.rfind(']');
            if (close != std::string_view::npos && close > 0) {
                line.kind = LineKind::section;
                line.name = trim_blanks(trimmed.substr(1, close - 1));
            }
            lines.push_back(line);
            continue;
        }
        const auto eq = content.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = trim_blanks(content.substr(0, eq));
            if (!key.empty()) {
                line.kind = LineKind::key;
                line.name = key;
                std::size_t vb = line.begin + eq + 1;
                std::size_t ve = line.content_end;
                while (vb < ve && (bytes[vb] == ' ' || bytes[vb] == '\t')) {
                    ++vb;
                }
                while (ve > vb && (bytes[ve - 1] == ' ' || bytes[ve - 1] == '\t')) {
                    --ve;
                }
                line.value_begin = vb;
                line.value_end = ve;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Case-insensitive for ASCII letters only.  The second byte of a GBK character may fall in the
// ASCII letter range; it is compared exactly so that two different characters never match.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto c = static_cast<unsigned char>(a[i]);
        if (c >= 0x81 && c != 0xFF && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
                return false;
            }
            ++i;
            continue;
        }
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// A parsed file: its lines and whether it is read as UTF-8.
struct Document {
    FileBytes file;
    bool utf8 = false;
    std::size_t body_start = 0; // past a UTF-8 byte-order mark
    std::vector<Line> lines;

    CodePageGuess code_page;

    explicit Document(const std::string& path) : file(load(native_path(path))) {
        const std::string_view bytes = file.bytes;
        code_page = guess_code_page(bytes);
        utf8 = code_page.page == CodePage::utf8;
        body_start = utf8 && bytes.substr(0, 3) == utf8_bom ? 3 : 0;
        lines = parse_lines(bytes, body_start);
    }

    // A name as the program sees it (GBK).
    std::string program_text(std::string_view stored) const {
        return utf8 ? utf8_to_gbk(stored) : std::string(stored);
    }
    // A program text as it is stored in this file.
    std::string stored_text(std::string_view program) const {
        return utf8 ? gbk_to_utf8(program) : std::string(program);
    }

    bool name_matches(std::string_view stored, std::string_view wanted) const {
        if (utf8 && has_non_ascii(stored)) {
            return same_name(utf8_to_gbk(stored), wanted);
        }
        return same_name(stored, wanted);
    }

    // Index of the first section header named `section`, or npos.
    std::size_t find_section(std::string_view section) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == LineKind::section && name_matches(lines[i].name, section)) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    // One past the last line of the section that starts at header `s`.
    std::size_t section_end(std::size_t s) const {
        std::size_t i = s + 1;
        while (i < lines.size() && lines[i].kind != LineKind::section) {
            ++i;
        }
        return i;
    }

    // Index of the first line of `key` in the first section named `section`, or npos.
    std::size_t find_key(std::string_view section, std::string_view key) const {
        const std::size_t s = find_section(section);
        if (s == std::string_view::npos) {
            return s;
        }
        const std::size_t e = section_end(s);
        for (std::size_t i = s + 1; i < e; ++i) {
            if (lines[i].kind == LineKind::key && name_matches(lines[i].name, key)) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    // The stored bytes of a key's value, blanks dropped; false when the key is missing.
    bool stored_value(std::string_view section, std::string_view key, std::string_view& out) const {
        const std::size_t k = find_key(section, key);
        if (k == std::string_view::npos) {
            return false;
        }
        const Line& line = lines[k];
        out = std::string_view(file.bytes)
                  .substr(line.value_begin, line.value_end - line.value_begin);
        return true;
    }

    // The value of a key as GBK text; false when the key is missing.  Only the first `limit`
    // bytes of the value are wanted: a long value is cut before it is converted, since a GBK
    // byte never takes more than four bytes of UTF-8 (a character GBK lacks becomes one '?').
    bool value(std::string_view section, std::string_view key, std::string& out,
               std::size_t limit) const {
        std::string_view stored;
        if (!stored_value(section, key, stored)) {
            return false;
        }
        const std::size_t keep = !utf8                                 ? limit
                                 : limit > (std::string::npos - 4) / 4 ? std::string::npos
                                                                       : 4 * limit + 4;
        out = program_text(stored.substr(0, keep));
        // The platform hands values out as C strings: a NUL ends the value.
        const auto nul = out.find('\0');
        if (nul != std::string::npos) {
            out.resize(nul);
        }
        return true;
    }
};

std::string cut(std::string_view text, std::size_t size) {
    if (size == 0) {
        return std::string();
    }
    return std::string(text.substr(0, std::min(text.size(), size - 1)));
}

// Leading optionally-signed decimal number; no digits gives 0; out of range saturates.
int leading_int(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::min<long long>(value, INT_MAX));
}

// Names and values that cannot be stored in a line without changing the file's structure.
bool writable(std::string_view section, std::string_view key, std::string_view value) {
    const auto breaks = [](std::string_view t) {
        return t.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
    };
    if (breaks(section) || breaks(key) || breaks(value)) {
        return false;
    }
    if (section.find(']') != std::string_view::npos || trim_blanks(section) != section) {
        return false;
    }
    if (key.empty() || key.find('=') != std::string_view::npos || trim_blanks(key) != key ||
        key.front() == '[' || key.front() == ';') {
        return false;
    }
    return true;
}

std::string line_break_of(std::string_view bytes) {
    const auto lf = bytes.find('\n');
    if (lf != std::string_view::npos) {
        return lf > 0 && bytes[lf - 1] == '\r' ? "\r\n" : "\n";
    }
    if (bytes.find('\r') != std::string_view::npos) {
        return "\r";
    }
    return "\n";
}

} // namespace

int ini_read_int(std::string_view section, std::string_view key, int default_value,
                 const std::string& path) {
    const Document doc(path);
    // The digits are ASCII in either code page: the stored bytes are read as they are (a NUL
    // ends the value, as in a converted text).
    std::string_view stored;
    if (!doc.stored_value(section, key, stored) || stored.empty() || stored.front() == '\0') {
        return default_value;
    }
    return leading_int(stored);
}

std::string ini_read_string(std::string_view section, std::string_view key,
                            std::string_view default_value, std::size_t size,
                            const std::string& path) {
    const Document doc(path);
    std::string text;
    if (!doc.value(section, key, text, size)) {
        return cut(default_value, size);
    }
    return cut(text, size);
}

bool ini_write_string(std::string_view section, std::string_view key, std::string_view value,
                      const std::string& path) {
    if (!writable(section, key, value)) {
        return false;
    }
    Document doc(path);
    if (!doc.file.usable) {
        return false;
    }
    const std::string_view bytes = doc.file.bytes;
    const std::string stored_value = doc.stored_text(value);
    const std::string eol = line_break_of(bytes);
    std::string out;
    out.reserve(bytes.size() + key.size() + stored_value.size() + section.size() + 8);

    const std::size_t s = doc.find_section(section);
    const std::size_t k = doc.find_key(section, key);
    if (k != std::string_view::npos) {
        // Only the value's bytes change; the key's spelling and the blanks around it stay.
        const Line& line = doc.lines[k];
        out.append(bytes.substr(0, line.value_begin));
        out.append(stored_value);
        out.append(bytes.substr(line.value_end));
    } else if (s != std::string_view::npos) {
        // After the last non-blank line of the section, before any blank lines that part it from
        // the next section.
        std::size_t last = s;
        for (std::size_t i = s + 1; i < doc.section_end(s); ++i) {
            const Line& line = doc.lines[i];
            if (!trim_blanks(bytes.substr(line.begin, line.content_end - line.begin)).empty()) {
                last = i;
            }
        }
        const Line& after = doc.lines[last];
        const std::string entry = doc.stored_text(key) + "=" + stored_value;
        out.append(bytes.substr(0, after.end));
        if (after.end == after.content_end) {
            out.append(eol).append(entry); // the last line had no line end; the file keeps none
        } else {
            out.append(entry).append(eol);
        }
        out.append(bytes.substr(after.end));
    } else {
        out.append(bytes);
        if (bytes.size() > doc.body_start && bytes.back() != '\n' && bytes.back() != '\r') {
            out.append(eol);
        }
        out.append("[").append(doc.stored_text(section)).append("]").append(eol);
        out.append(doc.stored_text(key)).append("=").append(stored_value).append(eol);
    }

    if (doc.file.exists && out == bytes) {
        // Nothing to change; still refused where the write itself would be (a link at the name
        // was read through, and must not count as a file that holds the value).
        return entry_kind(path) == EntryKind::regular;
    }
    // Written aside and renamed into place, durably: a reader sees the old file or the new one.
    // A symbolic link (or anything else but a regular file) at the name is refused, never
    // followed: the program directory is shared with the service.
    return replace_file(path, out, true) == WriteResult::written;
}

CodePageGuess ini_code_page(const std::string& path) {
    return Document(path).code_page;
}

IniListing ini_list(const std::string& path) {
    const Document doc(path);
    IniListing listing;
    listing.exists = doc.file.exists;
    listing.utf8 = doc.utf8;
    const std::string_view bytes = doc.file.bytes;
    std::string section;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        IniLine out;
        out.number = static_cast<int>(i) + 1;
        if (line.kind == LineKind::section) {
            section = doc.program_text(line.name);
            out.kind = IniLine::Kind::section;
        } else if (line.kind == LineKind::key) {
            out.kind = IniLine::Kind::key;
            out.name = doc.program_text(line.name);
            out.value =
                doc.program_text(bytes.substr(line.value_begin, line.value_end - line.value_begin));
        } else {
            const std::string_view text =
                trim_blanks(bytes.substr(line.begin, line.content_end - line.begin));
            if (text.empty() || text.front() == ';') {
                continue;
            }
            out.value = doc.program_text(text);
        }
        out.section = section;
        listing.lines.push_back(std::move(out));
    }
    return listing;
}

} // namespace vantor
