/*
 * Splits a schema script into single statements and runs them one at a time. split_sql_script
 * walks the text once, stepping over quoted literals, quoted identifiers, comments and
 * dollar-quoted bodies, so that only a bare ';' ends a statement. Each piece then loses its
 * leading blanks and comments through statement_start and is trimmed. apply_sql_script opens one
 * DbStream per statement with commit-after-execute off, so a statement without placeholders runs
 * inside open(). Any statement that declares placeholders is refused.
 */
#include "db/script.h"

#include "db/db_exception.h"
#include "db/stream.h"

namespace vantor {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Where the statement of a piece begins, after blanks and comments; npos when there is none.
std::size_t statement_start(std::string_view piece) {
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
            return i;
        }
    }
    return std::string_view::npos;
}

// The length of the dollar-quote tag ("$$" or "$name$", PostgreSQL's quoting of a function
// body) that starts at script[i], or 0 when none does ("$1" is a parameter, and a '$' inside a
// name such as "a$b" starts no tag).
std::size_t dollar_tag_length(std::string_view script, std::size_t i) {
    // A tag name may not begin with a digit, so "$1" gives 0: the loop stops at '1', which is not
    // '$'.
    const auto name_char = [](char c, bool first) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               static_cast<unsigned char>(c) >= 0x80 || (!first && c >= '0' && c <= '9');
    };
    // A '$' that follows a name character or another '$' is part of something else and opens no
    // tag.
    if (i > 0 && (name_char(script[i - 1], false) || script[i - 1] == '$')) {
        return 0;
    }
    std::size_t j = i + 1;
    while (j < script.size() && name_char(script[j], j == i + 1)) {
        ++j;
    }
    // "$$" gives 2 and "$body$" gives 6; the caller searches for exactly that many bytes to find
    // the closing tag.
    return j < script.size() && script[j] == '$' ? j + 1 - i : 0;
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
    // Pieces that hold only blanks and comments are dropped, so ";;" or a trailing comment adds no
    // empty statement.
    const auto finish = [&](std::size_t end) {
        const std::string_view piece = script.substr(begin, end - begin);
        const std::size_t start = statement_start(piece);
        if (start != std::string_view::npos) {
            statements.push_back(trimmed(piece.substr(start)));
        }
    };
    while (i < script.size()) {
        const char c = script[i];
        // A doubled quote ('' or "") is an escaped quote and stays inside the literal. An
        // unterminated literal leaves j at the end, so i moves past the end and the loop stops.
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
        } else if (const std::size_t tag = c == '$' ? dollar_tag_length(script, i) : 0; tag > 0) {
            const std::size_t end = script.find(script.substr(i, tag), i + tag);
            i = end == std::string_view::npos ? script.size() : end + tag;
        } else if (c == ';') {
            finish(i);
            begin = i + 1;
            i = begin;
        } else {
            ++i;
        }
    }
    // A last statement without a closing ';' is still kept; a script that ends with ';' leaves
    // begin at the size, and nothing more is added.
    if (begin < script.size()) {
        finish(script.size());
    }
    return statements;
}

void apply_sql_script(DbConnection& connection, std::string_view script, int& applied) {
    applied = 0;
    for (const std::string& statement : split_sql_script(script)) {
        DbStream stream;
        // Commits are left to the connection's mode or to the caller, as script.h describes.
        stream.set_commit_after_execute(false);
        stream.open(1, statement, connection);
        // With placeholders, open() binds them and waits for inputs instead of executing, so such
        // a statement would never run.
        if (!stream.variables().empty()) {
            throw DbException("a schema statement cannot take placeholders", "", 0, statement,
                              stream.variables().front().name);
        }
        stream.close();
        // Counted only after close, so when a statement throws, applied holds the number of
        // statements that ran before it.
        ++applied;
    }
}

} // namespace vantor
