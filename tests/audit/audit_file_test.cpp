// The operators' record without a database: one JSON line an action appended to audit.log in the
// program directory, read back as written; links, and the log writer, leave it alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audit/audit.h"
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines = split(text, "\n", true);
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

const std::vector<AuditAction> every_action = {
    AuditAction::door_opened,     AuditAction::memo_saved,       AuditAction::white_list,
    AuditAction::black_list,      AuditAction::photo_assigned,   AuditAction::exported,
    AuditAction::report_exported, AuditAction::history_launched, AuditAction::alert_acknowledged};

class AuditFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("config.ini", "[db]\nloadstr=SELECT 1\n");
        set_program_directory(dir_.path().string());
    }
    void TearDown() override { set_program_directory(""); }

    std::string audit_log() const { return TempDir::read(dir_.path() / "audit.log"); }

    TempDir dir_{true};
};

TEST(AuditAction, NamesAreTheRecordsOwnAndReadBack) {
    const std::vector<std::string> names = {"door-opened",   "memo-saved",     "white-list",
                                            "black-list",    "photo-assigned", "export",
                                            "export-report", "history",        "alert-ack"};
    ASSERT_EQ(names.size(), every_action.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(audit_action_name(every_action[i]), names[i]);
        EXPECT_EQ(audit_action_from_name(names[i]), every_action[i]);
    }
    EXPECT_FALSE(audit_action_from_name("door"));
}

TEST(AuditEntryStamp, TakesTheClockTheDeskAndTheAccount) {
    clock_freeze(1700000000);
    const AuditEntry entry = audit_entry(AuditAction::memo_saved, "110101199001011234");
    clock_unfreeze();
    EXPECT_EQ(entry.time, format_time("%Y-%m-%d %H:%M:%S", local_time(1700000000)));
    EXPECT_EQ(entry.desk, host_name());
    EXPECT_FALSE(entry.desk.empty());
    EXPECT_EQ(entry.operator_account, login_name());
    EXPECT_FALSE(entry.operator_account.empty());
    EXPECT_EQ(entry.action, AuditAction::memo_saved);
    EXPECT_EQ(entry.id_number, "110101199001011234");
    EXPECT_TRUE(entry.done);
    EXPECT_EQ(entry.seconds, -1);
}

TEST_F(AuditFile, EveryActionIsOneUtf8LineThatReadsBackAsWritten) {
    std::vector<AuditEntry> written;
    for (const AuditAction action : every_action) {
        AuditEntry entry =
            audit_entry(action, "11010119900101123" + std::to_string(written.size()));
        entry.desk = gbk("东门值班台");
        entry.operator_account = gbk("张三");
        const AuditWrite result = write_audit(entry);
        EXPECT_TRUE(result.ok) << audit_action_name(action);
        EXPECT_FALSE(result.to_database);
        EXPECT_FALSE(result.fell_back);
        EXPECT_EQ(result.reason, "");
        written.push_back(entry);
    }
    const std::string text = audit_log();
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_NE(text.find("\"desk\": \"东门值班台\""), std::string::npos) << text;
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), written.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], audit_json_line(written[i]));
        const auto back = audit_record_from_json(lines[i]);
        ASSERT_TRUE(back) << lines[i];
        EXPECT_EQ(audit_inputs(*back), audit_inputs(audit_record(written[i])));
    }
    const AuditFileRead read = read_audit_file(audit_file_path(), "");
    EXPECT_EQ(read.status, AuditFileRead::Status::read);
    EXPECT_EQ(read.records.size(), written.size());
    EXPECT_TRUE(read.unreadable_lines.empty());
}

TEST_F(AuditFile, AcknowledgementKeepsSecondsAndNoteAndAFailureItsReason) {
    AuditEntry ack = audit_entry(AuditAction::alert_acknowledged, "220202199202022345");
    ack.seconds = 42;
    ack.note = gbk("已核实身份，\"放行\"\r\n第二行\t\\");
    AuditEntry failed = audit_entry(AuditAction::door_opened, "220202199202022345");
    failed.done = false;
    failed.reason = gbk("开门命令没有得到应答，请检查接收服务");
    ASSERT_TRUE(write_audit(ack).ok);
    ASSERT_TRUE(write_audit(failed).ok);

    const std::vector<std::string> lines = lines_of(audit_log());
    ASSERT_EQ(lines.size(), 2u); // the note's line breaks stay escaped inside its line
    EXPECT_NE(lines[0].find(R"("action": "alert-ack")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("result": "done")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("seconds": 42})"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("note": "已核实身份，\"放行\"\r\n第二行\t\\")"), std::string::npos)
        << lines[0];
    EXPECT_NE(
        lines[1].find(R"("result": "failed", "reason": "开门命令没有得到应答，请检查接收服务")"),
        std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find(R"("seconds": null})"), std::string::npos) << lines[1];

    const AuditFileRead read = read_audit_file(audit_file_path(), "");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].note, ack.note);
    EXPECT_EQ(read.records[0].seconds, "42");
    EXPECT_EQ(read.records[1].result, "failed");
    EXPECT_EQ(read.records[1].reason, failed.reason);
    EXPECT_EQ(read.records[1].seconds, "");
}

TEST_F(AuditFile, LongTextsAreCutAtACharacterBoundary) {
    AuditEntry entry = audit_entry(AuditAction::alert_acknowledged, std::string(60, '1'));
    entry.note = "x"; // one ASCII byte, then two-byte characters past the limit
    for (int i = 0; i < 300; ++i) {
        entry.note += gbk("注");
    }
    const AuditRecord record = audit_record(entry);
    EXPECT_EQ(record.id_number.size(), audit_id_limit);
    // 1 + 2k bytes: the last whole character within the limit.
    EXPECT_EQ(record.note.size(), audit_note_limit - 1);
    EXPECT_EQ(record.note.substr(1, 4), gbk("注注"));
    EXPECT_TRUE(is_valid_utf8(gbk_to_utf8(record.note)));
    EXPECT_EQ(gbk_to_utf8(record.note).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(AuditFile, SinceKeepsTheLaterEntriesAndBadLinesAreNamed) {
    dir_.write(
        "audit.log",
        R"({"time": "2026-03-01 08:00:00", "action": "history", "result": "done"})"
        "\n"
        "not json at all\n"
        R"({"time": "2026-03-02 09:30:00", "desk": "d", "action": "export", "result": "done", "seconds": null})"
        "\r\n"
        R"({"time": "2026-03-03 10:00:00", "action": "memo-saved"})"
        "\n\n"
        R"({"time": "2026-03-04 11:00:00", "action": "history", "result": "done", "id_number": "\u5f20\ud83d\ude00"})"
        "\n");
    const AuditFileRead read = read_audit_file(audit_file_path(), "2026-03-02 00:00:00");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].time, "2026-03-02 09:30:00");
    EXPECT_EQ(read.records[0].desk, "d");
    EXPECT_EQ(read.records[1].id_number, gbk("张") + "?"); // GBK holds no emoji
    EXPECT_EQ(read.unreadable_lines, (std::vector<std::size_t>{2, 4}));
}

TEST(AuditJson, LinesThatAreNoEntryAreRefused) {
    for (const char* line : {
             "",
             "{}",
             "[]",
             R"({"time": "t", "action": "a"})", // no result
             R"({"time": "t", "action": "a", "result": "done"} trailing)",
             R"({"time": "t", "action": "a", "result": "done", "time": "u"})", // twice
             R"({"time": "t", "action": "a", "result": {"nested": 1}})",
             R"({"time": "t", "action": "a", "result": "done)",
             R"({"time": "t", "action": "a", "result": "\ud800"})", // lone surrogate
             R"({"time": "t", "action": "a", "result": "\q"})",
             "{\"time\": \"t\", \"action\": \"a\", \"result\": \"raw\nbreak\"}",
             R"({"time": "t", "action": "a", "result": "done", "seconds": 007})",
             R"({"time": "t", "action": "a", "result": "done", "seconds": 1.5})",
         }) {
        EXPECT_FALSE(audit_record_from_json(line)) << line;
    }
    const auto ok = audit_record_from_json(
        R"( { "time" : "t" , "action":"a","result":"done","seconds":-3,"extra":true } )");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->seconds, "-3");
}

TEST_F(AuditFile, ALinkOrADirectoryAtTheNameIsRefusedAndReported) {
    const std::string outside = dir_.write("outside/kept.txt", "precious\n");
    for (const bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "directory" : "link");
        fs::remove_all(dir_.path() / "audit.log");
        if (directory) {
            fs::create_directory(dir_.path() / "audit.log");
        } else {
            fs::create_symlink(outside, dir_.path() / "audit.log");
        }
        testing::internal::CaptureStdout(); // the log's echo
        const AuditWrite result = write_audit(audit_entry(AuditAction::door_opened, "1"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.to_database);
        EXPECT_NE(result.reason.find(gbk("拒绝写入")), std::string::npos)
            << gbk_to_utf8(result.reason);
        EXPECT_NE(out.find("audit.log"), std::string::npos) << out;
        EXPECT_EQ(TempDir::read(outside), "precious\n");
        EXPECT_EQ(read_audit_file(audit_file_path(), "").status, AuditFileRead::Status::refused);
    }
}

TEST_F(AuditFile, TheLogWriterNeverRollsItOver) {
    // An installer who names the record as the log file: the log would delete it at its limit.
    dir_.write("config.ini", "[options]\nlog-file=.\\audit.log\nlog-file-max-size=0\n");
    ASSERT_TRUE(write_audit(audit_entry(AuditAction::black_list, "1")).ok);
    const std::string before = audit_log();
    testing::internal::CaptureStdout();
    init_process_values();
    for (int i = 0; i < 3; ++i) {
        log_write_entry("entry %s", std::to_string(i));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    log_close_file();
    log_set_limit(15360ull * 1048576ull);
    EXPECT_EQ(audit_log(), before);
    EXPECT_NE(out.find("log file not opened"), std::string::npos) << out;
    EXPECT_TRUE(is_audit_file_path(dir_.path().string() + "/x/../audit.log"));
    EXPECT_FALSE(is_audit_file_path("monitor.log"));
}

} // namespace
} // namespace vantor
