// vantor-admin db-init against a PostgreSQL server that stops answering half way through the
// schema (a stopped backend, a vanished host): the tool gives up within its bound and says so.

#include "db/connection.h"
#include "db/db_exception.h"
#include "db/stream.h"
#include "tests/admin/admin_run.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/temp_dir.h"
#include "utility/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace vantor {
namespace {

using test::TempDir;
using Clock = std::chrono::steady_clock;

TEST(AdminDbInit, GivesUpOnAServerThatStopsAnsweringMidSchema) {
    const char* pg = std::getenv("VANTOR_PG_CONNECTION");
    if (pg == nullptr || *pg == '\0') {
        GTEST_SKIP() << "PostgreSQL case skipped: VANTOR_PG_CONNECTION is not set "
                        "(scripts/test starts a server and sets it)";
    }
    const std::string direct = pg;
    const std::size_t digits_at = direct.find("Port=") + 5;
    ASSERT_GE(digits_at, 5u);
    const std::string port =
        direct.substr(digits_at, direct.find_first_not_of("0123456789", digits_at) - digits_at);
    test::TcpRelay relay(static_cast<std::uint16_t>(std::stoi(port)));
    relay.set_silent(false);

    // A statement that takes a while, so that the server can be stopped while it runs; a
    // marker in it tells this session from any other.
    const std::string marker = "db_init_" + std::to_string(::getpid());
    TempDir home;
    home.write("config.ini",
               "[options]\ndb-timeout=1\n[db]\ndbstr=" +
                   replace_all(direct, "Port=" + port, "Port=" + std::to_string(relay.port())) +
                   "\n");
    const std::string schema =
        home.write("schema.sql", "SELECT pg_sleep(0.8) AS " + marker + ";\n");

    DbConnection watcher;
    watcher.connect(direct);

    test::AdminResult run;
    const auto started = Clock::now();
    std::jthread tool([&] {
        run = test::run_admin("db-init --schema " + test::shell_quoted(schema) + " --home " +
                              test::shell_quoted(home.path().string()));
    });

    // Stopped once the statement runs: the logon has been answered, the statement never is.
    bool running = false;
    for (int i = 0; i < 250 && !running; ++i)
        try {
            DbStream stream;
            stream.open(1,
                        "SELECT CAST(count(*) AS varchar(20)) FROM pg_stat_activity WHERE state = "
                        "'active' AND query LIKE "
                        "'%" +
                            marker + "%' AND pid <> pg_backend_pid()",
                        watcher);
            std::string count;
            stream >> count;
            running = count != "0";
            stream.close();
            watcher.commit();
            if (!running) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } catch (const DbException& e) {
            ADD_FAILURE() << e.what();
            break;
        }
    relay.set_frozen(running);
    tool.join();
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    relay.set_frozen(false);
    watcher.disconnect();

    ASSERT_TRUE(running) << "the statement never ran: " << run.out;
    EXPECT_EQ(run.status, 1) << run.out;
    // db-timeout 1 s and the tool's margin of 3 s, for the logon, the statement and the commit.
    EXPECT_NE(run.out.find("ERROR: the database did not answer within 12 s"), std::string::npos)
        << run.out;
    EXPECT_LT(took, 30.0) << run.out;
}

} // namespace
} // namespace vantor
