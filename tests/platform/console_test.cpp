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
