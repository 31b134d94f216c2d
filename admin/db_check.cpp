// vantor-admin db-check: logs on as the monitor's pool does and runs "loadstr" for the last
// minutes, printing the row count and the time taken, or the exception report.  The whole of it
// is bounded by [options] db-timeout and a margin.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "admin/admin_common.h"
#include "admin/check.h"
#include "admin/load_row.h"
#include "db/connection.h"
#include "db/db_exception.h"
#include "db/pool.h"
#include "db/records.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"

namespace vantor {
namespace {

constexpr const char* command = "db-check";

struct Counts {
    long long rows = 0;
    long long photos = 0;
    long long photo_bytes = 0;
};

// Reads every row as the monitor does, photos included, but writes no photo file.
Counts run_loadstr(DbConnection& connection, const std::string& loadstr, const std::string& start,
                   const std::string& end) {
    Counts counts;
    DbStream stream;
    stream.set_lob_mode(true);
    stream.set_commit_after_execute(false);
    stream.open(1, loadstr, connection);
    stream << start << end << ""
           << "";
    while (!stream.eof()) {
        const long long bytes = admin::read_load_row(stream).photo_bytes;
        counts.photos += bytes > 0 ? 1 : 0;
        counts.photo_bytes += bytes;
        ++counts.rows;
    }
    stream.close();
    return counts;
}

int run_db_check(Arguments& args) {
    const auto home = args.option("--home");
    long minutes = 60;
    if (const auto text = args.option("--minutes")) {
        char* end = nullptr;
        minutes = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || minutes <= 0 || minutes > 525600) {
            return admin::usage_error(command, "--minutes takes a whole number from 1 to 525600");
        }
    }
    if (!admin::only_positional(command, args, 0)) {
        return 2;
    }
    if (home) {
        Arguments again({"--home", *home});
        admin::apply_home(again);
    }
    if (const int refused = admin::open_site(command, home.has_value(), true)) {
        return refused;
    }
    enter_program_directory(); // .\config.ini and the pool's keys are read from there
    init_process_values();

    const std::string loadstr = read_db_statements().loadstr;
    if (loadstr.empty()) {
        std::fprintf(stderr, "vantor-admin %s: no loadstr in [db%d] or [db] of config.ini\n",
                     command, application_id());
        return 1;
    }
    const std::time_t now = clock_now();
    const std::string start = format_time("%Y-%m-%d %H:%M:%S", local_time(now - minutes * 60));
    const std::string end = format_time("%Y-%m-%d %H:%M:%S", local_time(now));

    // Every wait on the database is bounded: a server that accepts and never answers cannot keep
    // the tool past [options] db-timeout and a margin.
    auto status = std::make_shared<std::atomic<int>>(0);
    const bool finished = admin::run_bounded(
        [status, loadstr, start, end] {
            const auto began = std::chrono::steady_clock::now();
            DbConnection* connection = db_get_conn(database_index(), __FILE_NAME__, __LINE__);
            if (connection == nullptr) {
                std::printf("ERROR: failed to get connection (database %d)\n", database_index());
                *status = 1;
                return;
            }
            const auto logged_on = std::chrono::steady_clock::now();
            try {
                const Counts counts = run_loadstr(*connection, loadstr, start, end);
                const auto done = std::chrono::steady_clock::now();
                db_release_conn(connection, true);
                const auto ms = [](auto from, auto to) {
                    return std::chrono::duration<double, std::milli>(to - from).count();
                };
                std::printf("database %d, span %s to %s\n", database_index(), start.c_str(),
                            end.c_str());
                std::printf("rows: %lld (photos: %lld, %lld bytes)\n", counts.rows, counts.photos,
                            counts.photo_bytes);
                std::printf("time: %.1f ms (logon of the pool %.1f ms, loadstr %.1f ms)\n",
                            ms(began, done), ms(began, logged_on), ms(logged_on, done));
            } catch (const DbException& e) {
                db_release_conn(connection, false);
                // The report quotes the database's message and the statement's values.
                std::printf("ERROR:%s",
                            terminal_safe(
                                gbk_to_utf8(db_exception_report(e, __FILE_NAME__, __LINE__)), true)
                                .c_str());
                *status = 1;
            }
            db_close(-1);
        },
        admin::database_wait_limit());
    if (!finished) {
        std::printf("ERROR: the database did not answer within %d s (+%d s)\n",
                    db_timeout_seconds(), admin::database_wait_margin_seconds);
        admin::end_process_now(1);
    }
    return status->load();
}

RegisterCommand db_check{"db-check", "db-check [--home DIR] [--minutes N]",
                         "log on as the monitor's pool does and run loadstr for the last N "
                         "minutes (default 60): row count and time, or the exception report",
                         run_db_check};

} // namespace
} // namespace vantor
