#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <map>
#include <mutex>

namespace vantor {
namespace {

enum Direction { gbk_to_utf8_direction = 0, utf8_to_gbk_direction = 1 };

// The conversion descriptors of this thread, opened at their first use and kept until the
// thread ends: opening one costs far more than converting a short text, and settings are read
// at every swipe.  An iconv descriptor holds conversion state, so each thread has its own.
class Descriptors {
public:
    Descriptors() { cds_.fill(invalid()); }
    ~Descriptors() {
        for (iconv_t cd : cds_) {
            if (cd != invalid()) {
                iconv_close(cd);
            }
        }
    }
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;

    // The descriptor for `direction`, reset to its initial state; invalid() when iconv cannot
    // convert between the two (then every later call tries again).
    iconv_t get(Direction direction) {
        iconv_t& cd = cds_[direction];
        if (cd == invalid()) {
            cd = direction == gbk_to_utf8_direction ? iconv_open("UTF-8", "GBK")
                                                    : iconv_open("GBK", "UTF-8");
        }
        if (cd != invalid()) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        return cd;
    }
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    std::array<iconv_t, 2> cds_{};
};

Descriptors& descriptors() {
    thread_local Descriptors per_thread;
    return per_thread;
}

// Length of the well-formed UTF-8 character at the start of `bytes`, or 0.
std::size_t utf8_length_at(const char* bytes, std::size_t left) {
    const auto c = static_cast<unsigned char>(bytes[0]);
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (n == 0 || n > left) {
        return 0;
    }
    return is_valid_utf8(std::string_view(bytes, n)) ? n : 0;
}

// One conversion.  `bad` is appended for what the converter rejects, and conversion resumes
// after it: after the whole character when the input is UTF-8 and the rejected bytes form a
// well-formed character (one GBK lacks), else after one byte.  `*rejected` counts the
// substitutions when not null.
std::string convert(std::string_view in, Direction direction, std::string_view bad,
                    std::size_t* rejected = nullptr) {
    if (rejected != nullptr) {
        *rejected = 0;
    }
    iconv_t cd = descriptors().get(direction);
    if (cd == Descriptors::invalid()) {
        return std::string(in);
    }
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    char buffer[16384];
    const char* src = in.data();
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd, const_cast<char**>(&src), &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ, or EINVAL (cut short at the end).
            out.append(bad);
            if (rejected != nullptr) {
                ++*rejected;
            }
            std::size_t skip = 1;
            if (direction == utf8_to_gbk_direction) {
                skip = std::max<std::size_t>(1, utf8_length_at(src, left));
            }
            src += skip;
            left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return out;
}

// --- Which code page a text is written in -----------------------------------------------------

// How plausible one character is in an installer's settings text, judged on its GBK code.
enum class Plausibility { common, rare, odd };

// GBK double-byte codes: the GB2312 ideographs and its punctuation and full-width rows are what
// installers type; the GBK extensions (rarer ideographs), the numbers row and the pinyin row
// occur; kana, Greek, Cyrillic, box drawing, the user-defined areas and anything malformed do
// not.
Plausibility gbk_pair(unsigned char lead, unsigned char trail) {
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
        return Plausibility::odd;
    }
    if (trail >= 0xA1) {
        if (lead >= 0xB0 && lead <= 0xF7) {
            return Plausibility::common;
        }
        switch (lead) {
        case 0xA1: // 、。“”《》【】 …
        case 0xA3: // full-width ASCII
            return Plausibility::common;
        case 0xA2: // ①⑴⒈Ⅰ
        case 0xA8: // pinyin, bopomofo
            return Plausibility::rare;
        default:
            break;
        }
        return lead >= 0x81 && lead <= 0xA0 ? Plausibility::rare : Plausibility::odd;
    }
    // Trail 0x40-0xA0: GBK/3 (lead 0x81-0xA0), GBK/5 symbols (0xA8-0xA9), GBK/4 (0xAA-0xFE).
    if ((lead >= 0x81 && lead <= 0xA0) || lead == 0xA8 || lead == 0xA9 ||
        (lead >= 0xAA && lead <= 0xFE)) {
        return Plausibility::rare;
    }
    return Plausibility::odd;
}

// How much of a text past its first non-ASCII byte decides its code page.
constexpr std::size_t code_page_sample_size = 65536;

struct Reading {
    std::size_t characters = 0; // non-ASCII characters (or stray bytes)
    std::size_t common = 0;
    std::size_t odd = 0;

    void add(Plausibility p) {
        ++characters;
        common += p == Plausibility::common ? 1 : 0;
        odd += p == Plausibility::odd ? 1 : 0;
    }
};

// The GBK reading of `bytes`: each lead byte takes the byte after it, whatever it is.  A lead
// byte at the very end is odd when `bytes` is the whole text, and not counted when it is a
// sample that the cut may have parted from its trail byte.
Reading read_as_gbk(std::string_view bytes, bool whole = true) {
    Reading reading;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            continue;
        }
        if (c == 0x80 || c == 0xFF) {
            reading.add(Plausibility::odd);
            continue;
        }
        if (i + 1 == bytes.size()) {
            if (whole) {
                reading.add(Plausibility::odd);
            }
            break;
        }
        reading.add(gbk_pair(c, static_cast<unsigned char>(bytes[i + 1])));
        ++i;
    }
    return reading;
}

// The UTF-8 reading of well-formed UTF-8 `bytes`, each character judged by its GBK code; one
// that GBK cannot hold is odd.
Reading read_as_utf8(std::string_view bytes) {
    std::size_t unheld = 0;
    const std::string gbk_text = convert(bytes, utf8_to_gbk_direction, "?", &unheld);
    Reading reading = read_as_gbk(gbk_text);
    reading.characters += unheld;
    reading.odd += unheld;
    return reading;
}

} // namespace

std::string gbk_to_utf8(std::string_view gbk_text) {
    if (!has_non_ascii(gbk_text)) {
        return std::string(gbk_text);
    }
    return convert(gbk_text, gbk_to_utf8_direction, "\xEF\xBF\xBD");
}

std::string utf8_to_gbk(std::string_view utf8_text) {
    if (!has_non_ascii(utf8_text)) {
        return std::string(utf8_text);
    }
    // A character GBK lacks gives one '?' for the whole character; a stray byte one '?'.
    return convert(utf8_text, utf8_to_gbk_direction, "?");
}

const char* code_page_name(CodePage page) {
    return page == CodePage::utf8 ? "UTF-8" : "GBK";
}

CodePageGuess guess_code_page(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return {CodePage::utf8, "byte-order mark"};
    }
    if (!has_non_ascii(bytes)) {
        return {CodePage::gbk, "ASCII only"};
    }
    if (!is_valid_utf8(bytes)) {
        return {CodePage::gbk, "not well-formed UTF-8"};
    }
    // Both readings are judged on a sample from the first non-ASCII byte on (ASCII reads alike
    // in both): a settings file is a few kilobytes, and the sample spares a huge one a second
    // conversion at every read.  The sample ends at a character boundary of the UTF-8 reading.
    std::size_t first = 0;
    while (static_cast<unsigned char>(bytes[first]) < 0x80) {
        ++first;
    }
    std::string_view sample = bytes.substr(first);
    const bool whole = sample.size() <= code_page_sample_size;
    if (!whole) {
        std::size_t end = code_page_sample_size;
        while (end > 0 && (static_cast<unsigned char>(sample[end]) & 0xC0) == 0x80) {
            --end;
        }
        sample = sample.substr(0, end);
    }
    const Reading utf8 = read_as_utf8(sample);
    const Reading gbk = read_as_gbk(sample, whole);
    // Fewer characters that nobody types wins; then the larger share of common ones.  A tie is
    // GBK, the installation's code page.
    const bool utf8_wins =
        utf8.odd < gbk.odd ||
        (utf8.odd == gbk.odd && utf8.common * gbk.characters > gbk.common * utf8.characters);
    if (utf8_wins) {
        return {CodePage::utf8, "its UTF-8 reading is the more plausible text"};
    }
    return {CodePage::gbk, "its GBK reading is as plausible or more"};
}

std::string gbk_to_code_page(std::string_view gbk_text, const std::string& code_page) {
    if (!has_non_ascii(gbk_text)) {
        return std::string(gbk_text);
    }
    // //TRANSLIT: glibc puts '?' for a whole character the code page lacks, so that its second
    // byte is never read as a character of its own.  Terminal text is rare: a descriptor of its
    // own each time.
    iconv_t cd = iconv_open((code_page + "//TRANSLIT").c_str(), "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(gbk_text);
    }
    std::string out;
    char buffer[4096];
    char* src = const_cast<char*>(gbk_text.data());
    std::size_t left = gbk_text.size();
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.push_back('?'); // a byte that is no GBK: skipped
            ++src;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

bool has_non_ascii(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            return true;
        }
    }
    return false;
}

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    // The range of the second byte: narrower after E0, ED, F0 and F4, which rules out overlong
    // forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = utf8_sequence_length(bytes);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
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
