// The connection pool: configuration, loans, hand-backs, the leak report, closing, relogon.

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "db/connection.h"
#include "db/db_exception.h"
#include "db/pool.h"
#include "db/records.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "tests/db/db_fixture.h"
#include "tests/support/tcp_relay.h"
#include "utility/text.h"

namespace vantor::test {
namespace {

class DbPool : public DbDriverTest {};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_P(DbPool, DefaultSizeIsThree) {
    DbConnection* connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(db_pool_size(0), 3);
    EXPECT_EQ(db_pool_lent(0), 1);
    EXPECT_EQ(connection->long_limit(), 102400);
    db_release_conn(connection, true);
    EXPECT_EQ(db_pool_lent(0), 0);
}

TEST_P(DbPool, NumberedSectionFallsBackToDb) {
    const std::string dbstr = "dbstr=" + connection_string() + "\n";
    const struct {
        std::string config;
        int size;
    } cases[] = {
        {"[db0]\n[db]\n" + dbstr + "pool-size=6\n", 6},
        {"[db0]\npool-size=4\n[db]\n" + dbstr + "pool-size=6\n", 4},
        {"[db0]\npool-size=3\n[db]\n" + dbstr + "pool-size=6\n", 6}, // equal to the default
        {"[db0]\ndbstr=\n[db]\n" + dbstr + "pool-size=2\n", 2},
        {"[db0]\n" + dbstr + "pool-size=2\n[db]\ndbstr=Driver=NoSuchDriver\n", 2},
    };
    for (const auto& c : cases) {
        dir_->write("config.ini", c.config);
        DbConnection* connection = db_get_conn(0, "pool_test.cpp", __LINE__);
        EXPECT_NE(connection, nullptr) << c.config;
        EXPECT_EQ(db_pool_size(0), c.size) << c.config;
        db_release_conn(connection, true);
        db_close(0);
        EXPECT_EQ(db_pool_size(0), 0);
    }
}

TEST_P(DbPool, ScrambledConnectionStringWinsAndOddDigitsGiveNone) {
    dir_->write("config.ini", "[db]\ndbstr=Driver=NoSuchDriver\ndbstr-crypt=" +
                                  scramble_hex(connection_string()) + "\n");
    DbConnection* connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    EXPECT_NE(connection, nullptr);
    db_release_conn(connection, true);
    db_close(0);

    dir_->write("config.ini", "[db]\ndbstr=" + connection_string() + "\ndbstr-crypt=abc\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(db_get_conn(0, "pool_test.cpp", __LINE__), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    // Standard output is the terminal's code page (UTF-8 in the C locale of a test).
    EXPECT_EQ(occurrences(out, "错误：Exception Handled at "), 1u) << out;
    EXPECT_EQ(db_pool_size(0), 0);
}

TEST_P(DbPool, NoConnectionStringOrSizeZeroGivesNone) {
    for (const std::string& config :
         {std::string("[db]\n"), "[db]\npool-size=0\ndbstr=" + connection_string() + "\n"}) {
        dir_->write("config.ini", config);
        testing::internal::CaptureStdout();
        EXPECT_EQ(db_get_conn(0, "pool_test.cpp", __LINE__), nullptr) << config;
        EXPECT_EQ(db_get_conn(0, "pool_test.cpp", __LINE__), nullptr) << config;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(db_pool_size(0), 0);
    }
}

TEST_P(DbPool, HandBackWithoutCommitRollsBack) {
    for (const bool commit : {false, true}) {
        DbConnection* connection = db_get_conn(0, "pool_test.cpp", __LINE__);
        ASSERT_NE(connection, nullptr);
        DbStream stream;
        stream.set_commit_after_execute(false);
        stream.open(1, "INSERT INTO swipe (swipe_time) VALUES (:t<char[20]>)", *connection);
        stream << "2024-03-05 10:00:00";
        stream.close();
        db_release_conn(connection, commit);
        EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM swipe"), commit ? "1" : "0");
    }
}

TEST_P(DbPool, CloseAllClosesOnlyThePoolsInUse) {
    db_release_conn(db_get_conn(0, "pool_test.cpp", __LINE__), true);
    ASSERT_EQ(db_pool_size(0), 3);
    testing::internal::CaptureStdout();
    db_close(-1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, ""); // indexes 1 to 9 were never made, and nothing tries to log them on
    for (int index = 0; index <= 9; ++index) {
        EXPECT_EQ(db_pool_size(index), 0) << index;
    }
    // A later request makes the pool anew.
    DbConnection* again = db_get_conn(0, "pool_test.cpp", __LINE__);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(db_pool_size(0), 3);
    db_release_conn(again, true);
}

TEST_P(DbPool, CloseWaitsForLentConnections) {
    DbConnection* lent = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(lent, nullptr);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        db_close(0);
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(closed.load());
    db_release_conn(lent, true);
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(db_pool_size(0), 0);
}

// A thread given up on (a driver call past its bound) keeps its loans, but the pool lets go of
// them: the next loan does not wait for it, a pool left without connections logs on afresh, and
// the hand-back that comes late ends that session and leaves the pool alone.
TEST_P(DbPool, ThreadWrittenOffLeavesThePoolToGoOn) {
    dir_->write("config.ini", "[db]\ndbstr=" + connection_string() + "\npool-size=1\n");
    std::atomic<long> holder{0};
    std::atomic<bool> hand_back{false};
    DbConnection* stuck = nullptr;
    std::thread given_up([&] {
        stuck = db_get_conn(0, "pool_test.cpp", __LINE__);
        holder = thread_id();
        while (!hand_back) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        db_release_conn(stuck, false);
    });
    while (holder == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(stuck, nullptr);
    EXPECT_EQ(db_pool_lent(0), 1);
    EXPECT_EQ(db_write_off_thread(holder), 1);
    EXPECT_EQ(db_pool_size(0), 0) << "the loan is no longer the pool's";

    DbConnection* fresh = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, stuck);
    EXPECT_EQ(db_pool_size(0), 1);
    db_release_conn(fresh, true);

    hand_back = true;
    given_up.join();
    EXPECT_EQ(db_pool_size(0), 1);
    EXPECT_EQ(db_pool_lent(0), 0);
    DbConnection* again = db_get_conn(0, "pool_test.cpp", __LINE__);
    EXPECT_EQ(again, fresh) << "the written-off connection never comes back";
    db_release_conn(again, true);
    EXPECT_EQ(db_write_off_thread(holder), 0);
}

TEST_P(DbPool, HandBackFindsTheConnectionOfAnyIndex) {
    dir_->write("config.ini", "[db]\ndbstr=" + connection_string() + "\npool-size=1\n");
    DbConnection* second_pool = db_get_conn(1, "pool_test.cpp", __LINE__);
    ASSERT_NE(second_pool, nullptr);
    db_release_conn(second_pool, true);
    EXPECT_EQ(db_pool_lent(1), 0);
    // With the loan really home, the one connection can be lent again at once.
    DbConnection* again = db_get_conn(1, "pool_test.cpp", __LINE__);
    EXPECT_EQ(again, second_pool);
    db_release_conn(again, true);
}

TEST_P(DbPool, FailedRollbackIsLoggedAndTheNextLoanLogsOnAfresh) {
    const std::string count = "SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM swipe";
    DbConnection* connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(connection, nullptr);
    const auto run = [&](const std::string& sql) {
        DbStream stream;
        stream.set_commit_after_execute(false);
        stream.open(1, sql, *connection);
        stream.close();
    };
    if (driver() == Driver::sqlite) {
        // A trigger that ends the transaction inside SQLite: the driver still counts one open,
        // and its rollback at the hand-back fails ("no transaction is active", SQL state HY000).
        execute("CREATE TRIGGER no_memo BEFORE UPDATE OF memo ON swipe "
                "BEGIN SELECT RAISE(ROLLBACK, 'no memo'); END");
        run("INSERT INTO swipe (swipe_time) VALUES ('2024-03-05 10:00:00')");
        EXPECT_THROW(run("UPDATE swipe SET memo = 'x'"), DbException);
    } else {
        // A statement fails without touching the link (division by zero), then the session
        // ends before the hand-back rolls back, as when an administrator or a restart ends it.
        run("INSERT INTO swipe (swipe_time) VALUES ('2024-03-05 10:00:00')");
        std::string pid;
        {
            DbStream stream;
            stream.open(1, "SELECT CAST(pg_backend_pid() AS VARCHAR(20))", *connection);
            stream >> pid;
        }
        EXPECT_THROW(run("UPDATE swipe SET memo = CAST(1 / (pg_backend_pid() - "
                         "pg_backend_pid()) AS VARCHAR(9))"),
                     DbException);
        execute("SELECT CAST(pg_terminate_backend(" + pid + ") AS VARCHAR(5))");
    }
    EXPECT_FALSE(connection->broken());

    testing::internal::CaptureStdout();
    db_release_conn(connection, false);
    const std::string out = testing::internal::GetCapturedStdout();
    // The echo on the terminal is in the terminal's code page (UTF-8 here).
    EXPECT_EQ(occurrences(out, "错误：Exception Handled at "), 1u) << out;
    EXPECT_TRUE(connection->broken());
    EXPECT_EQ(scalar(count), "0");

    // The next loan is a fresh session with auto-commit off: what it does without a commit is
    // rolled back at the hand-back.  (The SQLite driver's stale transaction flag would have let
    // this insert through.)
    connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->broken());
    run("INSERT INTO swipe (swipe_time) VALUES ('2024-03-05 10:00:01')");
    db_release_conn(connection, false);
    EXPECT_EQ(scalar(count), "0");
}

INSTANTIATE_TEST_SUITE_P(Drivers, DbPool, testing::Values(Driver::sqlite, Driver::postgresql),
                         driver_name);

// ---- one driver is enough ---------------------------------------------------------------------

class DbPoolWait : public DbDriverTest {};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_P(DbPoolWait, LeakReportAfterTenThousandTriesWhileAFourthRequestWaits) {
    DbConnection* loans[3] = {db_get_conn(0, "first.cpp", 11), db_get_conn(0, "second.cpp", 22),
                              db_get_conn(0, "third.cpp", 33)};
    for (DbConnection* loan : loans) {
        ASSERT_NE(loan, nullptr);
    }
    testing::internal::CaptureStdout();
    std::atomic<DbConnection*> fourth{nullptr};
    double wait_cpu = 0;
    double wait_wall = 0;
    std::thread waiter([&] {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_seconds();
        fourth = db_get_conn(0, "fourth.cpp", 44);
        wait_cpu = thread_cpu_seconds() - cpu;
        wait_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    for (int k = 0; k < 1200 && !db_leak_report_written(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool reported = db_leak_report_written();
    EXPECT_EQ(fourth.load(), nullptr); // still waiting
    db_release_conn(loans[1], true);
    waiter.join();
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(reported);
    EXPECT_EQ(fourth.load(), loans[1]);
    EXPECT_EQ(occurrences(out, "可能有连接未释放！连接信息：\n"), 1u) << out;
    for (const char* site :
         {"file=first.cpp, line=11\n", "file=second.cpp, line=22\n", "file=third.cpp, line=33\n"}) {
        EXPECT_EQ(occurrences(out, site), 1u) << site << out;
    }
    EXPECT_EQ(occurrences(out, "db=0, conn="), 3u) << out;
    // The waiting request paused between its tries instead of spinning a core.
    EXPECT_LT(wait_cpu, wait_wall / 2) << "cpu " << wait_cpu << " s of " << wait_wall << " s";

    db_release_conn(loans[0], true);
    db_release_conn(loans[2], true);
    db_release_conn(fourth.load(), true);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DbPoolWait, testing::Values(Driver::sqlite), driver_name);

// ---- PostgreSQL only ---------------------------------------------------------------------------

class DbPoolPostgres : public DbDriverTest {};

TEST_P(DbPoolPostgres, FailedSecondLogonKeepsOneConnection) {
    // A role allowed one session: the second logon of the pool is refused by the server.
    static std::atomic<int> counter{0};
    const std::string role =
        "vt_one_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    execute("DROP ROLE IF EXISTS " + role);
    execute("CREATE ROLE " + role + " LOGIN PASSWORD 'one' CONNECTION LIMIT 1");
    std::string limited = connection_string();
    const std::size_t uid = limited.find("Uid=");
    const std::size_t uid_end = limited.find(';', uid);
    limited.replace(uid, uid_end - uid, "Uid=" + role);
    const std::size_t pwd = limited.find("Pwd=");
    const std::size_t pwd_end = limited.find(';', pwd);
    limited.replace(pwd, pwd_end - pwd, "Pwd=one");
    dir_->write("config.ini", "[db]\ndbstr=" + limited + "\n");

    testing::internal::CaptureStdout();
    DbConnection* connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(connection, nullptr);
    EXPECT_EQ(db_pool_size(0), 1);
    EXPECT_EQ(occurrences(out, "错误："), 1u) << out;
    db_release_conn(connection, true);
    db_close(0);
    execute("DROP ROLE " + role);
}

TEST_P(DbPoolPostgres, BrokenConnectionIsLoggedOnAgainAtItsNextLoan) {
    DbConnection* connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(connection, nullptr);
    // The server ends this session, as a restart or an administrator would.
    std::string pid;
    {
        DbStream stream;
        stream.open(1, "SELECT CAST(pg_backend_pid() AS VARCHAR(20))", *connection);
        stream >> pid;
    }
    db_release_conn(connection, true);
    execute("SELECT CAST(pg_terminate_backend(" + pid + ") AS VARCHAR(5))");

    connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(connection, nullptr);
    EXPECT_THROW(
        {
            DbStream stream;
            stream.open(1, "SELECT CAST(1 AS VARCHAR(2))", *connection);
        },
        DbException);
    EXPECT_TRUE(connection->broken());
    testing::internal::CaptureStdout();
    db_release_conn(connection, false);
    testing::internal::GetCapturedStdout();

    connection = db_get_conn(0, "pool_test.cpp", __LINE__);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->broken());
    DbStream stream;
    stream.open(1, "SELECT CAST(1 AS VARCHAR(2))", *connection);
    std::string one;
    stream >> one;
    EXPECT_EQ(one, "1");
    stream.close();
    db_release_conn(connection, true);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DbPoolPostgres, testing::Values(Driver::postgresql), driver_name);

// [options] db-timeout bounds every wait of a logon or a statement, whatever the driver.
TEST(DbTimeout, SqliteConnectionStringsGetTheLockWaitOfTheBound) {
    struct Case {
        std::string given;
        std::string bounded;
    };
    const Case cases[] = {
        {"Driver=SQLite3;Database=/x/swipes.db",
         "Driver=SQLite3;Database=/x/swipes.db;Timeout=5000"},
        {"DRIVER={SQLite3};Database=a.db;", "DRIVER={SQLite3};Database=a.db;Timeout=5000"},
        {"Driver=SQLite3;Timeout=250;Database=a.db", "Driver=SQLite3;Timeout=250;Database=a.db"},
        {"Driver=SQLite3;Database=a.db; timeout =9", "Driver=SQLite3;Database=a.db; timeout =9"},
        {"Driver=PostgreSQL ANSI;Server=127.0.0.1;Database=sqlite",
         "Driver=PostgreSQL ANSI;Server=127.0.0.1;Database=sqlite"},
        {"DSN=desk", "DSN=desk"},
        {"", ""},
        // Braces may hold ';' and '=': no key is found inside them.
        {"Driver={SQLite3};Database={a;Timeout=1.db}",
         "Driver={SQLite3};Database={a;Timeout=1.db};Timeout=5000"},
        // The result must fit the 511 bytes a logon takes.
        {"Driver=SQLite3;Database=" + std::string(480, 'a'),
         "Driver=SQLite3;Database=" + std::string(480, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db_bounded_connection_string(c.given, 5), c.bounded) << c.given;
    }
    EXPECT_EQ(db_bounded_connection_string("Driver=SQLite3", 0), "Driver=SQLite3");
}

class DbTimeoutBound : public testing::Test {
protected:
    TempDir dir_{true};
    // Seconds db_load_records took, with what it reported.
    double timed_load(DbOutcome& outcome) {
        std::vector<SwipeRecord> rows;
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        db_load_records("SELECT 1 FROM swipe WHERE :a<char[20]> = :b<char[20]>", rows, "a", "b", "",
                        "", &outcome);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        testing::internal::GetCapturedStdout();
        db_close(0);
        return took;
    }
};

// A server that accepts and never answers (a listener on 127.0.0.1 that stays silent): the
// PostgreSQL driver gives up the logon after db-timeout.
TEST_F(DbTimeoutBound, LogonThatIsNeverAnsweredFailsAfterTheBound) {
    TcpRelay silent(1); // never relays: every connection stays silent
    dir_.write("config.ini", "[options]\ndb-timeout=1\n[db]\ndbstr=Driver=PostgreSQL ANSI;"
                             "Server=127.0.0.1;Port=" +
                                 std::to_string(silent.port()) + ";Database=x;Uid=u;Pwd=p\n");
    DbOutcome outcome;
    const double took = timed_load(outcome);
    EXPECT_EQ(outcome.kind, DbOutcome::Kind::no_connection);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 3.0);
    EXPECT_GE(silent.accepted(), 1);
}

// The SQLite driver takes no ODBC timeout: a database locked by another session is waited for
// as long as the connection string's Timeout says, which the pool sets from db-timeout.
TEST_F(DbTimeoutBound, LockedSqliteDatabaseFailsAfterTheBound) {
    const std::string database = dir_.file("locked.db");
    DbConnection other;
    other.connect("Driver=SQLite3;Database=" + database);
    {
        DbStream create;
        create.open(1, "CREATE TABLE swipe (a INTEGER)", other);
        create.close();
        DbStream lock;
        lock.open(1, "BEGIN EXCLUSIVE", other);
        lock.close();
    }
    dir_.write("config.ini",
               "[options]\ndb-timeout=1\n[db]\ndbstr=Driver=SQLite3;Database=" + database + "\n");
    DbOutcome outcome;
    const double took = timed_load(outcome);
    EXPECT_NE(outcome.kind, DbOutcome::Kind::done);
    EXPECT_LT(took, 5.0) << "the driver's own wait is 100 s";
    DbStream unlock;
    unlock.open(1, "COMMIT", other);
    unlock.close();
}

} // namespace
} // namespace vantor::test
