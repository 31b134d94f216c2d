// vantor-admin check, the site's alerts: would this desk tell the other desks its special-role
// alerts, hear theirs, and hear them at once?

#include "admin/check.h"
#include "db/pg_listen.h"
#include "db/pool.h"
#include "platform/codepage.h"
#include "utility/config.h"
#include "utility/text.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace vantor::admin {
namespace {

// The channel of the sample schema's trigger (app/desk/site_alerts.h holds the desk's own).
constexpr const char* channel = "vantor_site_alert";

// Shared between the listener's state callback and the waiting thread. It is held by shared_ptr
// and captured by value in the callback, so it stays alive for as long as the callback exists.
struct ListenProbe {
    std::mutex mutex;
    std::condition_variable answered;
    // Set by the first state report only; `listening` and `reason` keep that first answer, and any
    // later report is dropped.
    bool done = false;
    bool listening = false;
    std::string reason;
};

// A LISTEN session as the desk opens it: true with nothing in `reason` when it listens.
bool try_listen(const PgLogon& logon, std::string& reason) {
    auto probe = std::make_shared<ListenProbe>();
    PgListener::Events events;
    // The callback takes the mutex, records only the first report and wakes the waiter; the `done`
    // test makes any second call a no-op.
    events.state = [probe](bool listening, const std::string& why) {
        const std::lock_guard<std::mutex> lock(probe->mutex);
        if (!probe->done) {
            probe->done = true;
            probe->listening = listening;
            probe->reason = why;
            probe->answered.notify_all();
        }
    };
    // The listener is built before the lock is taken, so a report that comes at once can still
    // take the mutex. The predicate in wait_for then sees `done` even if it was set before the
    // wait began.
    PgListener listener(logon, channel, db_timeout_seconds(), std::move(events));
    std::unique_lock<std::mutex> lock(probe->mutex);
    // wait_for returns false only when the limit passed with `done` still false. The reason then
    // starts with "no answer", which check_site tests for.
    if (!probe->answered.wait_for(lock, database_wait_limit(), [&] { return probe->done; })) {
        reason = "no answer within " + std::to_string(db_timeout_seconds()) + " s";
        return false;
    }
    // On return the lock is released before the listener is destroyed, because it was declared
    // after it; a callback made during the listener's shutdown can then still take the mutex.
    reason = probe->reason;
    return probe->listening;
}

} // namespace

// Every problem goes into `findings`. The result is false only when the LISTEN attempt timed out;
// every other path returns true.
bool check_site(Findings& findings) {
    const SiteSettings site = read_site_settings();
    const std::string desk = gbk_to_utf8(site.desk);
    const int app_id = program_config_int("app", "appid", 0);
    // Every key of site_statement_keys is stored, with an empty string when it is not configured,
    // so the lookups below never miss.
    std::map<std::string, std::string> statements;
    for (const char* key : site_statement_keys) {
        statements[key] = db_config_string(app_id, key);
    }
    // With sharing off, an info finding is added only when insertalert or loadalerts is set,
    // because those statements then go unused.
    if (!site.share_alerts) {
        if (!statements["insertalert"].empty() || !statements["loadalerts"].empty()) {
            findings.add(Level::info, "site-alerts", "[site] share-alerts",
                         "0: this desk's alerts stay here, and it hears no other desk's",
                         "set share-alerts=1 to share the special-role alerts with the site's "
                         "desks");
        }
        return true;
    }
    const int index = program_config_int(format_text("app%d", app_id), "db", 0);
    if (working_config_int("common", "save-type", 1) == 0 || db_connection_string(index).empty()) {
        findings.add(Level::error, "site-alerts", "[site] share-alerts",
                     "1, but this desk uses no database (save-type 0, or no dbstr): the site's "
                     "alerts go through the site's database",
                     "set dbstr to the site's database server, or share-alerts=0");
        return true;
    }
    bool heard = true;
    // Each empty statement gets a warning, but only an empty loadalerts makes the alerts unheard.
    // Other empty keys warn without blocking.
    for (const char* key : site_statement_keys) {
        if (statements[key].empty()) {
            findings.add(Level::warning, "site-alerts-off", key,
                         std::string("empty: ") + site_statement_off(key),
                         "set it (the sample statements.ini has it)");
            heard = heard && std::string_view(key) != "loadalerts";
        }
    }
    // The statements ran in the database check: an error there is an error here.
    for (const Finding& f : findings.all()) {
        if (f.level == Level::error && statements.count(f.subject) != 0) {
            heard = false;
        }
        if (f.level == Level::error && (f.code == "db-logon" || f.code == "db-timeout")) {
            heard = false;
        }
    }
    const int pool = db_config_int(index, "pool-size", db_default_pool_size);
    // A pool below 2 only warns; the check goes on.
    if (pool < 2) {
        findings.add(Level::warning, "site-pool", "[db] pool-size",
                     std::to_string(pool) + ": the site's looks wait behind the desk's other "
                                            "database work for the one connection",
                     "set pool-size to 2 or more");
    }
    if (!heard) {
        findings.add(Level::error, "site-alerts", "[site] share-alerts",
                     "the site's alerts would not be heard at desk \"" + desk +
                         "\": a statement of the site fails, or the database does not answer",
                     "correct what is said above");
        return true;
    }
    std::string how = "it looks at the site's alerts every " + std::to_string(site.poll_ms) + " ms";
    bool finished = true;
    // LISTEN is tried only when alert-listen is on and loadalerts is set. A connection string that
    // gives no PostgreSQL logon skips it without a finding.
    if (site.listen && !statements["loadalerts"].empty()) {
        if (const std::optional<PgLogon> logon = pg_logon_from_odbc(db_connection_string(index))) {
            std::string reason;
            if (try_listen(*logon, reason)) {
                how += ", and at once when PostgreSQL notifies " + std::string(channel);
            } else {
                // rfind(..., 0) == 0 is a prefix test. Only try_listen's timeout reason makes the
                // result false; a refused logon still lets the check finish.
                finished = reason.rfind("no answer", 0) != 0;
                findings.add(Level::warning, "site-listen", "[site] alert-listen",
                             "no PostgreSQL notification (" + reason +
                                 "): the desk hears other desks only at its looks",
                             "let the desk's account log on with libpq as it does through "
                             "psqlODBC (pg_hba.conf), or set alert-listen=0");
            }
        }
    }
    // Added even after a listen warning; `how` then names only the polling interval.
    findings.add(Level::ok, "site-alerts", "[site] share-alerts",
                 "the site's alerts would be heard: desk \"" + desk + "\" " + how);
    return finished;
}

} // namespace vantor::admin
