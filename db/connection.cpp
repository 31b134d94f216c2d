#include "db/connection.h"

#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "db/db_exception.h"
#include "db/odbc_call.h"
#include "platform/access.h"
#include "platform/files.h"

namespace vantor {

DbException odbc_exception(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
                           std::string_view sql_text) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[DbException::message_capacity] = {};
    SQLSMALLINT length = 0;
    if (handle != SQL_NULL_HANDLE &&
        SQL_SUCCEEDED(SQLGetDiagRec(handle_type, handle, 1, state, &native, message,
                                    static_cast<SQLSMALLINT>(sizeof message), &length))) {
        return DbException(reinterpret_cast<const char*>(message),
                           reinterpret_cast<const char*>(state), native, sql_text, "");
    }
    // No diagnostic record (an invalid handle, or a driver that left none).
    const std::string text = "ODBC call failed with return code " + std::to_string(rc);
    return DbException(text, "", rc, sql_text, "");
}

bool odbc_ok(DbConnection& connection, SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
             std::string_view sql_text) {
    connection.set_status(static_cast<std::int16_t>(rc));
    if (SQL_SUCCEEDED(rc)) {
        return true;
    }
    const DbException e = odbc_exception(rc, handle_type, handle, sql_text);
    // Class 08 is a lost link; PostgreSQL's 57P01 and 57P02 (the server shut down or crashed)
    // end the session too, and psqlODBC reports them so when a statement option made it talk
    // to the server before the statement itself.
    bool lost = std::strncmp(e.sql_state(), "08", 2) == 0 ||
                std::strcmp(e.sql_state(), "57P01") == 0 ||
                std::strcmp(e.sql_state(), "57P02") == 0;
    if (!lost && connection.handle() != nullptr && handle_type != SQL_HANDLE_ENV) {
        // Some failures of a lost link carry the server's own state; the driver may know the
        // link is gone by then.
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (SQL_SUCCEEDED(SQLGetConnectAttr(connection.handle(), SQL_ATTR_CONNECTION_DEAD, &dead, 0,
                                            nullptr)) &&
            dead == SQL_CD_TRUE) {
            lost = true;
        }
    }
    if (lost) {
        connection.mark_broken();
    }
    connection.raise(e);
    return false;
}

namespace {

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The attributes of a connection string in order: "key=value" separated by ';', a value in
// braces may hold ';'.  Keys lower-cased and trimmed, values as written (leading blanks dropped).
std::vector<std::pair<std::string, std::string>>
connection_attributes(const std::string& connection_string) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos < connection_string.size()) {
        const std::size_t equals = connection_string.find('=', pos);
        const std::size_t plain_end = connection_string.find(';', pos);
        if (equals == std::string::npos || (plain_end != std::string::npos && plain_end < equals)) {
            if (plain_end == std::string::npos) {
                break;
            }
            pos = plain_end + 1;
            continue;
        }
        std::string key =
            lower_ascii(trim_blanks(std::string_view(connection_string).substr(pos, equals - pos)));
        std::size_t value_start = equals + 1;
        while (value_start < connection_string.size() && connection_string[value_start] == ' ') {
            ++value_start;
        }
        std::size_t end = 0;
        if (value_start < connection_string.size() && connection_string[value_start] == '{') {
            const std::size_t close = connection_string.find('}', value_start);
            end = close == std::string::npos ? connection_string.size()
                                             : connection_string.find(';', close);
        } else {
            end = connection_string.find(';', value_start);
        }
        if (end == std::string::npos) {
            end = connection_string.size();
        }
        out.emplace_back(std::move(key), connection_string.substr(value_start, end - value_start));
        pos = end + 1;
    }
    return out;
}

bool names_sqlite_driver(const std::vector<std::pair<std::string, std::string>>& attributes) {
    for (const auto& [key, value] : attributes) {
        if (key == "driver" && lower_ascii(value).find("sqlite") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string db_bounded_connection_string(const std::string& connection_string, int seconds) {
    if (seconds <= 0) {
        return connection_string;
    }
    const auto attributes = connection_attributes(connection_string);
    for (const auto& attribute : attributes) {
        if (attribute.first == "timeout") {
            return connection_string; // the installer's own choice stands
        }
    }
    if (!names_sqlite_driver(attributes)) {
        return connection_string;
    }
    std::string bounded = connection_string;
    if (!bounded.empty() && bounded.back() != ';') {
        bounded += ';';
    }
    bounded += "Timeout=" + std::to_string(static_cast<long long>(seconds) * 1000);
    return bounded.size() <= DbConnection::connection_string_limit ? bounded : connection_string;
}

std::vector<std::pair<std::string, std::string>>
db_connection_attributes(const std::string& connection_string) {
    auto attributes = connection_attributes(connection_string);
    for (auto& attribute : attributes) {
        std::string value(trim_blanks(attribute.second));
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
            value = value.substr(1, value.size() - 2);
        }
        attribute.second = std::move(value);
    }
    return attributes;
}

std::string db_sqlite_file(const std::string& connection_string) {
    const auto attributes = connection_attributes(connection_string);
    if (!names_sqlite_driver(attributes)) {
        return {};
    }
    std::string file;
    for (const auto& [key, value] : attributes) {
        if (key == "database" && file.empty()) {
            file = std::string(trim_blanks(value));
            if (file.size() >= 2 && file.front() == '{' && file.back() == '}') {
                file = file.substr(1, file.size() - 2);
            }
        }
    }
    return file;
}

DbConnection::~DbConnection() {
    disconnect_quietly();
    free_handles();
}

void DbConnection::raise(const DbException& e) {
    ++error_count_;
    if (error_count_ > 1 || std::uncaught_exceptions() > 0) {
        return;
    }
    throw e;
}

void DbConnection::free_handles() noexcept {
    if (dbc_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

void DbConnection::disconnect_quietly() noexcept {
    try {
        disconnect();
    } catch (...) {
        // The session is gone either way; a destructor or a fresh logon cannot report it.
    }
}

void DbConnection::connect(const std::string& connection_string) {
    disconnect_quietly();
    free_handles();
    error_count_ = 0;
    connection_string_ = connection_string;

    SQLHENV env = SQL_NULL_HENV;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    status_ = static_cast<std::int16_t>(rc);
    if (!SQL_SUCCEEDED(rc)) {
        raise(DbException("SQLAllocHandle(SQL_HANDLE_ENV) failed", "", rc, "", ""));
        return;
    }
    env_ = env;
    rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!odbc_ok(*this, rc, SQL_HANDLE_ENV, env)) {
        return;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!odbc_ok(*this, rc, SQL_HANDLE_ENV, env)) {
        return;
    }
    dbc_ = dbc;
    rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!odbc_ok(*this, rc, SQL_HANDLE_DBC, dbc)) {
        return;
    }
    if (timeout_ > 0) {
        // Not every driver takes it (the SQLite driver ignores it); a refusal is no failure.
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_)), 0);
    }
    std::string text = connection_string.substr(0, connection_string_limit);
    // The SQLite driver makes a missing database file 0644 whatever the creation mask allows:
    // one it makes here is handed to the group, as everything the desk makes in its site.
    const std::string database = db_sqlite_file(text);
    const bool creates = !database.empty() && entry_kind(database) == EntryKind::missing;
    SQLCHAR out[2048] = {};
    SQLSMALLINT out_length = 0;
    rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(text.size()), out,
                          static_cast<SQLSMALLINT>(sizeof out), &out_length, SQL_DRIVER_NOPROMPT);
    if (!odbc_ok(*this, rc, SQL_HANDLE_DBC, dbc)) {
        return;
    }
    connected_ = true;
    broken_ = false;
    if (creates) {
        give_own_file_to_group(database);
    }
}

void DbConnection::reconnect() {
    connect(std::string(connection_string_));
}

void DbConnection::set_auto_commit(bool on) {
    if (dbc_ == nullptr) {
        return;
    }
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    const SQLRETURN rc =
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0);
    odbc_ok(*this, rc, SQL_HANDLE_DBC, dbc_);
}

void DbConnection::set_long_limit(std::int32_t bytes) {
    long_limit_ = bytes;
    error_count_ = 0;
}

void DbConnection::end_transaction(short completion) {
    if (!connected_) {
        return;
    }
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
    odbc_ok(*this, rc, SQL_HANDLE_DBC, dbc_);
}

void DbConnection::commit() {
    end_transaction(SQL_COMMIT);
}

void DbConnection::rollback() {
    end_transaction(SQL_ROLLBACK);
}

void DbConnection::disconnect() {
    if (!connected_) {
        return;
    }
    // Log off even when the commit fails, then report the first failure.
    const SQLRETURN commit_rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    std::exception_ptr first;
    try {
        odbc_ok(*this, commit_rc, SQL_HANDLE_DBC, dbc_);
    } catch (...) {
        first = std::current_exception();
    }
    SQLRETURN rc = SQLDisconnect(dbc_);
    if (!SQL_SUCCEEDED(rc)) {
        // A driver refuses to log off inside an open transaction (the commit above failed):
        // roll it back and try once more, so that the handles can still be freed.
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        rc = SQLDisconnect(dbc_);
    }
    connected_ = false;
    if (first) {
        std::rethrow_exception(first);
    }
    odbc_ok(*this, rc, SQL_HANDLE_DBC, dbc_);
}

} // namespace vantor
