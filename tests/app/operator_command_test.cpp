// The operator commands of the monitor window, clicked in offscreen mode on a temporary home:
// the door opening through a real pipe server and a UDP socket on 127.0.0.1, the memo and the
// door state in a real SQLite database, the list files, the assigned photo, the export, the
// history launch and the row double-click.  Dialogs are answered through ScriptedDialogs.

#include "app/command_settings.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/record_list_view.h"
#include "app/vantor_dlg.h"
#include "db/connection.h"
#include "db/records.h"
#include "db/script.h"
#include "db/stream.h"
#include "link/pipe_request.h"
#include "lists/operator_commands.h"
#include "platform/codepage.h"
#include "platform/pipe.h"
#include "record/message_line.h"
#include "tests/app/window_home.h"
#include "tests/support/pipe_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_probe.h"
#include "utility/clock.h"
#include "utility/environment.h"
#include "utility/text.h"
#include "utility/token.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

using test::PipeService;

class OperatorCommands : public test::WindowHome {
protected:
    void SetUp() override {
        WindowHome::SetUp();
        forget_first_use_values();
        static int counter = 0;
        pipe_name_ = "command-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }
    void TearDown() override {
        clock_unfreeze();
        forget_first_use_values();
        WindowHome::TearDown();
    }
    static void forget_first_use_values() {
        command_testing::forget_first_use_values();
        db_testing::forget_first_use_values();
        reset_operator_commands_for_tests();
    }

    // config.ini: the pipe of this test, then `more` (UTF-8; the file may be UTF-8).
    void write_config(const std::string& more) const {
        home_.write("config.ini",
                    "[net]\npipe-server=127.0.0.1\npipe-name=" + pipe_name_ + "\n" + more + "\n");
    }
    std::string pipe_path() const { return format_pipe_path("127.0.0.1", pipe_name_); }

    std::unique_ptr<CVantorDlg> open_main() { return WindowHome::open_main(dialogs_, true); }

    // A swipe with every card field, as the service reports it; texts UTF-8 here.
    static SwipeRecord person(const std::string& id, const std::string& name = "张三",
                              const std::string& device = "东门-192.168.1.20:6000") {
        SwipeRecord r;
        r.id_number = id;
        r.name = gbk(name);
        r.sex = gbk("男");
        r.nation = gbk("汉");
        r.birthday = "19900101";
        r.address = gbk("北京市东城区");
        r.device = gbk(device);
        r.verify_result = gbk("正常");
        r.door_state = "1";
        r.door_number() = "1";
        r.swipe_time = "2026-12-12 08:30:05";
        return r;
    }

    // Clicks a button whose work the worker does, and waits for its answer.
    static void click_and_wait(CVantorDlg& window, int number) {
        click(window, number);
        wait_for_worker(window);
    }
    static std::string text(const CVantorDlg& window, int number) {
        return utf8(window.control_text(number));
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const std::string& m : dialogs_.messages()) {
            out.push_back(utf8(m));
        }
        return out;
    }
    std::string read(const std::string& relative) const {
        return TempDir::read(home_.path() / relative);
    }
    bool exists(const std::string& relative) const { return fs::exists(home_.path() / relative); }

    std::string pipe_name_;
    ScriptedDialogs dialogs_;
    MessageSinks sinks_{dialogs_};
};

using Strings = std::vector<std::string>;

// --- the door -------------------------------------------------------------------------------

TEST_F(OperatorCommands, OpenDoorSendsThePipeFrameOfTheBoxesAndMarksTheSwipe) {
    write_config("");
    PipeService service(pipe_path());
    auto window = open_main();
    SwipeRecord r = person("110101199001011234");
    r.door_number() = "2";
    window->desk()->show_record(r);
    ASSERT_EQ(text(*window, ctl_door_state), "服务自动开门");

    click_and_wait(*window, ctl_open_door);
    std::vector<std::string> requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto fields = parse_pipe_request(requests[0]);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->address, "192.168.1.20:6000");
    const std::string payload(fields->payload.begin(), fields->payload.end());
    EXPECT_EQ(hex(payload), repeat("55", 16) + repeat("ff", 12) + "1000000302012c42");
    EXPECT_EQ(text(*window, ctl_door_state), "手动开门");
    EXPECT_TRUE(window->control(ctl_open_door)->isEnabled());
    EXPECT_TRUE(dialogs_.messages().empty());

    // What the operator typed into the device box is what the next click uses.
    window->set_control_text(ctl_device, gbk("西门-10.0.0.7:7000"));
    click_and_wait(*window, ctl_open_door);
    requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    fields = parse_pipe_request(requests[1]);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->address, "10.0.0.7:7000");
}

TEST_F(OperatorCommands, OpenDoorSendsTheDatagramToTheAdminPortWithTheDelayOfEachClick) {
    test::UdpProbe device;
    const std::string port = std::to_string(device.port());
    write_config("dev-admin-port=" + port + "\n[common]\ndev-version=0\n");
    auto window = open_main();
    window->desk()->show_record(person("1", "甲", "东门-127.0.0.1:6000"));

    click_and_wait(*window, ctl_open_door);
    const auto first = device.receive(5000);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(hex(*first), repeat("55aa", 8) + repeat("ff", 16) + "10012c");
    EXPECT_EQ(text(*window, ctl_door_state), "手动开门");

    // The delay is read at every click: 5 ms is less than one unit of 10 ms.
    write_config("dev-admin-port=" + port + "\n[common]\ndev-version=0\nopen-delay=5\n");
    click_and_wait(*window, ctl_open_door);
    const auto second = device.receive(5000);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(hex(second->substr(32)), "100000");
}

TEST_F(OperatorCommands, DoorButtonFollowsDirectOpenEnabledUntilTheNextSwipe) {
    write_config("[common]\ndirect-open-enabled=0\n");
    auto window = open_main();
    QWidget* button = window->control(ctl_open_door);
    EXPECT_FALSE(button->isEnabled());

    const auto swipe = [&](const std::string& id) {
        home_.write("msg.new", format_message_line(person(id)));
        fs::rename(home_.path() / "msg.new", home_.path() / "msg.txt");
        return QTest::qWaitFor([&] { return text(*window, ctl_id_number) == id; }, 5000);
    };
    ASSERT_TRUE(swipe("1"));
    EXPECT_TRUE(button->isEnabled());
    {
        PipeService service(pipe_path());
        click_and_wait(*window, ctl_open_door);
    }
    EXPECT_EQ(text(*window, ctl_door_state), "手动开门");
    EXPECT_FALSE(button->isEnabled());
    QTest::qWait(300); // intake passes without a message leave it alone
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(swipe("2"));
    EXPECT_TRUE(button->isEnabled());

    // Read afresh at each click, whether or not the service took the command.
    write_config("[common]\ndirect-open-enabled=1\n");
    click_and_wait(*window, ctl_open_door);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(OperatorCommands, DoorTheServiceDidNotTakeIsNotShownAsOpened) {
    write_config("");
    auto window = open_main();
    window->desk()->show_record(person("110101199001011234"));
    ASSERT_EQ(text(*window, ctl_door_state), "服务自动开门");

    // Nobody serves the pipe.
    click_and_wait(*window, ctl_open_door);
    EXPECT_EQ(text(*window, ctl_door_state), "服务自动开门");
    EXPECT_EQ(messages(), Strings{"服务未接收开门命令！\n接收服务没有运行或没有应答"});
    EXPECT_EQ(dialogs_.warnings().size(), 1u);
    EXPECT_EQ(utf8(window->status_texts()[2]), "开门服务：未接收（接收服务没有运行或没有应答）");

    // A service that takes the request but never replies within the pipe's wait.
    PipeServer silent(pipe_path());
    ASSERT_TRUE(silent.valid());
    click_and_wait(*window, ctl_open_door);
    EXPECT_EQ(text(*window, ctl_door_state), "服务自动开门");
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_TRUE(window->control(ctl_open_door)->isEnabled());
}

// --- the database: door state and memo ------------------------------------------------------

class OperatorCommandsDb : public OperatorCommands {
protected:
    void SetUp() override {
        OperatorCommands::SetUp();
        open_sample_database(db_);
    }
    void TearDown() override {
        db_.disconnect();
        OperatorCommands::TearDown();
    }
    void write_db_config(const std::string& more) const {
        write_config(sample_database_settings() + more);
    }
    void execute(const std::string& sql) {
        DbStream stream;
        stream.open(1, sql, db_);
        stream.close();
    }
    // The stored row of one swipe, as the service would have written it.
    void insert(const SwipeRecord& r) {
        execute("INSERT INTO swipe (swipe_time, name, id_number, device) VALUES ('" + r.swipe_time +
                "', 'x', '" + r.id_number + "', 'd')");
    }
    // memo and door_state of the row (NULL reads as empty).
    std::pair<std::string, std::string> stored(const std::string& id) {
        DbStream stream;
        stream.open(1, "SELECT memo, door_state FROM swipe WHERE id_number = '" + id + "'", db_);
        std::pair<std::string, std::string> row;
        if (!stream.eof()) {
            stream >> row.first >> row.second;
        }
        stream.close();
        return row;
    }

    DbConnection db_;
};

TEST_F(OperatorCommandsDb, DoorStateIsStoredForTheShownSwipeUnlessSaveTypeIsZero) {
    struct Case {
        const char* id;
        const char* settings;
        const char* device;
        const char* stored; // door_state afterwards
        const char* shown;  // control 1028 afterwards
    };
    const Case cases[] = {
        {"100", "", "东门-127.0.0.1:6000", "2", "手动开门"},
        {"200", "[common]\nsave-type=0\n", "东门-127.0.0.1:6000", "", "手动开门"},
        // No address after the last '-': nothing is sent and nothing is marked.
        {"300", "", "东门-", "", "服务自动开门"},
    };
    PipeService service(pipe_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        forget_first_use_values();
        write_db_config(c.settings);
        const SwipeRecord r = person(c.id, "甲", c.device);
        insert(r);
        auto window = open_main();
        window->desk()->show_record(r);
        click_and_wait(*window, ctl_open_door);
        EXPECT_EQ(stored(c.id).second, c.stored);
        EXPECT_EQ(text(*window, ctl_door_state), c.shown);
        EXPECT_TRUE(dialogs_.messages().empty());
    }
}

TEST_F(OperatorCommandsDb, DoorStateIsNotStoredWhenThePipeServiceDidNotTakeTheCommand) {
    write_db_config("");
    SwipeRecord r = person("400", "甲", "东门-127.0.0.1:6000");
    r.door_state = "1";
    insert(r);
    execute("UPDATE swipe SET door_state = '1' WHERE id_number = '400'");
    auto window = open_main();
    window->desk()->show_record(r);
    click_and_wait(*window, ctl_open_door); // nobody serves the pipe
    EXPECT_EQ(stored("400").second, "1");
    EXPECT_EQ(text(*window, ctl_door_state), "服务自动开门");
    EXPECT_EQ(messages(), Strings{"服务未接收开门命令！\n接收服务没有运行或没有应答"});

    // Dev-version 0: the datagram route cannot know, and marks as before.
    write_db_config("[common]\ndev-version=0\n");
    click_and_wait(*window, ctl_open_door);
    EXPECT_EQ(stored("400").second, "2");
    EXPECT_EQ(text(*window, ctl_door_state), "手动开门");
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(OperatorCommandsDb, MemoOfTheBoxIsSavedForTheShownSwipeUnlessSaveTypeIsZero) {
    // 300 characters typed, 255 kept: 510 GBK bytes reach the database whole.
    std::string typed;
    for (int i = 0; i < 300; ++i) {
        typed += "访";
    }
    const std::string kept = gbk(typed).substr(0, 510);
    struct Case {
        const char* id;
        const char* settings;
        bool saved;
    };
    const Case cases[] = {{"100", "", true}, {"200", "[common]\nsave-type=0\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        forget_first_use_values();
        write_db_config(c.settings);
        const SwipeRecord r = person(c.id);
        insert(r);
        auto window = open_main();
        window->desk()->show_record(r);
        window->set_control_text(ctl_memo, gbk(typed));
        click_and_wait(*window, ctl_save_memo);
        EXPECT_EQ(stored(c.id).first, c.saved ? kept : "");
        EXPECT_TRUE(dialogs_.messages().empty());
    }
}

// --- the list files -------------------------------------------------------------------------

TEST_F(OperatorCommands, ListButtonsAppendTheBoxesAndSayWhatHappened) {
    struct Case {
        int button;
        const char* file;
        const char* added;
        const char* failed;
    };
    const Case cases[] = {
        {ctl_white_list, "白名单.txt", "添加到白名单成功，自动加载或重新启动服务后生效！",
         "打开白名单文件失败！"},
        {ctl_black_list, "黑名单.txt", "添加到黑名单成功，自动加载或重新启动服务后生效！",
         "打开黑名单文件失败！"},
    };
    const std::time_t at = 1798000000;
    clock_freeze(at);
    const std::string stamp = format_time("%Y-%m-%d %H:%M:%S", local_time(at));
    write_config("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs_.clear();
        auto window = open_main();

        // Nothing shown yet: refused, no file made.
        click(*window, c.button);
        EXPECT_EQ(messages(), Strings{"当前卡号为空！"});
        EXPECT_FALSE(exists(c.file));

        // The entry carries the boxes as they stand, the name edited by hand.
        SwipeRecord r = person("110101199001011234");
        r.sex.clear();
        window->desk()->show_record(r);
        window->set_control_text(ctl_name, gbk("张三丰"));
        click(*window, c.button);
        // The same person again: asked first, and added once more on Yes.
        dialogs_.answer_question(true);
        click(*window, c.button);
        EXPECT_EQ(dialogs_.questions().size(), 1u);
        dialogs_.answer_question(false);
        click(*window, c.button);
        const std::string entry = "\r\n110101199001011234=" + gbk("张三丰") +
                                  "#110101199001011234##" + gbk("汉") + "#110101199001011234#" +
                                  gbk("北京市东城区") + "#19900101######110101199001011234" +
                                  "########\t;" + stamp;
        EXPECT_EQ(read(c.file), entry + entry);
        EXPECT_EQ(messages(), (Strings{"当前卡号为空！", c.added, c.added}));

        // A black-listed person is white-listed only on Yes.
        if (c.button == ctl_black_list) {
            dialogs_.clear();
            fs::remove(home_.path() / "白名单.txt");
            click(*window, ctl_white_list);
            EXPECT_EQ(dialogs_.questions(),
                      std::vector<std::string>{gbk("此人在黑名单中。确定要把他加入白名单吗？")});
            EXPECT_FALSE(exists("白名单.txt"));
        }

        // A list file that cannot be opened.
        dialogs_.clear();
        fs::remove(home_.path() / c.file);
        fs::create_directory(home_.path() / c.file);
        click(*window, c.button);
        EXPECT_EQ(messages().back(), c.failed);
    }
}

// --- the assigned photo ---------------------------------------------------------------------

TEST_F(OperatorCommands, AssignedPhotoIsCopiedShownAtOnceAndPreferredFromThenOn) {
    write_config("");
    const std::string id = "110101199001011234";
    home_.write("img/" + id + ".bmp", "decoded photo");
    TempDir elsewhere;
    const std::string chosen = elsewhere.write("portrait.jpg", "jpeg bytes");
    auto window = open_main();

    click(*window, ctl_assign_photo); // no ID number: refused before any dialog
    EXPECT_EQ(messages(), Strings{"证件号码或者卡号为空，不能指定头像！"});
    EXPECT_TRUE(dialogs_.filters().empty());
    dialogs_.clear();

    window->desk()->show_record(person(id));
    EXPECT_EQ(window->photo_path(), ".\\img\\" + id + ".bmp");
    dialogs_.answer_open(std::nullopt); // cancelled
    click(*window, ctl_assign_photo);
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_FALSE(exists("img/" + id + ".jpg"));

    // The store is found from the program directory, wherever the working directory was left.
    dialogs_.answer_open(utf8_to_gbk(chosen));
    ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
    click(*window, ctl_assign_photo);
    EXPECT_EQ(fs::current_path(), home_.path());
    EXPECT_EQ(messages(), Strings{"操作成功！"});
    EXPECT_EQ(dialogs_.filters(), (Strings{"Jpeg Files(*.jpg)", "Jpeg Files(*.jpg)"}));
    EXPECT_EQ(read("img/" + id + ".jpg"), "jpeg bytes");
    EXPECT_EQ(window->photo_path(), utf8_to_gbk(chosen));

    window->desk()->show_record(person(id));
    EXPECT_EQ(window->photo_path(), ".\\img\\" + id + ".jpg");

    // A copy that fails (no store) is silent and keeps the photo on screen.
    fs::remove_all(home_.path() / "img");
    dialogs_.clear();
    dialogs_.answer_open(utf8_to_gbk(chosen));
    click(*window, ctl_assign_photo);
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_EQ(window->photo_path(), ".\\img\\" + id + ".jpg");
}

// --- the export -----------------------------------------------------------------------------

TEST_F(OperatorCommands, ExportWritesEveryRowAndColumnWithCrLfAndTheRowsPhotos) {
    write_config("");
    home_.write("img/111.bmp", "photo of 111");
    home_.write("img/333.bmp", "photo of 333");
    auto window = open_main();
    window->desk()->show_record(person("111", "甲"));
    window->desk()->show_record(
        person("222", "", "西门出口-127.0.0.1:6001")); // no name: the ID shows
    window->desk()->show_record(person("333", "丙"));

    TempDir out;
    const std::string path = out.file("records.txt");
    dialogs_.answer_save(utf8_to_gbk(path));
    // The shortcut, from a detail box (the end-to-end run tries it from the memo box on X11,
    // where a text box takes Ctrl+E for itself).
    window->control(ctl_name)->setFocus();
    QTest::keyClick(window->control(ctl_name), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);

    EXPECT_EQ(messages(), Strings{"操作成功！"});
    EXPECT_EQ(dialogs_.filters(), Strings{"Txt Files(*.txt)"});
    const std::string row_tail = "\t" + gbk("男") + "\t" + gbk("汉") + "\t" + gbk("正常") + "\r\n";
    const std::string expected =
        gbk("时间\t设备信息\t姓名\t性别\t民族\t验证结果") + "\r\n" + "2026-12-12 08:30:05\t" +
        gbk("东门-192.168.1.20:6000\t甲") + row_tail + "2026-12-12 08:30:05\t" +
        gbk("西门出口-127.0.0.1:6001") + "\t222" + row_tail + "2026-12-12 08:30:05\t" +
        gbk("东门-192.168.1.20:6000\t丙") + row_tail;
    const std::string written = TempDir::read(path);
    EXPECT_EQ(written, expected);
    // Every line: six cells, five tabs, ended by CR LF.
    std::size_t start = 0;
    for (std::size_t end; (end = written.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        const std::string line = written.substr(start, end - start);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(start, written.size());
    EXPECT_EQ(TempDir::read(path + "-image/111.bmp"), "photo of 111");
    EXPECT_EQ(TempDir::read(path + "-image/333.bmp"), "photo of 333");
    EXPECT_FALSE(fs::exists(path + "-image/222.bmp"));

    // The context menu carries the command ahead of the About entry.
    const QList<QAction*> actions = window->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions.front()->text().toStdString(), "导出列表(&E)...");
    EXPECT_EQ(actions.front()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
}

TEST_F(OperatorCommands, ExportOfAnEmptyListACancelAndAnUnwritableFile) {
    write_config("");
    auto window = open_main();
    TempDir out;

    // Empty list: an empty file, the folder all the same, and success.
    const std::string empty = out.file("empty.txt");
    dialogs_.answer_save(utf8_to_gbk(empty));
    window->on_command(export_command);
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_TRUE(fs::is_directory(empty + "-image"));
    EXPECT_EQ(messages(), Strings{"操作成功！"});

    // Cancelled: nothing at all.
    dialogs_.clear();
    window->desk()->show_record(person("1"));
    window->on_command(export_command);
    EXPECT_TRUE(dialogs_.messages().empty());

    // A file that cannot be opened.
    dialogs_.answer_save(utf8_to_gbk(out.file("missing/folder/x.txt")));
    window->on_command(export_command);
    EXPECT_EQ(messages(), Strings{"打开输出文件失败！"});

    // Other command numbers do nothing.
    dialogs_.clear();
    dialogs_.answer_save(utf8_to_gbk(out.file("other.txt")));
    window->on_command(1007);
    EXPECT_TRUE(dialogs_.filters().empty());
}

// --- the history query and the row double-click ------------------------------------------------

TEST_F(OperatorCommands, HistoryStartsTheQueryToolWithTheTokenOrOpensTheDataFolder) {
    // A stand-in query tool that writes down the parameter it was given.
    const std::string tool = home_.write(
        "查询工具.exe", "#!/bin/sh\nprintf %s \"$1\" > \"$(dirname \"$0\")/token.txt\"\n");
    fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
    const std::time_t at = 1798000000;
    clock_freeze(at);
    write_config("");
    {
        auto window = open_main();
        click(*window, ctl_history);
        EXPECT_TRUE(QTest::qWaitFor([&] { return read("token.txt") == launch_token(at); }, 5000))
            << read("token.txt");
        EXPECT_FALSE(exists("data"));
    }
    forget_first_use_values();
    write_config("[common]\nsave-type=0\n");
    auto window = open_main();
    click(*window, ctl_history);
    EXPECT_TRUE(fs::is_directory(home_.path() / "data"));
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(OperatorCommands, DoubleClickOpensThePhotoOfTheClickedRowsRecord) {
    write_config("");
    // The desktop's opener stand-in says which file it was given; the photos are pictures.
    TempDir bin;
    const std::string opener =
        bin.write("xdg-open", "#!/bin/sh\necho \"$1\" > '" + home_.file("opened.txt") + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    ::setenv("PATH", bin.path().string().c_str(), 1);
    for (const char* id : {"111", "222"}) {
        home_.write(std::string("img/") + id + ".bmp", std::string("BM") + id);
    }
    auto window = open_main();
    window->desk()->show_record(person("111", "甲"));
    window->desk()->show_record(person("222", "乙"));
    RecordListView* view = window->list_view();
    const QRect row = view->visualRect(view->model()->index(1, 2));
    // The events of a real double-click: press, release, press, double-click, release (QTest's
    // own double-click leaves out the second press, which the view needs).
    QWidget* viewport = view->viewport();
    const QPoint at = row.center();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &twice);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    const std::string expected = home_.file("img/222.bmp") + "\n";
    EXPECT_TRUE(QTest::qWaitFor([&] { return read("opened.txt") == expected; }, 5000))
        << read("opened.txt");
    ::setenv("PATH", saved.c_str(), 1);
}

} // namespace
} // namespace vantor
