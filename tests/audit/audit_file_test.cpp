// The operators' record without a database: one JSON line an action appended to audit.log in the
// program directory, read back as written; links, and the log writer, leave it alone.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audit/audit.h"
#include "platform/codepage.h"
#include "platform/system_log.h"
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

// split is told to keep empty pieces, so text ending in a line feed yields an empty last piece,
// and that one piece is dropped: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines = split(text, "\n", true);
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The enum order that the name test pairs, index by index, with the record's action names.
const std::vector<AuditAction> every_action = {
    AuditAction::door_opened,     AuditAction::memo_saved,       AuditAction::white_list,
    AuditAction::black_list,      AuditAction::photo_assigned,   AuditAction::exported,
    AuditAction::report_exported, AuditAction::history_launched, AuditAction::alert_acknowledged};

// The config sets only loadstr and no insertaudit, so each write_audit in these tests goes to
// audit.log and never to the database.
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

// Names map both ways for all nine actions. "door" is refused, so a prefix of a name is not
// accepted.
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
    // The clock is frozen so the entry's time can be compared with the local time of the same
    // second.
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
    // A fresh entry is done, and -1 stands for "no seconds".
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
    // The entries hold GBK text, but the file is valid UTF-8, so the text is converted on the way
    // in.
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_NE(text.find("\"desk\":\"东门值班台\""), std::string::npos) << text;
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), written.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The entry's object with its link to the line before as the last member.
        const std::string link = i == 0 ? audit_chain_genesis : sha256_hex(lines[i - 1]);
        const std::string object = audit_json_line(written[i]);
        // The closing brace of the plain JSON object is dropped, and prev_sha256 is appended as
        // the last member.
        EXPECT_EQ(lines[i],
                  object.substr(0, object.size() - 1) + R"(,"prev_sha256":")" + link + "\"}");
        const auto back = audit_line_from_json(lines[i]);
        ASSERT_TRUE(back) << lines[i];
        EXPECT_EQ(audit_inputs(back->record), audit_inputs(audit_record(written[i])));
        EXPECT_EQ(back->prev_sha256, link);
    }
    // An empty since reads every line of the file.
    const AuditFileRead read = read_audit_file(audit_file_path(), "");
    EXPECT_EQ(read.status, AuditFileRead::Status::read);
    EXPECT_EQ(read.records.size(), written.size());
    EXPECT_TRUE(read.unreadable_lines.empty());
}

TEST_F(AuditFile, AcknowledgementKeepsSecondsAndNoteAndAFailureItsReason) {
    AuditEntry ack = audit_entry(AuditAction::alert_acknowledged, "220202199202022345");
    ack.seconds = 42;
    // A quote, CR LF, a tab and a backslash check that each is escaped inside the JSON string and
    // restored on reading.
    ack.note = gbk("已核实身份，\"放行\"\r\n第二行\t\\");
    AuditEntry failed = audit_entry(AuditAction::door_opened, "220202199202022345");
    failed.done = false;
    failed.reason = gbk("开门命令没有得到应答，请检查接收服务");
    ASSERT_TRUE(write_audit(ack).ok);
    ASSERT_TRUE(write_audit(failed).ok);

    const std::vector<std::string> lines = lines_of(audit_log());
    ASSERT_EQ(lines.size(), 2u); // the note's line breaks stay escaped inside its line
    EXPECT_NE(lines[0].find(R"("action":"alert-ack")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("result":"done")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("seconds":42,)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("note":"已核实身份，\"放行\"\r\n第二行\t\\")"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(R"("result":"failed","reason":"开门命令没有得到应答，请检查接收服务")"),
              std::string::npos)
        << lines[1];
    // Unset seconds are written as JSON null, and at 607 read back as "".
    EXPECT_NE(lines[1].find(R"("seconds":null,)"), std::string::npos) << lines[1];

    const AuditFileRead read = read_audit_file(audit_file_path(), "");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].note, ack.note);
    // Seconds read back as text, "42", in the same form the database load gives.
    EXPECT_EQ(read.records[0].seconds, "42");
    EXPECT_EQ(read.records[1].result, "failed");
    EXPECT_EQ(read.records[1].reason, failed.reason);
    EXPECT_EQ(read.records[1].seconds, "");
}

// An id of 60 digits is cut to audit_id_limit. The note is 1 ASCII byte plus 300 two-byte
// characters, 601 bytes in all.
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
    // After conversion no replacement character appears, so no half character survived the cut.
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
             "", "{}", "[]",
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
             "{\"time\": \"t\", \"action\": \"a\", \"result\": \"\xff\xfe\"}", // no UTF-8
         }) {
        // Each line is refused outright. A missing result, trailing text, a repeated key, a
        // non-string value, an unterminated string, a bad escape or surrogate, a raw line break, a
        // leading zero, a fraction or bytes that are not UTF-8 all make a line no entry.
        EXPECT_FALSE(audit_record_from_json(line)) << line;
    }
    // Spaces around tokens, a negative number and an unknown member are all accepted. The extra
    // member is ignored.
    const auto ok = audit_record_from_json(
        R"( { "time" : "t" , "action":"a","result":"done","seconds":-3,"extra":true } )");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->seconds, "-3");
}

// Where the chain of audit.log breaks after each kind of tampering, and what it cannot show.
TEST_F(AuditFile, TheChainShowsWhereLinesWereChangedRemovedOrAdded) {
    using Lines = std::vector<std::string>;
    // Two lines as a version before the chain wrote them.
    const Lines older = {
        R"({"time": "2026-03-01 08:00:00", "desk": "d", "operator": "a", "action": "history", "id_number": "", "result": "done", "reason": "", "note": "", "seconds": null})",
        R"({"time": "2026-03-01 09:00:00", "desk": "d", "operator": "b", "action": "export", "id_number": "", "result": "done", "reason": "", "note": "", "seconds": null})"};
    // Changes the operator from "a" to "z" in the compact form the writer uses. The spaced older
    // lines are not matched.
    const auto forge = [](std::string line) {
        return replace_all(line, R"("operator":"a)", R"("operator":"z)");
    };
    struct Case {
        const char* what;
        bool with_older;                    // two older lines before the four chained ones
        std::function<void(Lines&)> tamper; // on the lines of the file
        // Each expected break is a 1-based line number, plus whether the break is a line without
        // prev_sha256.
        std::vector<std::pair<std::size_t, bool>> breaks; // line, unchained
    };
    const std::vector<Case> cases = {
        {"untouched", false, [](Lines&) {}, {}},
        {"a line rewritten in the middle",
         false,
         [&](Lines& l) { l[1] = forge(l[1]); },
         {{3, false}}},
        {"a line removed", false, [](Lines& l) { l.erase(l.begin() + 1); }, {{2, false}}},
        {"the first line removed", false, [](Lines& l) { l.erase(l.begin()); }, {{1, false}}},
        {"a line of the older form put in",
         false,
         [&](Lines& l) { l.insert(l.begin() + 2, older[0]); },
         {{3, true}, {4, false}}},
        {"a line put in with a good link",
         false,
         [&](Lines& l) { l.insert(l.begin() + 2, forge(l[2])); },
         {{4, false}}},
        {"two lines swapped",
         false,
         [](Lines& l) { std::swap(l[1], l[2]); },
         {{2, false}, {3, false}, {4, false}}},
        // What the chain cannot show: the end cut or rewritten (the system log's copy can).
        {"the last line rewritten", false, [&](Lines& l) { l[3] = forge(l[3]); }, {}},
        {"the last two lines cut", false, [](Lines& l) { l.resize(2); }, {}},
        {"older lines before the chain", true, [](Lines&) {}, {}},
        {"the last older line rewritten", true, [&](Lines& l) { l[1] += " "; }, {{3, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string start;
        for (const std::string& line : c.with_older ? older : Lines{}) {
            start += line + "\n";
        }
        dir_.write("audit.log", start);
        // Four chained entries are appended after the older lines, if there are any.
        for (int i = 0; i < 4; ++i) {
            AuditEntry entry = audit_entry(AuditAction::memo_saved, std::to_string(i));
            entry.operator_account = "a";
            ASSERT_TRUE(write_audit(entry).ok);
        }
        Lines lines = lines_of(audit_log());
        ASSERT_EQ(lines.size(), c.with_older ? 6u : 4u);
        c.tamper(lines);
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        dir_.write("audit.log", text);

        const AuditFileRead read = read_audit_file(audit_file_path(), "");
        ASSERT_EQ(read.status, AuditFileRead::Status::read);
        EXPECT_TRUE(read.unreadable_lines.empty());
        EXPECT_EQ(read.records.size(), lines.size()); // every entry is still listed
        std::vector<std::pair<std::size_t, bool>> breaks;
        for (const AuditChainBreak& at : read.breaks) {
            breaks.emplace_back(at.line, at.unchained);
        }
        EXPECT_EQ(breaks, c.breaks);
        // The older lines are counted as unchained, and the chain is found to start right after
        // them.
        EXPECT_EQ(read.unchained_lines, c.with_older ? 2u : 0u);
        EXPECT_EQ(read.first_chained_line, c.with_older ? 3u : 1u);
    }
}

// Monitors and admin commands write at once: each new line still links to the one before it.
TEST_F(AuditFile, WritersAtOnceKeepTheChain) {
    // Four writers each add 40 entries, 160 in all, first as threads and then as forked processes.
    constexpr int writers = 4;
    constexpr int entries = 40;
    const auto write_many = [](int writer) {
        for (int i = 0; i < entries; ++i) {
            if (!write_audit(audit_entry(AuditAction::door_opened, std::to_string(writer))).ok) {
                return false;
            }
        }
        return true;
    };
    for (const bool processes : {false, true}) {
        SCOPED_TRACE(processes ? "processes" : "threads");
        dir_.write("audit.log", "");
        if (processes) {
            std::vector<pid_t> children;
            for (int w = 0; w < writers; ++w) {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::_exit(write_many(w) ? 0 : 1);
                }
                children.push_back(child);
            }
            for (const pid_t child : children) {
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
        } else {
            std::vector<std::thread> threads;
            // char rather than bool, because std::vector<bool> packs its elements into shared
            // bits. Each thread writes its own byte here.
            std::vector<char> ok(writers, 0);
            for (int w = 0; w < writers; ++w) {
                threads.emplace_back([&, w] { ok[w] = write_many(w); });
            }
            for (std::thread& t : threads) {
                t.join();
            }
            EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), writers);
        }
        const AuditFileRead read = read_audit_file(audit_file_path(), "");
        EXPECT_EQ(read.records.size(), static_cast<std::size_t>(writers * entries));
        EXPECT_TRUE(read.unreadable_lines.empty());
        // The message is streamed only when the expectation fails, that is, only when breaks is
        // non-empty.
        EXPECT_TRUE(read.breaks.empty()) << "first break at line " << read.breaks.front().line;
        EXPECT_EQ(read.first_chained_line, 1u);
    }
}

// The system's copy: each entry's line as the file got it, and the entry even when the file
// refuses it.
TEST_F(AuditFile, EveryEntryGoesToTheSystemLog) {
    std::vector<std::string> sent;
    set_system_log_hook([&sent](std::string_view text) { sent.emplace_back(text); });
    for (const char* id : {"1", "2", "3"}) {
        ASSERT_TRUE(write_audit(audit_entry(AuditAction::white_list, id)).ok);
    }
    // The system log gets each line exactly as the file got it, with its prev_sha256.
    EXPECT_EQ(sent, lines_of(audit_log()));

    fs::remove(dir_.path() / "audit.log");
    // A link at the name makes the file refuse the fourth entry. The system log still gets that
    // entry, as its plain JSON line without a link.
    fs::create_symlink(dir_.path() / "elsewhere", dir_.path() / "audit.log");
    const AuditEntry refused = audit_entry(AuditAction::black_list, "4");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_audit(refused).ok);
    testing::internal::GetCapturedStdout();
    set_system_log_hook({});
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3], audit_json_line(refused));
}

// A last line without its line feed (a write cut short, or another hand) stays a line of its own.
TEST_F(AuditFile, ALastLineWithoutItsLineFeedIsEndedFirst) {
    // The file ends in a line with no line feed. The write ends that line first, so the new entry
    // starts a line of its own.
    dir_.write("audit.log", "cut sh");
    ASSERT_TRUE(write_audit(audit_entry(AuditAction::history_launched, "")).ok);
    const std::vector<std::string> lines = lines_of(audit_log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "cut sh");
    EXPECT_EQ(audit_line_from_json(lines[1])->prev_sha256, sha256_hex("cut sh"));
    const AuditFileRead read = read_audit_file(audit_file_path(), "");
    EXPECT_EQ(read.unreadable_lines, std::vector<std::size_t>{1});
    EXPECT_TRUE(read.breaks.empty());
}

TEST_F(AuditFile, ALinkOrADirectoryAtTheNameIsRefusedAndReported) {
    // The target of the link must keep its content, which shows the write did not follow the link.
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
        // Reading refuses the same link or directory and reports the status refused.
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
    // Replaces the zero limit read from this config, so the limit does not carry into later tests
    // in the same process.
    log_set_limit(15360ull * 1048576ull);
    EXPECT_EQ(audit_log(), before);
    EXPECT_NE(out.find("log file not opened"), std::string::npos) << out;
    // The path check normalises "x/.." and still recognises the record, while another log name is
    // not taken for it.
    EXPECT_TRUE(is_audit_file_path(dir_.path().string() + "/x/../audit.log"));
    EXPECT_FALSE(is_audit_file_path("monitor.log"));
}

} // namespace
} // namespace vantor
