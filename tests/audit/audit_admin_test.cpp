// vantor-admin audit, as an installer runs it: the records from audit.log, or from the database
// through loadaudit when the monitor stores them there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audit/audit.h"
#include "db/pool.h"
#include "platform/codepage.h"
#include "tests/admin/admin_run.h"
#include "tests/db/db_fixture.h"
#include "utility/environment.h"
#include "utility/text.h"

namespace vantor::test {
namespace {

std::vector<AuditEntry> sample_entries() {
    AuditEntry opened = audit_entry(AuditAction::door_opened, "110101199001011234");
    opened.time = "2026-03-05 08:00:00";
    opened.desk = gbk("东门值班台");
    opened.operator_account = gbk("张三");
    AuditEntry ack = audit_entry(AuditAction::alert_acknowledged, "220202199202022345");
    ack.time = "2026-03-05 09:15:30";
    ack.desk = gbk("东门值班台");
    ack.operator_account = gbk("李四");
    ack.seconds = 75;
    ack.note = gbk("已通知派出所");
    AuditEntry failed = audit_entry(AuditAction::memo_saved, "330303");
    failed.time = "2026-03-06 10:00:00";
    failed.done = false;
    failed.reason = gbk("数据库没有应答，请检查数据库服务器和网络");
    return {opened, ack, failed};
}

// In the sanitizer build, psqlODBC's own leak at a logon is excused, as in the database tests.
AdminResult admin(const std::string& arguments) {
    static const TempDir dir;
    static const std::string suppressions = dir.write("lsan.supp", "leak:psqlodbca.so\n");
    return run_admin(arguments, "LSAN_OPTIONS=suppressions=" + shell_quoted(suppressions) +
                                    ":print_suppressions=0");
}

std::string home_argument(const TempDir& dir) {
    return "--home " + shell_quoted(dir.path().string());
}

// Checks the output of the three sample entries, whichever place they came from.
void expect_sample_output(const TempDir& home) {
    const AdminResult table = admin("audit " + home_argument(home));
    ASSERT_EQ(table.status, 0) << table.out;
    for (const char* text : {"time", "2026-03-05 08:00:00", "东门值班台", "张三", "door-opened",
                             "110101199001011234", "alert-ack", "75", "已通知派出所", "failed",
                             "数据库没有应答，请检查数据库服务器和网络", "(3 records)"}) {
        EXPECT_NE(table.out.find(text), std::string::npos) << text << "\n" << table.out;
    }

    const AdminResult json = admin("audit --json " + home_argument(home));
    ASSERT_EQ(json.status, 0) << json.out;
    std::string expected;
    for (const AuditEntry& entry : sample_entries()) {
        expected += audit_json_line(entry) + "\n";
    }
    EXPECT_EQ(json.out, expected);

    const AdminResult since =
        admin("audit --json --since '2026-03-05 09:00:00' " + home_argument(home));
    EXPECT_EQ(since.out.find("door-opened"), std::string::npos) << since.out;
    EXPECT_NE(since.out.find("alert-ack"), std::string::npos) << since.out;
    const AdminResult day = admin("audit --json --since 2026-03-06 " + home_argument(home));
    EXPECT_EQ(day.out, audit_json_line(sample_entries()[2]) + "\n");
    EXPECT_EQ(admin("audit --since yesterday " + home_argument(home) + " 2>/dev/null").status, 2);
}

TEST(AdminAudit, FromTheLocalFile) {
    TempDir home(true);
    home.write("config.ini", "[db]\nloadstr=SELECT 1\n");
    set_program_directory(home.path().string());
    for (const AuditEntry& entry : sample_entries()) {
        ASSERT_TRUE(write_audit(entry).ok);
    }
    set_program_directory("");
    expect_sample_output(home);

    // A line that is no record is named, and the exit code says so; the others still show.
    home.write("audit.log", TempDir::read(home.path() / "audit.log") + "{broken\n");
    const AdminResult broken = admin("audit " + home_argument(home) + " 2>&1");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("audit.log line 4: not a record"), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("(3 records)"), std::string::npos) << broken.out;

    TempDir empty;
    const AdminResult none = admin("audit " + home_argument(empty) + " 2>&1");
    EXPECT_EQ(none.status, 0) << none.out;
    EXPECT_NE(none.out.find("no action has been recorded"), std::string::npos) << none.out;
}

// --home as typed in a terminal: relative to where the tool is started, as the monitor takes it.
TEST(AdminAudit, ARelativeHomeIsTheFolderBelowTheWorkingDirectory) {
    TempDir parent;
    const std::string home = (parent.path() / "site").string();
    std::filesystem::create_directory(home);
    set_program_directory(home);
    ASSERT_TRUE(write_audit(sample_entries()[0]).ok);
    set_program_directory("");
    const AdminResult run =
        run_admin("audit --home site 2>&1", "cd " + shell_quoted(parent.path().string()) + " &&");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("(1 records)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("110101199001011234"), std::string::npos) << run.out;
}

// A record tampered with by hand: the chain names the line where it breaks (exit 1) and the
// entries are still listed; a file of a version before the chain is no break.
TEST(AdminAudit, SaysWhereTheChainBreaks) {
    TempDir home(true);
    home.write("config.ini", "[db]\nloadstr=SELECT 1\n");
    // The sample entries as written by the monitor after what is in audit.log already.
    const auto written_after = [&home](const std::string& before) {
        home.write("audit.log", before);
        set_program_directory(home.path().string());
        for (const AuditEntry& entry : sample_entries()) {
            EXPECT_TRUE(write_audit(entry).ok);
        }
        set_program_directory("");
        return TempDir::read(home.path() / "audit.log");
    };
    std::string older; // as a version before the chain wrote them
    for (const AuditEntry& entry : sample_entries()) {
        older += audit_json_line(entry) + "\n";
    }
    const std::vector<std::string> lines = split(written_after(""), "\n", false);
    ASSERT_EQ(lines.size(), 3u);
    struct Case {
        const char* what;
        std::string text;
        int status;
        const char* said;
        const char* records;
    };
    const std::vector<Case> cases = {
        {"another operator's name put into the first line",
         replace_all(lines[0], "张三", "李四") + "\n" + lines[1] + "\n" + lines[2] + "\n", 1,
         "audit.log line 2: the chain breaks here: its prev_sha256 is not the SHA-256 of line 1",
         "(3 records)"},
        {"the middle line removed", lines[0] + "\n" + lines[2] + "\n", 1,
         "audit.log line 2: the chain breaks here", "(2 records)"},
        {"lines of a version before the chain", older, 0,
         "its 3 records are unchained lines, without prev_sha256", "(3 records)"},
        {"older lines, then the chain", written_after(older), 0,
         "the 3 records before line 4 are unchained lines", "(6 records)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        home.write("audit.log", c.text);
        const AdminResult result = admin("audit " + home_argument(home) + " 2>&1");
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.records), std::string::npos) << result.out;
    }
}

class AdminAuditDatabase : public DbDriverTest {};

TEST_P(AdminAuditDatabase, FromTheDatabase) {
    set_program_directory(dir_->path().string());
    write_config("insertaudit=" + sample("insertaudit") + "\nloadaudit=" + sample("loadaudit") +
                 "\n");
    for (const AuditEntry& entry : sample_entries()) {
        ASSERT_TRUE(write_audit(entry).to_database);
    }
    set_program_directory("");
    db_close(-1);
    expect_sample_output(*dir_);

    // Entries the database did not take are in the file: the installer hears of them.
    dir_->write("audit.log", audit_json_line(sample_entries()[0]) + "\n");
    const AdminResult noted = admin("audit " + home_argument(*dir_) + " 2>&1");
    EXPECT_EQ(noted.status, 0) << noted.out;
    EXPECT_NE(noted.out.find("1 more records are in"), std::string::npos) << noted.out;
    const AdminResult local = admin("audit --local --json " + home_argument(*dir_));
    EXPECT_EQ(local.out, audit_json_line(sample_entries()[0]) + "\n");

    write_config("insertaudit=" + sample("insertaudit") + "\n");
    const AdminResult no_load = admin("audit " + home_argument(*dir_) + " 2>&1");
    EXPECT_EQ(no_load.status, 1);
    EXPECT_NE(no_load.out.find("loadaudit is empty: add loadaudit"), std::string::npos)
        << no_load.out;

    write_config("insertaudit=" + sample("insertaudit") +
                 "\nloadaudit=SELECT audit_time FROM audit WHERE audit_time >= :s<char[20]>\n");
    const AdminResult wrong = admin("audit " + home_argument(*dir_) + " 2>&1");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("The query returns 1 columns; the call reads 9"), std::string::npos)
        << wrong.out;
}

INSTANTIATE_TEST_SUITE_P(Drivers, AdminAuditDatabase,
                         testing::Values(Driver::sqlite, Driver::postgresql), driver_name);

} // namespace
} // namespace vantor::test
