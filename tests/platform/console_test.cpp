#include "platform/codepage.h"
#include "platform/console.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace vantor {
namespace {

// What a GBK text looks like on terminals of different code pages.
TEST(Console, GbkTextInTheTerminalsCodePage) {
    const std::string text = gbk("错误：") + "no route";
    struct Case {
        const char* code_page;
        std::string expected;
    };
    const Case cases[] = {
        {"UTF-8", "错误：no route"},
        {"utf8", "错误：no route"},
        {"GBK", text},
        {"GB18030", text},
        // A code page without Chinese: one '?' a character, the full-width colon transliterated.
        {"ISO-8859-1", "??:no route"},
        // A name iconv does not know: the bytes as they are rather than nothing.
        {"NO-SUCH-CODE-PAGE", text},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_text_in(text, c.code_page), c.expected) << c.code_page;
    }
    // Bytes that are not GBK do not stop the rest.
    EXPECT_EQ(console_text_in("\xFF"
                              "ok",
                              "UTF-8"),
              "\xEF\xBF\xBD"
              "ok");
}

// What a terminal would obey is written out; everything else, Chinese included, stays as it is.
TEST(Console, TerminalSafeWritesControlCharactersOut) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text", "张三 a\\b ~", "张三 a\\b ~"},
        {"an escape sequence", "\x1B[2K\x1B[1Averified", "\\x1B[2K\\x1B[1Averified"},
        {"line breaks and a tab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"C1 controls as UTF-8 (CSI, NEL)",
         "\xC2\x9B"
         "2J\xC2\x85",
         "\\u009B2J\\u0085"},
        {"the first character past C1", "\xC2\xA0", "\xC2\xA0"},
        {"bytes that are no UTF-8",
         "\x9B"
         "2J\xFF\xE5\xBC",
         "\\x9B2J\\xFF\\xE5\\xBC"},
        {"an overlong ESC", "\xC0\x9B", "\\xC0\\x9B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_safe(c.text), c.expected) << c.what;
    }
    EXPECT_EQ(terminal_safe("one\ntwo\r", true), "one\ntwo\\x0D");
}

// The console texts (the log's echo) are escaped as characters in every code page; the line
// feeds of the program's own texts stay.
TEST(Console, ConsoleTextEscapesInEveryCodePage) {
    const std::string text = gbk("错误：") + "\x1B]0;title\x07\n";
    EXPECT_EQ(console_text_in(text, "UTF-8"), "错误：\\x1B]0;title\\x07\n");
    EXPECT_EQ(console_text_in(text, "GBK"), gbk("错误：") + "\\x1B]0;title\\x07\n");
    EXPECT_EQ(console_text_in("\x1B[31m", "ISO-8859-1"), "\\x1B[31m");
    // No GBK, but U+0080 to a GB18030 terminal: never passed on as it is.
    EXPECT_EQ(console_text_in("\x81\x30\x81\x30", "GB18030").find("\x81\x30"), std::string::npos);
}

TEST(Console, CodePageFollowsTheLocaleAndTheCLocaleIsUtf8) {
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(console_code_page(), "UTF-8");
    EXPECT_EQ(console_text(gbk("手动开门")), "手动开门");
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(console_code_page(), "UTF-8");
    }
    std::setlocale(LC_CTYPE, before.c_str());
}

} // namespace
} // namespace vantor
