// The operator commands without the window: assigned photo, export, history launch.

#include "lists/operator_commands.h"
#include "photo/photo_decoder.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_photo_decoder_for_tests();
        reset_operator_commands_for_tests();
        fs::create_directory(dir_.path() / "img");
    }
    void TearDown() override {
        clock_unfreeze();
        reset_photo_decoder_for_tests();
        reset_operator_commands_for_tests();
    }
    bool exists(const std::string& relative) const { return fs::exists(dir_.path() / relative); }
    std::string read(const std::string& relative) const {
        return TempDir::read(dir_.path() / relative);
    }

    TempDir dir_{true};
};

// --- history ---

TEST(HistoryLaunch, TokenOfTheHourForTheQueryTool) {
    // MD5 of the launch key followed by the whole hours since 1970 (472222 for these times).
    const char* hour_472222 = "b2b8ddf580caeef2b471402456cce033";
    const char* hour_472223 = "fdd0824dfd24dcb0c62fbb25a45e67b0";
    struct Case {
        std::time_t now;
        const char* token;
    };
    const Case cases[] = {
        {1699999200, hour_472222}, // first second of the hour
        {1700000000, hour_472222},
        {1700002799, hour_472222}, // last second of the hour
        {1700002800, hour_472223}, // the next hour
    };
    for (const Case& c : cases) {
        const HistoryLaunch launch = history_launch(1, c.now);
        EXPECT_EQ(launch.file, gbk("查询工具.exe"));
        EXPECT_EQ(launch.parameters, c.token) << c.now;
        EXPECT_FALSE(launch.create_folder);
    }
    EXPECT_EQ(history_launch(7, 1700000000).parameters, hour_472222);

    const HistoryLaunch folder = history_launch(0, 1700000000);
    EXPECT_EQ(folder.file, "data");
    EXPECT_EQ(folder.parameters, "");
    EXPECT_TRUE(folder.create_folder);
}

TEST_F(CommandTest, HistoryStartsTheQueryToolWithTheTokenAsItsOneArgument) {
    // A query tool that records what it was given.
    const fs::path tool = dir_.path() / native_path(gbk("查询工具.exe"));
    dir_.write(tool.filename().string(), "#!/bin/sh\necho \"$#:$1\" > \"$0.got.tmp\"\n"
                                         "mv \"$0.got.tmp\" \"$0.got\"\n");
    fs::permissions(tool, fs::perms::owner_all);
    const fs::path got = tool.string() + ".got";
    const auto wait_for_output = [&] {
        for (int i = 0; i < 500 && !fs::exists(got); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string text = TempDir::read(got);
        fs::remove(got);
        return text;
    };

    clock_freeze(1700000000);
    open_history_query(); // no config.ini: save-type 1
    EXPECT_EQ(wait_for_output(), "1:b2b8ddf580caeef2b471402456cce033\n");

    // save-type is kept from the first click; the next hour passes another token.
    dir_.write("config.ini", "[common]\nsave-type=0\n");
    clock_freeze(1700002800);
    open_history_query();
    EXPECT_EQ(wait_for_output(), "1:fdd0824dfd24dcb0c62fbb25a45e67b0\n");
    EXPECT_FALSE(exists("data"));
}

// The history is done only when the tool really started; a tool that is not executable is
// never handed to the desktop's opener, which might run it another way.
TEST_F(CommandTest, HistoryIsStartedOnlyWhenTheToolRuns) {
    TempDir bin;
    const fs::path opened = bin.path() / "opened";
    const std::string opener =
        bin.write("xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    const fs::path tool = dir_.path() / native_path(gbk("查询工具.exe"));
    const fs::path marker = dir_.path() / "ran";
    struct Case {
        const char* what;
        std::string content; // the tool's; empty: no tool
        fs::perms mode;
        int code;
    };
    const Case cases[] = {
        {"a missing tool", "", fs::perms::none, -1},
        {"a tool that is not executable", "#!/bin/sh\necho ran > '" + marker.string() + "'\n",
         fs::perms::owner_read | fs::perms::owner_write, -3},
        {"a tool whose exec fails", "#!/nonexistent/interpreter\n", fs::perms::owner_all, -3},
        {"a tool that runs", "#!/bin/sh\necho ran > '" + marker.string() + "'\n",
         fs::perms::owner_all, 0},
    };
    ::setenv("PATH", (bin.path().string() + ":/bin:/usr/bin").c_str(), 1);
    for (const Case& c : cases) {
        fs::remove(tool);
        if (!c.content.empty()) {
            dir_.write(tool.filename().string(), c.content);
            fs::permissions(tool, c.mode);
        }
        EXPECT_EQ(open_history_query(), c.code) << c.what;
        if (c.code == 0) {
            for (int i = 0; i < 3000 && !fs::exists(marker); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(fs::exists(marker)) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(marker)) << c.what;
        }
    }
    EXPECT_FALSE(fs::exists(opened)) << "a tool went to the desktop's opener";

    // save-type 0 opens the data folder: nothing opens it without an opener.
    dir_.write("config.ini", "[common]\nsave-type=0\n");
    reset_operator_commands_for_tests();
    ::setenv("PATH", (dir_.path() / "no-bin").c_str(), 1);
    EXPECT_EQ(open_history_query(), -3);
    ::setenv("PATH", saved.c_str(), 1);
}

// --- assigned photo ---

TEST_F(CommandTest, AssignedPhotoIsCopiedOntoTheIdJpeg) {
    EXPECT_EQ(assign_photo_refusal(""), gbk("证件号码或者卡号为空，不能指定头像！"));
    EXPECT_EQ(assign_photo_refusal("K"), std::nullopt);

    const std::string first = dir_.write("pick/first.jpg", "first");
    const std::string second = dir_.write("pick/second.jpg", "second");
    CommandResult result = copy_assigned_photo("K", first);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, gbk("操作成功！"));
    EXPECT_EQ(read("img/K.jpg"), "first");
    EXPECT_TRUE(copy_assigned_photo("K", second).ok); // a second photo replaces the first
    EXPECT_EQ(read("img/K.jpg"), "second");

    // Failures are silent: a missing source, an unsafe ID number, no store.
    for (const auto& [id, source] :
         {std::pair<std::string, std::string>{"K", "missing.jpg"}, {"../K", first}}) {
        result = copy_assigned_photo(id, source);
        EXPECT_FALSE(result.ok) << id;
        EXPECT_EQ(result.message, "") << id;
    }
    EXPECT_FALSE(exists("K.jpg"));

    // A link planted in the store at the person's name is refused, silently as any failed copy,
    // and the file it names is not written.
    TempDir elsewhere;
    const std::string outside = elsewhere.write("profile", "precious");
    fs::create_symlink(outside, dir_.path() / "img" / "L.jpg");
    EXPECT_FALSE(copy_assigned_photo("L", first).ok);
    EXPECT_EQ(TempDir::read(outside), "precious");
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "img" / "L.jpg"));

    fs::remove_all(dir_.path() / "img");
    EXPECT_FALSE(copy_assigned_photo("K", first).ok);
}

// --- export ---

ExportTable six_columns() {
    ExportTable table;
    for (const char* title : {"时间", "设备信息", "姓名", "性别", "民族", "验证结果"}) {
        table.headers.push_back(gbk(title));
    }
    table.rows.push_back({{"2024-05-01 08:00:00", "door-1-192.168.1.20:9000", gbk("张三"),
                           gbk("男"), gbk("汉"), gbk("正常")},
                          "A1"});
    table.rows.push_back(
        {{"2024-05-01 08:01:00", "door-1-192.168.1.20:9000", "B2", "", "", gbk("未知")}, "B2"});
    return table;
}

TEST_F(CommandTest, ExportOfAnEmptyListIsAnEmptyFile) {
    ExportTable empty;
    empty.headers = six_columns().headers;
    const CommandResult result = export_list("out.txt", empty);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, gbk("操作成功！"));
    EXPECT_TRUE(exists("out.txt"));
    EXPECT_EQ(read("out.txt"), "");
    EXPECT_TRUE(fs::is_directory(dir_.path() / "out.txt-image"));
}

TEST_F(CommandTest, ExportWritesSixCellsPerLineWithCrLfAndCopiesPhotos) {
    dir_.write("img/A1.bmp", "photo of A1"); // B2 has none
    dir_.write("out.txt", "older and longer content that must disappear entirely");

    const CommandResult result = export_list("out.txt", six_columns());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, gbk("操作成功！"));

    const std::string text = read("out.txt");
    const std::string expected =
        gbk("时间") + "\t" + gbk("设备信息") + "\t" + gbk("姓名") + "\t" + gbk("性别") + "\t" +
        gbk("民族") + "\t" + gbk("验证结果") + "\r\n" +
        "2024-05-01 08:00:00\tdoor-1-192.168.1.20:9000\t" + gbk("张三") + "\t" + gbk("男") + "\t" +
        gbk("汉") + "\t" + gbk("正常") + "\r\n" +
        "2024-05-01 08:01:00\tdoor-1-192.168.1.20:9000\tB2\t\t\t" + gbk("未知") + "\r\n";
    EXPECT_EQ(text, expected);

    EXPECT_EQ(read("out.txt-image/A1.bmp"), "photo of A1");
    EXPECT_FALSE(exists("out.txt-image/B2.bmp"));
}

// A cell of the text export stays one cell of one line, and none opens as a formula in a
// spreadsheet that imports the file.
TEST(ExportText, CellsStayCellsAndNoneIsAFormula) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"http://x.example/\",\"open\")",
         "'=HYPERLINK(\"http://x.example/\",\"open\")"},
        {"+86 110", "'+86 110"},
        {"-1+1", "'-1+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", " =1"},
        {"a\r\n=HYPERLINK(1)", "a  =HYPERLINK(1)"},
        {"two\tcells", "two cells"},
        {gbk("张三"), gbk("张三")},
        {"", ""},
    };
    for (const auto& [text, cell] : cases) {
        SCOPED_TRACE(text);
        ExportTable table = six_columns();
        table.rows.resize(1);
        table.rows[0].cells[2] = text;
        const std::vector<std::string> lines = split(export_text(table), "\n", false);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(split(lines[1], "\t", true),
                  (std::vector<std::string>{"2024-05-01 08:00:00", "door-1-192.168.1.20:9000", cell,
                                            gbk("男"), gbk("汉"), gbk("正常")}));
    }
}

TEST(ExportText, ACellNeverStartsAColumnOrALineOfItsOwn) {
    // Texts from a message or the database may hold tabs and line breaks: each becomes a blank,
    // so that a name cannot shift the columns or forge a row of its own.
    ExportTable table;
    table.headers = {"time", "name"};
    table.rows.push_back({{"2024-05-01 08:00:00", "A\tB"}, ""});
    table.rows.push_back({{"2024-05-01 08:01:00", "C\r\n2024-05-01 09:00:00\tforged\rD\n"}, ""});
    EXPECT_EQ(export_text(table), "time\tname\n"
                                  "2024-05-01 08:00:00\tA B\n"
                                  "2024-05-01 08:01:00\tC  2024-05-01 09:00:00 forged D \n");
}

TEST_F(CommandTest, ExportSkipsUnsafePhotoKeys) {
    // ".\img\../../secret.bmp" would name this file, and the copy would land beside the export.
    dir_.write("secret.bmp", "not a photo");
    dir_.write("sub/placeholder", "");
    ExportTable table = six_columns();
    table.rows[0].photo_key = "../secret";
    ASSERT_TRUE(export_list("sub/out.txt", table).ok);
    EXPECT_FALSE(exists("sub/secret.bmp"));
    EXPECT_FALSE(exists("sub/out.txt-image/../secret.bmp"));
}

TEST_F(CommandTest, ExportToAFileThatCannotBeOpenedIsReported) {
    const CommandResult result = export_list("no-such-folder/out.txt", six_columns());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, gbk("打开输出文件失败！"));
}

TEST_F(CommandTest, ExportNeverWritesThroughALink) {
    dir_.write("img/A1.bmp", "photo of A1");
    TempDir elsewhere;
    const std::string outside = elsewhere.write("profile", "precious");
    fs::create_directory(elsewhere.path() / "folder");

    // A link at the export's own name: refused with the export's failure message.
    fs::create_symlink(outside, dir_.path() / "out.txt");
    CommandResult result = export_list("out.txt", six_columns());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, gbk("打开输出文件失败！"));
    EXPECT_EQ(TempDir::read(outside), "precious");

    // A link at the photo folder's name: no photo goes through it; the text is still written.
    fs::create_directory_symlink(elsewhere.path() / "folder", dir_.path() / "new.txt-image");
    // ... and a link at a photo's name inside a real folder is refused, the others copied.
    fs::create_directory(dir_.path() / "other.txt-image");
    fs::create_symlink(outside, dir_.path() / "other.txt-image" / "A1.bmp");
    dir_.write("img/B2.bmp", "photo of B2");
    EXPECT_TRUE(export_list("new.txt", six_columns()).ok);
    EXPECT_TRUE(fs::is_empty(elsewhere.path() / "folder"));
    EXPECT_FALSE(read("new.txt").empty());
    EXPECT_TRUE(export_list("other.txt", six_columns()).ok);
    EXPECT_EQ(TempDir::read(outside), "precious");
    EXPECT_EQ(read("other.txt-image/B2.bmp"), "photo of B2");
}

TEST_F(CommandTest, ExportTakesOnlyARegularPhoto) {
    // A link at a photo's name would carry a file the operator can read, and the group cannot,
    // into the export; a FIFO would hold the window until someone writes to it.
    TempDir elsewhere;
    fs::create_symlink(elsewhere.write("private", "precious"), dir_.path() / "img" / "A1.bmp");
    ASSERT_EQ(::mkfifo((dir_.path() / "img" / "B2.bmp").c_str(), 0600), 0);
    EXPECT_TRUE(export_list("out.txt", six_columns()).ok);
    EXPECT_TRUE(fs::is_empty(dir_.path() / "out.txt-image"));
    EXPECT_FALSE(read("out.txt").empty());
}

} // namespace
} // namespace vantor::test
