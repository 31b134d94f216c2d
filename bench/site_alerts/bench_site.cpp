// bench_site: the site's alerts with fifty desks on one PostgreSQL server.
//
//   bench_site [--desks N] [--rate R] [--seconds S] [--poll MS] [--sizes 0,100000,1000000]
//              [--modes poll,listen]
//
// Needs VANTOR_PG_CONNECTION (scripts/pg-server start DIR prints it); works in a database of its
// own on that server, dropped at the end.  For each size of the alerts' table (filled with rows
// that no desk reads) and each mode (poll: alert-listen=0; listen: alert-listen=1, the sample
// trigger's NOTIFY), N desk cores are started, each a bench_site_desk process on a home of its
// own with the sample statements, alert-poll MS and a pool of two connections; once every desk
// hears the site, the site raises R alerts a second for S seconds, each at the next desk in turn
// (a special-role message delivered into its home as the receive service delivers it), and each
// desk acknowledges its own alert 3 s after it opened.  Printed:
//  - from the raising desk's insertalert (asked for once its alert is open) to the alert shown at
//    every other desk: p50, p99 and the worst, in milliseconds, and the showings missing;
//  - the server: CPU (its processes' time, in cores), statements a second (pg_stat_statements
//    when the server preloads it, transactions a second otherwise);
//  - a desk: looks a second, the process's CPU a second and per look (the whole desk: intake
//    tick, people count and timers included);
//  - one look alone, 2000 times from this process on the pool as a desk runs it: wall and CPU
//    time per look on the desk's side, and the server's execution time of loadalerts.

#include "db/connection.h"
#include "db/pool.h"
#include "db/records.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vantor;

struct Options {
    int desks = 50;
    int rate = 5;
    int seconds = 30;
    int poll_ms = 500;
    std::vector<long long> sizes = {0, 100'000, 1'000'000};
    std::vector<std::string> modes = {"poll", "listen"};
};

// Reads a file of the source tree whole, as bytes, with its path relative to VANTOR_SOURCE_DIR;
// run_desks uses the sample statements text as the start of every desk's config.ini.
std::string source_file(const std::string& relative) {
    QFile file(QString::fromStdString(std::string(VANTOR_SOURCE_DIR) + "/" + relative));
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

// Truncates and rewrites the file; run_desks writes msg.part this way and renames it afterwards,
// so a desk never sees a half-written msg.txt.
void write_file(const QString& path, const std::string& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Returns the rest of the first line of statements.ini that begins with "key=", taken from any
// section; for example, a line "loadalerts=SELECT ..." gives "SELECT ...". It returns an empty
// string when no line matches.
std::string statement(const std::string& key) {
    std::istringstream in(source_file("sql/postgresql/statements.ini"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

// Opens a stream on the statement and closes it straight away, keeping no result; it runs DDL,
// resets and inserts.
void execute(DbConnection& db, const std::string& sql) {
    DbStream stream;
    stream.open(1, sql, db);
    stream.close();
}

// Reads the first column of the first row as text, or returns an empty string when there is no
// row. Callers cast each value to varchar so that it arrives as a string.
std::string scalar(DbConnection& db, const std::string& sql) {
    DbStream stream;
    stream.open(1, sql, db);
    std::string value;
    if (!stream.eof()) {
        stream >> value;
    }
    stream.close();
    return value;
}

// The server's processes (every backend and worker it lists) and their CPU time so far, in
// clock ticks, from /proc.
std::map<long, long long> server_cpu(DbConnection& db) {
    std::map<long, long long> out;
    DbStream stream;
    // Takes the sessions that pg_stat_activity shows to this connection. The /proc reads below
    // only find them when the server runs on this machine.
    stream.open(1, "SELECT CAST(pid AS varchar(12)) FROM pg_stat_activity", db);
    std::vector<std::string> pids;
    while (!stream.eof()) {
        std::string pid;
        stream >> pid;
        pids.push_back(pid);
    }
    stream.close();
    // The postmaster, the parent of every backend, works too (it starts no process here).
    if (!pids.empty()) {
        std::ifstream stat("/proc/" + pids.front() + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name in /proc/PID/stat sits in parentheses and may hold spaces or ')'. The
        // fields are therefore read from after the last ')', skipping ") ".
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(text.substr(close + 2));
            std::string state, parent;
            // The first field after the name is the state and the second is the parent pid. A
            // parent already in the list only overwrites the same map entry below.
            fields >> state >> parent;
            pids.push_back(parent);
        }
    }
    for (const std::string& pid : pids) {
        // Skips a pid that is empty or whose stat file could not be read (empty text, no ')').
        if (pid.empty()) {
            continue;
        }
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long long utime = 0;
        long long stime = 0;
        // Counting the fields as proc(5) does, the state is field 3, so utime is field 14 and
        // stime is field 15; the loop stops after 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stoll(field);
            } else if (i == 15) {
                stime = std::stoll(field);
            }
        }
        out[std::stol(pid)] = utime + stime;
    }
    return out;
}

// Sums, for each pid in `after`, its ticks minus its ticks in `before`. A pid that is new counts
// its whole lifetime, and a pid that has gone since `before` is not counted. At 100 ticks a
// second, 250 ticks gives 2.5 s.
double cpu_seconds(const std::map<long, long long>& before,
                   const std::map<long, long long>& after) {
    long long ticks = 0;
    for (const auto& [pid, value] : after) {
        const auto was = before.find(pid);
        ticks += value - (was == before.end() ? 0 : was->second);
    }
    return static_cast<double>(ticks) / 100.0; // USER_HZ
}

// Any exception from the probe, whether the view is missing or the library is not preloaded, means
// the counts fall back to transactions.
bool has_statement_stats(DbConnection& db) {
    try {
        scalar(db, "SELECT CAST(COUNT(*) AS varchar(20)) FROM pg_stat_statements");
        return true;
    } catch (...) {
        return false;
    }
}

// With statements, this is the total of calls across every entry of pg_stat_statements. Without
// it, this is the commits plus rollbacks of the bench database alone. An empty answer counts as 0.
long long counter(DbConnection& db, bool statements, const std::string& database) {
    const std::string value =
        statements ? scalar(db, "SELECT CAST(COALESCE(SUM(calls), 0) AS varchar(20)) FROM "
                                "pg_stat_statements")
                   : scalar(db, "SELECT CAST(xact_commit + xact_rollback AS varchar(20)) FROM "
                                "pg_stat_database WHERE datname = '" +
                                    database + "'");
    return value.empty() ? 0 : std::stoll(value);
}

// Nearest rank, rounded down: the index is floor(p/100 × (n−1)). With 200 values, p99 gives
// 197.01, so index 197. p100 gives the last value, the worst, and p50 with 4 values gives index 1.
// An empty list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
    return values[at];
}

// The table up to `rows` rows, each an alert and its acknowledgement that no desk reads.
void fill(DbConnection& db, long long rows) {
    // Only adds rows. When the table already holds `rows` or more, nothing is inserted, and the
    // row count printed by main shows the real size.
    const long long have =
        std::stoll(scalar(db, "SELECT CAST(COUNT(*) AS varchar(20)) FROM site_alert"));
    for (long long done = have; done < rows;) {
        // Inserts at most 100,000 rows a statement. Going from 100,000 to 1,000,000 takes nine
        // batches, each a generate_series from done to done+batch−1.
        const long long batch = std::min<long long>(rows - done, 100'000);
        // An even g is an alert and the odd g after it is its acknowledgement, with the same key
        // through integer division: g=4 and g=5 both get key filler/2.
        execute(db,
                "INSERT INTO site_alert (kind, alert_key, desk, operator_account, event_time, "
                "swipe_time, name, id_number, device, verify_result) SELECT CASE WHEN g % 2 = 0 "
                "THEN 'alert' ELSE 'ack' END, 'filler/' || (g / 2), 'filler', 'bench', "
                "'2026-01-01 00:00:00', '2026-01-01 00:00:00', 'filler', '000000000000000000', "
                "'gate-127.0.0.1:6000', 'filler' FROM generate_series(" +
                    std::to_string(done) + ", " + std::to_string(done + batch - 1) + ") g");
        done += batch;
    }
    // Refreshes the planner's statistics so that the looks plan against the table at its new size.
    execute(db, "VACUUM ANALYZE site_alert");
}

// Holds per-look wall and CPU time on this side. server_us stays −1 when pg_stat_statements is
// unavailable.
struct Look {
    double wall_us = 0;
    double cpu_us = 0;
    double server_us = -1;
};

// One look alone, as a desk's site lane runs it (the pool, db_query_texts), `count` times.
Look one_look(const QString& home, DbConnection& db, bool statements, long long after, int count) {
    // Switches the working directory to the look home, whose config.ini main has written; main
    // restores the old directory after the call.
    QDir::setCurrent(home);
    const std::string loadalerts = statement("loadalerts");
    if (statements) {
        // Resets pg_stat_statements so that the mean execution time read below covers only these
        // looks.
        execute(db, "SELECT pg_stat_statements_reset()");
    }
    std::size_t rows = 0;
    // Each look runs the sample loadalerts through the pool with the id `after` and the desk name
    // "bench" as text arguments.
    const auto run = [&] {
        DbOutcome outcome;
        db_query_texts(
            loadalerts, {std::to_string(after), "bench"}, 28, 500,
            [&](std::vector<std::string>&) { ++rows; }, &outcome);
    };
    // The first call is left out of the timing, so the logon cost does not count.
    run(); // the pool's logon
    QElapsedTimer wall;
    // std::clock measures this process's CPU time on every thread, so pool work on this side is
    // included.
    const std::clock_t cpu = std::clock();
    wall.start();
    for (int i = 0; i < count; ++i) {
        run();
    }
    Look look;
    // Averages over `count` looks: 2000 looks in 1.2 s gives 600 µs.
    look.wall_us = static_cast<double>(wall.nsecsElapsed()) / 1000.0 / count;
    look.cpu_us = static_cast<double>(std::clock() - cpu) * 1e6 / CLOCKS_PER_SEC / count;
    if (statements) {
        // Matches the loadalerts entry by the start of its normalized text and takes the highest
        // mean, or −1 when none matches. mean_exec_time is in milliseconds, so 0.042 becomes 42
        // µs.
        const std::string mean = scalar(db, "SELECT CAST(COALESCE(MAX(mean_exec_time), -1) AS "
                                            "varchar(30)) FROM pg_stat_statements WHERE query LIKE "
                                            "'SELECT CAST(id AS varchar(20))%'");
        look.server_us = std::stod(mean) * 1000.0;
    }
    db_close(-1);
    return look;
}

// latencies_ms holds one entry per alert and per other desk that showed it. missing counts the
// other desks that never showed an alert.
struct Run {
    std::vector<double> latencies_ms;
    std::vector<double> first_ms; // each alert at the first desk that showed it
    long long missing = 0;
    long long alerts = 0;
    double server_cores = 0;
    double statements_per_second = 0;
    double looks_per_desk_second = 0;
    double desk_cpu_per_second_ms = 0;
    double desk_cpu_per_look_us = 0;
    std::vector<std::string> top; // the statements of the run, most frequent first
};

// N desks, the site raising alerts for the given time.
Run run_desks(const Options& options, const std::string& mode, const std::string& dbstr,
              long long after, DbConnection& db, bool statements, const std::string& database) {
    // Holds every desk's home and is removed when this function returns, after the desks have been
    // told to stop.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/vantor-bench-site-XXXXXX"));
    const std::string samples = source_file("sql/postgresql/statements.ini");
    std::vector<std::unique_ptr<QProcess>> desks;
    std::vector<QString> homes;
    std::map<std::string, std::pair<int, long long>> raised; // key -> desk, when
    // Maps key to every (desk, µs) pair from S lines, repeats included; ends holds each desk's
    // (looks, CPU µs) from its E line.
    std::map<std::string, std::vector<std::pair<int, long long>>> shown;
    std::vector<std::pair<long long, long long>> ends(options.desks, {0, 0});
    int ready = 0;
    int ended = 0;
    for (int k = 0; k < options.desks; ++k) {
        // The directories are desk-00, desk-01 and so on, while the desk name in config.ini is
        // desk-0, desk-1 and so on, without padding.
        const QString home = root.path() + QString::asprintf("/desk-%02d", k);
        QDir().mkpath(home + "/img");
        QDir().mkpath(home + "/tmp");
        QDir().mkpath(home + "/journal");
        // Every home starts with the same site journal line, carrying `after`, the highest id in
        // the table before this run.
        write_file(home + "/journal/site.txt", "S\t" + std::to_string(after) + "\n");
        // The config is the sample statements, then the connection string, a pool of two, this
        // desk's site settings, and alert-listen=1 only in listen mode.
        write_file(home + "/config.ini",
                   samples + "dbstr=" + dbstr + "\npool-size=2\n[site]\ndesk=desk-" +
                       std::to_string(k) +
                       "\nshare-alerts=1\nalert-poll=" + std::to_string(options.poll_ms) +
                       "\nalert-listen=" + (mode == "listen" ? "1" : "0") +
                       "\n[data]\nspecial-role-strings=" + gbk_to_utf8(gbk("重点")) +
                       "\nenable-sound=0\n[options]\ndb-timeout=5\n");
        homes.push_back(home);
        auto process = std::make_unique<QProcess>();
        QProcess* p = process.get();
        // Captures this function's locals by reference. It only runs inside the processEvents
        // calls below, so it never outlives them. An R line replaces an earlier one for the same
        // key, while S lines accumulate.
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [&, p, k] {
            while (p->canReadLine()) {
                const std::string line = p->readLine().trimmed().toStdString();
                std::istringstream in(line);
                std::string kind, key;
                long long value = 0;
                in >> kind;
                if (kind == "READY") {
                    ++ready;
                } else if (kind == "R" && in >> key >> value) {
                    raised[key] = {k, value};
                } else if (kind == "S" && in >> key >> value) {
                    shown[key].push_back({k, value});
                } else if (kind == "E" && in >> key >> value) {
                    ends[static_cast<std::size_t>(k)] = {std::stoll(key), value};
                    ++ended;
                }
            }
        });
        // Standard output is piped for the event lines, while the desks' errors go straight to
        // this process's stderr.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The desk gets its home and 3000 ms as its acknowledge delay.
        p->start(QStringLiteral(VANTOR_BENCH_SITE_DESK), {home, QStringLiteral("3000")});
        desks.push_back(std::move(process));
    }
    // Runs events in slices of up to 20 ms until done() holds or ms have passed, then reports
    // done() once more.
    const auto wait_until = [](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    };
    // A timeout does not stop the run: the alerts go to every desk, and ones that are not ready
    // show up as missing.
    if (!wait_until([&] { return ready == options.desks; }, 180'000)) {
        std::fprintf(stderr, "only %d of %d desks heard the site\n", ready, options.desks);
    }
    QCoreApplication::processEvents();
    // Drops events from the start-up, so that only alerts raised below count.
    raised.clear();
    shown.clear();

    // Resets before count_before is read, so the top list covers only the raising period.
    if (statements) {
        execute(db, "SELECT pg_stat_statements_reset()");
    }
    const auto cpu_before = server_cpu(db);
    const long long count_before = counter(db, statements, database);
    QElapsedTimer clock;
    clock.start();
    // Integer division: rate 5 gives 200 ms and rate 3 gives 333 ms. A rate above 1000 gives 0, so
    // an alert is raised on every pass. A rate of 0 or below counts as 1.
    const int every_ms = 1000 / std::max(1, options.rate);
    int next = 0;
    long long serial = 0;
    while (clock.elapsed() < options.seconds * 1000LL) {
        // Alert number serial+1 is due at serial × every_ms, one per pass. When events delay the
        // loop, the overdue alerts follow on successive passes.
        if (clock.elapsed() >= static_cast<long long>(serial) * every_ms) {
            SwipeRecord r;
            r.id_number = "B" + std::to_string(++serial);
            r.name = gbk("赵六");
            r.device = "gate-127.0.0.1:6000";
            r.verify_result = gbk("重点人员");
            const QString home = homes[static_cast<std::size_t>(next)];
            // Round robin: desks 0, 1, … up to N−1, then 0 again.
            next = (next + 1) % options.desks;
            write_file(home + "/msg.part", format_message_line(r));
            // Removes msg.txt first, because QFile::rename does not replace an existing file.
            QFile::remove(home + "/msg.txt");
            QFile::rename(home + "/msg.part", home + "/msg.txt");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Uses the real elapsed time, slightly over the requested seconds, as the divisor for every
    // rate below.
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    // Takes the server snapshots right after the raising ends, so the top query and the waits
    // below are not counted.
    const auto cpu_after = server_cpu(db);
    const long long count_after = counter(db, statements, database);
    Run run;
    if (statements) {
        // What the desks send, the most frequent first (the driver's own queries are few).
        DbStream top;
        // Reads the eight most-called statements, with the mean in µs rounded to 0.1 and the text
        // cut to 70 characters after collapsing whitespace.
        top.open(1,
                 "SELECT CAST(s.calls AS varchar(20)), CAST(ROUND(CAST(s.mean_exec_time * 1000 "
                 "AS numeric), 1) AS varchar(20)), LEFT(REGEXP_REPLACE(s.query, '\\s+', ' ', "
                 "'g'), 70) FROM pg_stat_statements s ORDER BY s.calls DESC LIMIT 8",
                 db);
        while (!top.eof()) {
            std::string calls, mean, query;
            top >> calls >> mean >> query;
            run.top.push_back(calls + " calls, " + mean + " us: " + query);
        }
        top.close();
    }
    // Late showings of the last alerts.
    wait_until([] { return false; }, 3000);

    // Each desk checks for its stop file every 250 ms, then prints its E line and quits.
    for (const QString& home : homes) {
        write_file(home + "/stop", "");
    }
    wait_until([&] { return ended == options.desks; }, 60'000);
    for (auto& p : desks) {
        p->waitForFinished(10'000);
    }

    // The alert count is the number of distinct keys that some desk reported raising after the
    // clear.
    run.alerts = static_cast<long long>(raised.size());
    for (const auto& [key, from] : raised) {
        std::set<int> seen;
        for (const auto& [desk, when] : shown[key]) {
            // Counts only desks other than the raiser, each at its first showing. A repeated S
            // from the same desk is ignored.
            if (desk != from.first && seen.insert(desk).second) {
                run.latencies_ms.push_back(static_cast<double>(when - from.second) / 1000.0);
            }
        }
        // With 50 desks, 49 other desks should show each alert; if 47 distinct ones did, 2 are
        // added.
        run.missing += options.desks - 1 - static_cast<long long>(seen.size());
        // The smallest delay over every showing, with −1 meaning none yet. An alert no desk showed
        // adds nothing to first_ms.
        double first = -1;
        for (const auto& [desk, when] : shown[key]) {
            const double ms = static_cast<double>(when - from.second) / 1000.0;
            first = first < 0 ? ms : std::min(first, ms);
        }
        if (first >= 0) {
            run.first_ms.push_back(first);
        }
    }
    // CPU seconds over wall seconds: 15 s of server CPU over 30 s is 0.5 cores.
    run.server_cores = cpu_seconds(cpu_before, cpu_after) / seconds;
    run.statements_per_second = static_cast<double>(count_after - count_before) / seconds;
    long long looks = 0;
    long long cpu = 0;
    for (const auto& [desk_looks, desk_cpu] : ends) {
        looks += desk_looks;
        cpu += desk_cpu;
    }
    // Each desk ran from its start to the stop: about the whole run.
    const double lifetime = seconds + 5.0;
    // lifetime is seconds+5, so a 30 s run counts 35 s. 70,000 looks across 50 desks then gives 40
    // looks a desk-second.
    run.looks_per_desk_second = static_cast<double>(looks) / options.desks / lifetime;
    // The CPU sum is in µs; dividing by 1000 gives milliseconds of desk CPU a second, per desk.
    run.desk_cpu_per_second_ms = static_cast<double>(cpu) / 1000.0 / options.desks / lifetime;
    run.desk_cpu_per_look_us =
        looks > 0 ? static_cast<double>(cpu) / static_cast<double>(looks) : 0;
    return run;
}

// Splits on commas with no trimming; an empty piece between two commas is kept.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) {
        out.push_back(piece);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    // Reads the arguments as name–value pairs. An unknown name is skipped together with its value,
    // and a lone last argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--desks") {
            options.desks = std::stoi(value);
        } else if (name == "--rate") {
            options.rate = std::stoi(value);
        } else if (name == "--seconds") {
            options.seconds = std::stoi(value);
        } else if (name == "--poll") {
            options.poll_ms = std::stoi(value);
        } else if (name == "--sizes") {
            options.sizes.clear();
            for (const std::string& size : split_list(value)) {
                options.sizes.push_back(std::stoll(size));
            }
        } else if (name == "--modes") {
            options.modes = split_list(value);
        }
    }
    const char* server = std::getenv("VANTOR_PG_CONNECTION");
    if (server == nullptr || *server == '\0') {
        std::fprintf(stderr,
                     "bench_site: set VANTOR_PG_CONNECTION (scripts/pg-server start DIR)\n");
        // Exits with 2 when the connection is missing, 1 when any run had missing showings, and 0
        // otherwise.
        return 2;
    }
    const std::string database =
        "vantor_bench_" + std::to_string(QCoreApplication::applicationPid());
    std::string dbstr = server;
    const std::size_t at = dbstr.find("Database=");
    const std::size_t end = dbstr.find(';', at);
    // Replaces the value after the first "Database=" (case as written) with the new name.
    // "Database=postgres;Server=x" becomes "Database=vantor_bench_1234;Server=x". When no ';'
    // follows, the rest of the string is replaced.
    dbstr.replace(at + 9, end - at - 9, database);

    // The admin session stays on the server's own database: it creates the bench database and
    // drops it at the end.
    DbConnection admin;
    admin.connect(server);
    execute(admin, "CREATE DATABASE " + database + " TEMPLATE template0 ENCODING 'UTF8'");
    int result = 0;
    {
        DbConnection db;
        db.connect(dbstr);
        int applied = 0;
        apply_sql_script(db, source_file("sql/postgresql/schema.sql"), applied);
        try {
            // May fail without privileges or the library; has_statement_stats decides whether
            // statement counts are used.
            execute(db, "CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
        } catch (...) {
        }
        const bool statements = has_statement_stats(db);
        std::printf("%d desks, %d alerts a second for %d s, alert-poll %d ms; %s\n", options.desks,
                    options.rate, options.seconds, options.poll_ms,
                    statements ? "statements from pg_stat_statements"
                               : "pg_stat_statements not loaded: transactions a second instead");
        std::printf("%10s %7s %7s %9s %9s %9s %8s %9s %11s %8s %10s %9s %9s %9s %10s\n", "rows",
                    "mode", "alerts", "p50 ms", "p99 ms", "worst ms", "missing", "srv cores",
                    "stmts/s", "looks/s", "desk ms/s", "us/look", "look us", "look cpu",
                    "look srv us");
        QTemporaryDir look_home(QDir::tempPath() + QStringLiteral("/vantor-bench-look-XXXXXX"));
        // The look home gets a pool of one under [db] and no site settings, since one_look only
        // needs the pool.
        write_file(look_home.path() + "/config.ini",
                   "[db]\ndbstr=" + dbstr + "\npool-size=1\n[options]\ndb-timeout=5\n");
        for (const long long size : options.sizes) {
            // Sizes run in the order given. Because fill only adds rows, a smaller size after a
            // larger one keeps the larger table.
            fill(db, size);
            // The highest id after filling becomes the id `after` for the single-look measurement.
            const long long after =
                std::stoll(scalar(db, "SELECT CAST(COALESCE(MAX(id), 0) AS varchar(20)) FROM "
                                      "site_alert"));
            // one_look changes the working directory, so the current one is saved here.
            const QString here = QDir::currentPath();
            const Look look = one_look(look_home.path(), db, statements, after, 2000);
            QDir::setCurrent(here);
            for (const std::string& mode : options.modes) {
                // Read again for each mode, because the previous mode's run added its alerts and
                // acknowledgements to the table.
                const long long before =
                    std::stoll(scalar(db, "SELECT CAST(COALESCE(MAX(id), 0) AS varchar(20)) FROM "
                                          "site_alert"));
                const long long rows_before =
                    std::stoll(scalar(db, "SELECT CAST(COUNT(*) AS varchar(20)) FROM site_alert"));
                const Run run = run_desks(options, mode, dbstr, before, db, statements, database);
                std::printf("%10lld %7s %7lld %9.1f %9.1f %9.1f %8lld %9.2f %11.0f %8.2f %10.2f "
                            "%9.0f %9.0f %9.0f %10.0f\n",
                            rows_before, mode.c_str(), run.alerts, percentile(run.latencies_ms, 50),
                            percentile(run.latencies_ms, 99), percentile(run.latencies_ms, 100),
                            run.missing, run.server_cores, run.statements_per_second,
                            run.looks_per_desk_second, run.desk_cpu_per_second_ms,
                            run.desk_cpu_per_look_us, look.wall_us, look.cpu_us, look.server_us);
                std::printf("           first desk to show each alert: p50 %.1f ms, p99 %.1f ms\n",
                            percentile(run.first_ms, 50), percentile(run.first_ms, 99));
                for (const std::string& line : run.top) {
                    std::printf("           %s\n", line.c_str());
                }
                std::fflush(stdout);
                if (run.missing > 0) {
                    result = 1;
                }
            }
        }
    }
    // WITH (FORCE) ends any sessions still open on the bench database, such as those of desks that
    // did not stop, before dropping it.
    execute(admin, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    return result;
}
