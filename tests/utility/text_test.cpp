#include "utility/text.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

using Pieces = std::vector<std::string>;

TEST(Text, Split) {
    struct Case {
        std::string text;
        std::string separators;
        bool keep_empty;
        Pieces expected;
    };
    const Case cases[] = {
        {"a;;b", ";", false, {"a", "b"}},
        {"a;;b", ";", true, {"a", "", "b"}},
        {"a;", ";", false, {"a"}},
        {"a;", ";", true, {"a", ""}},
        {";a", ";", true, {"", "a"}},
        {"abc", ";", false, {"abc"}},
        {"abc", ";", true, {"abc"}},
        {"", ";", false, {}},
        {"", ";", true, {""}},
        {";", ";", false, {}},
        {";", ";", true, {"", ""}},
        {"a b\tc", " \t", false, {"a", "b", "c"}},
        {" a ; b ", ";", false, {" a ", " b "}}, // never trimmed
        {"\t\t\t", "\t", true, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, c.separators, c.keep_empty), c.expected)
            << '"' << c.text << "\" keep_empty=" << c.keep_empty;
    }
}

TEST(Text, Trim) {
    struct Case {
        std::string text;
        std::string left;
        std::string right;
        std::string both;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {" \t \t", "", "", ""},
        {" \r\n a b \t\n", "a b \t\n", " \r\n a b", "a b"},
        {"x", "x", "x", "x"},
        {"\tx", "x", "\tx", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_left(c.text, blank_set), c.left) << c.text;
        EXPECT_EQ(trim_right(c.text, blank_set), c.right) << c.text;
        EXPECT_EQ(trim(c.text, blank_set), c.both) << c.text;
    }
    EXPECT_EQ(trim("xxaxx", "x"), "a");
}

TEST(Text, ReplaceAll) {
    struct Case {
        std::string text;
        std::string pattern;
        std::string replacement;
        std::string expected;
    };
    const Case cases[] = {
        {"C:/a/b", "/", "\\", "C:\\a\\b"},
        {"aaa", "aa", "b", "ba"},
        {"abab", "ab", "abab", "abababab"}, // the replacement is not searched again
        {"ab", "abc", "x", "ab"},           // a match must lie wholly inside the text
        {"", "a", "b", ""},
        {"xax", "a", "", "xx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_all(c.text, c.pattern, c.replacement), c.expected) << c.text;
    }
}

TEST(Text, Contains) {
    EXPECT_TRUE(contains("anything", ""));
    EXPECT_TRUE(contains("", ""));
    EXPECT_FALSE(contains("", "a"));
    EXPECT_TRUE(contains("North Gate-1", "Gate"));
    EXPECT_FALSE(contains("North Gate-1", "gate"));
}

TEST(Text, FormatTextKeepsAtMost1022Characters) {
    struct Case {
        std::size_t length;
        std::size_t expected;
    };
    const Case cases[] = {{0, 0},       {1021, 1021}, {1022, 1022},
                          {1023, 1022}, {1024, 1022}, {5000, 1022}};
    for (const auto& c : cases) {
        const std::string text(c.length, 'q');
        EXPECT_EQ(format_text("%s", text.c_str()), text.substr(0, c.expected)) << c.length;
    }
    EXPECT_EQ(format_text("app%d", 12), "app12");
    EXPECT_EQ(format_text("db%d", -1), "db-1");
}

TEST(Text, HexToBytes) {
    struct Case {
        std::string hex;
        int result;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"4A4b", 2, {74, 75}}, {"", 0, {}},   {"00ff7F80", 4, {0x00, 0xFF, 0x7F, 0x80}},
        {"abc", -1, {}},       {"0", -1, {}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> out{1, 2, 3};
        EXPECT_EQ(hex_to_bytes(c.hex, out), c.result) << c.hex;
        if (c.result >= 0) {
            EXPECT_EQ(out, c.bytes) << c.hex;
        }
    }
    // Characters that are no hex digits are not rejected.
    std::vector<unsigned char> out;
    EXPECT_EQ(hex_to_bytes("zz!~", out), 2);
}

TEST(Text, ScrambleRoundTripAndBadInput) {
    const std::string texts[] = {
        "",
        "DSN=vantor;UID=monitor;PWD=s3cret",
        "Driver=PostgreSQL ANSI;ConnSettings=SET client_encoding TO 'GBK'",
        std::string("\x00\xFF\x80\xD6\xD0", 5),
        std::string(1024, 'L'),
    };
    for (const auto& plain : texts) {
        const std::string hex = scramble_hex(plain);
        EXPECT_EQ(hex.size(), plain.size() * 2);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(descramble_hex(hex), plain);
        if (!plain.empty()) {
            EXPECT_NE(hex, bytes_to_hex(plain.data(), plain.size())); // really scrambled
        }
    }
    EXPECT_EQ(descramble_hex(""), "");
    EXPECT_EQ(descramble_hex("abc"), "");
    EXPECT_EQ(descramble_hex(std::string(2050, 'a')), ""); // past the 1024-byte buffer
    // Upper-case digits read the same as lower-case ones.
    const std::string hex = scramble_hex("Case");
    std::string upper = hex;
    for (char& ch : upper) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(descramble_hex(upper), "Case");
}

TEST(Text, Md5AgainstRfc1321) {
    std::string eighty_digits;
    for (int i = 0; i < 8; ++i) {
        eighty_digits += "1234567890";
    }
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {eighty_digits, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5_hex(c.input), c.digest) << c.input;
        EXPECT_EQ(md5_hex(c.input.data(), c.input.size()), c.digest) << c.input;
    }
}

TEST(Text, ByteSum) {
    const unsigned char bytes[] = {200, 100};
    EXPECT_EQ(byte_sum(bytes, 2), 44);
    EXPECT_EQ(byte_sum(bytes, 0), 0);
    const std::string many(1000, '\xFF');
    EXPECT_EQ(byte_sum(many.data(), many.size()), (1000 * 255) % 256);
}

// The operator's find: characters, not bytes; ASCII letters in any case.
TEST(Text, GbkContainsTextMatchesWholeCharacters) {
    struct Case {
        std::string text;
        std::string pattern;
        bool found;
    };
    const Case cases[] = {
        {gbk("张三丰"), gbk("三"), true},
        {gbk("黑名单人员"), gbk("名单"), true},
        {gbk("东门入口-127.0.0.1:6000"), "127.0.0", true},
        {"Gate-A", "gate", true},
        {"GATE-A", "te-a", true},
        {gbk("正常"), "", true},
        {"", "x", false},
        {gbk("张三"), gbk("李"), false},
        // GBK 说 is CB B5 and 疏 is CA E8: the bytes B5 CA inside 说疏 are no character of it
        // even though they are the bytes of another character (档 is B5 B5; 凳 is B5 CA).
        {gbk("说疏"), gbk("凳"), false},
        // A trail byte in the ASCII range (0x40-0x7E) is no ASCII letter: 丂 is 81 40 ('@').
        {gbk("丂"), "@", false},
        {gbk("丂a"), "A", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk_contains_text(c.text, c.pattern), c.found)
            << gbk_to_utf8(c.text) << " / " << gbk_to_utf8(c.pattern);
    }
}

// A cut for a field of fixed size never keeps half a character, and keeps every byte that fits.
TEST(Text, GbkPrefixEndsAtACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 10, "abc"},
        {gbk("张三"), 3, gbk("张")},
        {gbk("张三"), 4, gbk("张三")},
        {"a" + gbk("张"), 2, "a"},
        {gbk("张") + "b", 0, ""},
        // A lead byte before a byte that cannot trail it is a byte of its own.
        {"\x81\x7F\x81 x", 3, "\x81\x7F\x81"},
        // So is a lead byte with nothing after it.
        {"ab\xB5", 2, "ab"},
        {"ab\xB5", 3, "ab\xB5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(gbk_prefix(c.text, c.limit)), c.kept)
            << gbk_to_utf8(c.text) << " / " << c.limit;
    }
}

} // namespace
} // namespace vantor
