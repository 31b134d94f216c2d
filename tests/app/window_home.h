#pragma once
// What every window test starts from: a fresh home with img/ and tmp/, made the program
// directory for the test's run; the main window shown on it; an ordinary person's swipe; the
// sample SQLite database.

#include "app/desk/desk.h"
#include "app/dialogs.h"
#include "app/vantor_dlg.h"
#include "db/connection.h"
#include "db/script.h"
#include "platform/codepage.h"
#include "record/swipe_record.h"
#include "tests/support/temp_dir.h"
#include "utility/environment.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vantor::test {

class WindowHome : public ::testing::Test {
protected:
    void SetUp() override {
        set_program_directory(utf8_to_gbk(home_.path().string()));
        std::filesystem::create_directories(home_.file("img"));
        std::filesystem::create_directories(home_.file("tmp"));
    }
    void TearDown() override { set_program_directory(""); }

    // The main window asking `dialogs`, shown. With `active` it is also the active window:
    // shortcuts and mnemonics reach the active window only.
    static std::unique_ptr<CVantorDlg> open_main(Dialogs& dialogs, bool active = false) {
        auto window = std::make_unique<CVantorDlg>(dialogs);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (active) {
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        return window;
    }

    // A swipe at the east door; texts are UTF-8 here and GBK in the record.
    static SwipeRecord person(const std::string& id, const std::string& verify = "正常",
                              const std::string& name = "张三") {
        SwipeRecord r;
        r.id_number = id;
        r.name = gbk(name);
        r.device = gbk("东门入口-127.0.0.1:6000");
        r.verify_result = gbk(verify);
        r.swipe_time = "2026-12-12 08:30:05";
        return r;
    }

    static void click(CVantorDlg& window, int number) {
        auto* button = qobject_cast<QPushButton*>(window.control(number));
        ASSERT_NE(button, nullptr) << number;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The desk's lanes have answered everything asked of them, and its outbox has sent what it
    // could.
    static void wait_for_worker(CVantorDlg& window) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.desk()->idle(); }, 20000));
    }

    // The service's way of delivering: the whole line beside msg.txt, renamed onto it
    // (replacing a message nobody took).
    void deliver(const std::string& line) const {
        home_.write("msg.part", line);
        std::filesystem::rename(home_.file("msg.part"), home_.file("msg.txt"));
    }

    // The settings of the sample SQLite database in the home (swipes.db): the sample statements
    // and the connection string, as config.ini lines.
    std::string sample_database_settings() const {
        return TempDir::read(source_dir() / "sql/sqlite/statements.ini") +
               "dbstr=Driver=SQLite3;Database=" + home_.file("swipes.db") + "\n";
    }
    // `db` connected to the home's swipes.db, the sample schema applied.
    void open_sample_database(DbConnection& db) const {
        db.connect("Driver=SQLite3;Database=" + home_.file("swipes.db"));
        int applied = 0;
        apply_sql_script(db, TempDir::read(source_dir() / "sql/sqlite/schema.sql"), applied);
    }

    TempDir home_{true};
};

} // namespace vantor::test
