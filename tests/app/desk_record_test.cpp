// The desk's record, from the window (offscreen, real files, SQLite): every operator action
// leaves an entry in the operators' record (audit.log, or the database through insertaudit),
// an alert's acknowledgement carries its seconds and note, the photo's tooltip shows the
// person's last swipes and list standing, and the evidence export verifies until a byte of it
// changes.

#include "app/command_settings.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/vantor_dlg.h"
#include "audit/audit.h"
#include "db/connection.h"
#include "db/script.h"
#include "db/stream.h"
#include "evidence/evidence.h"
#include "link/pipe_request.h"
#include "lists/operator_commands.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/pipe.h"
#include "record/message_line.h"
#include "tests/app/window_home.h"
#include "tests/support/temp_dir.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class DeskRecord : public test::WindowHome {
protected:
    std::unique_ptr<CVantorDlg> open_main() { return WindowHome::open_main(dialogs_); }
    // The worker has stored everything asked of it (the record is written in turn with it).
    static void settle(CVantorDlg& window) {
        wait_for_worker(window);
        QTest::qWait(100);
    }
    // The entries of audit.log: action, id_number, result, note and seconds of each.
    std::vector<AuditRecord> local_record() const {
        return read_audit_file(audit_file_path(), "").records;
    }

    ScriptedDialogs dialogs_;
    MessageSinks sinks_{dialogs_};
};

// Without insertaudit every action goes to audit.log, done or failed, with why.
TEST_F(DeskRecord, EveryOperatorActionIsRecordedInTheLocalFile) {
    const std::string pipe = "record-test-" + std::to_string(::getpid());
    home_.write("config.ini", "[net]\npipe-server=127.0.0.1\npipe-name=" + pipe + "\n");
    const std::string tool = home_.write("chosen.jpg", "jpeg bytes");
    auto window = open_main();
    window->desk()->show_record(person("110101199001011234"));
    settle(*window);

    click(*window, ctl_open_door); // nobody serves the pipe: not taken
    settle(*window);
    click(*window, ctl_white_list);
    dialogs_.answer_open(utf8_to_gbk(tool));
    click(*window, ctl_assign_photo);
    click(*window, ctl_history); // no query tool in the program directory
    TempDir out;
    dialogs_.answer_save(utf8_to_gbk(out.file("list.txt")));
    window->on_command(export_command);
    settle(*window);

    const std::vector<AuditRecord> entries = local_record();
    struct Expected {
        const char* action;
        const char* result;
    };
    const Expected expected[] = {{"door-opened", "failed"},
                                 {"white-list", "done"},
                                 {"photo-assigned", "done"},
                                 {"history", "failed"},
                                 {"export", "done"}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].action);
        EXPECT_EQ(entries[i].action, expected[i].action);
        EXPECT_EQ(entries[i].result, expected[i].result);
        EXPECT_EQ(entries[i].desk, host_name());
        EXPECT_EQ(entries[i].operator_account, login_name());
        EXPECT_FALSE(entries[i].time.empty());
        EXPECT_EQ(entries[i].result == "failed", !entries[i].reason.empty());
    }
    EXPECT_EQ(entries[0].id_number, "110101199001011234");
    EXPECT_EQ(entries[0].reason, gbk("接收服务没有运行或没有应答"));
    EXPECT_EQ(entries[3].reason, history_missing_text());
}

// The history is recorded as done only when the tool started: one that is not executable, or
// whose exec fails, is said and recorded as failed, with why.
TEST_F(DeskRecord, TheHistoryIsDoneOnlyWhenTheToolStarted) {
    home_.write("config.ini", "[common]\nsave-type=1\n");
    const std::string tool = native_path(gbk("查询工具.exe"));
    struct Case {
        const char* what;
        std::string content;
        fs::perms mode;
        const char* result;
    };
    const Case cases[] = {
        {"not executable", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write, "failed"},
        {"its exec fails", "#!/nonexistent/interpreter\n", fs::perms::owner_all, "failed"},
        {"it starts", "#!/bin/sh\n", fs::perms::owner_all, "done"},
    };
    auto window = open_main();
    window->desk()->show_record(person("110101199001011234"));
    settle(*window);
    for (const Case& c : cases) {
        fs::permissions(home_.write(tool, c.content), c.mode);
        dialogs_.clear();
        click(*window, ctl_history);
        settle(*window);
        const AuditRecord last = local_record().back();
        EXPECT_EQ(last.action, "history") << c.what;
        EXPECT_EQ(last.result, c.result) << c.what;
        const bool failed = std::string_view(c.result) == "failed";
        EXPECT_EQ(last.reason, failed ? history_not_started_text() : std::string()) << c.what;
        EXPECT_EQ(dialogs_.warnings(), failed ? std::vector<std::string>{history_not_started_text()}
                                              : std::vector<std::string>{})
            << c.what;
    }
}

// With insertaudit the record is the database's: here SQLite, through the sample statements.
TEST_F(DeskRecord, WithInsertauditTheRecordIsTheDatabases) {
    home_.write("config.ini", sample_database_settings());
    DbConnection db;
    open_sample_database(db);
    const SwipeRecord r = person("220102198502023456");
    {
        DbStream insert;
        insert.open(1,
                    "INSERT INTO swipe (swipe_time, name, id_number) VALUES ('" + r.swipe_time +
                        "', 'x', '" + r.id_number + "')",
                    db);
        insert.close();
    }
    auto window = open_main();
    window->desk()->show_record(r);
    window->set_control_text(ctl_memo, "note");
    click(*window, ctl_save_memo);
    click(*window, ctl_black_list);
    settle(*window);

    DbStream stream;
    stream.open(1, "SELECT action, id_number, result, note FROM audit ORDER BY id", db);
    std::vector<std::vector<std::string>> rows;
    while (!stream.eof()) {
        std::vector<std::string> row(4);
        stream >> row[0] >> row[1] >> row[2] >> row[3];
        rows.push_back(row);
    }
    stream.close();
    // Each is recorded when it is done: the list entry at once, the memo when the worker has
    // saved it.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows,
              (std::vector<std::vector<std::string>>{{"black-list", r.id_number, "done", ""},
                                                     {"memo-saved", r.id_number, "done", "note"}}));
    EXPECT_TRUE(local_record().empty()) << "nothing went to audit.log";
    db.disconnect();
}

// Closing an alert acknowledges it: the seconds it stood open and the note typed beside "确定".
TEST_F(DeskRecord, AlertAcknowledgementCarriesItsSecondsAndNote) {
    home_.write("config.ini", "[data]\nspecial-role-strings=重点\n");
    auto window = open_main();
    bool closed = false;
    // Looks for the alert until it is open (the function outlives each look).
    std::function<void()> wait_for_alert;
    wait_for_alert = [&] {
        auto* alert = qobject_cast<CVantorDlg*>(QApplication::activeModalWidget());
        if (alert == nullptr) {
            QTimer::singleShot(20, [&] { wait_for_alert(); });
            return;
        }
        auto* note = alert->findChild<QLineEdit*>(QStringLiteral("ack_note"));
        ASSERT_NE(note, nullptr);
        note->setText(QStringLiteral("已通知保安"));
        // Keys count once the alert's first second has passed.
        EXPECT_TRUE(QTest::qWaitFor([alert] { return alert->acknowledgement_armed(); }, 5000));
        QTimer::singleShot(100, [alert, &closed] {
            QTest::keyClick(alert->findChild<QLineEdit*>(QStringLiteral("ack_note")),
                            Qt::Key_Return); // Enter in the box presses "确定"
            closed = true;
        });
    };
    QTimer::singleShot(0, [&] { wait_for_alert(); });
    deliver(format_message_line(person("330103197003034567", "重点人员")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 10000));
    settle(*window);
    const std::vector<AuditRecord> entries = local_record();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].action, "alert-ack");
    EXPECT_EQ(entries[0].id_number, "330103197003034567");
    EXPECT_EQ(entries[0].note, gbk("已通知保安"));
    EXPECT_EQ(entries[0].reason, "how=enter-key") << "how it was acknowledged";
    EXPECT_GE(std::stoi(entries[0].seconds), 1);
    EXPECT_LE(std::stoi(entries[0].seconds), 5);
}

// The photo's tooltip: the person's last swipes from the database and the list standing.
TEST_F(DeskRecord, PhotoTooltipShowsThePersonsHistoryAndListStanding) {
    home_.write("config.ini", sample_database_settings());
    DbConnection db;
    open_sample_database(db);
    for (const char* when : {"2026-12-10 07:00:00", "2026-12-11 07:05:00"}) {
        DbStream insert;
        insert.open(1,
                    std::string("INSERT INTO swipe (swipe_time, id_number, device, verify_result, "
                                "door_state, memo) VALUES ('") +
                        when + "', '440101198001010011', 'west-1', 'ok', '2', 'seen <late>')",
                    db);
        insert.close();
    }
    home_.write("黑名单.txt", "\r\n440101198001010011=x#");
    auto window = open_main();
    window->desk()->show_record(person("440101198001010011"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->person_panel().isEmpty(); }, 10000));
    const std::string panel = window->person_panel().toStdString();
    EXPECT_NE(panel.find("2026-12-11 07:05:00"), std::string::npos) << panel;
    EXPECT_LT(panel.find("2026-12-11 07:05:00"), panel.find("2026-12-10 07:00:00"))
        << "newest first";
    EXPECT_NE(panel.find("手动开门"), std::string::npos) << panel;
    EXPECT_NE(panel.find("seen &lt;late&gt;"), std::string::npos) << "texts are escaped";
    EXPECT_NE(panel.find("黑名单：<b"), std::string::npos) << panel;
    EXPECT_EQ(window->control(ctl_photo)->toolTip(), window->person_panel());

    // White-listing this black-listed person is asked about first.
    click(*window, ctl_white_list);
    EXPECT_EQ(dialogs_.questions().size(), 1u);
    db.disconnect();
}

// "导出为报告": a folder whose manifest verifies, until one byte of a photo changes; the record
// keeps the manifest's digest whole, however long the folder's path.
TEST_F(DeskRecord, EvidenceExportVerifiesUntilAByteChanges) {
    home_.write("config.ini", "");
    home_.write("img/110101199001011234.jpg", "jpeg bytes of one");
    home_.write("img/220102198502023456.bmp", "bmp bytes of two");
    auto window = open_main();
    window->desk()->show_record(person("110101199001011234"));
    window->desk()->show_record(person("220102198502023456", "黑名单"));
    window->set_search(gbk("2201"));
    TempDir out;
    // A path longer than the record's note holds.
    const fs::path deep = out.path() / std::string(200, 'a') / std::string(200, 'b');
    fs::create_directories(deep);
    const std::string folder = (deep / (std::string(150, 'c') + "-report")).string();
    dialogs_.answer_save(utf8_to_gbk(folder));
    window->export_report();
    settle(*window);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_TRUE(dialogs_.warnings().empty()) << gbk_to_utf8(dialogs_.messages()[0]);
    const EvidenceCheck check = verify_evidence(folder);
    EXPECT_TRUE(check.ok);
    const std::string csv = TempDir::read(fs::path(folder) / "records.csv");
    EXPECT_NE(csv.find("220102198502023456"), std::string::npos);
    EXPECT_EQ(csv.find("110101199001011234"), std::string::npos) << "only the rows found";

    for (const auto& entry : fs::recursive_directory_iterator(fs::path(folder) / "photos")) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        std::fstream photo(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        photo.seekp(0);
        photo.put('X');
    }
    EXPECT_FALSE(verify_evidence(folder).ok);

    const std::vector<AuditRecord> entries = local_record();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].action, "export-report");
    EXPECT_EQ(entries[0].result, "done");
    const std::string digest = sha256_hex(TempDir::read(fs::path(folder) / "SHA256SUMS"));
    EXPECT_EQ(entries[0].note.rfind("SHA256SUMS " + digest + " ", 0), 0u) << entries[0].note;
}

} // namespace
} // namespace vantor
