// vantor-admin check, second part: the database, every wait bounded.

#include "admin/check.h"
#include "admin/load_row.h"
#include "db/connection.h"
#include "db/db_exception.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "record/swipe_record.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <odbcinst.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace vantor::admin {
namespace {

using Clock = std::chrono::steady_clock;

// loadstr is run for this span before now, for one row to show.
constexpr std::time_t sample_span_seconds = 30 * 24 * 3600;

// Checks the database an installation is set to use, from the connection string to each configured
// statement, with every wait bounded. check_database first reads dbstr, or descrambles dbstr-crypt
// when that is set. check_connection_string then inspects the string without connecting: the
// driver's registration, who can change the driver's file, and psqlODBC's CommLog and client
// encoding. A ProbeInput is then handed to run_probe on another thread through run_bounded. The
// probe logs on, prepares and runs each statement with the inputs statement_use gives, compares
// their inputs and columns with what the monitor uses, and rolls each one back. Its findings and
// current stage live in a shared Probe, which is copied out after the wait, so a timeout can name
// the step it was stuck in.
std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

// "key=value;key={value;with;semicolons}" -> lower-case keys, values as written, read as the
// driver manager and psqlODBC read them: keys without regard to case, the last of a repeated
// key wins, and psqlODBC's abbreviation B3 is its key CommLog.  Of DSN and Driver, the one that
// comes first is used and the other dropped, as unixODBC does.
std::map<std::string, std::string> connection_attributes(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    // Each pass reads one key=value pair starting at i; once no '=' follows i, any trailing text
    // is ignored.
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            break;
        }
        const std::string key = to_lower_ascii(trim(text.substr(i, eq - i), " \t"));
        std::size_t j = eq + 1;
        std::string value;
        // A braced value ends at the first '}', and anything between it and the next ';' is
        // dropped: "Pwd={a;b}x;Uid=u" gives pwd "a;b", then uid "u".
        if (j < text.size() && text[j] == '{') {
            const std::size_t close = text.find('}', j);
            value =
                text.substr(j + 1, close == std::string::npos ? std::string::npos : close - j - 1);
            // An unclosed brace takes the rest of the text as its value.
            j = close == std::string::npos ? text.size() : close + 1;
            const std::size_t semi = text.find(';', j);
            j = semi == std::string::npos ? text.size() : semi + 1;
        } else {
            const std::size_t semi = text.find(';', j);
            value = text.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
            j = semi == std::string::npos ? text.size() : semi + 1;
        }
        const bool source = key == "dsn" || key == "driver" || key == "filedsn";
        // "DSN=a;Driver=b" keeps dsn and drops driver, and "Driver=b;DSN=a" keeps driver and drops
        // dsn; a repeated DSN= is not blocked by the earlier one, so it overwrites it.
        const bool other_source =
            key == "dsn" ? out.count("driver") + out.count("filedsn") > 0 : out.count("dsn") > 0;
        // A pair with an empty key, such as "=x", is skipped.
        if (!key.empty() && !(source && other_source)) {
            // Assigning into the map makes a later repeat win, and storing B3 as commlog lets a
            // single lookup see both spellings.
            out[key == "b3" ? "commlog" : key] = trim(value, " \t");
        }
        i = j;
    }
    return out;
}

// A CommLog value that leaves the driver's log off: 0, nothing else.
bool commlog_on(const std::string& value) {
    // "" and " 0 " leave the log off; "1", "00" or any other text counts as on.
    return !value.empty() && trim(value, " \t") != "0";
}

// The file unixODBC loads for a driver library named in odbcinst.ini: a path as it is; a bare
// name from the library search, then from the driver manager's own driver folder ("odbc" beside
// libodbc, where Debian puts the drivers).  A native path; empty when not found.
std::string driver_file(const std::string& library) {
    // A path containing '/' is returned without checking that it exists.
    if (library.find('/') != std::string::npos) {
        return library;
    }
    const std::string found = find_library_file(library);
    if (!found.empty()) {
        return found;
    }
    // The driver manager's own library locates the folder: its directory with "/odbc/" and the
    // bare name appended.
    const std::string manager = native_path(loaded_module_path("libodbc.so.2"));
    const std::size_t slash = manager.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string beside = manager.substr(0, slash) + "/odbc/" + library;
    // Existence is tested on the GBK form, while the returned path stays native.
    return entry_kind(utf8_to_gbk(beside)) != EntryKind::missing ? beside : std::string();
}

std::string odbc_setting(const std::string& section, const char* key, const char* file) {
    char buffer[1024] = {};
    // The default "" makes a missing section or key read as empty; values longer than the buffer
    // are cut short.
    SQLGetPrivateProfileString(section.c_str(), key, "", buffer, sizeof buffer, file);
    return buffer;
}

// The section names of odbcinst.ini: the registered drivers.
std::string registered_drivers() {
    char buffer[4096] = {};
    // With no section and no key, the call fills the buffer with the section names, each ending in
    // a NUL.
    const int n =
        SQLGetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "odbcinst.ini");
    std::string out;
    // The loop stops at the returned length or at an empty name, stepping past each name and its
    // NUL.
    for (int i = 0; i < n && buffer[i] != '\0';
         i += static_cast<int>(std::strlen(buffer + i)) + 1) {
        // The [ODBC] section holds the driver manager's own settings, not a driver.
        if (std::string_view(buffer + i) != "ODBC") {
            out += (out.empty() ? "" : ", ") + std::string(buffer + i);
        }
    }
    return out;
}

std::string odbcinst_file() {
    const char* dir = std::getenv("ODBCSYSINI");
    // An ODBCSYSINI that is set and not empty names the folder; otherwise /etc is used. The result
    // is used only in finding texts.
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/etc") + "/odbcinst.ini";
}

struct ConnectionFacts {
    bool psqlodbc = false;        // the driver is psqlODBC
    // Starts true, so a driver whose file cannot be found does not stop the logon.
    bool driver_root_only = true; // nobody but root can change the driver's file (or none found)
};

// What the connection string asks of the driver, before anything is sent.
ConnectionFacts check_connection_string(Findings& findings, const std::string& connection) {
    ConnectionFacts facts;
    const std::string where = "dbstr";
    // An over-long string is only reported; the rest of the checks still read it in full.
    if (connection.size() > DbConnection::connection_string_limit) {
        findings.add(Level::error, "dbstr-too-long", where,
                     "holds " + std::to_string(connection.size()) +
                         " bytes; the monitor hands the driver only the first " +
                         std::to_string(DbConnection::connection_string_limit),
                     "shorten it (a DSN in odbc.ini can hold the settings)");
    }
    const auto attributes = connection_attributes(connection);
    const auto get = [&](const char* key) {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    };
    const std::string dsn = get("dsn");
    std::string driver = get("driver");
    // With no Driver= in the string, the driver is taken from the data source's entry in odbc.ini.
    if (driver.empty() && !dsn.empty()) {
        driver = odbc_setting(dsn, "Driver", "odbc.ini");
    }
    if (driver.empty()) {
        findings.add(Level::error, "db-driver", where,
                     dsn.empty() ? "names no Driver= and no DSN="
                                 : "the data source " + dsn + " is not defined in odbc.ini",
                     "start it with Driver=<a registered driver>; registered: " +
                         registered_drivers());
        return facts;
    }
    // A driver named by a path is its own library; otherwise its registration's Driver= key gives
    // the library.
    std::string library = driver.find('/') != std::string::npos
                              ? driver
                              : odbc_setting(driver, "Driver", "odbcinst.ini");
    if (library.empty()) {
        findings.add(Level::error, "db-driver", where,
                     "the ODBC driver \"" + driver + "\" is not registered",
                     "install it (libsqliteodbc, odbc-postgresql) or name a registered one: " +
                         registered_drivers());
        return facts;
    }
    findings.add(Level::ok, "db-driver", where, "driver \"" + driver + "\" (" + library + ")");
    const std::string file = driver_file(library);
    if (file.empty()) {
        findings.add(Level::info, "db-driver-file", where,
                     "the driver's library " + library +
                         " is in none of the library folders; the driver manager may still find "
                         "it");
    } else {
        // The answer decides whether check_database will log on when running as root.
        facts.driver_root_only = report_code_file(
            findings, {utf8_to_gbk(file), "the ODBC driver", "db-driver-file", where,
                       "use a driver installed from a package (its library owned by root and "
                       "writable by root alone), and name it by its registration in " +
                           odbcinst_file()});
    }
    // psqlODBC is recognised only by its library's name containing "psqlodbc".
    facts.psqlodbc = library.find("psqlodbc") != std::string::npos;
    if (!facts.psqlodbc) {
        return facts;
    }

    // psqlODBC.  Its communication log: the connection string wins, then the data source, then
    // the driver's registration, which is also what the driver falls back to once the process's
    // last connection is closed.
    std::string asked = get("commlog");
    if (asked.empty() && !dsn.empty()) {
        asked = odbc_setting(dsn, "CommLog", "odbc.ini");
    }
    const std::string registered = odbc_setting(driver, "CommLog", "odbcinst.ini");
    // An explicit CommLog=0 in the string or data source turns this off, so only the registration
    // is looked at next: asked "0" and registered "1" warn about the registration, without the
    // extra clause because asked is not empty.
    if (commlog_on(asked)) {
        findings.add(Level::warning, "commlog", where,
                     "CommLog=" + asked +
                         ": every connection writes its logon (the password included), its "
                         "statements and their values into a world-readable /tmp/psqlodbc_*.log",
                     "set CommLog=0 in dbstr");
    } else if (commlog_on(registered)) {
        findings.add(Level::warning, "commlog-registration", "[" + driver + "] CommLog",
                     "the driver's registration in " + odbcinst_file() +
                         " switches its log on: every program that used the database leaves a "
                         "world-readable /tmp/psqlodbc_*.log when its last connection closes" +
                         (asked.empty() ? ", and a data source may switch it on for whole "
                                          "connections"
                                        : ""),
                     "set CommLog=0 in [" + driver + "] of " + odbcinst_file() +
                         (asked.empty() ? ", and add CommLog=0 to dbstr" : ""));
    }
    // Both words must appear somewhere in ConnSettings; "SET client_encoding TO 'GBK'" lower-cased
    // contains both.
    const std::string settings = to_lower_ascii(get("connsettings"));
    if (settings.find("client_encoding") == std::string::npos ||
        settings.find("gbk") == std::string::npos) {
        findings.add(Level::warning, "db-encoding", where,
                     "psqlODBC talks UTF-8 unless told otherwise: the monitor, which works in "
                     "GBK, would show and store garbled texts",
                     "add ConnSettings=SET client_encoding TO 'GBK' to dbstr");
    }
    return facts;
}

// Copied into the probe thread's closure, so the thread keeps its own copy after check_database
// returns.
struct ProbeInput {
    std::string connection;
    std::string schema_fix;   // how to apply the installed schema to this site
    std::string readonly_fix; // how to let the group write a SQLite database file
    std::vector<std::pair<std::string, std::string>> statements; // key, SQL (GBK)
    std::string start, end;                                      // loadstr's span
    bool site_trigger = false; // look for the trigger that notifies of the site's alerts
};

// The probe's own state; shared with the thread, which may outlive the wait for it.
struct Probe {
    Findings findings;
    std::mutex mutex;
    // Names the step now running; set through enter and read under the mutex after the wait, so a
    // timeout can name it.
    std::string stage = "logon";

    void enter(const std::string& step) {
        std::lock_guard lock(mutex);
        stage = step;
    }
};

std::string exception_text(const DbException& e) {
    std::string text = utf8(e.message());
    // Trailing newlines and spaces are stripped, so the message fits on one finding line.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// One loadstr row, its texts decoded, and whether they look like the session's code page is not
// GBK.
void show_row(Findings& findings, DbStream& stream) {
    const LoadRow row = read_load_row(stream);
    const SwipeRecord& record = row.record;
    const long long photo_bytes = row.photo_bytes;
    bool utf8_like = false;
    bool not_gbk = false;
    std::string shown;
    // The row's first twelve message fields are decoded and joined with " | ".
    for (std::size_t k = 0; k < 12; ++k) {
        const std::string& text = message_field(record, k);
        // Non-ASCII bytes that also form valid UTF-8 suggest the session hands out UTF-8.
        utf8_like = utf8_like || (has_non_ascii(text) && is_valid_utf8(text));
        // Converting from GBK yields the UTF-8 replacement character wherever bytes are not valid
        // GBK.
        not_gbk = not_gbk || utf8(text).find("\xEF\xBF\xBD") != std::string::npos;
        shown += (k > 0 ? " | " : "") + utf8(text);
    }
    findings.add(Level::info, "db-row", "loadstr",
                 "one row, read as GBK: " + shown + " | photo " + std::to_string(photo_bytes) +
                     " bytes");
    // The UTF-8 diagnosis takes precedence, since its fix is more specific.
    if (utf8_like) {
        findings.add(Level::warning, "db-encoding", "loadstr",
                     "the texts arrive as UTF-8, not GBK: the session does not speak GBK, and the "
                     "monitor shows them garbled",
                     "for PostgreSQL add ConnSettings=SET client_encoding TO 'GBK' to dbstr; "
                     "otherwise store the texts in GBK");
    } else if (not_gbk) {
        findings.add(Level::warning, "db-encoding", "loadstr",
                     "the texts are not GBK: the monitor shows them garbled",
                     "make the database session hand out GBK");
    }
}

// What the monitor hands each statement, and what it reads back.
struct StatementUse {
    std::vector<std::string> values; // the inputs, here ones that match no row
    std::string inputs;              // what they are, for the installer
    // Zero means the statement's result columns are not checked.
    std::size_t columns = 0;         // columns a query must return (all texts); 0: no query
};

StatementUse statement_use(const std::string& key, const ProbeInput& input) {
    if (key == "loadstr") {
        return {
            {input.start, input.end, "", ""}, "period start, period end, device, verification", 13};
    }
    if (key == "personstr") {
        return {{"vantor-admin-check"}, "ID number", 5};
    }
    if (key == "insertaudit") {
        return {{"1900-01-01 00:00:00", "vantor-admin", "vantor-admin", "check", "", "done", "", "",
                 ""},
                "time, desk, operator, action, ID number, result, reason, note, seconds",
                0};
    }
    if (key == "loadaudit") {
        // A far-future time given as the earliest time keeps the query from returning rows.
        return {{"9999-12-31 23:59:59"}, "the earliest time", 9};
    }
    if (key == "insertalert") {
        StatementUse use{
            {"vantor-admin-check", "vantor-admin", "vantor-admin", "1900-01-01 00:00:00"},
            "alert key, desk, operator, time, the message line's 20 fields",
            0};
        // The inputs after the first four are padded with empty strings, up to 4 +
        // message_field_count.
        use.values.resize(4 + message_field_count);
        return use;
    }
    if (key == "loadalerts") {
        // One below the largest signed 64-bit value, so a larger id is not expected.
        return {{"9223372036854775806", "vantor-admin"},
                "the last id seen, the desk's name",
                8 + message_field_count};
    }
    if (key == "ackalert") {
        return {
            {"vantor-admin-check", "vantor-admin", "vantor-admin", "1900-01-01 00:00:00", "", ""},
            "alert key, desk, operator, time, seconds, note",
            0};
    }
    // The fallback used for updatememo and updatestate.
    return {{"", "vantor-admin-check", "1900-01-01 00:00:00"}, "value, ID number, swipe time", 0};
}

// The fix for a failing statement: the database file's access when the database is read-only
// for this account (applying the schema again would not help), the installed schema when a table
// is missing, else the statement.
std::string statement_fix(const DbException& e, const ProbeInput& input) {
    const std::string text = to_lower_ascii(e.message());
    // The read-only case is tested first and applies only to SQLite, since readonly_fix is set
    // only for a database file.
    if (text.find("readonly database") != std::string::npos && !input.readonly_fix.empty()) {
        return input.readonly_fix;
    }
    if (text.find("no such table") != std::string::npos ||
        std::string_view(e.sql_state()) == "42P01") {
        return "apply the schema: " + input.schema_fix;
    }
    return "correct the statement in [db] of config.ini (see the sample statements.ini), or apply "
           "the schema: " +
           input.schema_fix;
}

void run_statement(Probe& probe, DbConnection& connection, const std::string& key,
                   const std::string& sql, const ProbeInput& input) {
    // The stage is set first, so a timeout inside this statement names its key.
    probe.enter(key);
    const bool load = key == "loadstr";
    const StatementUse use = statement_use(key, input);
    const std::vector<std::string>& values = use.values;
    try {
        DbStream stream;
        stream.set_lob_mode(true);
        // Nothing is committed after executing, so the rollback at the end undoes the check's own
        // inserts and updates.
        stream.set_commit_after_execute(false);
        stream.open(1, sql, connection);
        const std::size_t inputs = stream.variables().size();
        // A mismatch is reported, but the statement is still run: missing values are bound as "",
        // and surplus values are not bound.
        if (inputs != values.size()) {
            probe.findings.add(Level::error, "db-inputs", key,
                               "takes " + std::to_string(inputs) + " inputs; the monitor gives " +
                                   std::to_string(values.size()) + " (" + use.inputs + ")",
                               "write the statement with " + std::to_string(values.size()) +
                                   " placeholders, as the sample statements.ini does");
        }
        for (std::size_t i = 0; i < inputs; ++i) {
            // A loadstr with three placeholders binds start, end and an empty device, and is
            // reported above.
            stream << (i < values.size() ? values[i] : std::string());
        }
        if (load) {
            // A row is shown only when the query returned at least one.
            if (!stream.eof()) {
                show_row(probe.findings, stream);
            } else {
                probe.findings.add(Level::info, "db-row", key,
                                   "no rows in the last 30 days: no text to show decoded");
            }
            const auto& columns = stream.columns();
            // Exactly thirteen columns are needed, with the thirteenth a long binary or long text
            // column.
            const bool photo_ok =
                columns.size() == 13 &&
                (columns[12].kind == DbKind::raw_long || columns[12].kind == DbKind::varchar_long);
            // A statement that returns no columns is not judged here.
            if (!columns.empty() && !photo_ok) {
                probe.findings.add(Level::error, "db-columns", key,
                                   "returns " + std::to_string(columns.size()) +
                                       " columns; the monitor reads 12 texts and then the photo "
                                       "as a long binary column",
                                   "select the columns of the sample statements.ini, in order");
            }
        } else if (use.columns > 0 && inputs == values.size()) {
            const auto& columns = stream.columns();
            // all_of is true for no columns, but the size comparison below still catches that
            // case.
            const bool texts = std::all_of(columns.begin(), columns.end(), [](const DbColumn& c) {
                return c.kind == DbKind::char_text || c.kind == DbKind::varchar_long;
            });
            if (!stream.is_query() || columns.size() != use.columns || !texts) {
                probe.findings.add(Level::error, "db-columns", key,
                                   "returns " + std::to_string(columns.size()) +
                                       " columns; the monitor reads " +
                                       std::to_string(use.columns) + " texts",
                                   "select the columns of the sample statements.ini, in order, "
                                   "numbers cast to text");
            }
        }
        stream.close();
        // Added even after an input or column error: it says only that the statement prepared and
        // ran.
        probe.findings.add(Level::ok, "db-statement", key,
                           "prepared and run (in a transaction that was rolled back)");
    } catch (const DbException& e) {
        probe.findings.add(Level::error, "db-statement", key, "fails: " + exception_text(e),
                           statement_fix(e, input));
    }
    // Runs after success and failure alike, so each statement starts a fresh transaction and
    // leaves no rows behind.
    try {
        connection.rollback();
    } catch (const DbException&) {
        // The next statement says what is wrong with the connection.
    }
}

// The sample schema's trigger that notifies the desks listening for the site's alerts.  Without
// it a desk hears another's alert only at its next look.
void check_site_trigger(Probe& probe, DbConnection& connection, const ProbeInput& input) {
    probe.enter("the site's trigger");
    try {
        DbStream stream;
        // Reads PostgreSQL's trigger catalogue; internal triggers are excluded, and the count is
        // cast to text so it can be read into a string.
        stream.open(1,
                    "SELECT CAST(COUNT(*) AS varchar(12)) FROM pg_trigger WHERE tgname = "
                    "'site_alert_notify' AND NOT tgisinternal",
                    connection);
        std::string count;
        stream >> count;
        stream.close();
        if (count != "0") {
            probe.findings.add(Level::ok, "site-notify", "site_alert",
                               "a trigger notifies vantor_site_alert of each new alert: desks "
                               "that listen hear it at once");
        } else {
            probe.findings.add(Level::warning, "site-notify", "site_alert",
                               "no trigger notifies vantor_site_alert: desks hear another desk's "
                               "alert only at their next look (alert-poll)",
                               "apply the schema: " + input.schema_fix);
        }
    } catch (const DbException& e) {
        // A failed lookup is only a warning, since the statements themselves were already judged.
        probe.findings.add(Level::warning, "site-notify", "site_alert",
                           "the trigger could not be looked for: " + exception_text(e));
    }
    try {
        connection.rollback();
    } catch (const DbException&) {
    }
}

void run_probe(Probe& probe, const ProbeInput& input) {
    // Only the connect and the auto-commit switch are timed for the logon finding.
    const auto began = Clock::now();
    DbConnection connection;
    try {
        connection.connect(input.connection);
        // With auto-commit off, the rollbacks in run_statement undo the statements' changes.
        connection.set_auto_commit(false);
    } catch (const DbException& e) {
        probe.findings.add(Level::error, "db-logon", "dbstr", "logon fails: " + exception_text(e),
                           "check the server, port, database, user and password in dbstr, and "
                           "that the server lets this machine in");
        // Nothing else is tried without a connection.
        return;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    probe.findings.add(Level::ok, "db-logon", "dbstr",
                       "logged on in " + std::to_string(ms) + " ms");
    // Statements run in the order check_database listed them.
    for (const auto& [key, sql] : input.statements) {
        run_statement(probe, connection, key, sql, input);
    }
    if (input.site_trigger) {
        check_site_trigger(probe, connection, input);
    }
    // A disconnect that hangs is then named as logoff in the timeout finding.
    probe.enter("logoff");
    try {
        connection.disconnect();
    } catch (const DbException&) {
    }
}

} // namespace

bool check_database(Findings& findings) {
    // save-type 0 keeps no database, so there is nothing to check, and the check counts as
    // finished.
    if (working_config_int("common", "save-type", 1) == 0) {
        return true;
    }
    const int app_id = program_config_int("app", "appid", 0);
    // The connection string comes from the database that the app's section names, while the
    // statements are read under app_id itself.
    const int db_index = program_config_int(format_text("app%d", app_id), "db", 0);
    const std::string crypt = db_config_string(db_index, "dbstr-crypt");
    ProbeInput input;
    // The scrambled form wins whenever it is set.
    input.connection = crypt.empty() ? db_config_string(db_index, "dbstr") : descramble_hex(crypt);
    if (input.connection.empty()) {
        return true; // said by the settings checks
    }
    // An empty result means the string names no SQLite file, which picks the PostgreSQL schema.
    const std::string database = db_sqlite_file(input.connection);
    input.schema_fix =
        "vantor-admin db-init --schema " +
        native_path(installed_data_path(database.empty() ? "sql/postgresql/schema.sql"
                                                         : "sql/sqlite/schema.sql")) +
        " --home " + native_path(program_directory());
    if (!database.empty()) {
        const std::string path = resolve_program_path(database);
        const std::string native = native_path(path);
        input.readonly_fix =
            "the database file " + native + " has " + ownership_text(entry_status(path)) +
            " and is read-only for this account: " + group_access_fix(path) + " (chmod 0660 " +
            native +
            "; SQLite writes its journal beside it, so the folder needs group write "
            "access too)";
    }
    const ConnectionFacts facts = check_connection_string(findings, input.connection);
    // Only a root run is stopped; any other account still logs on with a driver others can change.
    if (!facts.driver_root_only && effective_user_id() == 0) {
        // A logon loads the driver: root does not run code that another account can change.
        findings.add(Level::warning, "db-not-tried", "dbstr",
                     "not logged on: vantor-admin runs as root, and the driver's library can be "
                     "changed by another account",
                     "run vantor-admin check as a member of the group " VANTOR_SITE_GROUP);
        // True because no wait was started.
        return true;
    }
    if (facts.psqlodbc) {
        // The check's own connections write no communication log (the last CommLog wins).
        input.connection += ";CommLog=0";
    }
    // This list fixes which statements are probed and their order.
    for (const char* key : {"loadstr", "updatememo", "updatestate", "personstr", "insertaudit",
                            "loadaudit", "insertalert", "loadalerts", "ackalert"}) {
        const std::string sql = db_config_string(app_id, key);
        if (!sql.empty()) {
            input.statements.emplace_back(key, sql);
        }
    }
    // The trigger is looked for only with psqlODBC, shared alerts and a configured loadalerts.
    input.site_trigger = facts.psqlodbc && read_site_settings().share_alerts &&
                         !db_config_string(app_id, "loadalerts").empty();
    const std::time_t now = clock_now();
    // Thirty days back from now, in local time, bound to loadstr as its period.
    input.start = format_time("%Y-%m-%d %H:%M:%S", local_time(now - sample_span_seconds));
    input.end = format_time("%Y-%m-%d %H:%M:%S", local_time(now));

    // Shared with the thread, so the Probe outlives this function if the thread is left behind.
    auto probe = std::make_shared<Probe>();
    const bool done =
        run_bounded([probe, input] { run_probe(*probe, input); }, database_wait_limit());
    std::string stage;
    {
        // The stage is read under the mutex, since the thread may still be changing it.
        std::lock_guard lock(probe->mutex);
        stage = probe->stage;
    }
    // The probe's findings are appended to the caller's list in the order the probe added them.
    for (Finding& f : probe->findings.all()) {
        findings.add(f.level, std::move(f.code), std::move(f.subject), std::move(f.text),
                     std::move(f.fix));
    }
    if (!done) {
        // A stall at logon is put on dbstr; any other stage names itself, e.g. "to loadaudit".
        findings.add(Level::error, "db-timeout", stage == "logon" ? "dbstr" : stage,
                     "the database did not answer within " + std::to_string(db_timeout_seconds()) +
                         " s (+" + std::to_string(database_wait_margin_seconds) + " s) " +
                         (stage == "logon" ? "to the logon" : "to " + stage),
                     "check that dbstr names the database server and that it answers; raise "
                     "[options] db-timeout if it is only slow");
    }
    // False tells run_check to end the process instead of returning.
    return done;
}

bool run_bounded(std::function<void()> work, std::chrono::milliseconds limit) {
    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    // The state is shared, so a detached thread can still mark itself done after this function has
    // returned.
    auto state = std::make_shared<State>();
    std::thread thread([state, work = std::move(work)] {
        work();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->finished.notify_all();
    });
    std::unique_lock lock(state->mutex);
    // The predicate covers work that finished before the wait began, as well as spurious wake-ups.
    const bool done = state->finished.wait_for(lock, limit, [&] { return state->done; });
    lock.unlock();
    if (done) {
        thread.join();
    } else {
        // Stuck in a driver: left behind; the process ends without waiting for it.
        thread.detach();
    }
    return done;
}

// The wait is db-timeout plus a fixed margin, so the driver's own timeout can fire first and be
// reported as a failure rather than a stall.
std::chrono::milliseconds database_wait_limit() {
    return std::chrono::seconds(db_timeout_seconds() + database_wait_margin_seconds);
}

void end_process_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // std::_Exit skips stdio flushing and static destructors and does not wait for detached
    // threads, hence the flushes above.
    std::_Exit(code);
}

} // namespace vantor::admin
