#include "platform/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <map>
#include <mutex>

namespace vantor {
namespace {

// One iconv conversion; `bad` is appended for every byte the converter rejects, and conversion
// resumes at the next byte.
std::string convert(std::string_view in, const char* to, const char* from, std::string_view bad) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(in);
    }
    std::string out;
    out.reserve(in.size() * 2);
    char buffer[4096];
    const char* src = in.data();
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        std::size_t r = iconv(cd, const_cast<char**>(&src), &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL (truncated at the end): skip one byte and go on.
            out.append(bad);
            ++src;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    iconv_close(cd);
    return out;
}

} // namespace

std::string gbk_to_utf8(std::string_view gbk_text) {
    if (!has_non_ascii(gbk_text)) {
        return std::string(gbk_text);
    }
    return convert(gbk_text, "UTF-8", "GBK", "\xEF\xBF\xBD");
}

std::string utf8_to_gbk(std::string_view utf8_text) {
    if (!has_non_ascii(utf8_text)) {
        return std::string(utf8_text);
    }
    if (!is_valid_utf8(utf8_text)) {
        // Convert only what is well formed; stray bytes become '?'.
        return convert(utf8_text, "GBK", "UTF-8", "?");
    }
    // Valid UTF-8 but a character GBK lacks: iconv reports EILSEQ at the character's first
    // byte; skip the whole character so that one '?' stands for it.
    std::string out;
    std::size_t i = 0;
    while (i < utf8_text.size()) {
        unsigned char c = static_cast<unsigned char>(utf8_text[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n = std::min(n, utf8_text.size() - i);
        std::string part = convert(utf8_text.substr(i, n), "GBK", "UTF-8", "?");
        if (part.find('?') != std::string::npos && utf8_text[i] != '?') {
            out.push_back('?');
        } else {
            out += part;
        }
        i += n;
    }
    return out;
}

std::string gbk_to_code_page(std::string_view gbk_text, const std::string& code_page) {
    if (!has_non_ascii(gbk_text)) {
        return std::string(gbk_text);
    }
    // //TRANSLIT: glibc puts '?' for a whole character the code page lacks, so that its second
    // byte is never read as a character of its own.
    return convert(gbk_text, (code_page + "//TRANSLIT").c_str(), "GBK", "?");
}

bool has_non_ascii(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            return true;
        }
    }
    return false;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += len;
    }
    return true;
}

const std::string& gbk(std::string_view utf8_literal) {
    static std::mutex mutex;
    static std::map<std::string, std::string, std::less<>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(utf8_literal);
    if (it == cache.end()) {
        it = cache.emplace(std::string(utf8_literal), utf8_to_gbk(utf8_literal)).first;
    }
    return it->second;
}

} // namespace vantor
