// The main window as an operator uses it all day (offscreen, real files, SQLite): the newest row
// in sight, rows coloured by their result with whole texts in tooltips, looking back at an older
// swipe while new ones arrive, a memo saved on the person it was typed for, the window at any
// size, the status line, the keyboard, cascaded alerts and Qt's own texts in Chinese.

#include "app/controls.h"
#include "app/dialogs.h"
#include "app/display.h"
#include "app/intake.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/record_list_view.h"
#include "app/vantor_app.h"
#include "app/vantor_dlg.h"
#include "db/connection.h"
#include "db/script.h"
#include "db/stream.h"
#include "tests/support/sample_home.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "tests/app/window_home.h"
#include "tests/support/temp_dir.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

// What a tooltip shows: Qt takes a text that might be rich text as HTML, as QToolTip does.
std::string shown_tip(const QString& tip) {
    QTextDocument document;
    if (Qt::mightBeRichText(tip)) {
        document.setHtml(tip);
    } else {
        document.setPlainText(tip);
    }
    return document.toPlainText().toStdString();
}

class DeskWindow : public test::WindowHome {
protected:
    std::unique_ptr<CVantorDlg> open_main() { return WindowHome::open_main(dialogs_, true); }
    // Swipes told apart by their second, taken from the first digits of the ID number.
    static SwipeRecord person(const std::string& id, const std::string& verify = "正常",
                              const std::string& name = "张三") {
        SwipeRecord r = WindowHome::person(id, verify, name);
        r.swipe_time = "2026-12-12 08:30:" + std::string(id.size() < 2 ? "0" : "") +
                       id.substr(0, std::min<std::size_t>(id.size(), 2));
        return r;
    }
    // A swipe as the service delivers it, and the window's take of it.
    void swipe(CVantorDlg& window, const SwipeRecord& r) const {
        const std::size_t before = window.recent().size();
        deliver(format_message_line(r) + "\r\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.recent().size() == before + 1; }, 5000));
    }
    static std::string text(const CVantorDlg& window, int number) {
        return utf8(window.control_text(number));
    }
    // The operator clicks row `row` of the list.
    static void click_row(CVantorDlg& window, int row) {
        RecordListView* view = window.list_view();
        view->scrollTo(window.recent().index(row, 0));
        const QRect cell = view->visualRect(window.recent().index(row, 2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    static bool last_row_in_sight(CVantorDlg& window) {
        const RecordListView* view = window.list_view();
        const QRect last = view->visualRect(
            window.recent().index(static_cast<int>(window.recent().size()) - 1, 0));
        return view->viewport()->rect().contains(last);
    }
    static std::string marker(const CVantorDlg& window) {
        return window.newest_marker()->isVisible() ? window.newest_marker()->text().toStdString()
                                                   : std::string();
    }

    ScriptedDialogs dialogs_;
    MessageSinks sinks_{dialogs_};
};

// --- the list -----------------------------------------------------------------------------------

// Once the list scrolls, the newest row used to sit under the horizontal scroll bar with three
// pixels showing.  Now it is wholly in sight after every swipe, unless the operator has scrolled
// up to read: then the list stays, and the marker offers the way back.
TEST_F(DeskWindow, NewestRowIsWhollyInSightUnlessTheOperatorScrolledUp) {
    home_.write("config.ini", "");
    auto window = open_main();
    for (int i = 0; i < 50; ++i) {
        swipe(*window, person(std::to_string(100 + i)));
        ASSERT_TRUE(last_row_in_sight(*window)) << i;
    }
    RecordListView* view = window->list_view();
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible()) << "the columns are wider than the list";
    EXPECT_EQ(marker(*window), "");

    view->verticalScrollBar()->setValue(0); // the operator reads the first rows
    swipe(*window, person("200"));
    swipe(*window, person("201"));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(last_row_in_sight(*window));
    EXPECT_EQ(text(*window, ctl_id_number), "201") << "the details follow the swipes";
    EXPECT_EQ(marker(*window), "下方有2条新记录 — 按Esc查看");

    QTest::keyClick(window->list_view(), Qt::Key_Escape);
    EXPECT_TRUE(last_row_in_sight(*window));
    EXPECT_EQ(marker(*window), "");
}

TEST_F(DeskWindow, RowsCarryTheColourOfTheirCategoryAndCutCellsTheirWholeText) {
    home_.write("config.ini", "[data]\nspecial-role-strings=重点\n");
    auto window = open_main();
    struct Case {
        const char* verify;
        RowCategory category;
        int background;
    };
    const Case cases[] = {
        {"正常", RowCategory::normal, -1},
        {"黑名单人员", RowCategory::black, 0xFFC9C9},
        {"未知人员", RowCategory::unknown, 0xFFF1B8},
        {"黑名单-重点人员", RowCategory::special, 0xE3D0FF}, // the special role goes first
        {"设备离线", RowCategory::other, -1},
    };
    for (const Case& c : cases) {
        window->desk()->show_record(person("1", c.verify));
    }
    const RecentRecordsModel& model = window->recent();
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.verify);
        EXPECT_EQ(model.category(row), c.category);
        const QVariant background = model.index(row, 3).data(Qt::BackgroundRole);
        EXPECT_EQ(background.isValid()
                      ? static_cast<int>(background.value<QColor>().rgb() & 0xFFFFFF)
                      : -1,
                  c.background);
        EXPECT_EQ(model.index(row, 0).data(row_stripe_role).isValid(), c.background >= 0);
        EXPECT_EQ(model.index(row, 0).data(Qt::ToolTipRole).toString().toStdString(),
                  "类别：" + utf8(row_category_name(c.category)));
    }
    // The header's tooltip is the legend.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString().toStdString(),
              utf8(row_legend()));

    // A cell its column cuts shows its whole text; one that fits shows only the category.
    RecordListView* view = window->list_view();
    window->desk()->show_record(person("110101199001011234", "正常", "欧阳慕容诸葛司马上官"));
    const int last = static_cast<int>(model.size()) - 1;
    EXPECT_EQ(shown_tip(view->cell_tooltip(model.index(last, 2))),
              "欧阳慕容诸葛司马上官\n类别：正常");
    EXPECT_EQ(shown_tip(view->cell_tooltip(model.index(last, 3))), "类别：正常");
}

TEST_F(DeskWindow, CellTooltipsShowTheMessageTextsAsPlainText) {
    home_.write("config.ini", "");
    auto window = open_main();
    RecordListView* view = window->list_view();
    const RecentRecordsModel& model = window->recent();
    // Names long enough for the column to cut them, each markup if taken as HTML.
    for (const std::string name :
         {"<img src=\"file:///usr/share/pixmaps/debian-logo.png\" width=400>",
          "<b>欧阳慕容诸葛司马上官</b><br>张三 &amp; 李四", "<table><tr><td>x</td></tr></table>"}) {
        SCOPED_TRACE(name);
        window->desk()->show_record(person("1", "正常", name));
        const QString tip = view->cell_tooltip(model.index(static_cast<int>(model.size()) - 1, 2));
        EXPECT_EQ(shown_tip(tip), name + "\n类别：正常");
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_FALSE(document.toRawText().contains(QChar::ObjectReplacementCharacter))
            << "no picture in the tooltip";
    }
}

// --- finding a person in today's list ----------------------------------------------------------

TEST_F(DeskWindow, SearchNarrowsTheListByNameIdDeviceOrResultAndEscClearsIt) {
    home_.write("config.ini", "");
    auto window = open_main();
    SwipeRecord gate = person("110101199001011234", "正常", "张三");
    gate.device = "Gate-A-127.0.0.1:6000";
    window->desk()->show_record(gate);
    window->desk()->show_record(person("220102198502023456", "黑名单", "李四"));
    window->desk()->show_record(person("330103197003034567", "未知人员", "张三丰"));
    RecordListView* view = window->list_view();

    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window->search_box()->isVisible());
    EXPECT_TRUE(window->search_box()->hasFocus());
    struct Case {
        const char* typed;
        std::vector<std::string> ids; // the rows shown, in order
    };
    const Case cases[] = {
        {"张三", {"110101199001011234", "330103197003034567"}}, // Chinese input, Chinese text
        {"三丰", {"330103197003034567"}},
        {"黑名单", {"220102198502023456"}},
        {"GATE-a", {"110101199001011234"}}, // ASCII in any case
        {"2201", {"220102198502023456"}},   // the ID number
        {"王五", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Typed through the input method: QTest types ASCII keys only.
        window->search_box()->setText(QString::fromUtf8(c.typed));
        std::vector<std::string> shown;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            shown.push_back(window->recent()
                                .record(window->source_row(view->model()->index(row, 0)))
                                .id_number);
        }
        EXPECT_EQ(shown, c.ids);
    }
    // A row chosen in the narrowed list shows its own swipe.
    window->search_box()->setText(QStringLiteral("李四"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 2)).center());
    EXPECT_EQ(text(*window, ctl_id_number), "220102198502023456");

    // Esc in the box clears the search and puts it away; the whole list is back.
    window->search_box()->setFocus();
    QTest::keyClick(window->search_box(), Qt::Key_Escape);
    EXPECT_FALSE(window->search_box()->isVisible());
    EXPECT_FALSE(window->searching());
    EXPECT_EQ(view->model()->rowCount(), 3);
}

// The newest-row rule holds while no search is set; while one is, a new swipe is listed (and
// shown when it matches) but the list stays where the operator keeps it.
TEST_F(DeskWindow, NewSwipesWhileSearchingAreListedWithoutMovingTheList) {
    home_.write("config.ini", "");
    auto window = open_main();
    for (int i = 0; i < 40; ++i) {
        window->desk()->show_record(
            person(std::to_string(100 + i), "正常", i % 2 == 0 ? "甲" : "乙"));
    }
    window->open_search();
    window->search_box()->setText(QStringLiteral("甲"));
    RecordListView* view = window->list_view();
    view->verticalScrollBar()->setValue(0);
    const int before = view->model()->rowCount();
    swipe(*window, person("500", "正常", "甲"));
    swipe(*window, person("501", "正常", "乙"));
    EXPECT_EQ(view->model()->rowCount(), before + 1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(window->recent().size(), 42u);
    EXPECT_EQ(marker(*window), "");
}

// --- looking back without losing the present --------------------------------------------------

TEST_F(DeskWindow, OlderRowIsShownAndNewSwipesWaitUntilEsc) {
    home_.write("config.ini", "[data]\nnormal-wave=normal.wav\nblack-wave=black.wav\n");
    auto window = open_main();
    swipe(*window, person("11", "正常", "甲"));
    swipe(*window, person("22", "正常", "乙"));
    EXPECT_EQ(text(*window, ctl_name), "乙");

    click_row(*window, 0);
    EXPECT_TRUE(window->desk()->looking_back());
    EXPECT_EQ(text(*window, ctl_name), "甲");
    EXPECT_EQ(text(*window, ctl_id_number), "11");
    EXPECT_EQ(window->desk()->shown().shown.swipe_time, "2026-12-12 08:30:11");
    EXPECT_EQ(marker(*window), "正在查看较早的记录 — 按Esc返回最新");

    // A new swipe is listed and sounded; the details stay with the row looked at.
    swipe(*window, person("33", "黑名单", "丙"));
    EXPECT_EQ(window->recent().size(), 3u);
    EXPECT_EQ(window->desk()->last_category_wave(), "black.wav");
    EXPECT_EQ(text(*window, ctl_name), "甲");
    EXPECT_EQ(window->desk()->waiting_swipes(), 1);
    EXPECT_EQ(marker(*window), "1条新刷卡未显示 — 按Esc返回最新");

    // One key returns to the newest.
    QTest::keyClick(window->list_view(), Qt::Key_Escape);
    EXPECT_FALSE(window->desk()->looking_back());
    EXPECT_EQ(text(*window, ctl_name), "丙");
    EXPECT_EQ(window->desk()->waiting_swipes(), 0);
    EXPECT_EQ(marker(*window), "");
    EXPECT_EQ(window->list_view()->currentIndex().row(), 2);

    // Selecting the newest row by hand is looking at the present as well.
    click_row(*window, 1);
    click_row(*window, 2);
    EXPECT_FALSE(window->desk()->looking_back());
    swipe(*window, person("44", "正常", "丁"));
    EXPECT_EQ(text(*window, ctl_name), "丁");
}

// A memo typed for one person was once saved on the next person's record after a swipe came.
TEST_F(DeskWindow, MemoTypedBeforeASwipeIsSavedOnThePersonItWasTypedFor) {
    home_.write("config.ini", sample_database_settings());
    DbConnection db;
    open_sample_database(db);
    const SwipeRecord first = person("11", "正常", "甲");
    const SwipeRecord second = person("22", "正常", "乙");
    for (const SwipeRecord& r : {first, second}) {
        DbStream insert;
        insert.open(1,
                    "INSERT INTO swipe (swipe_time, name, id_number) VALUES ('" + r.swipe_time +
                        "', 'x', '" + r.id_number + "')",
                    db);
        insert.close();
    }
    auto window = open_main();
    swipe(*window, first);
    window->control(ctl_memo)->setFocus();
    QTest::keyClicks(window->control(ctl_memo), QStringLiteral("visitor for 11"));
    swipe(*window, second); // listed, not shown: the memo box holds unsaved typing
    EXPECT_EQ(text(*window, ctl_id_number), "11");
    EXPECT_EQ(window->desk()->waiting_swipes(), 1);

    // Choosing another row would leave the typing behind: asked first, and kept on No.
    click_row(*window, 1);
    EXPECT_EQ(dialogs_.questions(), std::vector<std::string>{memo_unsaved_question()});
    EXPECT_EQ(text(*window, ctl_id_number), "11");

    // Alt+S: the button's mnemonic (it clicks after its short press animation).
    QTest::keyClick(window->control(ctl_memo), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->desk()->memo_dirty(); }, 5000));
    wait_for_worker(*window);
    EXPECT_EQ(test::memo_in_database(db, "11"), "visitor for 11");
    EXPECT_EQ(test::memo_in_database(db, "22"), "");
    EXPECT_FALSE(window->desk()->memo_dirty());
    QTest::keyClick(window->list_view(), Qt::Key_Escape);
    EXPECT_EQ(text(*window, ctl_id_number), "22");
    db.disconnect();
}

// --- the window at any size ----------------------------------------------------------------------

TEST_F(DeskWindow, WindowSizesFromTheSmallestToAFullHdScreenKeepEveryControlInReach) {
    home_.write("config.ini", "");
    auto window = open_main();
    EXPECT_FALSE(window->minimumSize() == window->maximumSize()) << "it can be resized";
    const QRect list_at_start = window->list_view()->geometry();
    std::map<QWidget*, QRect> template_at;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        template_at[child] = child->geometry();
    }
    const QRect photo_at_start = window->control(ctl_photo)->geometry();

    struct Size {
        int width;
        int height;
    };
    // 1920x1080 maximised; the smallest window (1920x1080 at a scale factor of 2 leaves less
    // than 960x520 for it); 1024x768.
    for (const Size size : {Size{1920, 1050}, Size{600, 340}, Size{1000, 700}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        window->resize(size.width, size.height);
        QApplication::processEvents();
        ASSERT_EQ(window->size(), QSize(size.width, size.height));
        std::vector<QWidget*> shown;
        const auto overlapped_in_template = [&](QWidget* a, QWidget* b) {
            return template_at.at(a).intersects(template_at.at(b)); // a label touching its box
        };
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden() && child->objectName() != QLatin1String("details") &&
                child->objectName() != QLatin1String("newest-marker")) {
                EXPECT_TRUE(window->rect().contains(child->geometry()))
                    << child->objectName().toStdString();
                shown.push_back(child);
            }
        }
        for (std::size_t a = 0; a < shown.size(); ++a) {
            for (std::size_t b = a + 1; b < shown.size(); ++b) {
                if (overlapped_in_template(shown[a], shown[b])) {
                    continue;
                }
                EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                    << shown[a]->objectName().toStdString() << " and "
                    << shown[b]->objectName().toStdString() << ": " << shown[a]->geometry().x()
                    << "," << shown[a]->geometry().y() << " " << shown[a]->geometry().width() << "x"
                    << shown[a]->geometry().height() << " / " << shown[b]->geometry().x() << ","
                    << shown[b]->geometry().y() << " " << shown[b]->geometry().width() << "x"
                    << shown[b]->geometry().height();
            }
        }
        EXPECT_GE(window->list_view()->viewport()->height(), 2 * window->list_view()->row_height());
    }
    window->resize(1920, 1050);
    QApplication::processEvents();
    EXPECT_GT(window->list_view()->height(), list_at_start.height() + 250);
    EXPECT_GT(window->control(ctl_photo)->height(), photo_at_start.height());
    EXPECT_GT(window->control(ctl_photo)->width(), photo_at_start.width());
}

// --- the status line
// ------------------------------------------------------------------------------

TEST_F(DeskWindow, StatusLineSaysWhatFailedAndBoxesGiveTheCause) {
    const std::string database = home_.file("swipes.db");
    home_.write("config.ini",
                "[db]\ndbstr=Driver=SQLite3;Database=" + database +
                    "\nloadstr=SELECT x FROM no_such_table WHERE :a<char[20]> = :b<char[20]> AND "
                    ":c<char[20]> = :d<char[20]>\nupdatememo=UPDATE no_such_table SET m = "
                    ":m<char[512]> WHERE :i<char[41]> = :t<char[20]>\n");
    auto window = open_main();
    EXPECT_EQ(window->status_texts(),
              (std::vector<std::string>{gbk("最后消息：无"), gbk("数据库：未使用"),
                                        gbk("开门服务：未使用"), gbk("程序目录：可写"),
                                        gbk("待写入数据库：无")}));

    swipe(*window, person("11"));
    EXPECT_EQ(utf8(window->status_texts()[0]).rfind("最后消息：", 0), 0u);
    EXPECT_NE(utf8(window->status_texts()[0]).find("秒前"), std::string::npos);

    // A reload whose statement fails: the status says so with the driver's cause, and a box
    // with the warning sign tells it once.
    window->desk()->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.warnings().empty(); }, 10000));
    const std::string database_text = utf8(window->status_texts()[1]);
    EXPECT_EQ(database_text.rfind("数据库：失败（", 0), 0u) << database_text;
    EXPECT_NE(database_text.find("no_such_table"), std::string::npos) << database_text;
    EXPECT_EQ(utf8(dialogs_.warnings()[0]).rfind("读取数据库记录失败：", 0), 0u);

    // A memo that was not saved says so, with its cause.
    dialogs_.clear();
    window->set_control_text(ctl_memo, "note");
    click(*window, ctl_save_memo);
    // A memo the database does not take now is kept in the outbox, and the operator is told it
    // waits, with the cause; the status line counts it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.warnings().empty(); }, 10000));
    EXPECT_EQ(utf8(dialogs_.warnings()[0]).rfind("备注还没有保存到数据库：", 0), 0u)
        << utf8(dialogs_.warnings()[0]);
    EXPECT_NE(utf8(dialogs_.warnings()[0]).find("no_such_table"), std::string::npos);
    EXPECT_EQ(window->status_texts()[4], gbk("待写入数据库：1条"));

    // A history tool that is not there.
    dialogs_.clear();
    click(*window, ctl_history);
    EXPECT_EQ(dialogs_.warnings(), std::vector<std::string>{history_missing_text()});

    // A program directory that cannot be written (the people count looks again).  Permission
    // bits do not bind root: as root it is a process's folder of the proc file system, which
    // the system refuses even to root.
    const fs::path locked = home_.path() / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    set_program_directory(utf8_to_gbk(::geteuid() == 0 ? "/proc/self" : locked.string()));
    window->count_people_inside();
    EXPECT_EQ(window->status_texts()[3], gbk("程序目录：不可写"));
    set_program_directory(utf8_to_gbk(home_.path().string()));
    window->count_people_inside();
    EXPECT_EQ(window->status_texts()[3], gbk("程序目录：可写"));
}

// The site's alerts have a field of their own on the status line while they are shared: heard,
// with the time of the last look, or not heard with the cause (in red).
TEST_F(DeskWindow, StatusLineSaysWhetherTheSitesAlertsAreHeard) {
    DbConnection db;
    open_sample_database(db);
    const std::string site = "[site]\ndesk=east\nshare-alerts=1\nalert-poll=100\n";
    home_.write("config.ini", sample_database_settings() + site);
    auto window = open_main();
    auto* label = window->findChild<QLabel*>(QStringLiteral("status-site"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label->text().startsWith(QStringLiteral("全站告警：收听中，最后查看 ")); },
        10000))
        << label->text().toStdString();
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->styleSheet().isEmpty());
    window->close();
    window.reset();

    home_.write("config.ini", replace_all(sample_database_settings(), "FROM site_alert WHERE id",
                                          "FROM no_such_table WHERE id") +
                                  site);
    window = open_main();
    label = window->findChild<QLabel*>(QStringLiteral("status-site"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label->text().startsWith(QStringLiteral("全站告警：收听不到（")); }, 10000))
        << label->text().toStdString();
    EXPECT_NE(label->text().toStdString().find("no_such_table"), std::string::npos);
    EXPECT_FALSE(label->styleSheet().isEmpty()) << "in red";
}

// --- the keyboard, the alerts, Qt's texts
// -----------------------------------------------------------

TEST_F(DeskWindow, KeyboardStartsOnTheListAndOneTabLeavesIt) {
    home_.write("config.ini", "");
    auto window = open_main();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->list_view());
    swipe(*window, person("11"));
    swipe(*window, person("22"));
    QTest::keyClick(window->list_view(), Qt::Key_Up);
    EXPECT_EQ(text(*window, ctl_id_number), "11") << "arrows choose the row to show";
    QTest::keyClick(window->list_view(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->control(ctl_open_door));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->control(ctl_memo));
}

TEST_F(DeskWindow, StackedAlertsOpenOffsetFromEachOther) {
    home_.write("config.ini", "[data]\nspecial-role-strings=重点\n");
    auto window = open_main();
    std::vector<CVantorDlg*> seen;
    std::vector<QPoint> places;
    std::vector<std::string> titles;
    bool done = false;
    int rounds = 0;
    std::function<void()> watch = [&] {
        auto* alert = qobject_cast<CVantorDlg*>(QApplication::activeModalWidget());
        if (alert != nullptr && (seen.empty() || seen.back() != alert)) {
            seen.push_back(alert);
            places.push_back(alert->pos());
            titles.push_back(alert->windowTitle().toStdString());
            if (seen.size() == 1) {
                swipe(*window, person("22", "重点人员"));
            }
        }
        if (seen.size() == 2 || ++rounds > 500) {
            // Close every alert still open, the top one first.
            while (auto* open = qobject_cast<CVantorDlg*>(QApplication::activeModalWidget())) {
                open->done(QDialog::Accepted);
                QApplication::processEvents();
            }
            done = true;
            return;
        }
        QTimer::singleShot(20, watch);
    };
    QTimer::singleShot(0, watch);
    swipe(*window, person("11", "重点人员"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[1] - places[0], QPoint(28, 28));
    EXPECT_EQ(titles, (std::vector<std::string>{"异常信息提示", "异常信息提示"}));
}

TEST(DeskTranslations, QtsOwnTextsSpeakChinese) {
    ASSERT_TRUE(install_chinese_translations(*QCoreApplication::instance()));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "确定");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "取消");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "查找范围：");
}

} // namespace
} // namespace vantor
