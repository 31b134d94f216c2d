#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

TEST(Codepage, ThreadsConvertAtTheSameTimeWithoutMixingTheirTexts) {
    // Each thread keeps its own conversion descriptors; a shared one would mix the state of two
    // conversions.  Texts long enough to take several rounds of the converter's buffer.
    std::string utf8_text;
    for (int i = 0; i < 3000; ++i) {
        utf8_text += "中文😀" + std::to_string(i) + "\xC3";
    }
    const std::string gbk_text = utf8_to_gbk(utf8_text);
    const std::string back = gbk_to_utf8(gbk_text);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                wrong += utf8_to_gbk(utf8_text) != gbk_text;
                wrong += gbk_to_utf8(gbk_text) != back;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(gbk_text.substr(0, 6), "\xD6\xD0\xCE\xC4?0");
}

} // namespace
} // namespace vantor
