// vantor-admin db-init: applies a schema file through the configured connection.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "admin/admin_common.h"
#include "db/connection.h"
#include "db/db_exception.h"
#include "db/pool.h"
#include "db/script.h"
#include "platform/codepage.h"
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
        std::fprintf(stderr, "vantor-admin %s: cannot read %s\n", command, schema->c_str());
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
        enter_program_directory();
    }
    init_process_values();

    DbConnection* connection = db_get_conn(database_index(), __FILE_NAME__, __LINE__);
    if (connection == nullptr) {
        std::printf("ERROR: failed to get connection (database %d)\n", database_index());
        return 1;
    }
    int applied = 0;
    int status = 0;
    try {
        apply_sql_script(*connection, script, applied);
        connection->commit();
        db_release_conn(connection, true);
        std::printf("applied %d statements of %s\n", applied, schema->c_str());
    } catch (const DbException& e) {
        db_release_conn(connection, false);
        std::printf("ERROR:%s",
                    gbk_to_utf8(db_exception_report(e, __FILE_NAME__, __LINE__)).c_str());
        std::printf("rolled back; %d statements had run\n", applied);
        status = 1;
    }
    db_close(-1);
    return status;
}

RegisterCommand db_init{"db-init", "db-init --schema FILE [--home DIR]",
                        "apply a schema file (statements separated by ';') through the "
                        "configured connection, in one transaction",
                        run_db_init};

} // namespace
} // namespace vantor
