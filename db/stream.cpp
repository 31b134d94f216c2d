/*
 * Wraps ODBC statement handles in a stream with typed placeholders. open() turns each
 * ":name<type>" declaration into a '?' marker through db_scan_placeholders, prepares the rewritten
 * text, binds one buffer per variable, and executes at once when there are none. Each operator<<
 * fills the next variable; the last one executes, so every full round of inputs runs the statement
 * again. For queries, execute describes the columns once and fetches; operator>> then reads the
 * current column as text or attaches a DbLobReader, and the row advances only when the next read
 * comes. A failing ODBC call marks the stream broken, after which reads and writes do nothing.
 */
#include "db/stream.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "db/connection.h"
#include "db/db_exception.h"
#include "db/odbc_call.h"

namespace vantor {
namespace {

// A declared CHAR size beyond this is refused rather than allocated.
constexpr std::int64_t max_char_size = 1 << 20;
// Reads go through one buffer per stream, at least this big and at most one chunk.
constexpr std::size_t min_read_buffer = 512;
constexpr std::size_t max_read_buffer = 65536 + 1;
// Pieces of a text read with >>: at least this many bytes, and this many for long columns.
constexpr std::size_t min_piece = 64;
constexpr std::size_t long_piece = 8192;
// Drivers report character column sizes in characters; the program's GBK texts take up to two
// bytes a character, other code pages up to four.  The buffer allows for four.
constexpr std::int64_t bytes_per_character = 4;

// ASCII only: bytes of GBK text pass unchanged.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Names are ASCII letters, digits, '_' and '#'; a name ends at the first other byte.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '#';
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Reads "[N]" or "(N)" (blanks allowed around N) at the start of `text`.
bool read_size(std::string_view text, std::int64_t& size) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    if (i >= text.size() || (text[i] != '[' && text[i] != '(')) {
        return false;
    }
    const char close = text[i] == '[' ? ']' : ')';
    ++i;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Clamped at max_char_size + 1, so a long run of digits cannot overflow and is still
        // refused by the caller's range check: "(99999999999999999999)" yields 1048577.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), max_char_size + 1);
        ++i;
        ++digits;
    }
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    // At least one digit and the matching closer are required: "[12)" and "()" fail.
    if (digits == 0 || i >= text.size() || text[i] != close) {
        return false;
    }
    size = value;
    return true;
}

// The type inside "<...>"; false when it is not a valid declaration.
bool parse_type(std::string_view declared, std::int32_t long_limit, DbKind& kind,
                std::int32_t& size) {
    // Declarations are matched upper-cased, so "<char[21]>" and "<CHAR[21]>" are the same.
    std::string type;
    for (char c : declared) {
        type += upper(c);
    }
    std::size_t first = 0;
    while (first < type.size() && is_blank(type[first])) {
        ++first;
    }
    const std::string_view t = std::string_view(type).substr(first);
    // A zero or negative long limit still gives one-byte long buffers instead of a zero size.
    const std::int32_t long_size = std::max<std::int32_t>(long_limit, 1);
    struct Fixed {
        std::string_view prefix;
        DbKind kind;
        std::int32_t size;
    };
    // Longer prefixes first where one letter starts several types.
    const Fixed fixed[] = {
        {"DB2T", DbKind::db2_time, 16},   {"DB2D", DbKind::db2_date, 16},
        {"DO", DbKind::double_number, 8}, {"CL", DbKind::clob, long_size},
        {"BL", DbKind::blob, long_size},  {"V", DbKind::varchar_long, long_size},
        {"F", DbKind::float_number, 4},   {"I", DbKind::int_number, 4},
        {"U", DbKind::unsigned_int, 4},   {"S", DbKind::short_int, 2},
        {"LON", DbKind::long_int, 4},     {"LTZ", DbKind::timestamp_ltz, 16},
        {"TIM", DbKind::timestamp, 16},   {"TZ", DbKind::timestamp_tz, 16},
    };
    // The CHAR size counts the terminating zero: bind_variables declares size - 1, and operator<<
    // refuses a text of size bytes or more, so "<char[21]>" takes at most 20 bytes. Sizes 0, 1 and
    // sizes above max_char_size are refused.
    if (starts_with(t, "CH")) {
        std::size_t i = 2;
        while (i < t.size() && t[i] >= 'A' && t[i] <= 'Z') {
            ++i;
        }
        std::int64_t n = 0;
        if (!read_size(t.substr(i), n) || n < 2 || n > max_char_size) {
            return false;
        }
        kind = DbKind::char_text;
        size = static_cast<std::int32_t>(n);
        return true;
    }
    if (starts_with(t, "RAW")) {
        std::int64_t n = 0;
        std::size_t i = 3;
        while (i < t.size() && ((t[i] >= 'A' && t[i] <= 'Z') || t[i] == '_')) {
            ++i;
        }
        // A plain "RAW", or any word beginning with it and not followed by a size, becomes a long
        // binary of the connection's long limit.
        if (read_size(t.substr(i), n)) {
            return false; // short binary variables are not used by the system
        }
        kind = DbKind::raw_long;
        size = long_size;
        return true;
    }
    // Only prefixes are compared and the first match wins, so "INTEGER" and "INT" both give
    // int_number, "DOUBLE" gives double_number, and "TIMESTAMP" gives timestamp.
    for (const Fixed& f : fixed) {
        if (starts_with(t, f.prefix)) {
            kind = f.kind;
            size = f.size;
            return true;
        }
    }
    // An unknown type makes db_scan_placeholders mark the whole scan invalid.
    return false;
}

} // namespace

// The kind names appear in the reports built by variable_info and column_info.
const char* db_kind_name(DbKind kind) {
    switch (kind) {
    case DbKind::char_text:
        return "CHAR";
    case DbKind::varchar_long:
        return "VARCHAR LONG";
    case DbKind::raw_long:
        return "RAW LONG";
    case DbKind::clob:
        return "CLOB";
    case DbKind::blob:
        return "BLOB";
    case DbKind::double_number:
        return "DOUBLE";
    case DbKind::float_number:
        return "FLOAT";
    case DbKind::int_number:
        return "INT";
    case DbKind::unsigned_int:
        return "UNSIGNED INT";
    case DbKind::short_int:
        return "SHORT INT";
    case DbKind::long_int:
        return "LONG INT";
    case DbKind::timestamp:
        return "TIMESTAMP";
    case DbKind::timestamp_tz:
        return "TIMESTAMP WITH TIME ZONE";
    case DbKind::timestamp_ltz:
        return "TIMESTAMP WITH LOCAL TIME ZONE";
    case DbKind::db2_time:
        return "DB2TIME";
    case DbKind::db2_date:
        return "DB2DATE";
    case DbKind::raw:
        return "RAW";
    case DbKind::unknown:
        break;
    }
    return "UNKNOWN";
}

// Only leading blanks and '(' are skipped before the first six letters are compared, so " (select
// ..." and "with ..." count as queries.
bool db_is_query(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size() && (is_blank(sql[i]) || sql[i] == '(')) {
        ++i;
    }
    std::string head;
    for (std::size_t k = i; k < sql.size() && head.size() < 6; ++k) {
        head += upper(sql[k]);
    }
    return head == "SELECT" || starts_with(head, "WITH");
}

// Literals and comments are copied verbatim, so a ':' inside them declares nothing. "\:" writes a
// bare ':', and "::" (the PostgreSQL cast) is kept as is.
DbPlaceholderScan db_scan_placeholders(std::string_view sql, std::int32_t long_limit) {
    DbPlaceholderScan scan;
    std::string& out = scan.prepared;
    out.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        const char next = i + 1 < n ? sql[i + 1] : '\0';
        if (c == '\'') {
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == '\'') {
                    if (j + 1 < n && sql[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '-' && next == '-') {
            std::size_t j = sql.find('\n', i);
            j = j == std::string_view::npos ? n : j + 1;
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && next == '*') {
            std::size_t j = sql.find("*/", i + 2);
            j = j == std::string_view::npos ? n : j + 2;
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '\\' && next == ':') {
            out += ':';
            i += 2;
        } else if (c == ':' && next == ':') {
            out.append("::");
            i += 2;
        } else if (c == ':') {
            std::size_t j = i + 1;
            while (j < n && is_name_char(sql[j])) {
                ++j;
            }
            std::size_t k = j;
            while (k < n && is_blank(sql[k])) {
                ++k;
            }
            if (j == i + 1 || k >= n || sql[k] != '<') {
                out.append(sql.substr(i, j - i));
                i = j;
                continue;
            }
            const std::size_t close = sql.find('>', k + 1);
            DbVariable variable;
            variable.name = std::string(sql.substr(i, j - i));
            // A missing '>' or a type that parse_type refuses stops the scan. bad_declaration
            // keeps the text from ':' through '>', or to the end when there is no '>', and open()
            // reports it.
            if (close == std::string_view::npos ||
                !parse_type(sql.substr(k + 1, close - k - 1), long_limit, variable.kind,
                            variable.size)) {
                scan.valid = false;
                const std::size_t end = close == std::string_view::npos ? n : close + 1;
                scan.bad_declaration = std::string(sql.substr(i, end - i));
                return scan;
            }
            scan.variables.push_back(std::move(variable));
            out += '?';
            i = close + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return scan;
}

// Maps the type and size a driver reports for a result column to a kind and a buffer size. The
// negative type codes listed are handled exactly like the standard types in the same group.
DbColumn db_column_kind(int position, SQLSMALLINT sql_type, SQLULEN column_size,
                        std::int32_t long_limit) {
    DbColumn column;
    column.position = position;
    column.sql_type = sql_type;
    const std::int32_t long_size = std::max<std::int32_t>(long_limit, 1);
    // Keeps buffer sizes within 1..INT32_MAX, so a binary column reported with size 0 still gets
    // one byte.
    const auto sized = [&](std::int64_t bytes) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes, 1, INT32_MAX));
    };
    switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case -95:
    case -96:
    case -152:
    case -155:
        // A character column reported with size 0 is read as a long column. Otherwise it gets four
        // bytes a character plus the zero: VARCHAR(20) gives 81.
        if (column_size == 0) {
            column.kind = DbKind::varchar_long;
            column.buffer_size = long_size;
        } else {
            column.kind = DbKind::char_text;
            column.buffer_size =
                sized(static_cast<std::int64_t>(std::min<SQLULEN>(column_size, INT32_MAX)) *
                          bytes_per_character +
                      1);
        }
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIGINT:
        // Exact numerics and BIGINT are classed as 8-byte doubles; operator>> refuses numeric
        // kinds, so such columns cannot be read as text here.
        column.kind = DbKind::double_number;
        column.buffer_size = 8;
        break;
    case SQL_INTEGER:
        column.kind = DbKind::int_number;
        column.buffer_size = 4;
        break;
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT:
        column.kind = DbKind::short_int;
        column.buffer_size = 2;
        break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case -154:
        column.kind = DbKind::timestamp;
        column.buffer_size = 16;
        break;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case -97:
        column.kind = DbKind::varchar_long;
        column.buffer_size = long_size;
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_GUID:
        column.kind = DbKind::raw;
        column.buffer_size =
            sized(static_cast<std::int64_t>(std::min<SQLULEN>(column_size, INT32_MAX)));
        break;
    case SQL_LONGVARBINARY:
        column.kind = DbKind::raw_long;
        column.buffer_size = long_size;
        break;
    default:
        column.kind = DbKind::unknown;
        column.buffer_size = 0;
        break;
    }
    return column;
}

// ---- DbStream --------------------------------------------------------------------------------

DbStream::~DbStream() {
    try {
        close();
    } catch (...) {
        // A destructor reports nothing; close() explicitly to hear of a partly written row.
    }
}

// On success the return code is recorded as the connection's status. On failure the stream is
// marked broken, and the report uses the statement handle for statement calls and the connection
// handle for the rest, such as the handle allocation in open().
bool DbStream::check(SQLRETURN rc, SQLSMALLINT handle_type) {
    if (SQL_SUCCEEDED(rc)) {
        connection_->set_status(static_cast<std::int16_t>(rc));
        return true;
    }
    broken_ = true;
    const SQLHANDLE handle =
        handle_type == SQL_HANDLE_STMT ? statement_ : static_cast<SQLHANDLE>(connection_->handle());
    odbc_ok(*connection_, rc, handle_type, handle, sql_);
    return false;
}

// broken_ is set before raise, so the stream stays inert whatever raise does.
void DbStream::fail(const DbException& e) {
    broken_ = true;
    connection_->raise(e);
}

std::string DbStream::variable_info(const DbVariable& variable) const {
    return "Variable: " + variable.name + "<" + db_kind_name(variable.kind) +
           ">, datatype in operator <</>>: CHAR";
}

std::string DbStream::column_info(const DbColumn& column, const char* value_kind) const {
    return "Column: " + std::to_string(column.position) + "<" + db_kind_name(column.kind) +
           ">, datatype in operator <</>>: " + value_kind;
}

// Resets all per-statement state but keeps connection_ and sql_, which close() still needs for its
// report. end_of_data_ becomes true, so a stream with no fetched row reads as exhausted.
void DbStream::release() noexcept {
    if (reader_ != nullptr) {
        reader_->detach();
        reader_ = nullptr;
    }
    if (statement_ != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, statement_);
        statement_ = SQL_NULL_HSTMT;
    }
    open_ = false;
    variables_.clear();
    buffers_.clear();
    indicators_.clear();
    next_input_ = 0;
    columns_.clear();
    described_ = false;
    cursor_open_ = false;
    next_column_ = 0;
    end_of_data_ = true;
    pending_advance_ = false;
}

// The buffer size is ignored. release() comes first, so one DbStream object can be reopened with
// another statement.
void DbStream::open(int /*buffer_size*/, const std::string& sql, DbConnection& connection) {
    release();
    connection_ = &connection;
    connection.reset_error_count();
    sql_ = sql;
    query_ = db_is_query(sql);
    broken_ = false;
    open_ = true;
    rows_affected_ = 0;

    DbPlaceholderScan scan = db_scan_placeholders(sql, connection.long_limit());
    // A bad declaration leaves the stream open but broken, so reads, writes and eof() do nothing
    // until close().
    if (!scan.valid) {
        fail(DbException(db_error::invalid_bind_variable, sql_, scan.bad_declaration));
        return;
    }
    variables_ = std::move(scan.variables);

    SQLHSTMT statement = SQL_NULL_HSTMT;
    // The handle is taken from the connection, so a failure here is checked against the connection
    // handle; statement_ stays null until allocation succeeds.
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &statement);
    if (!check(rc, SQL_HANDLE_DBC)) {
        return;
    }
    statement_ = statement;
    if (connection.timeout() > 0) {
        // psqlODBC turns it into the server's statement_timeout; a driver that does not take it
        // (the SQLite driver waits for locks as its connection string says) is no failure.
        SQLSetStmtAttr(statement_, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.timeout())), 0);
    }
    // The prepared text is the rewritten one, with '?' in place of each declaration.
    if (!check(SQLPrepare(statement_, reinterpret_cast<SQLCHAR*>(scan.prepared.data()),
                          static_cast<SQLINTEGER>(scan.prepared.size())))) {
        return;
    }
    bind_variables();
    // A statement without placeholders runs now; one with placeholders runs when operator<< fills
    // its last variable.
    if (!broken_ && variables_.empty()) {
        execute();
    }
}

void DbStream::bind_variables() {
    // Both vectors are sized before any binding, because the driver keeps the addresses of each
    // buffer and indicator, and a later resize would move them.
    buffers_.resize(variables_.size());
    indicators_.assign(variables_.size(), 0);
    for (std::size_t k = 0; k < variables_.size(); ++k) {
        const DbVariable& v = variables_[k];
        SQLSMALLINT c_type = SQL_C_CHAR;
        SQLSMALLINT sql_type = SQL_VARCHAR;
        SQLULEN column_size = 0;
        switch (v.kind) {
        case DbKind::char_text:
            // The terminating zero is not part of the declared column size: "<char[21]>" is bound
            // as 20 characters.
            column_size = static_cast<SQLULEN>(v.size - 1);
            break;
        case DbKind::varchar_long:
        case DbKind::clob:
            sql_type = SQL_LONGVARCHAR;
            column_size = static_cast<SQLULEN>(v.size);
            break;
        case DbKind::raw_long:
        case DbKind::blob:
            c_type = SQL_C_BINARY;
            sql_type = SQL_LONGVARBINARY;
            column_size = static_cast<SQLULEN>(v.size);
            break;
        case DbKind::double_number:
            c_type = SQL_C_DOUBLE;
            sql_type = SQL_DOUBLE;
            break;
        case DbKind::float_number:
            c_type = SQL_C_FLOAT;
            sql_type = SQL_REAL;
            break;
        case DbKind::int_number:
        case DbKind::long_int:
            c_type = SQL_C_SLONG;
            sql_type = SQL_INTEGER;
            break;
        case DbKind::unsigned_int:
            c_type = SQL_C_ULONG;
            sql_type = SQL_INTEGER;
            break;
        case DbKind::short_int:
            c_type = SQL_C_SSHORT;
            sql_type = SQL_SMALLINT;
            break;
        default: // the timestamp kinds
            c_type = SQL_C_TYPE_TIMESTAMP;
            sql_type = SQL_TYPE_TIMESTAMP;
            column_size = 19;
            break;
        }
        // Never written values go as NULL; only text kinds are ever written.
        buffers_[k].assign(static_cast<std::size_t>(std::max(v.size, 16)), '\0');
        // Each variable starts as NULL until operator<< writes a length.
        indicators_[k] = SQL_NULL_DATA;
        const SQLRETURN rc =
            SQLBindParameter(statement_, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, c_type,
                             sql_type, column_size, 0, buffers_[k].data(),
                             static_cast<SQLLEN>(buffers_[k].size()), &indicators_[k]);
        if (!check(rc)) {
            return;
        }
    }
}

void DbStream::execute() {
    // A query re-executed with a new round of inputs must have its previous cursor closed first.
    if (query_ && cursor_open_) {
        cursor_open_ = false;
        if (!check(SQLFreeStmt(statement_, SQL_CLOSE))) {
            return;
        }
    }
    const SQLRETURN rc = SQLExecute(statement_);
    // SQL_NO_DATA: a searched update or delete that touched no row.
    if (rc != SQL_NO_DATA && !check(rc)) {
        return;
    }
    if (!query_) {
        SQLLEN count = 0;
        if (rc == SQL_NO_DATA) {
            count = 0;
        } else if (!SQL_SUCCEEDED(SQLRowCount(statement_, &count))) {
            count = -1;
        }
        // Counts add up over executions, 2 then 3 giving 5. Once one count is unknown (-1), the
        // total stays -1.
        if (count < 0 || rows_affected_ < 0) {
            rows_affected_ = -1;
        } else {
            rows_affected_ += count;
        }
        if (commit_after_execute_) {
            connection_->commit();
        }
        return;
    }
    // Columns are described once per open and kept for later executions; the first row is then
    // fetched, so reads can begin.
    cursor_open_ = true;
    if (!described_) {
        describe();
        if (broken_) {
            return;
        }
    }
    fetch();
}

// The read buffer fits the largest column buffer plus one byte, at least 512 and at most
// max_read_buffer. A VARCHAR(20) column alone gives 512; a long column with a limit of 100000
// gives 65537.
void DbStream::describe() {
    SQLSMALLINT count = 0;
    if (!check(SQLNumResultCols(statement_, &count))) {
        return;
    }
    columns_.clear();
    std::size_t largest = min_read_buffer;
    for (SQLSMALLINT k = 1; k <= count; ++k) {
        SQLCHAR name[256];
        SQLSMALLINT name_length = 0;
        SQLSMALLINT sql_type = 0;
        SQLULEN column_size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!check(SQLDescribeCol(statement_, static_cast<SQLUSMALLINT>(k), name,
                                  static_cast<SQLSMALLINT>(sizeof name), &name_length, &sql_type,
                                  &column_size, &digits, &nullable))) {
            return;
        }
        DbColumn column = db_column_kind(k, sql_type, column_size, connection_->long_limit());
        if (column.kind == DbKind::unknown) {
            fail(DbException(db_error::unsupported_column_type, sql_,
                             "Column: " + std::to_string(k) + "<UNKNOWN>"));
            return;
        }
        largest = std::max(largest, static_cast<std::size_t>(column.buffer_size) + 1);
        columns_.push_back(column);
    }
    read_buffer_.resize(std::min(largest, max_read_buffer));
    described_ = true;
}

// Any reader of the previous row is detached, and row_serial_ grows, so a reader still bound to an
// older row yields nothing. A query with no columns counts as exhausted.
void DbStream::fetch() {
    pending_advance_ = false;
    next_column_ = 0;
    if (reader_ != nullptr) {
        reader_->detach();
        reader_ = nullptr;
    }
    const SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA) {
        end_of_data_ = true;
        return;
    }
    if (!check(rc)) {
        end_of_data_ = true;
        return;
    }
    end_of_data_ = columns_.empty();
    ++row_serial_;
}

// The fetch is put off until the next read after the last column. A DbLobReader attached to the
// last column can therefore still read the current row; the fetch happens only when the caller
// asks for more.
void DbStream::ensure_row() {
    if (pending_advance_ && !broken_) {
        fetch();
    }
}

void DbStream::next_column() {
    ++next_column_;
    if (next_column_ >= columns_.size()) {
        pending_advance_ = true;
    }
}

// Statements that are not queries, and broken or closed streams, are always at their end. For a
// query this performs the deferred fetch, so eof() answers for the next row.
bool DbStream::eof() {
    if (!open_ || broken_ || !query_) {
        return true;
    }
    ensure_row();
    return end_of_data_ || broken_;
}

// Only text inputs are taken. A CHAR variable needs a text strictly shorter than its size (20
// bytes for "<char[21]>"); a long variable takes up to its size. next_input_ returns to 0 before
// execute, so the next round starts at the first variable again.
DbStream& DbStream::operator<<(const std::string& value) {
    if (!open_ || broken_ || variables_.empty()) {
        return *this;
    }
    const std::size_t k = next_input_;
    const DbVariable& v = variables_[k];
    const std::size_t size = static_cast<std::size_t>(v.size);
    switch (v.kind) {
    case DbKind::char_text:
        if (value.size() >= size) {
            fail(DbException(db_error::input_too_large, sql_, variable_info(v)));
            return *this;
        }
        std::memcpy(buffers_[k].data(), value.data(), value.size());
        buffers_[k][value.size()] = '\0';
        indicators_[k] = static_cast<SQLLEN>(value.size());
        break;
    case DbKind::varchar_long:
    case DbKind::raw_long:
    case DbKind::clob:
    case DbKind::blob:
        if (value.size() > size) {
            fail(DbException(db_error::long_input_too_large, sql_, variable_info(v)));
            return *this;
        }
        std::memcpy(buffers_[k].data(), value.data(), value.size());
        indicators_[k] = static_cast<SQLLEN>(value.size());
        break;
    default:
        fail(DbException(db_error::incompatible_types, sql_, variable_info(v)));
        return *this;
    }
    ++next_input_;
    if (next_input_ == variables_.size()) {
        next_input_ = 0;
        execute();
    }
    return *this;
}

bool DbStream::read_value(const DbColumn& column, std::string& value) {
    const SQLSMALLINT c_type =
        (column.kind == DbKind::raw || column.kind == DbKind::raw_long) ? SQL_C_BINARY : SQL_C_CHAR;
    // Each piece is asked for with the column's own buffer size: some drivers pad the whole
    // buffer they are given, so a short column read into a large buffer costs for nothing.  A
    // value longer than the piece comes in several pieces, never cut.
    const bool is_long = column.kind == DbKind::varchar_long || column.kind == DbKind::raw_long;
    // A CHAR column of buffer size 81 is read in pieces of 82 bytes; long columns use 8192. Both
    // are limited to 64..read buffer size.
    const std::size_t piece = std::clamp<std::size_t>(
        is_long ? long_piece : static_cast<std::size_t>(column.buffer_size) + 1, min_piece,
        read_buffer_.size());
    // A character piece ends with the driver's terminating zero.
    const std::size_t room = c_type == SQL_C_CHAR ? piece - 1 : piece;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(statement_, static_cast<SQLUSMALLINT>(column.position), c_type,
                       read_buffer_.data(), static_cast<SQLLEN>(piece), &indicator);
        if (rc == SQL_NO_DATA) {
            return true;
        }
        if (!check(rc)) {
            value.clear();
            return false;
        }
        // NULL reads as empty text; the value is appended to, which is why operator>> clears it
        // first.
        if (indicator == SQL_NULL_DATA) {
            value.clear();
            return true;
        }
        // A piece the driver cut short is appended whole, less its terminating zero, and the loop
        // asks for more. A piece that fits ends the value.
        if (rc == SQL_SUCCESS_WITH_INFO &&
            (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(room))) {
            value.append(read_buffer_.data(), room);
            continue;
        }
        const std::size_t got =
            indicator < 0 ? 0 : std::min(static_cast<std::size_t>(indicator), room);
        value.append(read_buffer_.data(), got);
        return true;
    }
}

DbStream& DbStream::operator>>(std::string& value) {
    value.clear();
    if (!open_ || broken_ || !query_) {
        return *this;
    }
    ensure_row();
    if (end_of_data_ || broken_ || next_column_ >= columns_.size()) {
        return *this;
    }
    const DbColumn& column = columns_[next_column_];
    // Numeric and timestamp columns are refused; binary columns are read as raw bytes into the
    // text.
    switch (column.kind) {
    case DbKind::char_text:
    case DbKind::varchar_long:
    case DbKind::raw:
    case DbKind::raw_long:
        if (!read_value(column, value)) {
            return *this;
        }
        break;
    default:
        fail(DbException(db_error::incompatible_types, sql_, column_info(column, "CHAR")));
        return *this;
    }
    next_column();
    return *this;
}

// Attaches the reader to the current long column of the current row and moves on to the next
// column. Any reader attached before is detached first, so only one is live per stream.
DbStream& DbStream::operator>>(DbLobReader& reader) {
    reader.detach();
    if (!open_ || broken_ || !query_) {
        return *this;
    }
    ensure_row();
    if (end_of_data_ || broken_ || next_column_ >= columns_.size()) {
        return *this;
    }
    const DbColumn& column = columns_[next_column_];
    if (column.kind != DbKind::varchar_long && column.kind != DbKind::raw_long) {
        fail(DbException(db_error::incompatible_types, sql_, column_info(column, "LOB READER")));
        return *this;
    }
    if (reader_ != nullptr) {
        reader_->detach();
    }
    reader.attach(this, column.position,
                  column.kind == DbKind::raw_long ? SQL_C_BINARY : SQL_C_CHAR, row_serial_);
    reader_ = &reader;
    next_column();
    return *this;
}

// Returns true when the value is finished (read whole, NULL, failed or broken) and false when more
// remains. Fewer than two bytes of capacity read nothing, because a character piece needs one byte
// beyond its zero.
bool DbStream::read_piece(int position, SQLSMALLINT c_type, DbChunk& chunk) {
    chunk.set_length(0);
    if (broken_ || chunk.capacity() < 2) {
        return true;
    }
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(
        statement_, static_cast<SQLUSMALLINT>(position), c_type, chunk.data(),
        static_cast<SQLLEN>(std::min<std::size_t>(chunk.capacity(), INT32_MAX)), &indicator);
    if (rc == SQL_NO_DATA) {
        return true;
    }
    // On an error, check has already marked the stream broken; true stops the reader.
    if (!check(rc)) {
        return true;
    }
    if (indicator == SQL_NULL_DATA) {
        return true;
    }
    const std::size_t room = c_type == SQL_C_CHAR ? chunk.capacity() - 1 : chunk.capacity();
    if (rc == SQL_SUCCESS_WITH_INFO &&
        (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(room))) {
        chunk.set_length(room);
        return false;
    }
    chunk.set_length(indicator < 0 ? 0 : std::min(static_cast<std::size_t>(indicator), room));
    return true;
}

void DbStream::close() {
    if (!open_) {
        return;
    }
    // Whether a round of inputs was left unfinished is decided before release(), which resets
    // next_input_. The report is raised after release(), so the statement handle is already freed
    // when raise runs. Example: a statement with three placeholders given two values.
    const bool partial_row = !query_ && !broken_ && next_input_ > 0;
    release();
    if (partial_row) {
        connection_->raise(DbException(db_error::row_not_full, sql_, ""));
    }
}

// ---- DbLobReader -----------------------------------------------------------------------------

DbLobReader::~DbLobReader() {
    // The stream's link is cleared, so the stream never detaches a reader that no longer exists.
    if (stream_ != nullptr && stream_->reader_ == this) {
        stream_->reader_ = nullptr;
    }
}

void DbLobReader::attach(DbStream* stream, int position, SQLSMALLINT c_type, std::uint64_t row) {
    stream_ = stream;
    position_ = position;
    c_type_ = c_type;
    row_ = row;
    end_ = false;
}

// After detaching, every read gives an empty chunk.
void DbLobReader::detach() {
    if (stream_ != nullptr && stream_->reader_ == this) {
        stream_->reader_ = nullptr;
    }
    stream_ = nullptr;
    end_ = true;
}

DbLobReader& DbLobReader::operator>>(DbChunk& chunk) {
    chunk.set_length(0);
    // A reader bound to an earlier row, or to no stream, yields nothing and stays at its end.
    if (end_ || stream_ == nullptr || stream_->row_serial_ != row_) {
        end_ = true;
        return *this;
    }
    end_ = true; // stays so if the read throws
    end_ = stream_->read_piece(position_, c_type_, chunk);
    return *this;
}

} // namespace vantor
