#pragma once
// The connection pool: the process-wide owner of every database connection.
//
// One pool per database index, created on the first db_get_conn of that index from the keys of
// section "db<index>" (else "db") of .\config.ini in the working directory: "dbstr" (or
// "dbstr-crypt", descrambled, which wins when not empty) and "pool-size" (default 3).  All its
// connections log on at once, with a long limit of 102,400 bytes and auto-commit off; then they
// are lent one at a time, each loan recording the holder thread and the caller's file and line.
//
// Contract:
//  - db_get_conn returns a lent connection or nullptr (no pool could be made, or a broken
//    connection could not log on again).  It blocks while every connection of the pool is lent,
//    pausing about a millisecond between tries; after 10,000 tries the leak report (the loans
//    still out) is written to the log, once per process.  A connection that its last statement
//    left broken (SQL state class 08, or a dead link) is logged on again before it is lent.
//    Failures are written to the log as "错误：%s" with the exception report; nothing is thrown.
//  - db_release_conn commits or rolls back and frees the loan; it never throws (a failed commit or
//    rollback is logged and leaves the connection marked broken).  nullptr is ignored.
//  - db_close waits for every connection of the index to come home, disconnects and destroys them;
//    index -1 closes 0 to 9.  A later db_get_conn creates the pool anew.
// The lent connection belongs to the borrowing thread until it is handed back; the pointer stays
// valid until db_close.  Thread-safe: a re-entrant request lock is held while a loan is taken or a
// logon claimed (never across a logon or a wait: a logon that hangs holds up nobody else), a
// plain data lock guards the tables; the request lock is taken before the data lock, and the data
// lock is never held while the log is written.

#include <string>

namespace vantor {

class DbConnection;

inline constexpr int db_default_pool_size = 3;
inline constexpr int db_pool_long_limit = 102400;
inline constexpr int db_leak_report_tries = 10000;
// The pool's own loan site, used while it closes.
inline constexpr const char* db_pool_source = "..\\utility\\db";

// The connection string the pool of `index` logs on with: "dbstr-crypt" descrambled when it is
// not empty, else "dbstr" (section "db<index>", else "db", of .\config.ini).
std::string db_connection_string(int index);

DbConnection* db_get_conn(int index, const char* file, int line);
void db_release_conn(DbConnection* connection, bool commit);
void db_close(int index);

// Gives up on whatever `thread` (a thread_id()) holds of the pools: its lent connections leave
// their pools (each is rolled back and logged off when the thread hands it back, if it ever
// does) and a logon it is running keeps none of its connections, so that the next db_get_conn
// of another thread logs on afresh instead of waiting.  For a thread stuck in a driver call
// that outlived its bound.  Returns how many loans and logons were given up.
int db_write_off_thread(long thread);

// One line a loan still out, "db=%d, conn=%p, thread=%ld, file=%s, line=%d\n", indexes in order,
// connections in table order.
std::string db_leak_report();
// True once the leak report has been written in this process.
bool db_leak_report_written();
// Number of connections of `index` (any state) and of those lent.
int db_pool_size(int index);
int db_pool_lent(int index);

} // namespace vantor
