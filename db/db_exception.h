#pragma once
// DbException: the one error type of the database layer.
//
// It carries the driver's diagnostic (message, SQL state, native code) or one of the layer's own
// errors (code 32000 and up, empty SQL state), the SQL text of the statement concerned (empty for
// errors of the connection itself) and a description of the variable or column involved.  The
// texts are zero-terminated and of fixed capacity; longer values are cut so that the zero fits.
// Copying never allocates and never throws.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace vantor {

// The layer's own error codes.
namespace db_error {
inline constexpr std::int32_t incompatible_types = 32000;
inline constexpr std::int32_t row_not_full = 32001;
inline constexpr std::int32_t input_too_large = 32005;
inline constexpr std::int32_t long_input_too_large = 32006;
inline constexpr std::int32_t invalid_bind_variable = 32013;
inline constexpr std::int32_t unsupported_column_type = 32028;
} // namespace db_error

// The message text of one of the layer's codes; empty for any other code.
const char* db_error_message(std::int32_t code);

class DbException : public std::exception {
public:
    static constexpr std::size_t message_capacity = 1000;
    static constexpr std::size_t sql_state_capacity = 1000;
    static constexpr std::size_t sql_text_capacity = 2048;
    static constexpr std::size_t variable_info_capacity = 256;

    DbException(std::string_view message, std::string_view sql_state, std::int32_t code,
                std::string_view sql_text, std::string_view variable_info) noexcept;
    // One of the layer's own errors: the message belongs to the code, the SQL state is empty.
    DbException(std::int32_t code, std::string_view sql_text,
                std::string_view variable_info) noexcept;

    const char* what() const noexcept override { return message_; }
    const char* message() const noexcept { return message_; }
    const char* sql_state() const noexcept { return sql_state_; }
    std::int32_t code() const noexcept { return code_; }
    const char* sql_text() const noexcept { return sql_text_; }
    const char* variable_info() const noexcept { return variable_info_; }

private:
    char message_[message_capacity];
    char sql_state_[sql_state_capacity];
    std::int32_t code_;
    char sql_text_[sql_text_capacity];
    char variable_info_[variable_info_capacity];
};

// The exception report, one item a line, each ended by "\n":
//   Exception Handled at <file>:<line>
//   MESSAGE: <message>
//   SQLTEXT: <sql text>
//   VARINFO: <variable info>
std::string db_exception_report(const DbException& e, const char* file, int line);
// The report for anything thrown that is not a DbException.
std::string db_unknown_exception_report();
// The report of the exception being handled; call only inside a catch block.
std::string db_current_exception_report(const char* file, int line);

} // namespace vantor
