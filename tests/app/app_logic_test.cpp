// The monitor's logic below the window: the hand-off with the service, what a swipe shows, the
// sound category, the people count, the recent-records model and the command line.

#include "app/app_options.h"
#include "app/display.h"
#include "app/handoff.h"
#include "app/intake.h"
#include "app/recent_model.h"
#include "app/startup_check.h"
#include "app/window_layout.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "record/message_line.h"
#include "tests/support/account.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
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

// What the hand-off thread reported, collected for the test's thread.
class Reports {
public:
    MessageHandoff::Callbacks callbacks() {
        MessageHandoff::Callbacks c;
        c.queued = [this](const std::string& path) { add(queued_, path); };
        c.problem = [this](const std::string& problem) { add(problems_, problem); };
        return c;
    }
    // Waits until `count` messages were queued; their paths.
    std::vector<std::string> queued(std::size_t count, int timeout_ms = 5000) {
        return wait(queued_, count, timeout_ms);
    }
    std::vector<std::string> problems(std::size_t count, int timeout_ms = 5000) {
        return wait(problems_, count, timeout_ms);
    }

private:
    void add(std::vector<std::string>& to, const std::string& text) {
        {
            std::lock_guard guard(lock_);
            to.push_back(text);
        }
        changed_.notify_all();
    }
    std::vector<std::string> wait(std::vector<std::string>& from, std::size_t count,
                                  int timeout_ms) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                          [&] { return from.size() >= count; });
        return from;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> queued_;
    std::vector<std::string> problems_;
};

class AppHandoff : public ::testing::Test {
protected:
    static constexpr long long handle = 4242;

    std::unique_ptr<MessageHandoff> start(const std::string& folder = {}) {
        return std::make_unique<MessageHandoff>(
            handle, folder.empty() ? home_.path().string() : folder, reports_.callbacks());
    }
    // The service's way: the whole message beside the name, then renamed onto it.
    void deliver(const std::string& bytes) const {
        home_.write("msg.part", bytes);
        fs::rename(home_.file("msg.part"), home_.file("msg.txt"));
    }
    bool exists(const std::string& name) const {
        return fs::exists(fs::symlink_status(home_.file(name)));
    }
    static bool eventually(const std::function<bool()>& done, int timeout_ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempDir home_{true};
    Reports reports_;
};

// A queue name carries the handle, the run (a handle comes again after a restart: a name of an
// earlier run is never taken for one of this run) and the sequence, which sorts in the order of
// the moves.
TEST_F(AppHandoff, QueueNamesSortInTheOrderOfTheMoves) {
    const std::string first = queued_message_path(4242, 1);
    EXPECT_EQ(first.rfind(".\\tmp\\mon-win-4242-", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 15), "-0000000001.txt") << first;
    EXPECT_GT(first.size(), std::string(".\\tmp\\mon-win-4242-0000000001.txt").size() + 1);
    EXPECT_EQ(queued_message_path(-7, 12).rfind(".\\tmp\\mon-win--7-", 0), 0u);
    EXPECT_LT(queued_message_path(1, 9), queued_message_path(1, 10));
}

TEST_F(AppHandoff, CompleteMessageIsQueuedAtOnceAndReadOnce) {
    fs::create_directory(home_.file("tmp"));
    const auto handoff = start();
    ASSERT_TRUE(handoff->watching());
    const std::string line = message_line("110101199001011234", gbk("张三"), gbk("正常"));
    deliver(line + "\r\n");

    const auto queued = reports_.queued(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], queued_message_path(handle, 1));
    EXPECT_FALSE(exists("msg.txt"));

    const PickedMessage first = take_queued_message(queued[0]);
    EXPECT_TRUE(first.picked_up);
    EXPECT_EQ(first.text, line + "\n"); // text mode: CR LF read as LF
    EXPECT_FALSE(exists("tmp/mon-win-4242-0000000001.txt"));
    EXPECT_FALSE(take_queued_message(queued[0]).picked_up);
}

// A service that writes the file in place is taken when it closes it, never half-written, even
// when the window's tick pokes meanwhile.
TEST_F(AppHandoff, FileWrittenInPlaceIsTakenWhenClosed) {
    const auto handoff = start();
    std::FILE* file = std::fopen(home_.file("msg.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("first half\t", file);
    std::fflush(file);
    handoff->poke();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(exists("msg.txt")) << "taken while its writer still had it open";
    std::fputs("second half", file);
    std::fclose(file);

    const auto queued = reports_.queued(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(take_queued_message(queued[0]).text, "first half\tsecond half");
}

TEST_F(AppHandoff, MessagesKeepTheirOrderAndNoneIsLost) {
    const auto handoff = start();
    constexpr int count = 200;
    for (int i = 0; i < count; ++i) {
        deliver("message " + std::to_string(i));
        ASSERT_TRUE(eventually([&] { return !exists("msg.txt"); })) << i;
    }
    const auto queued = reports_.queued(count);
    ASSERT_EQ(queued.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(take_queued_message(queued[static_cast<std::size_t>(i)]).text,
                  "message " + std::to_string(i));
    }
    EXPECT_TRUE(std::is_sorted(queued.begin(), queued.end()));
}

TEST_F(AppHandoff, MissingTmpFolderIsCreatedAndNoSwipeIsLost) {
    const auto handoff = start();
    deliver("x\t\t\t\t\t\t123");
    const auto queued = reports_.queued(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(fs::is_directory(home_.file("tmp")));
    EXPECT_EQ(take_queued_message(queued[0]).text, "x\t\t\t\t\t\t123");
}

// Where inotify sees nothing (a network share; here: a watch that could not be set up), the
// tick's poke takes the file.
TEST_F(AppHandoff, PokeTakesAFileTheWatchCannotSee) {
    const auto handoff = start(home_.file("no-such-folder"));
    EXPECT_FALSE(handoff->watching());
    deliver("seen at the tick");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(exists("msg.txt"));
    handoff->poke();
    const auto queued = reports_.queued(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(take_queued_message(queued[0]).text, "seen at the tick");
}

// A monitor that died leaves its queue behind: the next one takes it oldest first (by the time
// the service wrote each message), the old single private name included, and never moves a new
// message onto a name still waiting to be read.
TEST_F(AppHandoff, LeftoversComeOldestFirstAndAreNeverOverwritten) {
    const auto now = fs::file_time_type::clock::now();
    const auto put = [&](const std::string& name, const std::string& text, int age_seconds) {
        home_.write("tmp/" + name, text);
        fs::last_write_time(home_.file("tmp/" + name), now - std::chrono::seconds(age_seconds));
    };
    put("mon-win-4242-0000000001.txt", "third", 10);
    put("mon-win-999.txt", "first", 30); // the single private name of an older monitor
    put("mon-win-999-0000000007.txt", "second", 20);
    put("other.txt", "not a message", 40);
    fs::create_symlink(home_.file("tmp/other.txt"), home_.file("tmp/mon-win-1-0000000001.txt"));

    const std::vector<std::string> leftovers = leftover_messages();
    ASSERT_EQ(leftovers.size(), 3u);
    std::vector<std::string> texts;
    for (const std::string& path : leftovers) {
        texts.push_back(TempDir::read(home_.file(native_path(path))));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));

    const auto handoff = start();
    deliver("new");
    const auto queued = reports_.queued(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], queued_message_path(handle, 1));
    EXPECT_EQ(TempDir::read(home_.file("tmp/mon-win-4242-0000000001.txt")), "third");
}

TEST_F(AppHandoff, QueuedFileIsReadAsText) {
    struct Case {
        std::string raw;
        std::string text;
    };
    std::string crlf;
    std::string crlf_read;
    for (int i = 0; i < 600; ++i) {
        crlf += "a\r\n";
        if (i < 512) {
            crlf_read += "a\n";
        }
    }
    const std::string first = message_line("111", gbk("甲"), gbk("正常"));
    const std::string second = message_line("222", gbk("乙"), gbk("黑名单"));
    const Case cases[] = {
        {"", ""},                                         // an empty file is a message all the same
        {std::string(3000, 'a'), std::string(1024, 'a')}, // only the first 1024 bytes
        {crlf, crlf_read},                                // CR LF counts as one byte of the 1024
        {first + "\r\n" + second + "\r\n", first + "\n" + second + "\n"},
    };
    for (const Case& c : cases) {
        const std::string path = ".\\tmp\\mon-win-1-0000000001.txt";
        home_.write("tmp/mon-win-1-0000000001.txt", c.raw);
        const PickedMessage picked = take_queued_message(path);
        EXPECT_TRUE(picked.picked_up);
        EXPECT_EQ(picked.text, c.text.substr(0, 1024));
        EXPECT_FALSE(exists("tmp/mon-win-1-0000000001.txt"));
    }
    // Two lines give one record from the first: the LF between them stays in the last field,
    // which also takes the second line's first field.
    home_.write("tmp/mon-win-1-0000000002.txt", first + "\r\n" + second + "\r\n");
    SwipeRecord record;
    parse_message_line(record, take_queued_message(".\\tmp\\mon-win-1-0000000002.txt").text);
    EXPECT_EQ(record.id_number, "111");
    EXPECT_EQ(record.aux_19(), "\n2026-12-12 08:30:05");
}

TEST_F(AppHandoff, SymbolicLinksAreRemovedNeverFollowed) {
    const std::string target = home_.write("secret.txt", "x\t\t\t\t\t\t999");
    fs::create_directory(home_.file("tmp"));
    fs::create_symlink(target, home_.file("tmp/mon-win-4242-0000000005.txt"));
    EXPECT_FALSE(take_queued_message(".\\tmp\\mon-win-4242-0000000005.txt").picked_up);
    EXPECT_FALSE(exists("tmp/mon-win-4242-0000000005.txt"));

    const auto handoff = start();
    fs::create_symlink(target, home_.file("msg.txt"));
    handoff->poke();
    EXPECT_TRUE(eventually([&] { return !exists("msg.txt"); })); // the link is gone ...
    EXPECT_EQ(TempDir::read(target), "x\t\t\t\t\t\t999");        // ... what it named is untouched
    EXPECT_TRUE(reports_.queued(1, 200).empty());
}

// A directory at the message name blocks every delivery: it is reported once, and a file that
// replaces it is taken at once.
TEST_F(AppHandoff, DirectoryAtTheMessageNameIsReportedOnceThenAFileIsTaken) {
    fs::create_directories(home_.file("msg.txt/inner"));
    const auto handoff = start();
    for (int i = 0; i < 5; ++i) {
        handoff->poke();
    }
    auto problems = reports_.problems(1);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], message_file_problem(EntryKind::directory));
    EXPECT_TRUE(fs::is_directory(home_.file("msg.txt/inner")));

    fs::remove_all(home_.file("msg.txt"));
    deliver("after the folder");
    const auto queued = reports_.queued(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(take_queued_message(queued[0]).text, "after the folder");
    problems = reports_.problems(2);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[1].empty()) << "the problem is over";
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
    DayRecords records;
    RecentRecordsModel model(records);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    SwipeRecord r;
    r.name = gbk("张三");
    for (int i = 0; i < 3; ++i) {
        records.append(r, RowCategory::normal);
        model.row_appended();
    }
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 2);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1, 2)).toString().toStdString(), "张三");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString().toStdString(), "验证结果");

    records.clear();
    model.rows_reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
}

TEST(AppRecentModel, InvalidGbkIsShownNotCrashed) {
    DayRecords records;
    RecentRecordsModel model(records);
    SwipeRecord r;
    r.verify_result = "\xff\xfe\x81";
    records.append(r, RowCategory::other);
    model.row_appended();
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
        bool autostart = false;
    };
    const Case cases[] = {
        {{"--home", "/srv/desk"}, "/srv/desk"},
        // The autostart entry's command line.
        {{"--autostart", "--home", "/srv/desk"}, "/srv/desk", false, false, false, true},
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
        EXPECT_EQ(options.autostart, c.autostart) << args;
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
        {"unwritable", [&] { return unwritable_directory(dir); }, sample,
         // As root the unwritable directory is /proc, which other accounts may be let into.
         (fs::status("/proc").permissions() & fs::perms::others_all) != fs::perms::none
             ? std::vector<std::string>{"程序目录不可写：", "程序目录对本机其他账户开放：",
                                        "程序目录中没有 config.ini："}
             : std::vector<std::string>{"程序目录不可写：", "程序目录中没有 config.ini："},
         true, true},
        {"a stub config.ini that holds only the handle, left by a start without a sample",
         [&] { return fresh("[mon]\r\nhandle=4242\r\n"); },
         sample,
         {"首次启动：已按样例建立 "},
         false,
         true},
        {"a config.ini with a setting besides the handle is kept",
         [&] { return fresh("[mon]\nhandle=4242\n[common]\nopen-delay=100\n"); },
         sample,
         {},
         false,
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
        // Last: it opens the folder of all the homes to every account.
        {"open to every account",
         [&] {
             const fs::path open = dir.path() / "open";
             fs::create_directories(open);
             ::chmod(dir.path().c_str(), 0755);
             ::chmod(open.c_str(), 0755);
             std::ofstream(open / "config.ini") << "[common]\n";
             return open.string();
         },
         sample,
         {"程序目录对本机其他账户开放："},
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
    // The first start copied the sample, over a stub too; the check of a full home left nothing
    // behind.
    EXPECT_EQ(TempDir::read(dir.path() / "home2" / "config.ini"), "[common]\nopen-delay=3000\n");
    EXPECT_EQ(TempDir::read(dir.path() / "home4" / "config.ini"), "[common]\nopen-delay=3000\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "home1"), fs::directory_iterator()),
              1);
    std::error_code ec;
    fs::permissions(dir.path() / "locked", fs::perms::owner_all, ec);
    fs::permissions(dir.path() / "home6" / "tmp", fs::perms::owner_all, ec);
}

// A site as the package makes it (2770, root and the site's group), in a folder every account
// can pass; the TempDir it lives in is root's.
fs::path package_site(const TempDir& dir) {
    ::chmod(dir.path().c_str(), 0755);
    const fs::path site = dir.path() / "site";
    fs::create_directory(site);
    EXPECT_EQ(::chown(site.c_str(), 0, test::site_gid), 0);
    EXPECT_EQ(::chmod(site.c_str(), 02770), 0);
    return site;
}

// Root trusts nothing a member can change; a member is never told to use root; an account
// outside the group is told to join it, and at a logon the monitor leaves it alone.
TEST(AppStartupCheck, RootMembersAndOtherAccountsEachGetTheirAnswer) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the site a group and to act as other accounts";
    }
    TempDir dir;
    const fs::path site = package_site(dir);
    const std::string home = utf8_to_gbk(site.string());

    // Root, on the group's site: refused before anything is read, and told whom to run it as.
    const std::string refusal = gbk_to_utf8(root_refusal(home));
    EXPECT_NE(refusal.find(site.string()), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("sudo adduser"), std::string::npos) << refusal;
    // Root, on a folder only root can change (a home of the tests): runs.
    TempDir own;
    EXPECT_EQ(root_refusal(utf8_to_gbk(own.path().string())), "");

    struct Case {
        const char* name;
        std::vector<unsigned> groups;
        bool autostart_ends;
        const char* advice; // in the finding that the directory cannot be written; "" none
    };
    const Case cases[] = {
        {"a member", {test::site_gid}, false, ""},
        {"an account outside the group", {}, true, "sudo adduser"},
    };
    for (const Case& c : cases) {
        const int result =
            test::run_as(test::unprivileged_uid, test::unprivileged_gid, c.groups, [&] {
                int wrong = 0;
                wrong += !root_refusal(home).empty();
                const std::string line = autostart_refusal(home);
                wrong += line.empty() == c.autostart_ends;
                wrong += c.autostart_ends &&
                         line.find("gid " + std::to_string(test::site_gid)) == std::string::npos;
                const std::string text = gbk_to_utf8(check_program_directory(home, "").text());
                wrong += std::string(c.advice).empty()
                             ? text.find("程序目录不可写") != std::string::npos
                             : text.find(c.advice) == std::string::npos;
                wrong += text.find("sudo vantor") != std::string::npos;
                return wrong;
            });
        EXPECT_EQ(result, 0) << c.name;
    }
}

} // namespace
} // namespace vantor

namespace vantor {
namespace {

// --- the window at any size ------------------------------------------------------------------

TEST(AppWindowLayout, TemplateSizeKeepsTheTemplateAndLargerSizesGrowTheRightParts) {
    struct Control {
        const char* what;
        LayoutRect at; // in the template
    };
    const Control controls[] = {
        {"photo", {16, 22, 90, 110}},         {"name box", {174, 22, 134, 20}},
        {"sex box", {376, 22, 110, 20}},      {"address box", {174, 88, 312, 20}},
        {"memo box", {16, 156, 90, 52}},      {"door button", {494, 22, 92, 24}},
        {"clear button", {494, 178, 92, 24}}, {"verify box", {174, 176, 312, 20}},
    };
    const WindowLayout first(initial_window_width, initial_window_height);
    for (const Control& c : controls) {
        EXPECT_EQ(first.detail(c.at), c.at) << c.what;
    }
    EXPECT_EQ(first.list(), (LayoutRect{20, 220, 560, 380}));
    EXPECT_EQ(first.status_line(), (LayoutRect{0, 620, 600, 22}));

    for (const auto& [width, height] :
         {std::pair{1920, 1050}, std::pair{1024, 740}, std::pair{600, 340}, std::pair{1200, 642}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const WindowLayout layout(width, height);
        const LayoutRect photo = layout.detail(controls[0].at);
        // The photo keeps its shape; buttons keep to the right edge; boxes end before them.
        EXPECT_NEAR(photo.width * 110.0 / photo.height, 90.0, 1.0);
        const LayoutRect door = layout.detail(controls[5].at);
        EXPECT_EQ(door.x + door.width, width - 14);
        EXPECT_EQ(door.width, 92);
        const LayoutRect sex = layout.detail(controls[2].at);
        EXPECT_EQ(sex.x + sex.width, door.x - 8);
        const LayoutRect name = layout.detail(controls[1].at);
        EXPECT_GT(name.x, photo.x + photo.width);
        EXPECT_LT(name.x + name.width, sex.x);
        // The memo box stays under the photo, the details frame holds everything, the list
        // fills the rest above the status line.
        const LayoutRect memo = layout.detail(controls[4].at);
        EXPECT_GT(memo.y, photo.y + photo.height);
        const LayoutRect frame = layout.details_frame();
        EXPECT_LE(memo.y + memo.height, frame.y + frame.height);
        EXPECT_LE(layout.detail(controls[6].at).y + 24, frame.y + frame.height);
        EXPECT_EQ(layout.list().y + layout.list().height, height - status_line_height - 20);
        EXPECT_EQ(layout.list().width, width - 40);
        EXPECT_GE(layout.list().height, 78);
    }
    // The photo grows with the detail area when there is room for it.
    EXPECT_GT(WindowLayout(1920, 1050).detail(controls[0].at).height, 110);
    EXPECT_EQ(WindowLayout(600, 1050).detail(controls[0].at).height, 110) << "no width for it";
}

} // namespace
} // namespace vantor
