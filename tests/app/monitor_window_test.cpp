// The monitor window in offscreen mode on a temporary home with real files: its controls, the
// intake of swipes written by the receive-service stand-in, the alert window, the people count,
// the refresh notification, the list and the sounds.  Each test runs in a process of its own
// (the sound switches are read once per process).

#include "app/controls.h"
#include "app/dialogs.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/record_list_view.h"
#include "app/startup_check.h"
#include "app/vantor_app.h"
#include "app/vantor_dlg.h"
#include "db/connection.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/sound.h"
#include "record/message_line.h"
#include "tests/app/window_home.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A 16-bit mono PCM wave of `seconds` of a tone.
void write_wave(const std::string& path, double seconds, int frequency) {
    // The rate of 8000 samples a second fixes the sizes below: 0.5 seconds gives 4000 samples,
    // which the cast truncates, and 8000 data bytes.
    const int rate = 8000;
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: 36 header bytes plus the data, so 0.5
    // seconds gives 36 + 8000 = 8036.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long, with format tag 1 for PCM and one channel.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Byte rate is the rate times the 2-byte block (16000), followed by block align 2 and 16 bits
    // per sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    // The term i * frequency * 2 / rate counts half-periods in integer division, so the sample is
    // +8000 on odd half-periods and -8000 on even ones: a square tone. At 440 Hz, samples 0 to 9
    // give 0 (-8000) and sample 10 gives 880 * 10 / 8000 = 1 (+8000). The cast stores -8000 as its
    // 16-bit two's-complement bits.
    for (std::uint32_t i = 0; i < samples; ++i) {
        u16(static_cast<std::uint16_t>(
            (i * static_cast<std::uint32_t>(frequency) * 2 / rate) % 2 ? 8000 : -8000));
    }
}

// A picture with a face-like drawing, as a stand-in photo.
void write_photo(const std::string& path, QColor color) {
    // The 102 x 126 frame gets a light background, a filled head ellipse centred at (51, 45) and a
    // rounded body from y 80. The body runs 60 pixels past a 126-pixel height and is clipped. With
    // the pen off, only fills are drawn. QImage::save picks the file format from the path's
    // suffix, so the same helper writes .bmp and .jpg.
    QImage image(102, 126, QImage::Format_RGB32);
    image.fill(QColor(235, 240, 245));
    QPainter painter(&image);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(51, 45), 24, 28);
    painter.drawRoundedRect(16, 80, 70, 60, 20, 20);
    painter.end();
    image.save(QString::fromStdString(path));
}

// Control texts and dialog messages are GBK bytes, and the expectations in this file are UTF-8
// literals; every text comparison passes through here.
std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

// Fixture for one open home per test. Helpers drive the window, write swipes through the external
// vantor-standin tool and read control texts as UTF-8.
class MonitorWindow : public test::WindowHome {
protected:
    void SetUp() override {
        WindowHome::SetUp();
        // none.bmp is the grey placeholder picture. The screenshot test checks that the photo
        // frame shows a person's colour rather than this grey.
        write_photo(home_.file("none.bmp"), QColor(160, 160, 160));
    }
    void TearDown() override {
        // All sounds are stopped before the home is removed, so a looping alert wave cannot keep
        // playing into the next test's teardown.
        sound_stop_all();
        WindowHome::TearDown();
    }

    // Overwrites config.ini in the home. Tests call it before open_main so the window starts on
    // these settings.
    void write_config(const std::string& utf8_text) const { home_.write("config.ini", utf8_text); }

    // Passing dialogs_ makes message boxes and questions go to the scripted recorder, which tests
    // read through messages() and questions() and answer with answer_question.
    std::unique_ptr<CVantorDlg> open_main() { return WindowHome::open_main(dialogs_); }

    // vantor-standin COMMAND --home HOME ARGS...; the exit code.
    int standin(const QString& command, QStringList args) const {
        const QString program =
            QString::fromStdString((test::build_dir() / "tools/standin/vantor-standin").string());
        // Prepending in reverse leaves the order COMMAND --home HOME ARGS..., e.g. notify() runs
        // "notify --home <home>". QProcess::execute blocks until the tool exits and returns its
        // exit code.
        args.prepend(QString::fromStdString(home_.path().string()));
        args.prepend(QStringLiteral("--home"));
        args.prepend(command);
        return QProcess::execute(program, args);
    }

    // One swipe written by the stand-in; texts are UTF-8 here, GBK in the file.
    void swipe(const std::string& id, const std::string& name, const std::string& verify,
               const QStringList& more = {}) const {
        // The fixed fields give every swipe the same sex, nation, device, door state and time.
        // `more` is appended after them, so extra options such as --address or --fugitive-category
        // add to these.
        QStringList args{"--id-number",     QString::fromStdString(id),
                         "--name",          QString::fromStdString(name),
                         "--sex",           QStringLiteral("男"),
                         "--nation",        QStringLiteral("汉"),
                         "--device",        QStringLiteral("东门入口-127.0.0.1:6000"),
                         "--verify-result", QString::fromStdString(verify),
                         "--door-state",    QStringLiteral("1"),
                         "--swipe-time",    QStringLiteral("2026-12-12 08:30:05")};
        args += more;
        // A non-zero exit fails the test here; the window only sees the swipe once its intake
        // timer picks up the written file.
        ASSERT_EQ(standin(QStringLiteral("swipe"), args), 0);
    }

    // Reads the control's GBK text and converts it, so results compare directly with the UTF-8
    // literals.
    static std::string text(const CVantorDlg& window, int control) {
        return utf8(window.control_text(control));
    }
    static bool shown(const CVantorDlg& window, int control) {
        // A null control counts as not shown. isHidden tests the widget's own hidden flag, so the
        // answer does not depend on whether the window is on screen yet.
        QWidget* widget = window.control(control);
        return widget != nullptr && !widget->isHidden();
    }
    // Asks for a reload and waits for its answer; the status the answer set (the next intake
    // tick overwrites it).
    static std::string reload(CVantorDlg& window) {
        // The status is captured inside the slot because the next intake tick replaces it; reading
        // it after qWaitFor could see the tick's text instead.
        std::string status;
        bool answered = false;
        // The connection is made before refresh() so an answer delivered at once is not missed.
        const QMetaObject::Connection connection =
            QObject::connect(window.desk(), &Desk::load_answered, [&] {
                status = text(window, ctl_status);
                answered = true;
            });
        window.desk()->refresh();
        // The wait allows up to 20 seconds. On a timeout the test fails but still returns whatever
        // status was captured, possibly empty.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
        // Disconnecting matters because the lambda holds references to this function's locals; a
        // later load_answered would otherwise write through dangling references.
        QObject::disconnect(connection);
        return status;
    }
    static CVantorDlg* open_alert() {
        // Returns null both when no modal window is open and when the active modal is not a
        // CVantorDlg, such as the About box.
        return qobject_cast<CVantorDlg*>(QApplication::activeModalWidget());
    }

    // dialogs_ must be declared before sinks_: members are built in declaration order, and sinks_
    // is constructed from dialogs_.
    ScriptedDialogs dialogs_;
    MessageSinks sinks_{dialogs_};
};

// --- the templates ----------------------------------------------------------------------------

TEST_F(MonitorWindow, ControlsCarryTheirCaptionsAndShownStateInBothTemplates) {
    // Each row names a control number and its expected caption and visibility in the main window
    // and in an alert.
    struct Row {
        int number;
        const char* main_caption; // button text or label of the box; nullptr: none checked
        const char* alert_caption;
        bool main_shown;
        bool alert_shown;
    };
    const Row rows[] = {
        {1008, nullptr, nullptr, true, true},
        {1005, "姓名：", "姓名：", true, true},
        {1010, "性别：", "性别：", true, true},
        {1011, "民族：", "民族：", true, true},
        {1012, "生日：", "生日：", true, true},
        {1006, "证件号码：", "证件号码：", true, true},
        {1014, "地址：", "地址：", true, true},
        {1015, "发证机关：", "发证机关：", true, true},
        {1016, "生效时间：", "生效时间：", true, true},
        {1017, "失效时间：", "失效时间：", true, true},
        {1018, "刷卡时间：", "刷卡时间：", true, true},
        {1019, "刷卡设备：", "刷卡设备：", true, true},
        {1030, "方向：", "方向：", true, true},
        {1028, "开门情况：", "开门情况：", true, true},
        {1020, "验证信息：", "验证信息：", true, true},
        {1025, "备注信息：", "备注信息：", true, true},
        // Every button of the main window has a mnemonic.
        {1023, "加入白名单(&W)", "加入白名单", true, false},
        {1024, "加入黑名单(&B)", "加入黑名单", true, false},
        {1013, "查询历史(&H)", "查询历史", true, false},
        {1031, "指定新头像(&P)", "逃犯类别：", true, true},
        {1032, nullptr, "联系人：", false, true},
        {1027, "开门(&O)", "开门(&O)", true, false},
        {1026, "保存备注(&S)", "保存备注", true, false},
        {1029, "清除最近记录(&C)", "清除最近记录", true, false},
        {1000, nullptr, nullptr, true, false},
        {1003, "查询", "查询", false, false},
        {1001, nullptr, nullptr, false, false},
        {1002, nullptr, nullptr, false, false},
        {1004, "双击查询结果记录查看头像", "双击查询结果记录查看头像", false, false},
        {1022, nullptr, nullptr, false, false},
        {1007, nullptr, nullptr, false, false},
        {1009, nullptr, nullptr, false, false},
        {1021, nullptr, nullptr, false, false},
    };
    // A box's caption is the direct child QLabel named "lbl<number>"; without one, the control's
    // own text (a button caption) is used.
    const auto caption = [](const CVantorDlg& w, int number) -> std::string {
        if (auto* label = w.findChild<QLabel*>(QStringLiteral("lbl%1").arg(number),
                                               Qt::FindDirectChildrenOnly)) {
            return label->text().toStdString();
        }
        return text(w, number);
    };

    auto main = open_main();
    SwipeRecord own;
    own.id_number = "1";
    // The alert is built directly on a record that has only an ID number, parented to the main
    // window as intake does, so both templates can be checked side by side.
    CVantorDlg alert(CVantorDlg::Mode::alert, own, dialogs_, main.get());
    alert.show();

    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        // ASSERT stops the test at the first missing control, so the checks below never
        // dereference a null widget.
        ASSERT_NE(main->control(row.number), nullptr);
        ASSERT_NE(alert.control(row.number), nullptr);
        EXPECT_EQ(shown(*main, row.number), row.main_shown);
        EXPECT_EQ(shown(alert, row.number), row.alert_shown);
        if (row.main_caption != nullptr) {
            EXPECT_EQ(caption(*main, row.number), row.main_caption);
        }
        if (row.alert_caption != nullptr) {
            EXPECT_EQ(caption(alert, row.number), row.alert_caption);
        }
    }
    // Number 1033 exists only in the main template, where it is hidden. The OK button exists only
    // in the alert.
    ASSERT_NE(main->control(1033), nullptr);
    EXPECT_FALSE(shown(*main, 1033));
    EXPECT_EQ(alert.control(1033), nullptr);
    EXPECT_EQ(main->control(ctl_ok), nullptr);
    ASSERT_NE(alert.control(ctl_ok), nullptr);
    EXPECT_EQ(text(alert, ctl_ok), "确定");
    // The same number 1031 is a push button in the main window but a line edit in the alert, which
    // is why its caption differs between the two rows above.
    EXPECT_TRUE(qobject_cast<QPushButton*>(main->control(1031)) != nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(alert.control(1031)) != nullptr);

    EXPECT_EQ(main->windowTitle().toStdString(), "监视工具");
    EXPECT_EQ(alert.windowTitle().toStdString(), "异常信息提示");

    // The list: six left-aligned columns with their widths, full-row selection, grid lines.
    RecordListView* view = main->list_view();
    // Columns are checked by position: captions and pixel widths must match index for index.
    const char* captions[] = {"时间", "设备信息", "姓名", "性别", "民族", "验证结果"};
    const int widths[] = {160, 150, 60, 40, 40, 160};
    ASSERT_EQ(view->model()->columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                  captions[c]);
        EXPECT_EQ(view->horizontalHeader()->sectionSize(c), widths[c]);
    }
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(view->show_grid());
    // The template's arrangement at the first size, with the status line under the list.
    EXPECT_EQ(main->size(), QSize(600, 642));
    EXPECT_EQ(view->geometry(), QRect(20, 220, 560, 380));
    EXPECT_EQ(main->control(ctl_name)->geometry(), QRect(174, 22, 134, 20));
    EXPECT_EQ(main->control(ctl_open_door)->geometry(), QRect(494, 22, 92, 24));
    EXPECT_EQ(main->control(ctl_photo)->geometry(), QRect(16, 22, 90, 110));
}

TEST_F(MonitorWindow, InitialEnablingFollowsTheStatementsAndTheDoorSwitch) {
    struct Case {
        const char* config;
        bool save_memo;
        bool open_door;
    };
    // Empty settings leave save-memo disabled and the door enabled. A [db] statement enables save.
    // With appid=2 the statement is read from [db2]. Empty statements in [db0] and [db] do not
    // count. direct-open-enabled=0 disables the door in both cases that set it.
    const Case cases[] = {
        {"", false, true},
        {"[db]\nupdatememo=UPDATE x\n", true, true},
        {"[app]\nappid=2\n[db2]\nupdatememo=UPDATE y\n[common]\ndirect-open-enabled=0\n", true,
         false},
        {"[db0]\nupdatememo=\n[db]\nupdatememo=\n[common]\ndirect-open-enabled=0\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        write_config(c.config);
        // Called after each rewrite of config.ini and before the window opens, so each case starts
        // from its own settings.
        init_process_values();
        auto window = open_main();
        EXPECT_EQ(window->control(ctl_save_memo)->isEnabled(), c.save_memo);
        EXPECT_EQ(window->control(ctl_open_door)->isEnabled(), c.open_door);
    }
}

TEST_F(MonitorWindow, SwipeEnablesTheDoorButtonAndHandleIsPublished) {
    write_config("[common]\ndirect-open-enabled=0\n");
    auto window = open_main();
    // The window writes its process ID into [mon] handle of config.ini as soon as it opens.
    EXPECT_EQ(ini_read_int("mon", "handle", 0, home_.file("config.ini")), ::getpid());
    EXPECT_FALSE(window->control(ctl_open_door)->isEnabled());
    swipe("110101199001011234", "张三", "正常");
    // The door switch is 0, yet the first swipe taken enables the door button.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 1; }, 5000));
    EXPECT_TRUE(window->control(ctl_open_door)->isEnabled());
}

TEST_F(MonitorWindow, WavesAndDirectionKeysComeFromTheStartDirectory) {
    write_config("[common]\nkey-in=home-in\ndirect-open-enabled=0\n"
                 "[data]\nnormal-wave=home.wav\n");
    // The start directory holds a second config.ini whose values differ from the home's, so each
    // read shows which file it came from.
    TempDir start(true); // the program is started from another directory
    start.write("config.ini", "[common]\nkey-in=start-in\nkey-out=start-out\n"
                              "direct-open-enabled=1\n[data]\nnormal-wave=start.wav\n");
    auto window = open_main();
    EXPECT_EQ(window->desk()->direction_keys().key_in, "start-in");
    EXPECT_EQ(window->desk()->direction_keys().key_out, "start-out");
    EXPECT_EQ(window->desk()->waves().normal, "start.wav");
    // Every other setting comes from the program directory, which is now the working directory.
    EXPECT_EQ(fs::current_path(), home_.path());
    // The door switch is read from the home (0), not from the start directory (1).
    EXPECT_FALSE(window->control(ctl_open_door)->isEnabled());
}

// --- intake ------------------------------------------------------------------------------------

TEST_F(MonitorWindow, SwipeFromTheServiceIsTakenShownAndListed) {
    // key-in names a word that occurs in the device name the tool writes, so the swipe counts as
    // entering.
    write_config("[common]\nkey-in=入口\n");
    write_photo(home_.file("img/110101199001011234.jpg"), QColor(40, 90, 160));
    auto window = open_main();
    // Waiting for the idle status means the intake timer has ticked at least once before the swipe
    // is written.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return text(*window, ctl_status) == "定时器没有检测到消息"; }, 5000));

    swipe("110101199001011234", "张三", "正常",
          {"--address", "北京市东城区", "--door-number", "2"});
    // One entry in recent() marks the swipe as taken; every field check below runs only after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 1; }, 5000));

    EXPECT_EQ(text(*window, ctl_name), "张三");
    EXPECT_EQ(text(*window, ctl_id_number), "110101199001011234");
    EXPECT_EQ(text(*window, ctl_address), "北京市东城区");
    EXPECT_EQ(text(*window, ctl_time_of_day), "08:30:05");
    EXPECT_EQ(text(*window, ctl_door_state), "服务自动开门");
    EXPECT_EQ(text(*window, ctl_direction), "进"); // "入口" in the device name
    EXPECT_EQ(text(*window, ctl_verify_result), "正常");
    EXPECT_EQ(window->desk()->shown().shown.swipe_time, "2026-12-12 08:30:05");
    // The tool's --door-number 2 arrives as door_index 1.
    EXPECT_EQ(window->desk()->shown().shown.door_index, 1);
    // The photo path is relative, with backslashes, and takes the .jpg written above. Compare the
    // .bmp name used when no picture exists.
    EXPECT_EQ(window->photo_path(), ".\\img\\110101199001011234.jpg");

    QAbstractItemModel* model = window->list_view()->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString().toStdString(), "2026-12-12 08:30:05");
    EXPECT_EQ(model->index(0, 1).data().toString().toStdString(), "东门入口-127.0.0.1:6000");
    EXPECT_EQ(model->index(0, 2).data().toString().toStdString(), "张三");

    // After intake both the message file and this process's own copy under tmp/ are gone.
    EXPECT_FALSE(fs::exists(home_.file("msg.txt")));
    EXPECT_FALSE(fs::exists(home_.file("tmp/mon-win-" + std::to_string(::getpid()) + ".txt")));
}

TEST_F(MonitorWindow, FileWithTwoLinesShowsTheFirstOnce) {
    auto window = open_main();
    SwipeRecord first;
    first.id_number = "111";
    first.name = gbk("甲");
    SwipeRecord second;
    second.id_number = "222";
    // Two records on CRLF-separated lines in one message file; only the first may be taken.
    home_.write("msg.txt", format_message_line(first) + "\r\n" + format_message_line(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 1; }, 5000));
    // The extra 300 ms gives further intake ticks a chance to take the second line, which must not
    // happen.
    QTest::qWait(300);
    EXPECT_EQ(window->recent().size(), 1u);
    EXPECT_EQ(text(*window, ctl_id_number), "111");
}

TEST_F(MonitorWindow, MessageOfJunkBytesKeepsTheWindowRunning) {
    auto window = open_main();
    std::string junk;
    // Because 37 is odd, (i * 37) % 256 runs through all 256 byte values in every 256 bytes, so
    // the file holds every byte value.
    for (int i = 0; i < 4000; ++i) {
        junk.push_back(static_cast<char>((i * 37) % 256));
    }
    home_.write("msg.txt", junk);
    // The unreadable file is still removed. The following real swipe proves that intake kept
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(home_.file("msg.txt")); }, 5000));
    swipe("110101199001011234", "张三", "正常");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return text(*window, ctl_id_number) == "110101199001011234"; }, 5000));
}

// --- the alert window ----------------------------------------------------------------------------

TEST_F(MonitorWindow, SpecialRoleOpensOneAlertAndIntakeGoesOnUnderIt) {
    // Two half-second tones, 440 Hz and 880 Hz, give the sound checks real files to play.
    write_wave(home_.file("black.wav"), 0.5, 440);
    write_wave(home_.file("normal.wav"), 0.5, 880);
    // No category sound for a swipe: the alert's loop must come from the alert itself.
    write_config("[data]\nspecial-role-strings=重点;逃犯;\nblack-wave=black.wav\n"
                 "normal-wave=normal.wav\nenable-sound=0\n");
    auto main = open_main();

    // The alert is modal and opens while the test waits in qWaitFor below. inspect therefore polls
    // from timers, every 20 ms, until it sees the alert, and runs all its checks from inside the
    // alert's loop.
    int alerts_seen = 0;
    bool done = false;
    // std::function lets the lambda reschedule itself by reference; a plain lambda cannot name
    // itself.
    std::function<void()> inspect = [&] {
        CVantorDlg* alert = open_alert();
        if (alert == nullptr) {
            QTimer::singleShot(20, inspect);
            return;
        }
        ++alerts_seen;
        EXPECT_EQ(alert->mode(), CVantorDlg::Mode::alert);
        EXPECT_EQ(alert->parent(), main.get());
        EXPECT_EQ(text(*alert, ctl_name), "王五");
        EXPECT_EQ(text(*alert, ctl_fugitive_category), "甲类");
        EXPECT_EQ(text(*alert, ctl_contact), "刘警官");
        EXPECT_EQ(alert->recent().size(), 1u);
        EXPECT_TRUE(sound_is_playing()); // "black-wave" loops although enable-sound is 0

        // A swipe written now is taken by the main window underneath the open alert.
        swipe("220102198502023456", "赵六", "正常");
        EXPECT_TRUE(QTest::qWaitFor([&] { return main->recent().size() == 2; }, 5000));
        EXPECT_EQ(text(*main, ctl_name), "赵六");
        EXPECT_EQ(open_alert(), alert);
        EXPECT_TRUE(sound_is_playing()); // enable-sound 0: the swipe did not cut the loop

        // The people count retitles the alert as well.
        alert->count_people_inside();
        EXPECT_EQ(alert->windowTitle().toStdString(), "监视工具-在内人数(0)");
        // Return is sent only once the alert is armed, since earlier keys are ignored.
        EXPECT_TRUE(QTest::qWaitFor([&] { return alert->acknowledgement_armed(); }, 5000));
        QTest::keyClick(alert, Qt::Key_Return); // "确定"
        done = true;
    };
    // Scheduled before the swipe so polling is already running when intake opens the alert.
    QTimer::singleShot(0, inspect);
    // Both role words occur; the one first in byte order ("逃犯") decides, and one alert opens.
    swipe("330103197003034567", "王五", "重点人员-逃犯",
          {"--fugitive-category", "甲类", "--contact", "刘警官"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
    // The pause gives a second alert time to appear before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(alerts_seen, 1);
    EXPECT_EQ(open_alert(), nullptr);
    EXPECT_FALSE(sound_is_playing()); // closing the alert stops every sound
    EXPECT_EQ(main->recent().size(), 2u);
}

TEST_F(MonitorWindow, SecondSpecialRoleSwipeOpensASecondAlertOnTop) {
    write_config("[data]\nspecial-role-strings=重点\n");
    auto main = open_main();
    std::vector<CVantorDlg*> seen;
    bool done = false;
    // watch records each alert it has not seen yet. The first triggers a second special-role
    // swipe. The second is checked and accepted, and 50 ms later the first must be active again
    // before it too is accepted.
    std::function<void()> watch = [&] {
        CVantorDlg* alert = open_alert();
        if (alert != nullptr && (seen.empty() || seen.back() != alert)) {
            seen.push_back(alert);
            if (seen.size() == 1) {
                swipe("2", "乙", "重点人员");
            } else {
                EXPECT_EQ(text(*alert, ctl_id_number), "2");
                EXPECT_EQ(alert->parent(), main.get());
                alert->accept();
                QTimer::singleShot(50, [&] {
                    EXPECT_EQ(open_alert(), seen.front());
                    seen.front()->accept();
                    done = true;
                });
                // Returning here ends the polling; the remaining steps run from the 50 ms timer.
                return;
            }
        }
        // Rescheduling every 20 ms keeps polling until the second alert is accepted.
        QTimer::singleShot(20, watch);
    };
    QTimer::singleShot(0, watch);
    swipe("1", "甲", "重点人员");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
    EXPECT_EQ(seen.size(), 2u);
}

// --- people count, refresh, list ---------------------------------------------------------------

TEST_F(MonitorWindow, TitleCountsThePeopleInside) {
    // Three "in" presences for distinct names are written through the tool.
    auto window = open_main();
    EXPECT_EQ(standin(QStringLiteral("presence"), {QStringLiteral("in"), QStringLiteral("A1")}), 0);
    EXPECT_EQ(standin(QStringLiteral("presence"), {QStringLiteral("in"), QStringLiteral("A2")}), 0);
    EXPECT_EQ(standin(QStringLiteral("presence"), {QStringLiteral("in"), QStringLiteral("A3")}), 0);
    // The day's folder name takes today's date, e.g. stat/manIn-20261212. Five loose files written
    // there must not raise the title above the three presences.
    const std::string folder = "stat/manIn-" + format_now("%Y%m%d");
    for (int i = 0; i < 5; ++i) {
        home_.write(folder + "/file" + std::to_string(i), "x");
    }
    // Timer 2 recounts every three seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->windowTitle().toStdString() == "监视工具-在内人数(3)"; }, 5000));
}

// Adds a database from the sample settings. The fixture's own connection inserts rows that the
// window's reloads then read.
class MonitorDatabase : public MonitorWindow {
protected:
    // The config is written before the connection opens, and before any test opens the window, so
    // both use the same sample database.
    void SetUp() override {
        MonitorWindow::SetUp();
        write_config(sample_database_settings());
        open_sample_database(db_);
    }
    // The connection is closed before the base teardown removes the home.
    void TearDown() override {
        db_.disconnect();
        MonitorWindow::TearDown();
    }
    // Opens a stream on the statement, which runs it, and closes it; nothing is read back.
    void execute(const std::string& sql) {
        DbStream stream;
        stream.open(1, sql, db_);
        stream.close();
    }
    // A row a few seconds old, inside the minute the recent load asks for.
    void insert(const std::string& id, const std::string& name, int seconds_ago) {
        // The timestamp is local time seconds_ago before now: insert(..., 20) stamps a row 20
        // seconds old.
        const std::string when =
            format_time("%Y-%m-%d %H:%M:%S", local_time(clock_now() - seconds_ago));
        execute("INSERT INTO swipe (swipe_time, name, id_number, device, verify_result) VALUES ('" +
                when + "', '" + name + "', '" + id + "', 'gate-127.0.0.1:6000', 'ok')");
    }
    // The tool's notify command asks the window to reload; a non-zero exit fails the test.
    void notify() const { ASSERT_EQ(standin(QStringLiteral("notify"), {}), 0); }

    DbConnection db_;
};

TEST_F(MonitorDatabase, RefreshWithAnEmptyResultSaysSoAndKeepsTheDetails) {
    auto window = open_main();
    swipe("110101199001011234", "张三", "正常");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 1; }, 5000));
    // The sample database holds no rows, so the reload replaces the listed swipe with an empty
    // list.
    notify();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 0; }, 5000));
    // The details still show the swiped person after the list empties.
    EXPECT_EQ(text(*window, ctl_name), "张三");
    // The status is overwritten by the next intake tick; look at it right after a refresh.
    EXPECT_EQ(reload(*window), "记录为空");
    EXPECT_EQ(text(*window, ctl_name), "张三");
    // An empty result is reported in the status line only, never in a message box.
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MonitorDatabase, RefreshShowsTheNewestRecordWithoutListingItTwice) {
    insert("100", "older", 20);
    insert("200", "newest", 5);
    auto window = open_main();
    notify();
    // Waiting on the name shows the newest of the two inserted rows in the details.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(*window, ctl_name) == "newest"; }, 5000));
    ASSERT_EQ(window->recent().size(), 2u);
    EXPECT_EQ(window->list_view()->model()->rowCount(), 2);
    // Row order is oldest first, so the newest ("200") is at index 1; two rows, not three, means
    // showing it did not append it again.
    EXPECT_EQ(window->recent().record(1).id_number, "200");
    EXPECT_EQ(text(*window, ctl_name), "newest");
    EXPECT_EQ(text(*window, ctl_record_count),
              "共有2条记录，选中记录查看详细信息，双击记录打开头像原文件");
    // A second reload still lists two rows.
    EXPECT_EQ(reload(*window), "显示记录");
    EXPECT_EQ(window->list_view()->model()->rowCount(), 2);
}

TEST_F(MonitorDatabase, MessageWithoutIdNumberIsARefreshRequest) {
    insert("300", "someone", 5);
    auto window = open_main();
    // --empty writes a message with no ID number, which the window treats as a reload request: the
    // inserted row appears.
    ASSERT_EQ(standin(QStringLiteral("swipe"), {QStringLiteral("--empty")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 1; }, 5000));
    EXPECT_EQ(text(*window, ctl_id_number), "300");
}

TEST_F(MonitorWindow, NoDatabaseShowsTheMessageBoxThroughTheDialogSeam) {
    auto window = open_main();
    // Without database settings the reload answers with the empty status.
    EXPECT_EQ(reload(*window), "记录为空");
    // The box opens from a queued call, after the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.messages().empty(); }, 10000));
    // Exactly one box, carrying the database failure text.
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(utf8(dialogs_.messages()[0]), "打开数据库失败或者连接已用完！");
}

TEST_F(MonitorWindow, StartupFindingsAreShownOnceInOneBoxOverTheRunningWindow) {
    StartupCheck check;
    // Two findings are shown; they are joined with one blank line into one box.
    check.findings = {{gbk("程序目录不可写：/srv/desk"), true},
                      {gbk("程序目录中没有 config.ini：/srv/desk/config.ini"), true}};
    auto window = open_main();
    show_startup_findings(window.get(), dialogs_, check);
    // The box is queued, so it cannot open before the event loop runs.
    EXPECT_TRUE(dialogs_.messages().empty()); // queued: not before the window runs
    QTest::qWait(50);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(utf8(dialogs_.messages()[0]),
              "程序目录不可写：/srv/desk\n\n程序目录中没有 config.ini：/srv/desk/config.ini");
    // A second wait proves the findings were shown once, not once per event-loop pass.
    QTest::qWait(50);
    EXPECT_EQ(dialogs_.messages().size(), 1u);

    // A check without findings opens no box.
    show_startup_findings(window.get(), dialogs_, StartupCheck{});
    QTest::qWait(50);
    EXPECT_EQ(dialogs_.messages().size(), 1u);
}

TEST_F(MonitorWindow, ClearRecentEmptiesTheListAndKeepsTheDetails) {
    write_photo(home_.file("img/1.jpg"), QColor(200, 40, 40));
    auto window = open_main();
    SwipeRecord r;
    r.id_number = "1";
    r.name = gbk("甲");
    // Showing the same record twice lists it twice: one row per show.
    window->desk()->show_record(r);
    window->desk()->show_record(r);
    ASSERT_EQ(window->list_view()->model()->rowCount(), 2);
    QTest::mouseClick(qobject_cast<QPushButton*>(window->control(ctl_clear_recent)),
                      Qt::LeftButton);
    EXPECT_EQ(window->list_view()->model()->rowCount(), 0);
    EXPECT_EQ(window->recent().size(), 0u);
    // Clearing empties the list and recent() but leaves the details and the photo of the last
    // record.
    EXPECT_EQ(text(*window, ctl_name), "甲");
    EXPECT_EQ(window->photo_path(), ".\\img\\1.jpg");
}

TEST_F(MonitorWindow, ManySwipesAppendOneRowEachAndShowTheLast) {
    auto window = open_main();
    SwipeRecord r;
    for (int i = 0; i < 500; ++i) {
        r.id_number = std::to_string(i);
        // Each show_record appends a row; 500 of them test that the list follows the last.
        window->desk()->show_record(r);
    }
    RecordListView* view = window->list_view();
    EXPECT_EQ(view->model()->rowCount(), 500);
    // Layout and scrolling settle in the event loop, so the row's rectangle is read only after
    // processEvents.
    QApplication::processEvents();
    const QRect last = view->visualRect(view->model()->index(499, 0));
    // The last row's rectangle meets the viewport, so the list scrolled to the newest row.
    EXPECT_TRUE(view->viewport()->rect().intersects(last));
}

// --- sounds ------------------------------------------------------------------------------------

TEST_F(MonitorWindow, CategorySoundFollowsTheVerificationWording) {
    write_config("[data]\nnormal-wave=n.wav\nblack-wave=b.wav\nunknown-wave=u.wav\n");
    auto window = open_main();
    struct Case {
        const char* verify;
        const char* wave;
    };
    // Each wording selects the wave from its own key. The combined wording selects the normal
    // wave. A wording that matches no key leaves the last wave as an empty string.
    const Case cases[] = {
        {"正常", "n.wav"},        {"黑名单", "b.wav"}, {"未知人员", "u.wav"},
        {"黑名单-正常", "n.wav"}, {"其他", ""},
    };
    for (const Case& c : cases) {
        SwipeRecord r;
        r.id_number = "1";
        r.verify_result = gbk(c.verify);
        window->desk()->show_record(r);
        // last_category_wave reports the choice for each record as it is shown.
        EXPECT_EQ(window->desk()->last_category_wave(), c.wave) << c.verify;
    }
}

TEST_F(MonitorWindow, MissingWaveFilesAndPhotosAreSilentlyPassedOver) {
    write_config("[data]\nnormal-wave=missing.wav\n");
    auto window = open_main();
    SwipeRecord r;
    r.id_number = "404";
    r.verify_result = gbk("正常");
    window->desk()->show_record(r);
    // With no picture file the name falls back to .bmp, and a missing wave plays nothing.
    EXPECT_EQ(window->photo_path(), ".\\img\\404.bmp"); // named although it does not exist
    EXPECT_FALSE(sound_is_playing());
    // Neither the missing wave nor the missing photo raises a message box.
    EXPECT_TRUE(dialogs_.messages().empty());
}

// --- keys, About ---------------------------------------------------------------------------------

TEST_F(MonitorWindow, F1ShowsTheKeysAndTheMenuTheAboutBox) {
    auto window = open_main();
    // F1 on the list puts the key help into one message box.
    QTest::keyClick(window->list_view(), Qt::Key_F1);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0], keys_help_text());
    EXPECT_NE(utf8(keys_help_text()).find("Alt+S"), std::string::npos);

    std::string title;
    std::string version;
    // The About box runs its own modal loop inside trigger(). This zero-delay timer therefore
    // fires within that loop, reads the box and closes it with Return so trigger() returns.
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        title = about->windowTitle().toStdString();
        version = about->findChild<QLabel*>(QStringLiteral("version"))->text().toStdString();
        QTest::keyClick(about, Qt::Key_Return);
    });
    // The About action is the last entry in the window's action list.
    window->actions().back()->trigger();
    EXPECT_EQ(title, "关于 身份证门禁出入记录查询工具");
    EXPECT_EQ(version, "身份证门禁出入记录查询工具，4.1 版");
    ASSERT_FALSE(window->actions().isEmpty());
    EXPECT_EQ(window->actions().back()->text().toStdString(),
              "关于 身份证门禁出入记录查询工具(&A)...");
    // The actions appear as the window's context menu.
    EXPECT_EQ(window->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// A stray Enter or Esc once ended the monitor, losing a typed memo and, while it was closed, a
// fugitive's alert.  The close box (or Alt+F4) ends it, after asking when a memo is not saved.
TEST_F(MonitorWindow, OnlyTheCloseBoxEndsTheMainWindow) {
    auto window = open_main();
    // Four controls times three keys gives 12 presses; after each the window must still be open.
    for (const int number : {ctl_name, ctl_memo, ctl_recent_list, ctl_open_door}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            window->control(number)->setFocus();
            QTest::keyClick(window->control(number), key);
            EXPECT_TRUE(window->isVisible()) << number << " " << key;
        }
    }
    // Enter in the memo box leaves the box empty.
    EXPECT_TRUE(window->control_text(ctl_memo).empty()) << "Enter in the memo box types nothing";

    QTest::keyClicks(window->control(ctl_memo), QStringLiteral("typed"));
    // The scripted answer "no" makes close() refuse while a typed memo is unsaved; the single
    // recorded question is the unsaved-memo one.
    dialogs_.answer_question(false);
    EXPECT_FALSE(window->close()) << "the operator kept the window for the memo";
    EXPECT_EQ(dialogs_.questions(), std::vector<std::string>{memo_unsaved_on_close_question()});
    dialogs_.answer_question(true);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());

    // Nothing typed: the close box ends it without asking.
    dialogs_.clear();
    auto second = open_main();
    EXPECT_TRUE(second->close());
    EXPECT_TRUE(dialogs_.questions().empty());
}

// An acknowledgement is deliberate: for its first second an alert takes no key and no click
// ("确定" has the focus, and an operator typing into another program once closed one with a
// stray Space); after it Enter, Esc, Space and a click on "确定" close it, and the window says
// which, for the record.
TEST_F(MonitorWindow, AlertTakesNoKeyOrClickInItsFirstSecondThenKeepsItsKeys) {
    // Each case opens a fresh alert. It makes one press and a close() in the first second, which
    // must leave the alert open. It then waits until armed and presses again, which must close it
    // and record how.
    auto main = open_main();
    struct Case {
        const char* what;
        std::function<void(CVantorDlg&)> press;
        AlertClose how;
    };
    const auto ok_button = [](CVantorDlg& alert) { return alert.control(ctl_ok); };
    const Case cases[] = {
        {"Enter in the memo box",
         [](CVantorDlg& a) { QTest::keyClick(a.control(ctl_memo), Qt::Key_Return); },
         AlertClose::enter_key},
        {"Esc in the memo box",
         [](CVantorDlg& a) { QTest::keyClick(a.control(ctl_memo), Qt::Key_Escape); },
         AlertClose::escape_key},
        {"Enter on 确定", [&](CVantorDlg& a) { QTest::keyClick(ok_button(a), Qt::Key_Return); },
         AlertClose::enter_key},
        {"Space on 确定", [&](CVantorDlg& a) { QTest::keyClick(ok_button(a), Qt::Key_Space); },
         AlertClose::space_key},
        {"a click on 确定", [&](CVantorDlg& a) { QTest::mouseClick(ok_button(a), Qt::LeftButton); },
         AlertClose::button},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwipeRecord own;
        own.id_number = "9";
        CVantorDlg alert(CVantorDlg::Mode::alert, own, dialogs_, main.get());
        alert.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
        // Focus goes to OK first, matching the alert's own focus when it opens.
        ok_button(alert)->setFocus();
        EXPECT_FALSE(alert.acknowledgement_armed());
        c.press(alert);
        alert.close(); // the close box
        EXPECT_TRUE(alert.isVisible()) << "nothing counts in the first second";
        ASSERT_TRUE(QTest::qWaitFor([&] { return alert.acknowledgement_armed(); }, 5000));
        // Cases not aimed at OK move the focus to the memo box, so their key reaches that box.
        if (std::string_view(c.what).find("确定") == std::string_view::npos) {
            alert.control(ctl_memo)->setFocus();
        }
        c.press(alert);
        EXPECT_FALSE(alert.isVisible());
        EXPECT_EQ(alert.close_how(), c.how);
    }
}

// Another desk's alert names the desk it came from and the time of its swipe; the title stays.
TEST_F(MonitorWindow, AnotherDesksAlertNamesItsDeskAndTheTimeOfTheSwipe) {
    auto main = open_main();
    SwipeRecord own;
    own.id_number = "9";
    own.swipe_time = "2026-12-13 08:05:00";
    // Passing a swipe time and a GBK desk name makes this an alert raised for another desk.
    CVantorDlg other(CVantorDlg::Mode::alert, own, dialogs_, main.get(), own.swipe_time,
                     gbk("北门"));
    other.show();
    EXPECT_EQ(gbk_to_utf8(other.origin_text()), "来自 北门 的告警，刷卡时间 2026-12-13 08:05:00");
    // For another desk's alert the time control holds the full date and time, where the alert of
    // this desk shows only the time of day.
    EXPECT_EQ(text(other, ctl_time_of_day), "2026-12-13 08:05:00");
    EXPECT_EQ(other.windowTitle().toStdString(), "异常信息提示");
    // An alert built without an origin has empty origin text.
    CVantorDlg mine(CVantorDlg::Mode::alert, own, dialogs_, main.get());
    mine.show();
    EXPECT_TRUE(mine.origin_text().empty());
    // Closed because another desk handled it: no acknowledgement of this desk's.
    other.withdraw();
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(other.close_how(), AlertClose::elsewhere);
}

TEST_F(MonitorWindow, MemoHoldsOneLineOfAtMost255Characters) {
    // A memo statement in [db] enables save-memo, which the second half of this test uses.
    write_config("[db]\nupdatememo=UPDATE swipe SET memo = :m<char[512]>\n");
    auto window = open_main();
    auto* memo = window->control(ctl_memo);
    // 300 characters are cut to 255.
    window->set_control_text(ctl_memo, std::string(300, 'm'));
    EXPECT_EQ(window->control_text(ctl_memo).size(), 255u);
    // A newline becomes a space, keeping the memo on one line.
    window->set_control_text(ctl_memo, "a\nb");
    EXPECT_EQ(window->control_text(ctl_memo), "a b");

    // The box shows the memo of the swipe it belongs to: a memo saved for one swipe is not
    // carried to the next (a save there would store it for the wrong person).
    auto* box = qobject_cast<QPlainTextEdit*>(memo);
    ASSERT_NE(box, nullptr);
    // The box is emptied so the later typing yields exactly "visitor".
    box->clear();
    SwipeRecord first;
    first.id_number = "0";
    window->desk()->show_record(first);
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("visitor"));
    // The save is made while record "0" is shown, so "visitor" belongs to that swipe.
    QTest::mouseClick(qobject_cast<QPushButton*>(window->control(ctl_save_memo)), Qt::LeftButton);
    SwipeRecord r;
    r.id_number = "1";
    window->desk()->show_record(r);
    // Showing record "1" blanks the box rather than keeping the saved memo.
    EXPECT_EQ(window->control_text(ctl_memo), "");
    EXPECT_EQ(window->desk()->shown().texts.id_number, "1");
    // Selecting the first row shows record "0" again, and with it its saved memo.
    window->list_view()->setCurrentIndex(window->view_index(0));
    EXPECT_EQ(window->desk()->shown().texts.id_number, "0");
    EXPECT_EQ(window->control_text(ctl_memo), "visitor");
}

// --- the program
// ----------------------------------------------------------------------------------

TEST_F(MonitorWindow, ProgramStartsOnItsHomeAndTakesSwipes) {
    // Started from another directory: the home given by --home is where it works.
    write_config("[data]\nspecial-role-strings=\n");
    // The working directory is an empty TempDir, so anything the program wrote there would be seen
    // below.
    TempDir elsewhere;
    QProcess monitor;
    monitor.setWorkingDirectory(QString::fromStdString(elsewhere.path().string()));
    monitor.start(QString::fromStdString((test::build_dir() / "app/vantor-monitor").string()),
                  {QStringLiteral("--home"), QString::fromStdString(home_.path().string())});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    const auto published = [&] {
        return ini_read_int("mon", "handle", 0, home_.file("config.ini")) ==
               static_cast<int>(monitor.processId());
    };
    // The published handle matching the child's process ID shows that it started and read the
    // home's config.
    EXPECT_TRUE(QTest::qWaitFor(published, 10000));
    swipe("110101199001011234", "张三", "正常");
    // The message file disappearing means the program took the swipe.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(home_.file("msg.txt")); }, 5000));
    // No tmp folder in the working directory shows that the program worked in the home.
    EXPECT_FALSE(fs::exists(elsewhere.file("tmp")));
    monitor.kill();
    monitor.waitForFinished(5000);
}

TEST(MonitorProgram, CommandLine) {
    const QString program =
        QString::fromStdString((test::build_dir() / "app/vantor-monitor").string());
    // One QProcess runs the three invocations in turn; each start waits for the previous run to
    // finish.
    QProcess run;
    run.start(program, {QStringLiteral("--version")});
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 0);
    // --version output must begin with the program name and VANTOR_VERSION.
    EXPECT_TRUE(run.readAllStandardOutput().startsWith("vantor-monitor " VANTOR_VERSION));

    run.start(program, {QStringLiteral("--help")});
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().contains("--home DIR"));

    // A typo is a usage error with the usage, before any window or file is touched.
    TempDir start;
    run.setWorkingDirectory(QString::fromStdString(start.path().string()));
    // The misspelt option must exit with code 2 and print both the bad option and the usage line.
    run.start(program, {QStringLiteral("--hmoe"), QString::fromStdString(start.path().string())});
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 2);
    const QByteArray error = run.readAllStandardError();
    EXPECT_TRUE(error.contains("hmoe")) << error.toStdString();
    EXPECT_TRUE(error.contains("usage: vantor-monitor")) << error.toStdString();
    // The start folder stays empty, so nothing was written before the usage error.
    EXPECT_TRUE(fs::is_empty(start.path()));
}

// Started as the operator starts it, on homes an installer got wrong: what is wrong reaches the
// log (standard output here, in the terminal's code page) and the window's message box.
class MonitorStart : public ::testing::Test {
protected:
    // Starts the monitor on `home` from the folder `start_`; true once `text` is on its output.
    bool start_until(const std::string& home, const QString& text) {
        // The working directory is start_, so any stray file the program writes lands there and
        // shows up in the emptiness checks.
        monitor_.setWorkingDirectory(QString::fromStdString(start_.path().string()));
        monitor_.start(QString::fromStdString((test::build_dir() / "app/vantor-monitor").string()),
                       {QStringLiteral("--home"), QString::fromStdString(home)});
        if (!monitor_.waitForStarted(5000)) {
            return false;
        }
        // Standard output is appended to output_ on every poll, because each read consumes what it
        // returns; the text can arrive over several reads within the 10 seconds.
        return QTest::qWaitFor(
            [&] {
                output_ += QString::fromUtf8(monitor_.readAllStandardOutput());
                return output_.contains(text);
            },
            10000);
    }
    // The kill runs in the destructor body, before the members are destroyed, so the monitor is
    // gone before its temporary folders are removed.
    ~MonitorStart() override {
        monitor_.kill();
        monitor_.waitForFinished(5000);
    }

    TempDir start_;
    TempDir home_;
    QProcess monitor_;
    QString output_;
};

TEST_F(MonitorStart, MissingHomeIsShownAndNothingIsWrittenElsewhere) {
    // A path inside home_ that is never created.
    const std::string missing = (home_.path() / "no-such-home").string();
    ASSERT_TRUE(
        start_until(missing, QStringLiteral("程序目录不存在：") + QString::fromStdString(missing)))
        << output_.toStdString();
    // The message box waits for the operator; nothing was laid out in the start folder.
    EXPECT_EQ(monitor_.state(), QProcess::Running);
    // The process is still running, held by its message box, and neither the start folder nor the
    // missing home was created.
    EXPECT_TRUE(fs::is_empty(start_.path()));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(MonitorStart, FirstStartLaysOutConfigFromTheSampleAndSaysSo) {
    // An empty home triggers the first-start layout, which the program reports on its output.
    ASSERT_TRUE(start_until(home_.path().string(), QStringLiteral("首次启动：已按样例建立 ")))
        << output_.toStdString();
    // The sample must exist and be non-empty, or the comparison below would prove nothing.
    const std::string sample =
        TempDir::read(test::build_dir() / "share/vantor-monitor/config.ini.sample");
    ASSERT_FALSE(sample.empty());
    // The window runs on the laid-out settings and publishes its handle there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ini_read_int("mon", "handle", 0, home_.file("config.ini")) ==
                   static_cast<int>(monitor_.processId());
        },
        10000));
    // The loadstr setting, read with a 10240-byte limit, must equal the sample's, so the config
    // was copied from it.
    EXPECT_EQ(
        ini_read_string("db", "loadstr", "", 10240, home_.file("config.ini")),
        ini_read_string("db", "loadstr", "", 10240,
                        (test::build_dir() / "share/vantor-monitor/config.ini.sample").string()));
    EXPECT_TRUE(fs::is_empty(start_.path()));
}

// --- screenshots ---------------------------------------------------------------------------------

TEST_F(MonitorWindow, ScreenshotsShowChineseTexts) {
    // A Simplified Chinese font, or every text would be a row of boxes.
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    // Without this font the grabs would show boxes instead of characters, so the test stops here.
    ASSERT_TRUE(families.contains(QStringLiteral("WenQuanYi Micro Hei")))
        << "install fonts-wqy-microhei";

    // 逃犯 is the special role here, so the second swipe below opens an alert, while key-in marks
    // the first swipe's device as entering.
    write_config("[data]\nspecial-role-strings=逃犯\n[common]\nkey-in=入口\n");
    write_photo(home_.file("img/330103197003034567.jpg"), QColor(180, 60, 60));
    write_photo(home_.file("img/110101199001011234.jpg"), QColor(40, 90, 160));
    auto main = open_main();
    // The window's texts must really use the installed font.
    EXPECT_EQ(QFontInfo(main->control(ctl_name)->font()).family(),
              QStringLiteral("WenQuanYi Micro Hei"));
    swipe("110101199001011234", "张三", "正常", {"--address", "北京市东城区景山前街4号"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->recent().size() == 1; }, 5000));
    // The memo set in GBK shows in the main screenshot.
    main->set_control_text(ctl_memo, gbk("访客"));

    const fs::path folder = test::build_dir() / "screenshots";
    fs::create_directories(folder);
    // Pending paints are processed before the grab so the image shows the current texts and photo.
    QApplication::processEvents();
    const QImage main_shot = main->grab().toImage();
    ASSERT_TRUE(main_shot.save(QString::fromStdString((folder / "monitor-main.png").string())));

    bool done = false;
    // As in the alert test, polling from timers reaches the modal alert. It is grabbed after 100
    // ms to let it paint, then accepted.
    std::function<void()> shoot = [&] {
        CVantorDlg* alert = open_alert();
        if (alert == nullptr) {
            QTimer::singleShot(20, shoot);
            return;
        }
        QTest::qWait(100);
        EXPECT_TRUE(
            alert->grab().save(QString::fromStdString((folder / "monitor-alert.png").string())));
        alert->accept();
        done = true;
    };
    QTimer::singleShot(0, shoot);
    swipe("330103197003034567", "王五", "黑名单-逃犯",
          {"--fugitive-category", "在逃人员", "--contact", "刘警官 010-12345678"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));

    // The photo frame shows the person's picture, not the placeholder's grey.
    const QWidget* photo = main->control(ctl_photo);
    // The frame's centre is mapped into the main window's coordinates to index the screenshot
    // taken before the alert.
    const QPoint centre = photo->mapTo(main.get(), photo->rect().center());
    const QColor pixel = main_shot.pixelColor(centre);
    // The blue picture (40, 90, 160) passes both bounds; the grey placeholder (160, 160, 160)
    // would fail the red bound.
    EXPECT_LT(pixel.red(), 120);
    EXPECT_GT(pixel.blue(), 120);
}

} // namespace
} // namespace vantor
