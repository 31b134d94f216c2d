#pragma once
// Hearing a PostgreSQL server's notifications beside the ODBC connections: a libpq session of
// its own that LISTENs on one channel and waits for NOTIFY on a thread of its own, so that a desk
// can look at once instead of at its next turn.  It only wakes its owner; what changed is read
// through the ordinary statements (ODBC), which work on every database.
//
// The session logs on with the server, port, database, user and password of the ODBC connection
// string (psqlODBC's keys, or those of its data source in odbc.ini), without blocking: the logon,
// the LISTEN and the wait all go through one poll() that the owner can wake, so stopping never
// waits on the server.  A session that fails, or that the server ends (a restart), is logged on
// again after a pause, or at once after retry_now().  TCP keepalives find a server that vanished.
//
// Threads: made, asked and destroyed on one thread; the events run on the listener's own thread
// (keep them short: queue a call to the owner's thread).  No event runs once the destructor has
// returned.  Texts of reasons are libpq's (ASCII in the C locale).  Nothing throws.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantor {

struct PgLogon {
    std::string host;
    std::string port;
    std::string dbname;
    std::string user;
    std::string password;
    std::string sslmode;
};

// The logon that an ODBC connection string for psqlODBC describes (a Driver naming the
// PostgreSQL driver, or a DSN whose driver does); nullopt for any other driver.  A DSN's settings
// in odbc.ini are read where the connection string leaves them out.
std::optional<PgLogon> pg_logon_from_odbc(const std::string& connection_string);

class PgListener {
public:
    struct Events {
        // A notification came on the channel (several that came at once: one call).
        std::function<void()> notified;
        // The session listens now (true), or it failed or ended (false, with libpq's reason).
        std::function<void(bool listening, const std::string& reason)> state;
    };

    // Starts the thread.  `timeout_seconds` bounds the logon and the LISTEN.
    PgListener(PgLogon logon, std::string channel, int timeout_seconds, Events events);
    // Stops: no event runs after this returns.  The thread ends at once unless it is inside the
    // host name's lookup; it is then left to end by itself.
    ~PgListener();
    PgListener(const PgListener&) = delete;
    PgListener& operator=(const PgListener&) = delete;

    // A session that is not listening logs on again now rather than after its pause.
    void retry_now();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace vantor
