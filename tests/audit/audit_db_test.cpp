// The operators' record in the database, through the sample statements on both drivers, and
// what happens when the database does not take it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audit/audit.h"
#include "db/db_exception.h"
#include "db/pool.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/system_log.h"
#include "tests/db/db_fixture.h"
#include "utility/environment.h"
#include "utility/text.h"

namespace vantor::test {
namespace {

// Runs once per driver. SetUp points the program directory at the fixture's folder and gives it
// the sample insert and load statements, so each write_audit in a test goes to the database first.
// Tests that need other statements call configure again.
class AuditDatabase : public DbDriverTest {
protected:
    void SetUp() override {
        DbDriverTest::SetUp();
        // When the base SetUp skipped the test, the program directory and the statements are left
        // as they were.
        if (IsSkipped()) {
            return;
        }
        set_program_directory(dir_->path().string());
        configure(sample("insertaudit"), sample("loadaudit"));
    }
    void TearDown() override {
        // The program directory is cleared before the base teardown runs, so no later write_audit
        // is pointed at this fixture's folder.
        set_program_directory("");
        DbDriverTest::TearDown();
    }

    // Takes both statements together, so a case can swap the insert while it keeps the sample
    // load.
    void configure(const std::string& insertaudit, const std::string& loadaudit) const {
        write_config("insertaudit=" + insertaudit + "\nloadaudit=" + loadaudit + "\n");
    }

    // Reads rows back with the sample loadaudit, whatever is configured, and keeps them in the
    // order the callback gets them. An empty since reads every row. A load that does not end in
    // done fails the test, and its GBK reason is shown as UTF-8.
    std::vector<AuditRecord> stored(const std::string& since = "") {
        std::vector<AuditRecord> records;
        DbOutcome outcome;
        load_audit(
            sample("loadaudit"), since,
            [&records](const AuditRecord& record) { records.push_back(record); }, &outcome);
        EXPECT_EQ(outcome.kind, DbOutcome::Kind::done) << gbk_to_utf8(outcome.reason);
        return records;
    }

    std::string audit_log() const { return TempDir::read(dir_->path() / "audit.log"); }
};

// The nine actions are written in order and each must reach the table. No line may reach
// audit.log. The system log's copies and the rows read back are then compared entry by entry.
TEST_P(AuditDatabase, EveryActionIsARowThatReadsBackWhole) {
    const std::vector<AuditAction> actions = {
        AuditAction::door_opened,       AuditAction::memo_saved,
        AuditAction::white_list,        AuditAction::black_list,
        AuditAction::photo_assigned,    AuditAction::exported,
        AuditAction::report_exported,   AuditAction::history_launched,
        AuditAction::alert_acknowledged};
    std::vector<AuditEntry> written;
    std::vector<std::string> sent; // the system log's copies
    // The hook collects each text write_audit sends to the system log. It is reset at 296 so that
    // later tests do not append to this local vector.
    set_system_log_hook([&sent](std::string_view text) { sent.emplace_back(text); });
    int second = 0;
    for (const AuditAction action : actions) {
        AuditEntry entry = audit_entry(action, "11010119900101123" + std::to_string(second));
        entry.time = "2026-03-05 10:00:0" + std::to_string(second++);
        entry.desk = gbk("东门值班台");
        entry.operator_account = gbk("张三");
        if (action == AuditAction::alert_acknowledged) {
            entry.seconds = 17;
            entry.note = gbk("已核实，放行");
        }
        // The door action is stored as a failure with a reason, so the result and reason columns
        // are checked with non-default values.
        if (action == AuditAction::door_opened) {
            entry.done = false;
            entry.reason = gbk("开门命令没有得到应答，请检查接收服务");
        }
        const AuditWrite result = write_audit(entry);
        EXPECT_TRUE(result.ok) << gbk_to_utf8(result.reason);
        EXPECT_TRUE(result.to_database);
        EXPECT_FALSE(result.fell_back);
        written.push_back(entry);
    }
    set_system_log_hook({});
    // Every connection the writes borrowed from the pool has been returned.
    EXPECT_EQ(db_pool_lent(0), 0);
    EXPECT_EQ(audit_log(), ""); // nothing went to the file
    ASSERT_EQ(sent.size(), written.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The copy sent to the system log is the entry's plain JSON line, with no chain link, when
        // the entry went to the database.
        EXPECT_EQ(sent[i], audit_json_line(written[i]));
    }

    const std::vector<AuditRecord> records = stored();
    ASSERT_EQ(records.size(), written.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // audit_record applies the same cuts the write applies, so the inputs compare equal even
        // where a text was shortened.
        EXPECT_EQ(audit_inputs(records[i]), audit_inputs(audit_record(written[i])))
            << audit_record_json(records[i]);
    }
    EXPECT_EQ(records[0].result, "failed");
    EXPECT_EQ(records[8].seconds, "17");
    EXPECT_EQ(records[8].note, gbk("已核实，放行"));
    // An entry whose seconds were never set is stored as NULL and reads back as an empty string.
    // The SQL checks below see the same NULL.
    EXPECT_EQ(records[7].seconds, ""); // no seconds: NULL
    EXPECT_EQ(scalar("SELECT action FROM audit WHERE seconds = 17"), "alert-ack");
    EXPECT_EQ(scalar("SELECT action FROM audit WHERE seconds IS NULL AND result = 'failed'"),
              "door-opened");

    // The since bound is inclusive: with :07 as the bound, the rows at :07 (history) and :08
    // (alert-ack) remain, which makes 2.
    const std::vector<AuditRecord> later = stored("2026-03-05 10:00:07");
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].action, "history");
}

// A 40-digit id and four texts of 600 two-byte characters, 1200 bytes each, are all past the
// limits. After audit_record cuts them, the sample columns must still hold every value whole.
TEST_P(AuditDatabase, TheLongestTextsFitTheSampleColumns) {
    AuditEntry entry = audit_entry(AuditAction::memo_saved, std::string(40, '9'));
    entry.time = "2026-03-05 10:00:00";
    // The chained assignment empties all four texts before the loop fills them.
    entry.desk = entry.operator_account = entry.reason = entry.note = "";
    for (int i = 0; i < 600; ++i) {
        entry.desk += gbk("桌");
        entry.operator_account += gbk("员");
        entry.reason += gbk("因");
        entry.note += gbk("注");
    }
    entry.done = false;
    const AuditWrite result = write_audit(entry);
    ASSERT_TRUE(result.to_database) << gbk_to_utf8(result.reason);
    const std::vector<AuditRecord> records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(audit_inputs(records[0]), audit_inputs(audit_record(entry)));
    // The reason comes back exactly at audit_reason_limit, so the column keeps the cut text
    // without trimming it further.
    EXPECT_EQ(records[0].reason.size(), audit_reason_limit);
}

// In each case the insert fails on the database side. The entry still counts as written (ok),
// because it fell back to audit.log. The reason names both the database's complaint and the file.
TEST_P(AuditDatabase, AStatementTheDatabaseRefusesLeavesTheEntryInTheFile) {
    struct Case {
        const char* what;
        std::string insertaudit;
        const char* reason; // in the report
    };
    // The nine inputs the call gives, so in the first case only the table name is wrong.
    const std::string nine = "(:a<char[20]>, :b<char[65]>, :c<char[65]>, :d<char[33]>, "
                             ":e<char[41]>, :f<char[9]>, :g<char[1001]>, :h<char[501]>, "
                             ":i<char[12]>)";
    const std::vector<Case> cases = {
        {"no such table", "INSERT INTO no_audit VALUES " + nine, "no_audit"},
        {"eight placeholders",
         "INSERT INTO audit (audit_time, desk, operator_account, action, id_number, result, "
         "reason, note) VALUES (:a<char[20]>, :b<char[65]>, :c<char[65]>, :d<char[33]>, "
         ":e<char[41]>, :f<char[9]>, :g<char[1001]>, :h<char[501]>)",
         "The statement declares 8 placeholders; the call gives 9 inputs"},
        {"a placeholder too small",
         replace_all(sample("insertaudit"), ":reason<char[1001]>", ":reason<char[3]>"),
         "Input string value is too large"},
    };
    // Each fallback appends exactly one line, so after the n-th case audit.log holds n line feeds.
    std::size_t lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.insertaudit, sample("loadaudit"));
        AuditEntry entry = audit_entry(AuditAction::white_list, "330303");
        entry.done = false;
        entry.reason = "a reason longer than three bytes";
        // Whatever write_audit prints during the fallback is captured and discarded, to keep the
        // test output readable.
        testing::internal::CaptureStdout();
        const AuditWrite result = write_audit(entry);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result.ok);
        EXPECT_FALSE(result.to_database);
        EXPECT_TRUE(result.fell_back);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << gbk_to_utf8(result.reason);
        EXPECT_NE(result.reason.find("audit.log"), std::string::npos);
        ++lines;
        const std::string log = audit_log();
        EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), lines);
    }
    // None of the refused inserts left a partial row in the table.
    EXPECT_TRUE(stored().empty()); // nothing half-written stayed in the table
    EXPECT_EQ(db_pool_lent(0), 0);
}

// With no dbstr the database cannot be opened. With a directory named audit.log the file refuses
// the entry too. The result is then not ok, and its reason carries both messages.
TEST_P(AuditDatabase, NoDatabaseAndNoFileIsAFailureWithBothReasons) {
    dir_->write("config.ini", "[db]\ninsertaudit=" + sample("insertaudit") + "\n"); // no dbstr
    std::filesystem::create_directory(dir_->path() / "audit.log");
    testing::internal::CaptureStdout();
    const AuditWrite result = write_audit(audit_entry(AuditAction::history_launched, ""));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.to_database);
    EXPECT_NE(result.reason.find(gbk("打开数据库失败或者连接已用完！")), std::string::npos)
        << gbk_to_utf8(result.reason);
    EXPECT_NE(result.reason.find(gbk("拒绝写入")), std::string::npos) << gbk_to_utf8(result.reason);
}

// The desks' role of the PostgreSQL schema: a desk that logs on in it adds to the record, reads
// it and saves memos, but can neither change nor remove an entry.
TEST_P(AuditDatabase, TheDesksRoleMayOnlyAddToTheRecordAndReadIt) {
    if (driver() == Driver::sqlite) {
        GTEST_SKIP() << "SQLite has no roles (its schema says so)";
    }
    // The schema applies again over itself, the role there already (db-init once more).
    int applied = 0;
    // Applying the schema a second time must not throw, which shows the script can run over itself
    // with the role already present.
    EXPECT_NO_THROW(apply_sql_script(
        direct(), TempDir::read(source_dir() / "sql" / "postgresql" / "schema.sql"), applied));
    // A logon of its own in the role; roles belong to the whole server, so the name is unique.
    static int counter = 0;
    const std::string account =
        "vt_desk_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // IN ROLE vantor_desk gives the new login exactly the grants of the desks' role.
    execute("CREATE ROLE " + account + " LOGIN PASSWORD 'desk-secret' IN ROLE vantor_desk");
    // The destructor runs even when an ASSERT below returns early. It first closes the pooled
    // connections, which may be logged on as this account, and then drops the role.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } drop_role{[this, account] {
        db_close(-1);
        execute("DROP ROLE IF EXISTS " + account);
    }};
    // The server's string with this account's logon in place of the owner's.
    std::string desk = connection_string();
    // The Uid=…;Pwd=… span is cut out and replaced. The end is the ';' after the Pwd value. If no
    // ';' follows, find gives npos and the replacement runs to the end of the string.
    const std::size_t uid = desk.find("Uid=");
    ASSERT_NE(uid, std::string::npos);
    const std::size_t after_pwd = desk.find(';', desk.find(";Pwd=", uid) + 1);
    desk.replace(uid, after_pwd - uid, "Uid=" + account + ";Pwd=desk-secret");
    dir_->write("config.ini", "[db]\ndbstr=" + desk + "\ninsertaudit=" + sample("insertaudit") +
                                  "\nloadaudit=" + sample("loadaudit") + "\n");
    // Drops the pooled connections logged on as the owner, so the next write logs on with the
    // desk's string.
    db_close(-1);

    AuditEntry entry = audit_entry(AuditAction::memo_saved, "110101199001011234");
    const AuditWrite written = write_audit(entry);
    EXPECT_TRUE(written.to_database) << gbk_to_utf8(written.reason);
    ASSERT_EQ(stored().size(), 1u);
    // updatememo with the entry's id and time succeeds, so the desks' role may save memos.
    EXPECT_EQ(
        db_run_statement(sample("updatememo"), {"memo", "110101199001011234", entry.time}).kind,
        DbOutcome::Kind::done);

    // A separate session logged on as the desk tries each forbidden statement directly. Each must
    // throw.
    DbConnection session;
    session.connect(desk);
    for (const char* statement :
         {"UPDATE audit SET note = 'rewritten'", "DELETE FROM audit", "TRUNCATE audit",
          "DROP TABLE audit", "UPDATE swipe SET id_number = 'x'"}) {
        SCOPED_TRACE(statement);
        DbStream stream;
        EXPECT_THROW(stream.open(1, statement, session), DbException);
        // PostgreSQL aborts the transaction after an error, so without this rollback the next
        // statement would fail for that reason instead of for lack of rights.
        session.rollback();
    }
    session.disconnect();
    // The single row and its empty note are unchanged after every attempt.
    EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS varchar(12)) FROM audit"), "1");
    EXPECT_EQ(scalar("SELECT note FROM audit"), "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, AuditDatabase,
                         testing::Values(Driver::sqlite, Driver::postgresql), driver_name);

} // namespace
} // namespace vantor::test
