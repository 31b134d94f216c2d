#include "platform/console.h"

#include "platform/codepage.h"

#include <algorithm>
#include <cctype>
#include <langinfo.h>

namespace vantor {
namespace {

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

} // namespace

std::string console_code_page() {
    const char* code_page = ::nl_langinfo(CODESET);
    const std::string name = code_page == nullptr ? std::string() : upper_ascii(code_page);
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") {
        return "UTF-8";
    }
    return code_page;
}

std::string console_text_in(std::string_view gbk_text, std::string_view code_page) {
    if (!has_non_ascii(gbk_text)) {
        return std::string(gbk_text);
    }
    const std::string name = upper_ascii(code_page);
    if (name == "UTF-8" || name == "UTF8") {
        return gbk_to_utf8(gbk_text);
    }
    if (name == "GBK" || name == "CP936" || name == "GB18030") {
        return std::string(gbk_text);
    }
    return gbk_to_code_page(gbk_text, std::string(code_page));
}

std::string console_text(std::string_view gbk_text) {
    return console_text_in(gbk_text, console_code_page());
}

void console_write(std::FILE* stream, std::string_view gbk_text) {
    const std::string text = console_text(gbk_text);
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace vantor
