#pragma once
// Splitting a schema file into its statements, for applying it one statement at a time (ODBC
// drivers run one statement per call).

#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class DbConnection;

// Splits at ';' outside '...' literals, "..." identifiers, $$...$$ or $tag$...$tag$ bodies,
// "--" and /* */ comments.  Comments
// before a statement are dropped (some drivers take them for a second statement), pieces are
// trimmed, and pieces holding nothing but blanks and comments are dropped.  The ';' is not kept.
std::vector<std::string> split_sql_script(std::string_view script);

// Runs the statements of a schema script one by one on `connection`, without committing (a
// connection in auto-commit mode commits each; otherwise the caller commits or rolls back).
// `applied` counts the statements that ran, also when one throws.  Throws DbException for the
// first statement that fails, and for a statement with placeholders, which would wait for
// values that never come.
void apply_sql_script(DbConnection& connection, std::string_view script, int& applied);

} // namespace vantor
