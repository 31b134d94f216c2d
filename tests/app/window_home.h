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
#include "tests/support/sample_home.h"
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

    // A swipe at the east door (tests/support/sample_home.h).
    static SwipeRecord person(const std::string& id, const std::string& verify = "正常",
                              const std::string& name = "张三") {
        return test::person(id, verify, name);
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

    // The sample SQLite database in the home (tests/support/sample_home.h).
    std::string sample_database_settings() const { return test::sample_database_settings(home_); }
    void open_sample_database(DbConnection& db) const { test::open_sample_database(db, home_); }

    TempDir home_{true};
};

} // namespace vantor::test
