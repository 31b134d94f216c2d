#include "db/script.h"

namespace vantor {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// True when the piece holds something besides blanks and comments.
bool has_statement(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size()) {
        if (is_blank(piece[i])) {
            ++i;
        } else if (piece.substr(i, 2) == "--") {
            const std::size_t end = piece.find('\n', i);
            i = end == std::string_view::npos ? piece.size() : end + 1;
        } else if (piece.substr(i, 2) == "/*") {
            const std::size_t end = piece.find("*/", i + 2);
            i = end == std::string_view::npos ? piece.size() : end + 2;
        } else {
            return true;
        }
    }
    return false;
}

std::string trimmed(std::string_view piece) {
    std::size_t first = 0;
    std::size_t last = piece.size();
    while (first < last && is_blank(piece[first])) {
        ++first;
    }
    while (last > first && is_blank(piece[last - 1])) {
        --last;
    }
    return std::string(piece.substr(first, last - first));
}

} // namespace

std::vector<std::string> split_sql_script(std::string_view script) {
    std::vector<std::string> statements;
    std::size_t begin = 0;
    std::size_t i = 0;
    const auto finish = [&](std::size_t end) {
        const std::string_view piece = script.substr(begin, end - begin);
        if (has_statement(piece)) {
            statements.push_back(trimmed(piece));
        }
    };
    while (i < script.size()) {
        const char c = script[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < script.size()) {
                if (script[j] == c) {
                    if (j + 1 < script.size() && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (script.substr(i, 2) == "--") {
            const std::size_t end = script.find('\n', i);
            i = end == std::string_view::npos ? script.size() : end + 1;
        } else if (script.substr(i, 2) == "/*") {
            const std::size_t end = script.find("*/", i + 2);
            i = end == std::string_view::npos ? script.size() : end + 2;
        } else if (c == ';') {
            finish(i);
            begin = i + 1;
            i = begin;
        } else {
            ++i;
        }
    }
    if (begin < script.size()) {
        finish(script.size());
    }
    return statements;
}

} // namespace vantor
