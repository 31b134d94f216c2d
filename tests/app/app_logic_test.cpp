// The monitor's logic below the window: the hand-off with the service, what a swipe shows, the
// sound category, the people count, the recent-records model and the command line.

#include "app/app_options.h"
#include "app/display.h"
#include "app/intake.h"
#include "app/recent_model.h"
#include "app/startup_check.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A message line with the given id number, name and verification result; other fields fixed.
std::string message_line(const std::string& id, const std::string& name,
                         const std::string& verify) {
    SwipeRecord r;
    r.swipe_time = "2026-12-12 08:30:05";
    r.name = name;
    r.sex = gbk("男");
    r.id_number = id;
    r.device = "gate-127.0.0.1:9000";
    r.verify_result = verify;
    r.door_state = "1";
    return format_message_line(r);
}

// --- the hand-off ----------------------------------------------------------------------------

class AppIntake : public ::testing::Test {
protected:
    TempDir home_{true};
    const std::string private_ = private_message_path(4242);

    PickedMessage take() { return take_message(private_); }
    bool exists(const char* name) const { return fs::exists(fs::symlink_status(home_.file(name))); }
};

TEST_F(AppIntake, PrivateNameCarriesTheHandle) {
    EXPECT_EQ(private_message_path(4242), ".\\tmp\\mon-win-4242.txt");
    EXPECT_EQ(private_message_path(-7), ".\\tmp\\mon-win--7.txt");
}

TEST_F(AppIntake, MessageIsTakenOnceAndItsCopyDeleted) {
    fs::create_directory(home_.file("tmp"));
    const std::string line = message_line("110101199001011234", gbk("张三"), gbk("正常"));
    home_.write("msg.txt", line + "\r\n");

    const PickedMessage first = take();
    EXPECT_TRUE(first.picked_up);
    EXPECT_EQ(first.text, line + "\n"); // text mode: CR LF read as LF
    EXPECT_FALSE(exists("msg.txt"));
    EXPECT_FALSE(exists("tmp/mon-win-4242.txt"));

    const PickedMessage second = take();
    EXPECT_FALSE(second.picked_up);
    EXPECT_TRUE(second.text.empty());
}

TEST_F(AppIntake, MissingTmpFolderIsCreatedAndNoSwipeIsLost) {
    home_.write("msg.txt", "x\t\t\t\t\t\t123");
    const PickedMessage picked = take();
    EXPECT_TRUE(picked.picked_up);
    EXPECT_EQ(picked.text, "x\t\t\t\t\t\t123");
    EXPECT_TRUE(fs::is_directory(home_.file("tmp")));
}

TEST_F(AppIntake, CopyLeftBehindIsReadWhenNoNewMessageCame) {
    home_.write("tmp/mon-win-4242.txt", "left over");
    const PickedMessage picked = take();
    EXPECT_TRUE(picked.picked_up);
    EXPECT_EQ(picked.text, "left over");
    EXPECT_FALSE(exists("tmp/mon-win-4242.txt"));
}

TEST_F(AppIntake, NewMessageReplacesCopyLeftBehind) {
    home_.write("tmp/mon-win-4242.txt", "left over");
    home_.write("msg.txt", "new");
    EXPECT_EQ(take().text, "new");
}

TEST_F(AppIntake, EmptyFileIsPickedUpWithEmptyText) {
    home_.write("msg.txt", "");
    const PickedMessage picked = take();
    EXPECT_TRUE(picked.picked_up);
    EXPECT_TRUE(picked.text.empty());
}

TEST_F(AppIntake, OnlyTheFirst1024BytesAreRead) {
    const std::string text(3000, 'a');
    home_.write("msg.txt", text);
    const PickedMessage picked = take();
    EXPECT_EQ(picked.text, std::string(1024, 'a'));
    EXPECT_FALSE(exists("tmp/mon-win-4242.txt"));
}

TEST_F(AppIntake, CrLfCountsAsOneByteTowardsTheLimit) {
    std::string raw;
    for (int i = 0; i < 600; ++i) {
        raw += "a\r\n";
    }
    const PickedMessage picked = take_message((home_.write("msg.txt", raw), private_));
    std::string expected;
    for (int i = 0; i < 512; ++i) {
        expected += "a\n";
    }
    EXPECT_EQ(picked.text, expected);
}

TEST_F(AppIntake, TwoLinesGiveOneRecordFromTheFirst) {
    const std::string first = message_line("111", gbk("甲"), gbk("正常"));
    const std::string second = message_line("222", gbk("乙"), gbk("黑名单"));
    home_.write("msg.txt", first + "\r\n" + second + "\r\n");
    SwipeRecord record;
    parse_message_line(record, take().text);
    EXPECT_EQ(record.id_number, "111");
    EXPECT_EQ(record.name, gbk("甲"));
    // The LF between the lines stays in the last field, which also takes the second line's first
    // field; the second line's other fields are dropped.
    EXPECT_EQ(record.aux_19(), "\n2026-12-12 08:30:05");
}

TEST_F(AppIntake, SymbolicLinkPlantedAsMessageIsRemovedNotFollowed) {
    const std::string target = home_.write("secret.txt", "x\t\t\t\t\t\t999");
    fs::create_directory(home_.file("tmp"));
    fs::create_symlink(target, home_.file("msg.txt"));

    const PickedMessage picked = take();
    EXPECT_FALSE(picked.picked_up);
    EXPECT_TRUE(picked.text.empty());
    EXPECT_FALSE(exists("msg.txt"));                      // the link is gone ...
    EXPECT_EQ(TempDir::read(target), "x\t\t\t\t\t\t999"); // ... what it named is untouched
    EXPECT_FALSE(exists("tmp/mon-win-4242.txt"));
}

TEST_F(AppIntake, SymbolicLinkAtThePrivateNameIsNeitherReadNorFollowed) {
    const std::string target = home_.write("secret.txt", "secret");
    fs::create_directory(home_.file("tmp"));
    fs::create_symlink(target, home_.file("tmp/mon-win-4242.txt"));

    const PickedMessage picked = take();
    EXPECT_FALSE(picked.picked_up);
    EXPECT_FALSE(exists("tmp/mon-win-4242.txt"));
    EXPECT_EQ(TempDir::read(target), "secret");
}

TEST_F(AppIntake, DirectoryNamedLikeTheMessageIsLeftAlone) {
    fs::create_directories(home_.file("msg.txt/inner"));
    const PickedMessage picked = take();
    EXPECT_FALSE(picked.picked_up);
    EXPECT_TRUE(fs::is_directory(home_.file("msg.txt/inner")));
}

TEST(AppTextMode, ReadsLikeTheCLibraryInTextMode) {
    struct Case {
        std::string raw;
        std::size_t limit;
        std::string text;
    };
    const Case cases[] = {
        {"abc\r\n", 1024, "abc\n"}, {"a\rb\r\r\nc", 1024, "a\rb\r\nc"}, // a lone CR stays
        {"ab\0cd", 1024, "ab"}, // the text ends at the first NUL
        {"abcdef", 4, "abcd"},      {"", 1024, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_mode_text(c.raw, c.limit), c.text) << c.raw;
    }
    EXPECT_EQ(text_mode_text(std::string("ab\0cd", 5), 1024), "ab");
}

// --- special roles -----------------------------------------------------------------------------

TEST(AppSpecialRole, FirstRoleInByteOrderWins) {
    struct Case {
        std::set<std::string> roles;
        std::string verify;
        std::optional<std::string> role;
    };
    const Case cases[] = {
        {{"b-role", "a-role"}, "has b-role and a-role", "a-role"},
        {{"VIP"}, "vip guest", std::nullopt}, // case-sensitive
        {{}, "anything", std::nullopt},
        {{" x"}, "x", std::nullopt}, // blanks are part of the word
        {{gbk("逃犯"), gbk("重点")}, gbk("黑名单-重点人员-逃犯"), gbk("逃犯")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_special_role(c.roles, c.verify), c.role) << c.verify;
    }
    // The GBK bytes of the two role words decide their order.
    EXPECT_LT(gbk("逃犯"), gbk("重点"));
}

TEST(AppSpecialRole, RolesAreReadAfreshFromTheProgramDirectory) {
    TempDir home(true);
    set_program_directory(utf8_to_gbk(home.path().string()));
    home.write("config.ini", "[data]\nspecial-role-strings=b;;a;b;\n");
    EXPECT_EQ(read_special_roles(), (std::set<std::string>{"a", "b"}));
    home.write("config.ini", "[data]\nspecial-role-strings=\n");
    EXPECT_TRUE(read_special_roles().empty());
    set_program_directory("");
}

// --- people count --------------------------------------------------------------------------------

TEST(AppPeopleCount, CountsTheDirectoriesOfTodaysPresenceFolder) {
    TempDir home(true);
    clock_freeze(1'765'000'000); // a fixed day
    const std::string folder = "stat/manIn-" + format_now("%Y%m%d");
    EXPECT_EQ(count_people_inside(), 0);
    for (const char* person : {"p1", "p2", "p3"}) {
        fs::create_directories(home.file(folder + "/" + person));
    }
    for (const char* file : {"f1", "f2", "f3", "f4", "f5"}) {
        home.write(folder + "/" + file, "x");
    }
    fs::create_directories(home.file("stat/manIn-19991231/other")); // another day
    EXPECT_EQ(count_people_inside(), 3);
    EXPECT_EQ(people_inside_title(3), gbk("监视工具-在内人数(3)"));
    clock_unfreeze();
}

// --- what a swipe shows -------------------------------------------------------------------------

TEST(AppDisplay, RecordFillsTheDetailTexts) {
    SwipeRecord r;
    r.swipe_time = "2026-12-12 08:30:05";
    r.name = gbk("张三");
    r.id_number = "110101199001011234";
    r.device = "east-gate-127.0.0.1:9000";
    r.verify_result = gbk("正常");
    r.door_state = "2";
    r.door_number() = "3";
    r.fugitive_category() = gbk("甲类");
    r.contact() = gbk("李四");
    DetailTexts texts;
    texts.memo = "kept";
    const ShownRecord shown = apply_record(texts, r, "east", "west");

    EXPECT_EQ(texts.name, gbk("张三"));
    EXPECT_EQ(texts.door_state, gbk("手动开门"));
    EXPECT_EQ(texts.direction, gbk("进"));
    EXPECT_EQ(texts.fugitive_category, gbk("甲类"));
    EXPECT_EQ(texts.contact, gbk("李四"));
    EXPECT_EQ(texts.memo, "kept"); // a swipe never touches the memo
    EXPECT_EQ(shown.swipe_time, "2026-12-12 08:30:05");
    EXPECT_EQ(shown.time_of_day, "08:30:05");
    EXPECT_EQ(shown.door_index, 2);
}

TEST(AppDisplay, EmptyNameShowsTheIdNumberInBoxAndList) {
    SwipeRecord r;
    r.id_number = "110101199001011234";
    DetailTexts texts;
    apply_record(texts, r, "", "");
    EXPECT_EQ(texts.name, r.id_number);
    EXPECT_EQ(list_cell_text(r, 2), r.id_number);
}

TEST(AppDisplay, TimeOfDayNeedsNineteenCharacters) {
    EXPECT_EQ(time_of_day_text("2026-12-12 23:59:58"), "23:59:58");
    EXPECT_EQ(time_of_day_text("2026-12-12 23:59:58 extra"), "23:59:58");
    EXPECT_EQ(time_of_day_text("2026-12-12 23:59:5"), "");
    EXPECT_EQ(time_of_day_text(""), "");
}

TEST(AppDisplay, ListRowTextsAndColumns) {
    SwipeRecord r;
    r.swipe_time = "t";
    r.device = "d";
    r.name = "n";
    r.sex = "s";
    r.nation = "e";
    r.verify_result = "v";
    const std::string expected[] = {"t", "d", "n", "s", "e", "v"};
    for (int column = 0; column < list_column_count; ++column) {
        EXPECT_EQ(list_cell_text(r, column), expected[column]);
    }
    const int widths[] = {160, 150, 60, 40, 40, 160};
    const char* captions[] = {"时间", "设备信息", "姓名", "性别", "民族", "验证结果"};
    for (std::size_t i = 0; i < list_columns().size(); ++i) {
        EXPECT_EQ(list_columns()[i].width, widths[i]);
        EXPECT_EQ(gbk_to_utf8(list_columns()[i].caption), captions[i]);
    }
}

TEST(AppDisplay, SoundCategoryFollowsTheWordingFirstMatchWins) {
    struct Case {
        const char* verify;
        SoundCategory category;
    };
    const Case cases[] = {
        {"正常通行", SoundCategory::normal},
        {"黑名单人员", SoundCategory::black},
        {"未知人员", SoundCategory::unknown},
        {"黑名单-正常", SoundCategory::normal}, // "正常" is tested first
        {"未知-黑名单", SoundCategory::black},
        {"其他", SoundCategory::none},
        {"", SoundCategory::none},
    };
    const WavePaths waves{"n.wav", "b.wav", "u.wav"};
    for (const Case& c : cases) {
        EXPECT_EQ(sound_category(gbk(c.verify)), c.category) << c.verify;
    }
    EXPECT_EQ(wave_for(SoundCategory::black, waves), "b.wav");
    EXPECT_EQ(wave_for(SoundCategory::none, waves), "");
}

TEST(AppDisplay, MonitorSoundSwitchIsReadOnceAtTheFirstSwipe) {
    TempDir home(true);
    home.write("config.ini", "[data]\nenable-mon-sound=0\n");
    const WavePaths waves{"n.wav", "b.wav", "u.wav"};
    EXPECT_EQ(play_category_sound(gbk("正常"), waves), "");
    home.write("config.ini", "[data]\nenable-mon-sound=1\n");
    EXPECT_EQ(play_category_sound(gbk("正常"), waves), ""); // kept until the next start
}

TEST(AppDisplay, CategorySoundGoesToThePlayerWhenSwitchedOn) {
    TempDir home(true); // no config.ini: the switch is on by default
    const WavePaths waves{"n.wav", "b.wav", "u.wav"};
    EXPECT_EQ(play_category_sound(gbk("黑名单"), waves), "b.wav");
    EXPECT_EQ(play_category_sound(gbk("其他"), waves), "");
}

// --- the recent-records model ------------------------------------------------------------------

TEST(AppRecentModel, AppendInsertsOneRowWithoutReset) {
    RecentRecordsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    SwipeRecord r;
    r.name = gbk("张三");
    for (int i = 0; i < 3; ++i) {
        model.append(r);
    }
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 2);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1, 2)).toString().toStdString(), "张三");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString().toStdString(), "验证结果");

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
}

TEST(AppRecentModel, InvalidGbkIsShownNotCrashed) {
    RecentRecordsModel model;
    SwipeRecord r;
    r.verify_result = "\xff\xfe\x81";
    model.append(r);
    EXPECT_FALSE(model.data(model.index(0, 5)).toString().isEmpty());
    EXPECT_FALSE(model.data(model.index(0, 9)).isValid());
}

// --- command line --------------------------------------------------------------------------------

TEST(AppOptions, HomeHelpVersionAndErrors) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> home;
        bool help = false;
        bool version = false;
        bool error = false;
    };
    const Case cases[] = {
        {{"--home", "/srv/desk"}, "/srv/desk"},
        {{"--home=/srv/desk"}, "/srv/desk"},
        {{"--help"}, std::nullopt, true},
        {{"-h"}, std::nullopt, true},
        {{"--version"}, std::nullopt, false, true},
        // Qt's own options are left for QApplication, with their values.
        {{"-platform", "offscreen", "--home", "/srv/desk"}, "/srv/desk"},
        {{"-style=fusion", "-reverse"}, std::nullopt},
        // A typo is an error, not a start in the executable's folder.
        {{"--hmoe", "/srv/desk"}, std::nullopt, false, false, true},
        {{"--home"}, std::nullopt, false, false, true},
        {{"--home="}, std::nullopt, false, false, true},
        // A forgotten --home: the directory alone is not taken silently.
        {{"/srv/desk"}, std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        const AppOptions options = parse_app_options(c.args);
        std::string args;
        for (const std::string& arg : c.args) {
            args += arg + " ";
        }
        EXPECT_EQ(options.home, c.home) << args;
        EXPECT_EQ(options.help, c.help) << args;
        EXPECT_EQ(options.version, c.version) << args;
        EXPECT_EQ(!options.error.empty(), c.error) << args << ": " << options.error;
    }
    EXPECT_NE(parse_app_options({"--hmoe", "/srv/desk"}).error.find("hmoe"), std::string::npos);
}

// --- start-up check ------------------------------------------------------------------------------

// A directory this process cannot create files in.  Permission bits do not bind root, so as root
// it is a folder of the proc file system, where nobody creates files.
std::string unwritable_directory(const TempDir& dir) {
    if (::geteuid() == 0) {
        return "/proc";
    }
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    return locked.string();
}

TEST(AppStartupCheck, ProgramDirectoryProblemsAreFoundAndAMissingConfigIsLaidOut) {
    TempDir dir;
    const std::string sample = dir.write("share/config.ini.sample", "[common]\nopen-delay=3000\n");
    struct Case {
        const char* name;
        std::function<std::string()> home; // the program directory to check
        std::string sample;
        std::vector<std::string> expected; // the beginnings of the findings (UTF-8)
        bool problem;
        bool can_run;
    };
    int n = 0;
    const auto fresh = [&](const std::string& config) {
        const fs::path home = dir.path() / ("home" + std::to_string(++n));
        fs::create_directory(home);
        if (!config.empty()) {
            std::ofstream(home / "config.ini") << config;
        }
        return home.string();
    };
    const Case cases[] = {
        {"all in place", [&] { return fresh("[common]\n"); }, sample, {}, false, true},
        {"missing",
         [&] { return (dir.path() / "no-such-home").string(); },
         sample,
         {"程序目录不存在："},
         true,
         false},
        {"a file, not a directory",
         [&] { return dir.write("plain-file", "x"); },
         sample,
         {"程序目录不存在："},
         true,
         false},
        {"first start",
         [&] { return fresh(""); },
         sample,
         {"首次启动：已按样例建立 "},
         false,
         true},
        {"no sample", [&] { return fresh(""); }, "", {"程序目录中没有 config.ini："}, true, true},
        {"unwritable",
         [&] { return unwritable_directory(dir); },
         sample,
         {"程序目录不可写：", "程序目录中没有 config.ini："},
         true,
         true},
        {"tmp unwritable",
         [&] {
             const std::string home = fresh("[common]\n");
             if (::geteuid() == 0) {
                 fs::create_directory_symlink("/proc", fs::path(home) / "tmp");
             } else {
                 fs::create_directory(fs::path(home) / "tmp");
                 fs::permissions(fs::path(home) / "tmp", fs::perms::owner_read);
             }
             return home;
         },
         sample,
         {"临时目录不可写："},
         true,
         true},
    };
    for (const Case& c : cases) {
        const std::string home = c.home();
        const StartupCheck check =
            check_program_directory(utf8_to_gbk(home), utf8_to_gbk(c.sample));
        ASSERT_EQ(check.findings.size(), c.expected.size())
            << c.name << ": " << gbk_to_utf8(check.text());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(gbk_to_utf8(check.findings[i].text).rfind(c.expected[i] + home, 0), 0u)
                << c.name << ": " << gbk_to_utf8(check.findings[i].text);
        }
        EXPECT_EQ(check.any_problem(), c.problem) << c.name;
        EXPECT_EQ(check.can_run, c.can_run) << c.name;
    }
    // The first start copied the sample; the check of a full home left nothing behind.
    EXPECT_EQ(TempDir::read(dir.path() / "home2" / "config.ini"), "[common]\nopen-delay=3000\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "home1"), fs::directory_iterator()),
              1);
    std::error_code ec;
    fs::permissions(dir.path() / "locked", fs::perms::owner_all, ec);
    fs::permissions(dir.path() / "home4" / "tmp", fs::perms::owner_all, ec);
}

} // namespace
} // namespace vantor
