#pragma once
// Statements over a DbConnection: DbStream, DbLobReader, DbChunk, and the text rules they share
// (statement classification, placeholder declarations, column kinds).
//
// A DbStream is opened on SQL text with typed placeholders (":name<char[33]>"), takes its input
// values in order with <<, runs when the last placeholder of a row is written (a statement without
// placeholders runs at open), and for a query yields the columns of the current row in order with
// >>.  Long columns ("VARCHAR LONG", "RAW LONG") are read chunk by chunk through a DbLobReader.
// Texts are the program's byte strings; the layer converts no code page.
//
// Errors are DbException, raised through the connection: only the first error of an operation (an
// operation starts at open) is raised and nothing is raised while another exception propagates.
// A stream whose operation failed is unusable: further calls do nothing, eof() is true, and >>
// yields empty values; it is only closed.  The destructor closes without ever throwing; call
// close() to hear of a partly written row (32001).
//
// Ownership: the stream refers to its connection, which must outlive it; a reader refers to its
// stream until the stream moves to another row, is closed or destroyed.  One thread at a time.

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class DbConnection;
class DbException;
class DbLobReader;

// Kinds of placeholders and of select-list columns, with their names in reports.
enum class DbKind {
    char_text,     // "CHAR"
    varchar_long,  // "VARCHAR LONG"
    raw_long,      // "RAW LONG"
    clob,          // "CLOB"
    blob,          // "BLOB"
    double_number, // "DOUBLE"
    float_number,  // "FLOAT"
    int_number,    // "INT"
    unsigned_int,  // "UNSIGNED INT"
    short_int,     // "SHORT INT"
    long_int,      // "LONG INT"
    timestamp,     // "TIMESTAMP"
    timestamp_tz,  // "TIMESTAMP WITH TIME ZONE"
    timestamp_ltz, // "TIMESTAMP WITH LOCAL TIME ZONE"
    db2_time,      // "DB2TIME"
    db2_date,      // "DB2DATE"
    raw,           // "RAW" (short binary column)
    unknown,       // "UNKNOWN"
};
const char* db_kind_name(DbKind kind);

struct DbVariable {
    std::string name; // with its leading colon
    DbKind kind = DbKind::unknown;
    std::int32_t size = 0; // bytes; CHAR includes the terminating zero
};

struct DbColumn {
    int position = 0; // from 1
    DbKind kind = DbKind::unknown;
    std::int32_t buffer_size = 0;
    SQLSMALLINT sql_type = 0;
};

// Leading white space and '(' skipped, then "SELECT" or "WITH" (any case) make a query.
bool db_is_query(std::string_view sql);

// The result of scanning a statement's placeholders.
struct DbPlaceholderScan {
    bool valid = true;
    std::string prepared; // placeholders replaced by '?', "\:" by ':'
    std::vector<DbVariable> variables;
    std::string bad_declaration; // the offending placeholder text when !valid
};

// Left to right; '...' literals ('' inside), "--" comments and /* */ comments are copied as they
// stand.  A placeholder is ':' + name (letters, digits, '_', '#') + optional blanks + "<type>";
// a colon after a backslash, a "::" cast, and a colon whose name is not followed by '<' are
// plain text.  An unreadable type makes the scan invalid (32013).
DbPlaceholderScan db_scan_placeholders(std::string_view sql, std::int32_t long_limit);

// The kind of a select-list column from the SQL type the driver reports; DbKind::unknown for a
// type the layer does not read (32028).  A character column of reported size 0 is "VARCHAR LONG".
DbColumn db_column_kind(int position, SQLSMALLINT sql_type, SQLULEN column_size,
                        std::int32_t long_limit);

// A byte buffer of fixed capacity and a current length: the unit of large-object reads.  The
// bytes are not initialised; movable, not copyable.
class DbChunk {
public:
    static constexpr std::size_t default_capacity = 65536;

    explicit DbChunk(std::size_t capacity = default_capacity)
        : bytes_(new unsigned char[capacity]), capacity_(capacity) {}
    unsigned char* data() { return bytes_.get(); }
    const unsigned char* data() const { return bytes_.get(); }
    std::size_t capacity() const { return capacity_; }
    std::size_t length() const { return length_; }
    void set_length(std::size_t length) { length_ = length; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

class DbStream {
public:
    DbStream() = default;
    ~DbStream();
    DbStream(const DbStream&) = delete;
    DbStream& operator=(const DbStream&) = delete;

    // Long columns are read through DbLobReader (the system always switches this on).
    void set_lob_mode(bool on) { lob_mode_ = on; }
    // Commit after each execution of a non-query (the system always switches this off).
    void set_commit_after_execute(bool on) { commit_after_execute_ = on; }

    // Classifies, scans, prepares and binds; runs a statement without placeholders at once.
    // buffer_size is the number of rows per execution; this layer runs every row on its own.
    // Throws DbException (32013, driver errors).
    void open(int buffer_size, const std::string& sql, DbConnection& connection);
    // Releases the statement.  A non-query with a partly written row raises 32001 (unless an
    // exception propagates).  Does nothing when not open.
    void close();

    bool is_open() const { return open_; }
    bool is_query() const { return query_; }
    const std::string& sql() const { return sql_; }
    const std::vector<DbVariable>& variables() const { return variables_; }
    // The select list, once the query has run.
    const std::vector<DbColumn>& columns() const { return columns_; }
    // Rows that the executions of a non-query changed, as the driver counts them (SQLRowCount;
    // an update that matched nothing counts 0); -1 when the driver cannot say.
    long long rows_affected() const { return rows_affected_; }

    // True when a query has no current row left (or the stream is unusable).
    bool eof();

    // Writes the next placeholder; the statement runs when the row is complete.
    // 32005 / 32006 for a value too long, 32000 for a placeholder that takes no text.
    // A value written to a statement without placeholders is ignored.
    DbStream& operator<<(const std::string& value);
    // Reads the next column of the current row: a character column whole (however long), a
    // binary column as its bytes; NULL as empty.  32000 for numeric and date columns.
    DbStream& operator>>(std::string& value);
    // Binds the reader to the next column, which must be "VARCHAR LONG" or "RAW LONG" (32000).
    DbStream& operator>>(DbLobReader& reader);

private:
    friend class DbLobReader;

    bool check(SQLRETURN rc, SQLSMALLINT handle_type = SQL_HANDLE_STMT);
    void fail(const DbException& e);
    void bind_variables();
    void execute();
    void describe();
    void fetch();
    void ensure_row();
    void next_column();
    bool read_value(const DbColumn& column, std::string& value);
    // One SQLGetData piece for a reader; true when the value is finished.
    bool read_piece(int position, SQLSMALLINT c_type, DbChunk& chunk);
    std::string variable_info(const DbVariable& variable) const;
    std::string column_info(const DbColumn& column, const char* value_kind) const;
    void release() noexcept;

    DbConnection* connection_ = nullptr;
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
    std::string sql_;
    bool query_ = false;
    bool lob_mode_ = false;
    bool commit_after_execute_ = true;
    bool open_ = false;
    bool broken_ = false;

    std::vector<DbVariable> variables_;
    std::vector<std::vector<char>> buffers_;
    std::vector<SQLLEN> indicators_;
    std::size_t next_input_ = 0;
    long long rows_affected_ = 0;

    std::vector<DbColumn> columns_;
    bool described_ = false;
    bool cursor_open_ = false;
    std::size_t next_column_ = 0;
    bool end_of_data_ = true;
    bool pending_advance_ = false;
    std::uint64_t row_serial_ = 0;
    std::vector<char> read_buffer_;
    DbLobReader* reader_ = nullptr;
};

// Reads the value of one long column of the current row, chunk by chunk.  Good for one value.
// Binary columns fill a chunk to its capacity; character columns leave room for the driver's
// terminating zero, so their chunks hold at most capacity - 1 bytes.
class DbLobReader {
public:
    DbLobReader() = default;
    ~DbLobReader();
    DbLobReader(const DbLobReader&) = delete;
    DbLobReader& operator=(const DbLobReader&) = delete;

    // Fills the chunk with the next piece (length 0 once the value is exhausted, for NULL, or when
    // the reader is bound to nothing).  Throws DbException on a driver error.
    DbLobReader& operator>>(DbChunk& chunk);
    // True once the whole value has been handed out (and for a reader bound to nothing).
    bool eof() const { return end_; }

private:
    friend class DbStream;
    void attach(DbStream* stream, int position, SQLSMALLINT c_type, std::uint64_t row);
    void detach();

    DbStream* stream_ = nullptr;
    int position_ = 0;
    SQLSMALLINT c_type_ = 0;
    std::uint64_t row_ = 0;
    bool end_ = true;
};

} // namespace vantor
