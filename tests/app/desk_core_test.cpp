// The desk without a window, on temporary homes: every swipe listed once and in order (a
// backlog, a monitor killed at random points, a tmp\ that fails), a question that cannot turn a
// command to another swipe, the door lane that never waits behind the database, the outbox that
// keeps what a close or an outage would lose, the reload that lists each swipe once, and the
// one monitor of a program directory.

#include "app/desk/desk.h"
#include "app/desk/journal.h"
#include "app/desk/lane.h"
#include "app/dialogs.h"
#include "app/message_sinks.h"
#include "db/connection.h"
#include "db/script.h"
#include "db/stream.h"
#include "link/contract.h"
#include "link/pipe_request.h"
#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/lock.h"
#include "platform/notify.h"
#include "record/message_line.h"
#include "tests/support/pipe_service.h"
#include "tests/support/sample_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_probe.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::TempDir;

std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using test::person;

// Handles of the desks of this process, each its own (the window-message socket is named so).
long long next_handle() {
    static long long count = 0;
    return static_cast<long long>(::getpid()) * 100 + (++count % 100);
}

// Dialogs whose question runs `meanwhile` (the box's own loop, while the operator reads) and
// then answers Yes.
class AnsweringLater final : public Dialogs {
public:
    std::function<void()> meanwhile;
    std::vector<std::string> said;
    void message(const std::string& text) override { said.push_back(text); }
    void warning(const std::string& text) override { said.push_back(text); }
    bool question(const std::string& text) override {
        said.push_back(text);
        meanwhile(); // the box's own loop runs while the operator reads
        return true;
    }
    std::optional<std::string> open_file(const std::string&) override { return {}; }
    std::optional<std::string> save_file(const std::string&, const std::string&) override {
        return {};
    }
};

class DeskCore : public ::testing::Test {
protected:
    void SetUp() override {
        set_program_directory(utf8_to_gbk(home_.path().string()));
        fs::create_directories(home_.file("img"));
        fs::create_directories(home_.file("tmp"));
    }
    void TearDown() override {
        desk_.reset();
        set_program_directory("");
    }

    // A desk on the home, started; every alert it raises is opened at once, as a window does.
    Desk& start(const std::string& config = std::string()) {
        if (!config.empty()) {
            home_.write("config.ini", config);
        }
        desk_ = std::make_unique<Desk>(dialogs_);
        QObject::connect(desk_.get(), &Desk::alert_raised,
                         [this](RecordId id, const SwipeRecord& record, const std::string& late) {
                             alerts_.push_back({utf8(record.id_number), late});
                             QTimer::singleShot(0, desk_.get(), [this, id] {
                                 if (desk_) {
                                     desk_->alert_opened(id);
                                 }
                             });
                         });
        desk_->start(next_handle());
        return *desk_;
    }

    // The service's way of delivering: the whole line beside msg.txt, renamed onto it.
    void deliver(const std::string& line) const {
        home_.write("msg.part", line);
        fs::rename(home_.file("msg.part"), home_.file("msg.txt"));
    }
    // Delivers a swipe and waits until the desk has listed it (the service writes the next
    // message once this one was taken).
    bool swipe(const SwipeRecord& r) {
        deliver(format_message_line(r));
        return QTest::qWaitFor(
            [&] {
                const auto& rows = desk_->records();
                return !fs::exists(home_.file("msg.txt")) && !rows.empty() &&
                       rows.back().swipe.id_number() == r.id_number;
            },
            5000);
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (std::size_t k = 0; k < desk_->records().size(); ++k) {
            ids.emplace_back(desk_->records().at(k).swipe.id_number());
        }
        return ids;
    }
    std::vector<fs::path> queue_files() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(home_.file("tmp"))) {
            if (entry.path().filename().string().rfind("mon-win-", 0) == 0) {
                files.push_back(entry.path());
            }
        }
        return files;
    }
    bool wait_idle(int ms = 20000) {
        return QTest::qWaitFor([&] { return desk_->idle(); }, ms);
    }

    std::string sample_database_settings() const { return test::sample_database_settings(home_); }
    void open_sample_database(DbConnection& db) const { test::open_sample_database(db, home_); }
    static void execute(DbConnection& db, const std::string& sql) {
        DbStream stream;
        stream.open(1, sql, db);
        stream.close();
    }
    static void insert(DbConnection& db, const SwipeRecord& r) {
        execute(db, "INSERT INTO swipe (swipe_time, name, id_number) VALUES ('" + r.swipe_time +
                        "', 'x', '" + r.id_number + "')");
    }

    struct Alert {
        std::string id;
        std::string late;
    };
    TempDir home_{true};
    ScriptedDialogs dialogs_;
    std::unique_ptr<Desk> desk_;
    std::vector<Alert> alerts_;
};

// --- every swipe once, in order ----------------------------------------------------------------

// Many messages wait at once (left by a monitor that died, and more arriving as it starts): each
// is listed once, oldest first, and no file is left behind.
TEST_F(DeskCore, BacklogOfWaitingMessagesIsListedInOrder) {
    constexpr int left = 150;
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < left; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "tmp/mon-win-7-%010d.txt", left - i); // names disagree
        home_.write(name, format_message_line(person("L" + std::to_string(i))));
        fs::last_write_time(home_.file(name), now - std::chrono::seconds(left - i));
    }
    Desk& desk = start();
    std::vector<std::string> expected;
    for (int i = 0; i < left; ++i) {
        expected.push_back("L" + std::to_string(i));
    }
    for (int i = 0; i < 50; ++i) {
        expected.push_back("N" + std::to_string(i));
        ASSERT_TRUE(swipe(person(expected.back()))) << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.records().size() == expected.size(); }, 5000))
        << desk.records().size() << " " << listed().front() << " " << listed().back();
    EXPECT_EQ(listed(), expected);
    EXPECT_TRUE(queue_files().empty());
    EXPECT_EQ(desk.queued_messages(), 0u);
}

// A monitor killed at random points of a feed, started again each time: every swipe is listed
// exactly once, in the order of the feed, and every alert was opened.
TEST_F(DeskCore, KilledAtRandomPointsEachSwipeIsListedOnceInOrder) {
    home_.write("config.ini", "[data]\nspecial-role-strings=重点\n");
    // The child of a process with threads may only exec: everything it needs is made before.
    const std::string home = home_.path().string();
    const auto launch = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(VANTOR_DESK_RUN, VANTOR_DESK_RUN, home.c_str(), nullptr);
            ::_exit(127);
        }
        return pid;
    };
    const auto kill_it = [](pid_t pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    };
    std::mt19937 random(20261213);
    constexpr int feed = 120;
    pid_t desk = launch();
    int kills = 0;
    for (int i = 0; i < feed; ++i) {
        const std::string verify = i % 5 == 0 ? "重点人员" : "正常";
        deliver(format_message_line(person("K" + std::to_string(i), verify)));
        if (random() % 4 == 0) {
            // Somewhere between the take and the listing, or after: a random moment.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            kill_it(desk);
            ++kills;
            desk = launch();
        }
        // The service writes the next message once this one was taken.
        const auto asked = Clock::now();
        while (fs::exists(home_.file("msg.txt")) && seconds_since(asked) < 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(fs::exists(home_.file("msg.txt"))) << "message " << i << " not taken";
    }
    // The last run takes what is left, then it is killed too.
    const auto journal = home_.path() / "journal" / "listed.txt";
    const auto settled = [&] {
        if (!queue_files().empty() || !fs::exists(journal)) {
            return false;
        }
        const auto lines = journal_lines(TempDir::read(journal));
        return std::count_if(lines.begin(), lines.end(),
                             [](const auto& f) { return !f.empty() && f[0] == "L"; }) >= feed;
    };
    const auto waited = Clock::now();
    while (!settled() && seconds_since(waited) < 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last alert's opening
    kill_it(desk);
    ASSERT_GT(kills, 10);

    std::vector<std::string> ids;
    std::map<std::string, std::string> key_of;
    std::set<std::string> opened;
    for (const auto& fields : journal_lines(TempDir::read(journal))) {
        if (fields.size() > 10 && fields[0] == "L") {
            ids.push_back(fields[4 + 6]); // the id_number of the message line
            key_of[ids.back()] = fields[2];
        } else if (fields.size() == 2 && fields[0] == "A") {
            opened.insert(fields[1]);
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < feed; ++i) {
        expected.push_back("K" + std::to_string(i));
    }
    EXPECT_EQ(ids, expected) << kills << " kills";
    for (int i = 0; i < feed; i += 5) {
        EXPECT_EQ(opened.count(key_of["K" + std::to_string(i)]), 1u) << "alert of K" << i;
    }
    EXPECT_TRUE(queue_files().empty());
}

// A monitor killed with swipes listed lists them again at its next start, once: a message file
// of a listed swipe that is still there is not listed a second time, and the restart's own
// swipes come after them.  A run that ends normally leaves nothing to list again.
TEST_F(DeskCore, RestartAfterAKillListsTheKilledRunsSwipesOnce) {
    home_.write("config.ini", "[data]\nspecial-role-strings=重点\n");
    const std::string today = format_now("%Y%m%d");
    ListedJournal journal;
    fs::create_directories(home_.file("journal"));
    SwipeRecord a = person("A1");
    SwipeRecord b = person("B2", "重点人员");
    journal.listed(today, "mon-win-1-1-0000000001.txt", a, 0);
    journal.listed(today, "mon-win-1-1-0000000002.txt", b, 0); // its alert never opened
    home_.write("tmp/mon-win-1-1-0000000002.txt", format_message_line(b));
    home_.write("tmp/mon-win-1-1-0000000003.txt", format_message_line(person("C3")));
    journal.listed("19990101", "mon-win-1-1-0000000004.txt", person("OLD"), 0);

    Desk& desk = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.records().size() == 3; }, 5000));
    EXPECT_EQ(listed(), (std::vector<std::string>{"A1", "B2", "C3"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue_files().empty(); }, 5000))
        << "the alert opened, its file went";
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].id, "B2");
    EXPECT_FALSE(alerts_[0].late.empty()) << "it says when it happened";

    desk.close(1000);
    desk_.reset();
    EXPECT_FALSE(fs::exists(home_.file("journal/listed.txt")));
    start();
    EXPECT_TRUE(listed().empty());
}

// A message from an earlier minute (left by a monitor that died) says when it happened: its
// alert and the status line carry its date and time.
TEST_F(DeskCore, LeftoverFromAnEarlierMinuteSaysWhenItHappened) {
    home_.write("config.ini", "[data]\nspecial-role-strings=重点\n");
    SwipeRecord r = person("LATE", "重点人员");
    r.swipe_time = "2026-12-13 03:04:05";
    home_.write("tmp/mon-win-1-1-0000000001.txt", format_message_line(r));
    fs::last_write_time(home_.file("tmp/mon-win-1-1-0000000001.txt"),
                        fs::file_time_type::clock::now() - std::chrono::hours(3));
    Desk& desk = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts_.size() == 1; }, 5000));
    EXPECT_EQ(alerts_[0].late, "2026-12-13 03:04:05");
    EXPECT_EQ(desk.shown().shown.time_of_day, "2026-12-13 03:04:05");
    EXPECT_NE(utf8(desk.status_texts()[0]).find("补收 2026-12-13 03:04:05"), std::string::npos)
        << utf8(desk.status_texts()[0]);

    ASSERT_TRUE(swipe(person("NOW")));
    EXPECT_EQ(desk.shown().shown.time_of_day, "08:30:05");
    EXPECT_EQ(utf8(desk.status_texts()[0]).find("补收"), std::string::npos);
}

// tmp\ closed after the start (here: a file where the folder was): the message is read where
// it stands, nothing is dropped, and the operator is told once.
TEST_F(DeskCore, MessagesAreReadWhereTheyStandWhenTmpFails) {
    Desk& desk = start();
    ASSERT_TRUE(swipe(person("before")));
    fs::remove_all(home_.file("tmp"));
    home_.write("tmp", "no folder");
    for (const char* id : {"in1", "in2", "in3"}) {
        ASSERT_TRUE(swipe(person(id))) << id;
        EXPECT_FALSE(fs::exists(home_.file("msg.txt")));
    }
    EXPECT_EQ(listed(), (std::vector<std::string>{"before", "in1", "in2", "in3"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.warnings().empty(); }, 2000));
    EXPECT_EQ(dialogs_.warnings().size(), 1u);
    EXPECT_NE(utf8(dialogs_.warnings()[0]).find("tmp"), std::string::npos);
    (void)desk;
}

// The folder's status asks the system and makes no file beside the service's hand-off.
TEST_F(DeskCore, FolderProbeMakesNoFile) {
    Desk& desk = start();
    DirectoryWatch watch(home_.path().string());
    ASSERT_TRUE(watch.valid());
    for (int i = 0; i < 5; ++i) {
        desk.count_people_inside();
    }
    const DirectoryWatch::Batch batch = watch.wait(100);
    EXPECT_TRUE(batch.events.empty()) << batch.events.front().name;
    EXPECT_TRUE(desk.status().folder_writable);
}

// --- commands name their swipe -----------------------------------------------------------------

// The question before a list entry is answered from inside its own loop, while swipes arrive
// and replace what the details show: the entry, and the operators' record, name the person the
// question was asked for.
TEST_F(DeskCore, QuestionAnsweredWhileSwipesArriveActsOnTheSwipeItWasAskedFor) {
    struct Case {
        const char* what;
        ListKind kind;
        const char* list_file;
        const char* already; // the list that holds the person first
    };
    const Case cases[] = {
        {"already on the white list", ListKind::white, "白名单.txt", "白名单.txt"},
        {"black-listed, to the white list", ListKind::white, "白名单.txt", "黑名单.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnsweringLater dialogs;
        home_.write("config.ini", "");
        fs::remove(home_.file("白名单.txt"));
        fs::remove(home_.file("黑名单.txt"));
        fs::remove(home_.file("audit.log"));
        home_.write(c.already, "110101199001011234=x\n");
        Desk desk(dialogs);
        desk.start(next_handle());
        const SwipeRecord first = person("110101199001011234", "正常", "张三");
        desk.show_record(first);
        const RecordId asked = desk.shown().id;
        DetailTexts typed = desk.shown().texts;
        dialogs.meanwhile = [&] {
            desk.show_record(person("220202200002022222", "正常", "李四"));
            EXPECT_EQ(utf8(desk.shown().texts.name), "李四"); // the details moved on
        };
        desk.add_to_list(asked, c.kind, typed);
        const std::string list = TempDir::read(home_.path() / c.list_file);
        EXPECT_NE(list.find("\n110101199001011234="), std::string::npos) << list;
        EXPECT_EQ(list.find("220202200002022222"), std::string::npos) << list;
        ASSERT_TRUE(QTest::qWaitFor([&] { return desk.idle(); }, 5000));
        const std::string record = TempDir::read(home_.path() / "audit.log");
        EXPECT_NE(record.find("\"id_number\":\"110101199001011234\""), std::string::npos) << record;
        EXPECT_EQ(record.find("220202200002022222"), std::string::npos) << record;
        desk.close(1000);
    }
}

// The question about a memo not saved, answered while swipes arrive or a clear empties the list:
// Esc shows the newest swipe as it is when the answer comes, and a row that went meanwhile is
// not chosen.
TEST_F(DeskCore, MemoQuestionAnsweredWhileTheListChangesActsOnWhatIsThere) {
    AnsweringLater dialogs;
    Desk desk(dialogs);
    desk.start(next_handle());
    desk.show_record(person("A"));
    desk.show_record(person("B"));
    const RecordId a = desk.records().at(0).id;
    ASSERT_TRUE(desk.choose(a));
    desk.memo_typed("typed for A");
    dialogs.meanwhile = [&] {
        desk.show_record(person("C"));
        desk.show_record(person("D"));
    };
    desk.return_to_newest();
    EXPECT_EQ(std::string(desk.records().back().swipe.id_number()), "D");
    EXPECT_EQ(desk.shown().texts.id_number, "D");
    EXPECT_EQ(desk.waiting_swipes(), 0);
    EXPECT_FALSE(desk.looking_back());

    const RecordId c = desk.records().at(2).id;
    desk.memo_typed("typed for D");
    dialogs.meanwhile = [&] { desk.clear_recent(); };
    EXPECT_FALSE(desk.choose(c));
    EXPECT_EQ(desk.shown().texts.id_number, "D");
    desk.close(1000);
}

// --- the door never waits behind the database ----------------------------------------------------

TEST_F(DeskCore, DoorCommandLeavesWhileTheDatabaseHangs) {
    test::UdpProbe device;
    home_.write("config.ini", "[options]\ndb-timeout=10\n[common]\ndev-version=0\n[net]\n"
                              "dev-admin-port=" +
                                  std::to_string(device.port()) + "\n" +
                                  sample_database_settings());
    DbConnection other;
    open_sample_database(other);
    Desk& desk = start();
    execute(other, "BEGIN EXCLUSIVE"); // every statement of the desk waits for the lock
    desk.refresh();
    desk.show_record(person("door")); // its person's history waits behind the reload
    ASSERT_FALSE(desk.idle());
    const auto pressed = Clock::now();
    desk.open_door(desk.shown().id, desk.shown().texts);
    QCoreApplication::processEvents();
    const auto frame = device.receive(1000);
    EXPECT_TRUE(frame.has_value()) << "the frame left while the database was silent";
    EXPECT_LT(seconds_since(pressed), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desk.door_busy(desk.shown().id); }, 3000));
    EXPECT_EQ(utf8(desk.shown().texts.door_state), "手动开门");
    execute(other, "COMMIT");
    EXPECT_TRUE(wait_idle());
    other.disconnect();
}

// A press while that door's command is under way sends nothing more, and says the command is
// under way; a service that never answers is named when the lane gives up.
TEST_F(DeskCore, PressWhileTheDoorIsUnderWaySendsNothingMore) {
    const std::string pipe_name = "desk-core-" + std::to_string(::getpid());
    home_.write("config.ini", "[net]\npipe-server=127.0.0.1\npipe-name=" + pipe_name + "\n");
    test::PipeService service(format_pipe_path("127.0.0.1", pipe_name), true);
    Desk& desk = start();
    desk.show_record(person("door"));
    const RecordId id = desk.shown().id;
    desk.open_door(id, desk.shown().texts);
    EXPECT_TRUE(desk.door_busy(id));
    for (int i = 0; i < 5; ++i) {
        desk.open_door(id, desk.shown().texts);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desk.door_busy(id); }, 15000));
    EXPECT_EQ(service.requests().size(), 1u);
    ASSERT_FALSE(dialogs_.warnings().empty());
    EXPECT_EQ(utf8(dialogs_.warnings().back()).rfind("服务未接收开门命令", 0), 0u)
        << utf8(dialogs_.warnings().back());
}

// A device address that does not fit the service's request is refused with its reason, never
// sent cut to another port.
TEST_F(DeskCore, DoorAddressThatDoesNotFitIsRefusedWithAMessage) {
    const std::string pipe_name = "desk-core-long-" + std::to_string(::getpid());
    home_.write("config.ini", "[net]\npipe-server=127.0.0.1\npipe-name=" + pipe_name + "\n");
    test::PipeService service(format_pipe_path("127.0.0.1", pipe_name));
    Desk& desk = start();
    SwipeRecord r = person("v6");
    r.device = gbk("北门-[2001:db8::1:0:0:1]:6000");
    desk.show_record(r);
    desk.open_door(desk.shown().id, desk.shown().texts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.warnings().empty(); }, 5000));
    EXPECT_NE(utf8(dialogs_.warnings()[0]).find("地址太长"), std::string::npos)
        << utf8(dialogs_.warnings()[0]);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_NE(utf8(desk.shown().texts.door_state), "手动开门");
}

// --- the outbox --------------------------------------------------------------------------------

// A close with a memo pending on a silent database: the close does not wait for it, the memo
// waits in the journal, and the next start with the database back stores it, once.
TEST_F(DeskCore, CloseWithAMemoPendingStoresItAtTheNextStartOnce) {
    home_.write("config.ini", "[options]\ndb-timeout=2\n" + sample_database_settings());
    DbConnection other;
    open_sample_database(other);
    const SwipeRecord r = person("110101199001011234");
    insert(other, r);
    Desk& desk = start();
    desk.show_record(r);
    ASSERT_TRUE(wait_idle());
    execute(other, "BEGIN EXCLUSIVE");
    desk.save_memo(desk.shown().id, "visitor");
    EXPECT_GE(desk.writes_waiting(), 1u);
    const auto closing = Clock::now();
    desk.close(300);
    EXPECT_LT(seconds_since(closing), 3.5) << "the close never waits on the database";
    desk_.reset();
    Outbox journal;
    ASSERT_TRUE(journal.open());
    ASSERT_GE(journal.size(), 1u);
    EXPECT_EQ(journal.waiting().front().kind, OwedWrite::Kind::memo);
    EXPECT_EQ(journal.waiting().front().value, "visitor");
    // (The call given up on may still store it once the lock goes: no harm, it sets a value.)
    execute(other, "COMMIT");

    Desk& again = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.writes_waiting() == 0; }, 10000));
    EXPECT_EQ(test::memo_in_database(other, r.id_number), "visitor");
    ASSERT_TRUE(wait_idle());
    again.close(1000);
    desk_.reset();
    Outbox empty;
    ASSERT_TRUE(empty.open());
    EXPECT_TRUE(empty.empty());
    // The operators' record (the sample's insertaudit) holds the memo's entry once.
    DbStream count;
    count.open(1, "SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM audit WHERE action = 'memo-saved'",
               other);
    std::string entries;
    count >> entries;
    count.close();
    EXPECT_EQ(entries, "1");
    other.disconnect();
}

// A memo is saved only when the database confirmed it: a swipe the database does not hold is a
// failure with its reason, and the swipe keeps no saved memo.
TEST_F(DeskCore, MemoThatChangedNoRowIsAFailureWithItsReason) {
    home_.write("config.ini", sample_database_settings());
    DbConnection db;
    open_sample_database(db);
    Desk& desk = start();
    desk.show_record(person("not-in-the-database"));
    desk.save_memo(desk.shown().id, "lost?");
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(dialogs_.warnings().size(), 1u);
    EXPECT_EQ(utf8(dialogs_.warnings()[0]), "备注没有保存：数据库中没有这条刷卡记录，没有保存");
    const SwipeMarks* marks = desk.marks(desk.shown().id);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->memo_state, SwipeMarks::Memo::failed);
    EXPECT_EQ(desk.writes_waiting(), 0u);
    // The operators' record (the sample's insertaudit) holds it as not done, with the reason.
    DbStream stream;
    stream.open(1, "SELECT result, reason FROM audit WHERE action = 'memo-saved'", db);
    std::string result;
    std::string reason;
    stream >> result >> reason;
    stream.close();
    EXPECT_EQ(result, "failed");
    EXPECT_EQ(utf8(reason), "数据库中没有这条刷卡记录，没有保存");
    db.disconnect();
}

// The outbox's journal: what was written and not confirmed comes back in order; a line a kill
// cut short is not read; a confirmed write is gone; the journal is rewritten small.
TEST(DeskOutbox, JournalKeepsWhatWasNotConfirmedInOrder) {
    TempDir home(true);
    const std::string path = utf8_to_gbk(home.file("outbox.txt"));
    {
        Outbox outbox(path);
        ASSERT_TRUE(outbox.open());
        for (const char* memo : {"one", "two\tcells\nlines\\", "three"}) {
            OwedWrite write;
            write.kind = OwedWrite::Kind::memo;
            write.id_number = "1";
            write.swipe_time = "2026-12-13 08:00:00";
            write.value = memo;
            ASSERT_TRUE(outbox.add(write));
        }
        OwedWrite audit;
        audit.kind = OwedWrite::Kind::audit;
        audit.audit = audit_entry(AuditAction::white_list, "1");
        audit.audit.note = gbk("备注");
        outbox.add(audit);
        outbox.done(1);
    }
    home.write("outbox.txt", TempDir::read(home.path() / "outbox.txt") + "W\t9\tmemo\t1\tcut");
    Outbox again(path);
    ASSERT_TRUE(again.open());
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again.waiting()[0].value, "two\tcells\nlines\\");
    EXPECT_EQ(again.waiting()[1].value, "three");
    EXPECT_EQ(again.waiting()[2].kind, OwedWrite::Kind::audit);
    EXPECT_EQ(again.waiting()[2].audit.note, gbk("备注"));
    EXPECT_EQ(again.waiting()[2].audit.action, AuditAction::white_list);
    const std::string rewritten = TempDir::read(home.path() / "outbox.txt");
    EXPECT_EQ(rewritten.find("\nD\t"), std::string::npos) << "confirmed writes are gone";
    for (std::uint64_t n : {2u, 3u, 4u}) {
        again.done(n);
    }
    EXPECT_TRUE(TempDir::read(home.path() / "outbox.txt").empty());
}

// An entry of the operators' record that a killed monitor sent but never saw confirmed is sent
// again at the next start only when the record does not hold it: none is lost, none is doubled.
TEST_F(DeskCore, RecordEntriesLeftInTheOutboxAreStoredOnceAtTheNextStart) {
    fs::create_directories(home_.file("journal"));
    Outbox journal;
    std::vector<AuditEntry> entries;
    for (const char* id : {"stored-before-the-kill", "never-stored"}) {
        OwedWrite write;
        write.kind = OwedWrite::Kind::audit;
        write.audit = audit_entry(AuditAction::black_list, id);
        entries.push_back(write.audit);
        ASSERT_TRUE(journal.open());
        ASSERT_TRUE(journal.add(write));
    }
    ASSERT_TRUE(write_audit(entries[0]).ok); // its answer was lost with the killed monitor
    Desk& desk = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.writes_waiting() == 0; }, 5000));
    const std::string record = TempDir::read(home_.path() / "audit.log");
    for (const char* id : {"stored-before-the-kill", "never-stored"}) {
        std::size_t lines = 0;
        for (std::size_t at = record.find(id); at != std::string::npos;
             at = record.find(id, at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << id << "\n" << record;
    }
}

// --- the reload --------------------------------------------------------------------------------

// A reload lists the rows it found, then the swipes listed while it ran that the rows do not
// hold: none twice, none left out.
TEST_F(DeskCore, ReloadListsEachSwipeOnce) {
    home_.write("config.ini", "[options]\ndb-timeout=10\n" + sample_database_settings());
    DbConnection other;
    open_sample_database(other);
    SwipeRecord stored = person("stored");
    stored.swipe_time = format_now("%Y-%m-%d %H:%M:%S");
    insert(other, stored);
    Desk& desk = start();
    execute(other, "BEGIN EXCLUSIVE"); // the reload waits until both swipes are listed
    desk.refresh();
    desk.show_record(stored); // the database holds it already
    desk.show_record(person("only-listed"));
    bool answered = false;
    QObject::connect(&desk, &Desk::load_answered, [&] { answered = true; });
    execute(other, "COMMIT");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 15000));
    EXPECT_EQ(listed(), (std::vector<std::string>{"stored", "only-listed"}));
    other.disconnect();
}

// --- the lanes ---------------------------------------------------------------------------------

// Work that outlives its bound is given up: its caller hears "no answer" at the bound, the work
// behind it runs on a fresh thread at once, and the late answer is dropped.
TEST(DeskLane, WorkPastItsBoundIsGivenUpAndTheLaneGoesOn) {
    Lane lane("test lane");
    long abandoned = 0;
    lane.set_on_abandon([&](long thread) { abandoned = thread; });
    std::atomic<bool> release{false};
    std::vector<std::string> answers;
    const auto began = Clock::now();
    lane.run<int>(
        [&] {
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return 1;
        },
        200, [&](std::optional<int> a) { answers.push_back(a ? "stuck answered" : "no answer"); });
    lane.run<int>([] { return 2; }, 1000,
                  [&](std::optional<int> a) { answers.push_back(a ? std::to_string(*a) : "-"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 3000));
    EXPECT_LT(seconds_since(began), 1.0);
    EXPECT_EQ(answers, (std::vector<std::string>{"no answer", "2"}));
    EXPECT_NE(abandoned, 0);
    EXPECT_EQ(lane.abandoned(), 1);
    release = true;
    QTest::qWait(100);
    EXPECT_EQ(answers.size(), 2u) << "the late answer is dropped";
    EXPECT_TRUE(lane.idle());
}

TEST(DeskLane, WorkRunsInTheOrderAskedAndAnswersOnTheAskersThread) {
    Lane lane("test lane");
    std::vector<int> order;
    const auto asker = std::this_thread::get_id();
    for (int i = 0; i < 20; ++i) {
        lane.run<int>([i] { return i; }, 1000,
                      [&](std::optional<int> a) {
                          EXPECT_EQ(std::this_thread::get_id(), asker);
                          order.push_back(a.value_or(-1));
                      });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return lane.idle(); }, 3000));
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

// --- one monitor a program directory -----------------------------------------------------------

// The lock is the one running monitor's; a second start finds it taken with the holder's id, and
// the raise message reaches the running desk.
TEST_F(DeskCore, SecondMonitorFindsTheLockTakenAndRaisesTheFirst) {
    Desk& desk = start();
    bool raised = false;
    QObject::connect(&desk, &Desk::raise_requested, [&] { raised = true; });
    const std::string lock_path = utf8_to_gbk(home_.file("monitor.lock"));
    {
        InstanceLock first(lock_path);
        ASSERT_TRUE(first.held());
        // A lock of the same file opened again conflicts as another process's would (flock
        // belongs to the opening, not to the process).
        InstanceLock second(lock_path);
        EXPECT_EQ(second.outcome(), InstanceLock::Outcome::taken);
        EXPECT_EQ(second.holder(), static_cast<int>(::getpid()));
    }
    EXPECT_TRUE(InstanceLock(lock_path).held()) << "a lock that went is free again";
    ASSERT_TRUE(post_window_message(static_cast<int>(desk.handle()), raise_window_message));
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised; }, 2000));
}

// --- the rules of a swipe ----------------------------------------------------------------------

// Verification and special-role words match whole characters: the bytes of "未知" astride two
// characters of "拔粗狜" are no unknown person, and no alert.
TEST_F(DeskCore, WordsMatchWholeCharactersOnly) {
    home_.write("config.ini", "[data]\nspecial-role-strings=未知\nunknown-wave=u.wav\n");
    Desk& desk = start();
    desk.show_record(person("1", "拔粗狜"));
    EXPECT_EQ(desk.last_category_wave(), "");
    desk.show_record(person("2", "未知人员"));
    EXPECT_EQ(desk.last_category_wave(), "u.wav");
    QTest::qWait(50);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].id, "2");
}

} // namespace
} // namespace vantor
