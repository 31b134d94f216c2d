#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// The UTF-8 literals here are the expected UTF-8 side of each conversion.
TEST(Codepage, GbkToUtf8) {
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii\t\r\n", "plain ascii\t\r\n"},
        {"\xD6\xD0\xCE\xC4", "中文"},
        // 乗 is 0x81 0x5C in GBK: the backslash-valued trail byte belongs to the character.
        {"\x81\x5C\\x", "乗\\x"},
        // Bytes that are no GBK: one U+FFFD each, the rest still converted.
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xA1 ", "\xEF\xBF\xBD "}, // a lead byte whose next byte is no trail byte
        // A lead byte cut off at the end of the text.
        {"\xD6\xD0\xCE", "中\xEF\xBF\xBD"},
        {std::string("x\0y", 3), std::string("x\0y", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk_to_utf8(c.gbk), c.utf8);
    }
}

TEST(Codepage, Utf8ToGbk) {
    EXPECT_EQ(utf8_to_gbk("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(utf8_to_gbk("乗"), "\x81\x5C");
    // A character GBK cannot hold, and stray bytes, become '?'.
    EXPECT_EQ(utf8_to_gbk("a😀b"), "a?b");
    EXPECT_EQ(utf8_to_gbk("a\xC3"
                          "b"),
              "a?b");
    EXPECT_EQ(gbk("手动开门"), utf8_to_gbk("手动开门"));
    EXPECT_EQ(gbk_to_utf8(gbk("手动开门")), "手动开门");
}

TEST(Codepage, Utf8Detection) {
    EXPECT_TRUE(is_valid_utf8("中文 ascii"));
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_FALSE(is_valid_utf8("\xD6\xD0\xCE\xC4")); // GBK 中文
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));         // overlong NUL
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));         // cut short
    EXPECT_TRUE(has_non_ascii("a\x80"));
    EXPECT_FALSE(has_non_ascii("abc"));
}

} // namespace
} // namespace vantor
