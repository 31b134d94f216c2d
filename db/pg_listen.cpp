/*
 * Keeps a PostgreSQL LISTEN session open on a detached thread and reports, through caller
 * callbacks, that notifications arrived and when listening starts or stops. pg_logon_from_odbc()
 * turns an ODBC connection string into libpq logon settings, filling gaps from the DSN's odbc.ini
 * entry. PgListener shares one Shared object with the thread, whose run() loops through log_on(),
 * send_listen() and listen() with a pause between sessions. The stop and retry flags, together
 * with DescriptorWait::wake(), let the destructor and retry_now() interrupt whatever the thread is
 * waiting on. The mutex orders the callbacks against the destructor clearing them.
 */
#include "db/pg_listen.h"

#include "db/connection.h"
#include "platform/descriptor_wait.h"

#include <libpq-fe.h>
#include <odbcinst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor {
namespace {

using Clock = std::chrono::steady_clock;

// After a failed or ended session, the next logon waits this long (or for retry_now()).
constexpr int relogon_pause_ms = 5000;
// How long the destructor waits for the thread to end.
constexpr int stop_wait_ms = 2000;
// Keepalive probes: a server gone from the network is found in about idle + interval * count.
constexpr const char* keepalive_idle_s = "10";
constexpr const char* keepalive_interval_s = "5";
// With these values a silent server is found after about 10 + 5 * 3 = 25 s.
constexpr const char* keepalive_count = "3";

// Lower-cases ASCII letters only; every other byte passes unchanged.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Reads `key` from the `section` of an ODBC ini file. An absent key gives the empty default, and
// the zero-filled buffer keeps the result terminated.
std::string odbc_ini(const std::string& section, const char* key, const char* file) {
    char buffer[1024] = {};
    SQLGetPrivateProfileString(section.c_str(), key, "", buffer, sizeof buffer, file);
    return buffer;
}

// Matches by name first, so "PostgreSQL Unicode" qualifies through "postgres". Failing that, the
// driver's own odbcinst.ini section is read, and its library path must contain "psqlodbc".
bool names_postgresql(const std::string& driver) {
    const std::string name = lower(driver);
    if (name.find("postgres") != std::string::npos || name.find("psqlodbc") != std::string::npos) {
        return true;
    }
    // A registered driver under another name: its library tells.
    return lower(odbc_ini(driver, "Driver", "odbcinst.ini")).find("psqlodbc") != std::string::npos;
}

// libpq messages can span several lines and end in a newline. Trailing newlines and spaces are
// stripped and only the last line is kept, so "a\nb\n" gives "b". A null connection, from a failed
// start, reads "out of memory".
std::string reason_of(PGconn* connection) {
    std::string text = connection != nullptr ? PQerrorMessage(connection) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    const std::size_t line = text.rfind('\n');
    return line == std::string::npos ? text : text.substr(line + 1);
}

} // namespace

// A later duplicate key overwrites an earlier one, and unknown keys are ignored. odbc.ini is read
// only when there is a DSN and no Driver key, and fill() sets only fields the string left empty,
// so the string wins. The result is nullopt when no driver is found or the driver is not
// PostgreSQL.
std::optional<PgLogon> pg_logon_from_odbc(const std::string& connection_string) {
    std::string dsn;
    std::string driver;
    PgLogon logon;
    for (const auto& [key, value] : db_connection_attributes(connection_string)) {
        if (key == "dsn") {
            dsn = value;
        } else if (key == "driver") {
            driver = value;
        } else if (key == "server" || key == "servername") {
            logon.host = value;
        } else if (key == "port") {
            logon.port = value;
        } else if (key == "database") {
            logon.dbname = value;
        } else if (key == "uid" || key == "username" || key == "user") {
            logon.user = value;
        } else if (key == "pwd" || key == "password") {
            logon.password = value;
        } else if (key == "sslmode") {
            logon.sslmode = value;
        }
    }
    if (driver.empty() && !dsn.empty()) {
        driver = odbc_ini(dsn, "Driver", "odbc.ini");
        const auto fill = [&](std::string& field, const char* key) {
            if (field.empty()) {
                field = odbc_ini(dsn, key, "odbc.ini");
            }
        };
        fill(logon.host, "Servername");
        fill(logon.port, "Port");
        fill(logon.dbname, "Database");
        fill(logon.user, "Username");
        fill(logon.password, "Password");
        fill(logon.sslmode, "SSLmode");
    }
    if (driver.empty() || !names_postgresql(driver)) {
        return std::nullopt;
    }
    return logon;
}

// Held through shared_ptr by both the owner and the thread, so it outlives a destructor that stops
// waiting. stop and retry are atomics that the thread reads without the mutex.
struct PgListener::Shared {
    PgLogon logon;
    std::string channel;
    int timeout_seconds = 5;
    DescriptorWait wait;
    std::atomic<bool> stop{false};
    std::atomic<bool> retry{false};

    std::mutex mutex; // guards events and ended
    Events events;
    bool ended = false;
    std::condition_variable ended_changed;

    // An empty std::function, as left after the destructor clears events, is skipped. Holding the
    // lock during the call keeps that clearing from overlapping a callback.
    void notify() {
        const std::lock_guard<std::mutex> lock(mutex);
        if (events.notified) {
            events.notified();
        }
    }
    void state(bool listening, const std::string& reason) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (events.state) {
            events.state(listening, reason);
        }
    }
    // Waits on the session's socket until `deadline`; false when stopped, woken for a stop, or
    // the deadline passed (`timed_out` set).
    bool wait_socket(PGconn* connection, bool for_write, Clock::time_point deadline,
                     bool& timed_out) {
        for (;;) {
            if (stop) {
                return false;
            }
            // The time left is recomputed on each pass, so a wake does not extend the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                timed_out = true;
                return false;
            }
            switch (wait.wait(PQsocket(connection), for_write, static_cast<int>(left))) {
            case DescriptorWait::Ready::ready:
                return true;
            case DescriptorWait::Ready::woken:
                continue; // a stop is seen above; a retry means nothing while logging on
            case DescriptorWait::Ready::timeout:
                timed_out = true;
                return false;
            // A failed wait returns false with timed_out still false.
            case DescriptorWait::Ready::failed:
                return false;
            }
        }
    }

    PGconn* log_on(std::string& reason);
    bool send_listen(PGconn* connection, std::string& reason);
    void listen(PGconn* connection);
    void run();
};

// Logs on without blocking. PQconnectStartParams begins the logon, then PQconnectPoll is driven
// until OK, waiting each time on the socket in the direction the last poll asked for.
// connect_timeout and the overall deadline both use timeout_seconds raised to at least 1, so 0
// gives 1 s.
PGconn* PgListener::Shared::log_on(std::string& reason) {
    const std::string timeout = std::to_string(std::max(1, timeout_seconds));
    const std::pair<const char*, std::string> settings[] = {
        {"host", logon.host},
        {"port", logon.port},
        {"dbname", logon.dbname},
        {"user", logon.user},
        {"password", logon.password},
        {"sslmode", logon.sslmode},
        {"connect_timeout", timeout},
        {"keepalives", "1"},
        {"keepalives_idle", keepalive_idle_s},
        {"keepalives_interval", keepalive_interval_s},
        {"keepalives_count", keepalive_count},
        {"application_name", "vantor-monitor site alerts"},
    };
    // Empty settings are left out so libpq applies its own defaults, and the arrays end with the
    // null key PQconnectStartParams requires.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : settings) {
        if (!value.empty()) {
            keys.push_back(key);
            values.push_back(value.c_str());
        }
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // With expand_dbname 0, dbname is taken literally and not parsed as a connection string.
    PGconn* connection = PQconnectStartParams(keys.data(), values.data(), 0);
    if (connection == nullptr || PQstatus(connection) == CONNECTION_BAD) {
        reason = reason_of(connection);
        PQfinish(connection);
        return nullptr;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(1, timeout_seconds));
    // Starting as WRITING makes the first step wait for the socket to be writable before
    // PQconnectPoll, as libpq's start-up sequence expects.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED) {
            reason = reason_of(connection);
            PQfinish(connection);
            return nullptr;
        }
        bool timed_out = false;
        if (!wait_socket(connection, polling == PGRES_POLLING_WRITING, deadline, timed_out)) {
            reason = timed_out ? "no answer to the logon within " + timeout + " s" : "stopped";
            PQfinish(connection);
            return nullptr;
        }
        polling = PQconnectPoll(connection);
    }
    // From here on sends and reads do not block, so the thread blocks only inside DescriptorWait,
    // where a stop can reach it.
    PQsetnonblocking(connection, 1);
    return connection;
}

// Sends LISTEN under its own deadline, flushes it fully, then reads every result. It returns true
// when some result was COMMAND_OK, and `reason` keeps the text of the last failed one.
bool PgListener::Shared::send_listen(PGconn* connection, std::string& reason) {
    // The channel is the program's own identifier, quoted all the same.
    const std::string sql = "LISTEN \"" + channel + "\"";
    if (PQsendQuery(connection, sql.c_str()) == 0) {
        reason = reason_of(connection);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(1, timeout_seconds));
    bool timed_out = false;
    for (;;) {
        // PQflush returns 1 while data is still queued; the loop then waits for the socket to
        // become writable.
        const int flushed = PQflush(connection);
        if (flushed < 0) {
            reason = reason_of(connection);
            return false;
        }
        if (flushed == 0) {
            break;
        }
        if (!wait_socket(connection, true, deadline, timed_out)) {
            reason = timed_out ? "no answer to LISTEN" : "stopped";
            return false;
        }
    }
    bool ok = false;
    for (;;) {
        // While PQisBusy is 0, PQgetResult does not block, and a null result means the query is
        // finished.
        while (PQisBusy(connection) == 0) {
            PGresult* result = PQgetResult(connection);
            if (result == nullptr) {
                if (!ok && reason.empty()) {
                    reason = "LISTEN gave no result";
                }
                return ok;
            }
            if (PQresultStatus(result) == PGRES_COMMAND_OK) {
                ok = true;
            } else {
                reason = reason_of(connection);
            }
            PQclear(result);
        }
        // Otherwise it waits for input and reads it. A failed wait that is not a timeout, or a
        // failed read, takes libpq's current message.
        if (!wait_socket(connection, false, deadline, timed_out) ||
            PQconsumeInput(connection) == 0) {
            reason = timed_out ? "no answer to LISTEN" : reason_of(connection);
            return false;
        }
    }
}

// Waits for notifications until the session ends or the listener stops.
void PgListener::Shared::listen(PGconn* connection) {
    for (;;) {
        if (stop) {
            return;
        }
        // The wait has no time limit. stop is checked both before and after it because the
        // destructor sets stop and then wakes the wait.
        const DescriptorWait::Ready ready = wait.wait(PQsocket(connection), false, -1);
        if (stop) {
            return;
        }
        if (ready == DescriptorWait::Ready::woken) {
            continue; // retry_now() while listening: nothing to do
        }
        if (ready == DescriptorWait::Ready::failed || PQconsumeInput(connection) == 0) {
            state(false, reason_of(connection));
            return;
        }
        // Every pending notification is freed, but at most one notify() follows each read, so
        // callers learn that something came, not what or how much.
        bool came = false;
        while (PGnotify* notification = PQnotifies(connection)) {
            came = true;
            PQfreemem(notification);
        }
        // Drains any results that input completed, without blocking, so the session stays ready.
        while (PQisBusy(connection) == 0) {
            PGresult* result = PQgetResult(connection);
            if (result == nullptr) {
                break;
            }
            PQclear(result);
        }
        if (came) {
            notify();
        }
        // A link that libpq marked bad while reading ends the session with its reason.
        if (PQstatus(connection) == CONNECTION_BAD) {
            state(false, reason_of(connection));
            return;
        }
    }
}

// Each pass is one session. state(true) follows a successful LISTEN, and state(false, reason)
// follows a session that ended inside listen() or a failed logon or LISTEN. A failure while
// stopping is not reported.
void PgListener::Shared::run() {
    while (!stop) {
        std::string reason;
        PGconn* connection = log_on(reason);
        if (connection != nullptr && send_listen(connection, reason)) {
            state(true, {});
            listen(connection);
        } else if (!stop) {
            state(false, reason);
        }
        PQfinish(connection);
        // The pause before the next logon; retry_now() or a stop ends it.
        const auto until = Clock::now() + std::chrono::milliseconds(relogon_pause_ms);
        // exchange(false) consumes a retry_now(). A retry made during a session stays set, so it
        // ends the next pause at once.
        while (!stop && !retry.exchange(false)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                break;
            }
            // Waits at most the rest of the pause; the loop then checks stop, retry and the time
            // again.
            wait.wait(-1, false, static_cast<int>(left));
        }
    }
    // ended is set under the mutex, so the destructor's predicate cannot miss it.
    const std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    ended_changed.notify_all();
}

PgListener::PgListener(PgLogon logon, std::string channel, int timeout_seconds, Events events)
    : shared_(std::make_shared<Shared>()) {
    shared_->logon = std::move(logon);
    shared_->channel = std::move(channel);
    shared_->timeout_seconds = timeout_seconds;
    shared_->events = std::move(events);
    // The thread captures its own copy of shared_, so Shared lives until both sides release it;
    // logon begins at once.
    std::thread([shared = shared_] { shared->run(); }).detach();
}

// stop is set before wake() so a woken wait sees it. Events are cleared under the mutex, so a
// running callback finishes first and none runs after this point even if the thread is still
// alive. wait_for releases the mutex while it waits.
PgListener::~PgListener() {
    shared_->stop = true;
    shared_->wait.wake();
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->events = Events{};
    // The thread holds only the shared state: one that does not end in time (a host name's
    // lookup) ends later by itself.
    shared_->ended_changed.wait_for(lock, std::chrono::milliseconds(stop_wait_ms),
                                    [this] { return shared_->ended; });
}

// retry is set before the wake so a woken pause sees it. While the thread is logging on or
// listening the wake is ignored, and the flag stays set until the next pause.
void PgListener::retry_now() {
    shared_->retry = true;
    shared_->wait.wake();
}

} // namespace vantor
