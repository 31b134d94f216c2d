#include "utility/command_line.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// JSON texts are written by nlohmann/json: control bytes escaped, and bytes that are no UTF-8
// (a file name, a text from outside) become U+FFFD instead of an exception.
TEST(JsonQuote, EscapesControlBytesAndReplacesBytesThatAreNoUtf8) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"say \"hi\"\n\t\\", R"("say \"hi\"\n\t\\")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"张三", "\"张三\""},
        {"a\xff"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xE5\xBC", "\"\xEF\xBF\xBD\""}, // a character cut short
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quote(c.text), c.quoted) << c.text;
    }
}

} // namespace
} // namespace vantor
