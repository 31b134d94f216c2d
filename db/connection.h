#pragma once
// DbConnection: one logged-on ODBC session.
//
// connect() allocates its own environment and connection handles, declares ODBC 3, switches
// auto-commit on and logs on with SQLDriverConnect (no prompt, at most the first 511 bytes of the
// connection string).  The pool then switches auto-commit off and raises the long limit.
//
// Errors: every ODBC call goes through one checkpoint (db/odbc_call.h) that turns a failed return
// code into DbException from the first diagnostic record.  Only the first error of an operation is
// raised (error_count() counts them; it is reset when an operation starts), and nothing is raised
// while another exception propagates: a later or nested failure is counted and swallowed, and the
// object it happened in becomes unusable.
//
// A connection whose call failed with an SQL state of class 08, or that the driver reports dead
// afterwards (SQL_ATTR_CONNECTION_DEAD), is marked broken(); reconnect() logs it on again with the
// connection string of the last connect().
//
// The handles are freed on every path; the destructor disconnects (committing, as disconnect()
// does) and never throws.  A connection and its streams belong to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantor {

class DbException;

// `connection_string` with the SQLite driver's own lock wait set to `seconds`: that driver takes
// neither ODBC timeout and waits for a locked database as long as its "Timeout" key says
// (100 s when absent), at logon too.  When the string names a SQLite driver (Driver=...sqlite...)
// and has no Timeout key, ";Timeout=<milliseconds>" is appended, provided the result still fits
// the 511 bytes that connect() takes.  Any other string comes back unchanged.
std::string db_bounded_connection_string(const std::string& connection_string, int seconds);

// The database file a connection string names for a SQLite driver (its Database key); empty for
// any other driver.
std::string db_sqlite_file(const std::string& connection_string);

// The attributes of a connection string in order ("key=value" separated by ';', a value in
// braces may hold ';'): keys lower-cased and trimmed, values trimmed and without their braces.
std::vector<std::pair<std::string, std::string>>
db_connection_attributes(const std::string& connection_string);

class DbConnection {
public:
    static constexpr std::int32_t default_long_limit = 32760;
    static constexpr std::size_t connection_string_limit = 511;

    DbConnection() = default;
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Logs on.  A connection that is already connected is disconnected first (errors ignored).
    // Throws DbException on any return code other than success or success-with-info.
    void connect(const std::string& connection_string);
    // Logs on again with the string of the last connect(); clears broken().
    void reconnect();
    // The bound on the waits of this session, in seconds: the logon (SQL_ATTR_LOGIN_TIMEOUT, set
    // by connect()) and every statement (SQL_ATTR_QUERY_TIMEOUT, set by the statement layer).
    // 0, the default, leaves the driver's own.  A driver that does not take the bound is not an
    // error; see db_bounded_connection_string() for the SQLite driver.
    void set_timeout(int seconds) { timeout_ = seconds < 0 ? 0 : seconds; }
    int timeout() const { return timeout_; }
    // SQL_ATTR_AUTOCOMMIT.  Throws DbException.
    void set_auto_commit(bool on);
    // Buffer size of long columns and long variables; also resets error_count().
    void set_long_limit(std::int32_t bytes);
    std::int32_t long_limit() const { return long_limit_; }
    // SQLEndTran; nothing happens when not connected.  Throw DbException.
    void commit();
    void rollback();
    // Commit, then log off; the object is not connected afterwards even when this throws.
    void disconnect();

    bool connected() const { return connected_; }
    bool broken() const { return broken_; }
    std::int16_t status() const { return status_; }
    std::int32_t error_count() const { return error_count_; }

    // For the statement layer (db/stream.cpp and the checkpoint).
    void* handle() const { return dbc_; }
    void set_status(std::int16_t rc) { status_ = rc; }
    void reset_error_count() { error_count_ = 0; }
    // Raises `e` when it is the first error of the operation and no exception is propagating;
    // otherwise counts it and returns.
    void raise(const DbException& e);
    void mark_broken() { broken_ = true; }

private:
    void end_transaction(short completion);
    void free_handles() noexcept;
    void disconnect_quietly() noexcept;

    void* env_ = nullptr;
    void* dbc_ = nullptr;
    bool connected_ = false;
    bool broken_ = false;
    std::int32_t long_limit_ = default_long_limit;
    std::int16_t status_ = 0;
    std::int32_t error_count_ = 0;
    int timeout_ = 0;
    std::string connection_string_;
};

} // namespace vantor
