// vantor-admin db-init: applies a schema file through the configured connection.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "admin/admin_common.h"
#include "admin/check.h"
#include "db/connection.h"
#include "db/db_exception.h"
#include "db/pool.h"
#include "db/script.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "utility/config.h"
#include "utility/environment.h"

namespace vantor {
namespace {

constexpr const char* command = "db-init";

int run_db_init(Arguments& args) {
    const auto schema = args.option("--schema");
    const auto home = args.option("--home");
    if (!schema) {
        return admin::usage_error(command, "--schema FILE is required");
    }
    if (!admin::only_positional(command, args, 0)) {
        return 2;
    }
    // The file name is read before --home moves the working directory.
    std::ifstream in(*schema, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vantor-admin %s: cannot read %s\n", command,
                     terminal_safe(*schema).c_str());
        return 1;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string script = content.str();
    // The database session speaks GBK: a UTF-8 file is converted, as config.ini files are.
    if (has_non_ascii(script) && is_valid_utf8(script)) {
        script = utf8_to_gbk(script);
    }
    if (home) {
        Arguments again({"--home", *home});
        admin::apply_home(again);
    }
    if (const int refused = admin::open_site(command, home.has_value(), true)) {
        return refused;
    }
    enter_program_directory();
    init_process_values();

    // Every wait on the database is bounded: the logon, each statement and the commit may each
    // take [options] db-timeout and a margin, and a server that stops answering half way cannot
    // keep the tool for longer than that.
    const auto waits = static_cast<long>(split_sql_script(script).size()) + 2;
    const auto limit = admin::database_wait_limit() * waits;
    auto status = std::make_shared<std::atomic<int>>(0);
    const std::string file = *schema;
    const bool finished = admin::run_bounded(
        [status, script = std::move(script), file] {
            DbConnection* connection = db_get_conn(database_index(), __FILE_NAME__, __LINE__);
            if (connection == nullptr) {
                std::printf("ERROR: failed to get connection (database %d)\n", database_index());
                *status = 1;
                return;
            }
            int count = 0;
            try {
                apply_sql_script(*connection, script, count);
                connection->commit();
                db_release_conn(connection, true);
                std::printf("applied %d statements of %s\n", count, terminal_safe(file).c_str());
            } catch (const DbException& e) {
                db_release_conn(connection, false);
                // The report quotes the database's message and the statement's values.
                std::printf("ERROR:%s",
                            terminal_safe(
                                gbk_to_utf8(db_exception_report(e, __FILE_NAME__, __LINE__)), true)
                                .c_str());
                std::printf("rolled back; %d statements had run\n", count);
                *status = 1;
            }
            db_close(-1);
        },
        limit);
    if (!finished) {
        // A transaction whose commit the server never finished is rolled back when the session
        // ends with this process.
        std::printf("ERROR: the database did not answer within %lld s; the schema was not "
                    "confirmed as applied\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        admin::end_process_now(1);
    }
    return status->load();
}

RegisterCommand db_init{"db-init", "db-init --schema FILE [--home DIR]",
                        "apply a schema file (statements separated by ';') through the "
                        "configured connection, in one transaction",
                        run_db_init};

} // namespace
} // namespace vantor
