#pragma once
// Splitting a schema file into its statements, for applying it one statement at a time (ODBC
// drivers run one statement per call).

#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Splits at ';' outside '...' literals, "..." identifiers, "--" and /* */ comments.  Comments
// before a statement are dropped (some drivers take them for a second statement), pieces are
// trimmed, and pieces holding nothing but blanks and comments are dropped.  The ';' is not kept.
std::vector<std::string> split_sql_script(std::string_view script);

} // namespace vantor
