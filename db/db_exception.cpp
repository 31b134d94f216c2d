/*
 * Builds DbException values by copying each text into its fixed buffer, and turns an exception
 * into the four-line report the header describes. The layer's own codes take their message from
 * db_error_message(). db_current_exception_report() rethrows the exception in flight to tell a
 * DbException from anything else.
 */
#include "db/db_exception.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vantor {
namespace {

// Copies at most N - 1 bytes and always writes the zero at to[n]. For example, with N = 256 a
// 300-byte input keeps 255 bytes and puts the zero in to[255]. An empty input gives just the zero,
// and memcpy is skipped when n is 0.
template <std::size_t N> void copy_cut(char (&to)[N], std::string_view from) noexcept {
    const std::size_t n = std::min(from.size(), N - 1);
    if (n > 0) {
        std::memcpy(to, from.data(), n);
    }
    to[n] = '\0';
}

} // namespace

const char* db_error_message(std::int32_t code) {
    switch (code) {
    case db_error::incompatible_types:
        return "Incompatible data types in stream operation";
    case db_error::row_not_full:
        return "Row must be full for flushing output stream";
    case db_error::input_too_large:
        return "Input string value is too large to fit into the buffer";
    case db_error::long_input_too_large:
        return "Input otl_long_string is too large to fit into the buffer";
    case db_error::invalid_bind_variable:
        return "Invalid bind variable declaration";
    case db_error::unsupported_column_type:
        return "Unsupported column data type";
    default:
        return "";
    }
}

DbException::DbException(std::string_view message, std::string_view sql_state, std::int32_t code,
                         std::string_view sql_text, std::string_view variable_info) noexcept
    : code_(code) {
    copy_cut(message_, message);
    copy_cut(sql_state_, sql_state);
    copy_cut(sql_text_, sql_text);
    copy_cut(variable_info_, variable_info);
}

// Delegates with an empty SQL state. A code that is not in the table gets an empty message.
DbException::DbException(std::int32_t code, std::string_view sql_text,
                         std::string_view variable_info) noexcept
    : DbException(db_error_message(code), "", code, sql_text, variable_info) {}

std::string db_exception_report(const DbException& e, const char* file, int line) {
    std::string report = "Exception Handled at ";
    report += file;
    report += ':';
    report += std::to_string(line);
    report += "\nMESSAGE: ";
    report += e.message();
    report += "\nSQLTEXT: ";
    report += e.sql_text();
    report += "\nVARINFO: ";
    report += e.variable_info();
    report += '\n';
    return report;
}

std::string db_unknown_exception_report() {
    return "unknown exception";
}

// A bare `throw;` rethrows the exception being handled, so called outside a catch block it ends in
// std::terminate. The two catch clauses sort what was rethrown into one report or the other.
std::string db_current_exception_report(const char* file, int line) {
    try {
        throw;
    } catch (const DbException& e) {
        return db_exception_report(e, file, line);
    } catch (...) {
        return db_unknown_exception_report();
    }
}

} // namespace vantor
