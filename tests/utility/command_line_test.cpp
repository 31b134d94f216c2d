#include "utility/command_line.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// A JSON text goes to a terminal: control characters (C0, DEL and C1) are escaped, and bytes
// that are no UTF-8 (a file name, a text from outside) become U+FFFD instead of an exception.
TEST(JsonQuote, EscapesControlCharactersAndReplacesBytesThatAreNoUtf8) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"say \"hi\"\n\t\\", R"("say \"hi\"\n\t\\")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"\xC2\x9B"
         "31m",
         R"("\u009b31m")"}, // C1 CSI
        {"张三", "\"张三\""},
        {"a\xff"
         "b",
         R"("a\ufffdb")"},
        {"\xE5\xBC", R"("\ufffd\ufffd")"}, // a character cut short
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quote(c.text), c.quoted) << c.text;
    }
}

// What a JSON writer leaves raw inside its strings is escaped too; nothing else changes.
TEST(JsonForTerminal, EscapesDelAndC1AndKeepsTheRest) {
    EXPECT_EQ(json_for_terminal("{\"a\":\"x\x7f\xC2\x85\xC2\xA0张\"}"),
              "{\"a\":\"x\\u007f\\u0085\xC2\xA0张\"}");
}

} // namespace
} // namespace vantor
