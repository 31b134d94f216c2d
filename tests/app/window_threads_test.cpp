// The window never waits on the outside world, and no swipe is lost: a message box open over the
// window, a database that stops answering, a door service that takes the pipe and stays silent,
// a flood of refresh requests, a monitor that died with messages in its queue.  Real window
// (offscreen), real drivers (SQLite; PostgreSQL behind a relay on 127.0.0.1 that can fall
// silent), a real pipe server, the stand-in's way of writing messages.

#include "app/controls.h"
#include "app/dialogs.h"
#include "app/handoff.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/vantor_dlg.h"
#include "db/connection.h"
#include "db/script.h"
#include "db/stream.h"
#include "link/contract.h"
#include "link/pipe_request.h"
#include "platform/codepage.h"
#include "platform/notify.h"
#include "platform/pipe.h"
#include "record/message_line.h"
#include "tests/app/window_home.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Clock = std::chrono::steady_clock;

std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Message boxes that stay open, as a real one does (a nested event loop), until the test closes
// them; the window's timers and queued calls go on inside.  The first box to open runs
// `while_open` inside its loop, as a test would act while a real box is up.
class OpenBoxes final : public Dialogs {
public:
    void message(const std::string& text) override {
        texts_.push_back(text);
        ++open_;
        if (while_open) {
            const auto act = std::exchange(while_open, nullptr);
            act();
        }
        while (!close_all_) {
            QTest::qWait(20);
        }
        --open_;
    }
    std::function<void()> while_open;
    void warning(const std::string& text) override { message(text); }
    bool question(const std::string&) override { return false; }
    std::optional<std::string> open_file(const std::string&) override { return std::nullopt; }
    std::optional<std::string> save_file(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void close_all() { close_all_ = true; }
    int open() const { return open_; }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    bool close_all_ = false;
    int open_ = 0;
    std::vector<std::string> texts_;
};

class WindowThreads : public test::WindowHome {
protected:
    void swipe(const std::string& id) const { deliver(format_message_line(person(id)) + "\r\n"); }

    // The ID numbers of the swipes the window showed (one appended row each), in order.
    static std::shared_ptr<std::vector<std::string>> watch_shown(CVantorDlg& window) {
        auto shown = std::make_shared<std::vector<std::string>>();
        RecentRecordsModel* model = &window.recent();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [model, shown](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 shown->push_back(model->record(row).id_number);
                             }
                         });
        return shown;
    }
};

// A database failure raised inside the intake opens its box from a queued call: the intake goes
// on under it and every swipe, written over the last one by a service that does not wait, is
// shown in order.
TEST_F(WindowThreads, SwipesWrittenWhileADatabaseBoxIsOpenAreAllShownInOrder) {
    home_.write("config.ini", "[db]\nloadstr=SELECT 1\n"); // no dbstr: no connection
    OpenBoxes boxes;
    MessageSinks sinks(boxes);
    auto window = open_main(boxes);
    const auto shown = watch_shown(*window);

    const std::vector<std::string> ids{"1", "2", "3", "4", "5"};
    bool done = false;
    boxes.while_open = [&] {
        EXPECT_EQ(utf8(boxes.texts()[0]), "打开数据库失败或者连接已用完！");
        for (const std::string& id : ids) {
            swipe(id);
            QTest::qWait(200);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown->size() == ids.size(); }, 5000));
        EXPECT_EQ(*shown, ids);
        EXPECT_EQ(utf8(window->control_text(ctl_id_number)), "5");
        deliver(""); // the same failure again: not stacked on the open box
        QTest::qWait(500);
        EXPECT_EQ(boxes.open(), 1);
        boxes.close_all();
        done = true;
    };
    deliver(""); // an empty message: a reload, which fails
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
}

// A monitor killed between moving a message into its queue and reading it left the file in
// tmp/: the next start shows it before the swipes that came after it.
TEST_F(WindowThreads, MessageLeftInTheQueueByAKilledMonitorComesFirst) {
    home_.write("config.ini", "");
    home_.write("tmp/mon-win-99999-0000000003.txt", format_message_line(person("left")));
    fs::last_write_time(home_.file("tmp/mon-win-99999-0000000003.txt"),
                        fs::file_time_type::clock::now() - std::chrono::seconds(60));
    swipe("newer"); // written while no monitor ran
    ScriptedDialogs dialogs;
    MessageSinks sinks(dialogs);
    auto window = open_main(dialogs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 2; }, 5000));
    EXPECT_EQ(window->recent().record(0).id_number, "left");
    EXPECT_EQ(window->recent().record(1).id_number, "newer");
    EXPECT_FALSE(fs::exists(home_.file("tmp/mon-win-99999-0000000003.txt")));
}

// A directory at msg.txt blocks every delivery: the operator is told once, and the swipe
// written once it is replaced by a file is shown at once.
TEST_F(WindowThreads, DirectoryAtTheMessageNameIsToldOnceAndAFileAfterItIsShown) {
    home_.write("config.ini", "");
    fs::create_directories(home_.file("msg.txt/inner"));
    ScriptedDialogs dialogs;
    MessageSinks sinks(dialogs);
    auto window = open_main(dialogs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.warnings().empty(); }, 5000));
    QTest::qWait(500); // a few ticks look at it again
    EXPECT_EQ(dialogs.warnings(),
              std::vector<std::string>{message_file_problem(EntryKind::directory)});
    fs::remove_all(home_.file("msg.txt"));
    swipe("after");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->recent().size() == 1; }, 5000));
    EXPECT_EQ(dialogs.warnings().size(), 1u);
}

// A door service that takes the pipe and never answers holds the door lane for its 5 s, never the
// window.
TEST_F(WindowThreads, SwipesAreShownWhileTheDoorServiceKeepsSilent) {
    const std::string pipe_name = "threads-test-" + std::to_string(::getpid());
    home_.write("config.ini", "[net]\npipe-server=127.0.0.1\npipe-name=" + pipe_name + "\n");
    PipeServer service(format_pipe_path("127.0.0.1", pipe_name));
    ASSERT_TRUE(service.valid());
    std::vector<PipeConnection> held;
    std::atomic<bool> stop{false};
    std::thread silent([&] {
        while (!stop) {
            PipeConnection client = service.accept(20);
            if (client.valid()) {
                held.push_back(std::move(client)); // taken, never answered
            }
        }
    });
    ScriptedDialogs dialogs;
    MessageSinks sinks(dialogs);
    auto window = open_main(dialogs);
    window->desk()->show_record(person("door"));
    // The shown person's history is asked for too; let that answer come first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->desk()->idle(); }, 5000));

    const auto pressed = Clock::now();
    QTest::mouseClick(qobject_cast<QPushButton*>(window->control(ctl_open_door)), Qt::LeftButton);
    EXPECT_LT(seconds_since(pressed), 0.5) << "the click returned at once";
    EXPECT_FALSE(window->desk()->idle());
    for (const char* id : {"a", "b", "c"}) {
        swipe(id);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return utf8(window->control_text(ctl_id_number)) == id; }, 2000));
    }
    // The door command still waits, and the history of the people shown meanwhile behind it.
    EXPECT_FALSE(window->desk()->idle());
    EXPECT_LT(seconds_since(pressed), 4.0) << "the swipes did not wait for the door";
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->desk()->idle(); }, 15000));
    EXPECT_GE(seconds_since(pressed), 4.5) << "the door lane waited for the reply";
    stop = true;
    silent.join();
}

// Refresh requests that arrive while a reload is asked for or running cause one more at most:
// a flood of them while the database is busy (a lock held by another session) costs two loads,
// and never holds up a swipe.
TEST_F(WindowThreads, FloodOfRefreshRequestsCausesTwoLoadsAndHoldsUpNoSwipe) {
    home_.write("config.ini", "[options]\ndb-timeout=5\n" + sample_database_settings());
    DbConnection other;
    open_sample_database(other);
    const auto execute = [&](const std::string& sql) {
        DbStream stream;
        stream.open(1, sql, other);
        stream.close();
    };
    ScriptedDialogs dialogs;
    MessageSinks sinks(dialogs);
    auto window = open_main(dialogs);
    const auto shown = watch_shown(*window);
    int loads = 0;
    QObject::connect(window->desk(), &Desk::load_answered, [&] { ++loads; });

    execute("BEGIN EXCLUSIVE"); // the first reload waits for the lock
    std::vector<std::string> ids;
    int posted = 0;
    for (int burst = 0; burst < 10; ++burst) {
        for (int i = 0; i < 100; ++i) {
            posted += post_window_message(static_cast<int>(window->desk()->handle()),
                                          contract::refresh_message)
                          ? 1
                          : 0;
            if (i % 10 == 9) {
                QApplication::processEvents(); // the socket's queue holds a few dozen
            }
        }
        ids.push_back("s" + std::to_string(burst));
        swipe(ids.back());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->size() == ids.size(); }, 2000))
            << "swipe " << burst << " held up";
    }
    EXPECT_TRUE(window->desk()->reload_running());
    EXPECT_TRUE(window->desk()->reload_again());
    execute("COMMIT");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !window->desk()->reload_running() && window->desk()->idle(); }, 15000));
    EXPECT_EQ(*shown, ids);
    EXPECT_GE(posted, 900);
    EXPECT_EQ(loads, 2) << posted << " requests";
    EXPECT_TRUE(dialogs.messages().empty());
}

// PostgreSQL behind a relay that can fall silent: a server that accepts and never answers a
// logon, and then a session whose server stops answering mid-statement.  Swipes keep coming and
// are shown; each operation fails within its bound with its message; once the server answers
// again, the next operation succeeds.
class SilentDatabase : public WindowThreads {
protected:
    void SetUp() override {
        WindowThreads::SetUp();
        const char* pg = std::getenv("VANTOR_PG_CONNECTION");
        if (pg == nullptr || *pg == '\0') {
            GTEST_SKIP() << "PostgreSQL case skipped: VANTOR_PG_CONNECTION is not set "
                            "(scripts/test starts a server and sets it)";
        }
        direct_ = pg;
        // (No std::regex: GCC 12 warns inside it under the sanitizers.)
        const std::size_t port_at = direct_.find("Port=");
        ASSERT_NE(port_at, std::string::npos);
        const std::size_t digits_at = port_at + 5;
        port_digits_ = direct_.substr(
            digits_at, direct_.find_first_not_of("0123456789", digits_at) - digits_at);
        relay_ =
            std::make_unique<test::TcpRelay>(static_cast<std::uint16_t>(std::stoi(port_digits_)));
        schema_ = "threads_" + std::to_string(::getpid());
        admin_.connect(direct_);
        execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        execute("CREATE SCHEMA " + schema_);
        execute("SET search_path TO " + schema_);
        int applied = 0;
        apply_sql_script(admin_, TempDir::read(test::source_dir() / "sql/postgresql/schema.sql"),
                         applied);
        const std::string when = format_time("%Y-%m-%d %H:%M:%S", local_time(clock_now() - 5));
        execute("INSERT INTO swipe (swipe_time, name, id_number, device, verify_result) VALUES ('" +
                when + "', 'stored', 'db-1', 'gate-127.0.0.1:6000', 'ok')");
        admin_.commit();

        std::string statements =
            TempDir::read(test::source_dir() / "sql/postgresql/statements.ini");
        statements = replace_all(statements, "FROM swipe", "FROM " + schema_ + ".swipe");
        const std::string relayed =
            replace_all(direct_, "Port=" + port_digits_, "Port=" + std::to_string(relay_->port()));
        home_.write("config.ini",
                    "[options]\ndb-timeout=1\n" + statements + "dbstr=" + relayed + "\n");
    }
    void TearDown() override {
        if (admin_.connected()) {
            execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
            admin_.commit();
            admin_.disconnect();
        }
        relay_.reset();
        WindowThreads::TearDown();
    }
    void execute(const std::string& sql) {
        DbStream stream;
        stream.open(1, sql, admin_);
        stream.close();
    }
    // Asks for a reload; swipes "<tag>1".."<tag>3" are written and must all be shown before its
    // answer comes.  The seconds until the answer.
    double reload_under_swipes(CVantorDlg& window, const std::string& tag) {
        bool answered = false;
        const auto connection =
            QObject::connect(window.desk(), &Desk::load_answered, [&] { answered = true; });
        const auto asked = Clock::now();
        window.desk()->refresh();
        for (int i = 1; i <= 3; ++i) {
            const std::string id = tag + std::to_string(i);
            swipe(id);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return utf8(window.control_text(ctl_id_number)) == id; }, 1000))
                << id;
        }
        EXPECT_FALSE(answered) << "the database answered before the swipes were shown";
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
        QObject::disconnect(connection);
        return seconds_since(asked);
    }

    std::string direct_;
    std::string port_digits_;
    std::string schema_;
    DbConnection admin_;
    std::unique_ptr<test::TcpRelay> relay_;
};

TEST_F(SilentDatabase, LogonThatIsNeverAnsweredFailsWithinTheBoundAndRecovers) {
    ScriptedDialogs dialogs;
    MessageSinks sinks(dialogs);
    auto window = open_main(dialogs);

    relay_->set_silent(true);
    const double took = reload_under_swipes(*window, "a");
    EXPECT_LT(took, 3.0) << "db-timeout=1";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().empty(); }, 5000));
    EXPECT_EQ(utf8(dialogs.messages().front()), "打开数据库失败或者连接已用完！");

    relay_->set_silent(false);
    dialogs.clear();
    bool loaded = false;
    QObject::connect(window->desk(), &Desk::load_answered, [&] { loaded = true; });
    window->desk()->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
    EXPECT_EQ(utf8(window->control_text(ctl_id_number)), "db-1");
    EXPECT_TRUE(dialogs.messages().empty());
}

// The server stops answering in the middle of a session (a stopped backend): no driver bound
// can end that wait, so the desk gives the call up at its deadline and says which party did not
// answer; the swipes go on, and once the server answers again the next reload gets through on a
// fresh connection while the stuck one is left to its thread.
TEST_F(SilentDatabase, StatementThatIsNeverAnsweredIsGivenUpAndSwipesGoOn) {
    relay_->set_silent(false);
    ScriptedDialogs dialogs;
    MessageSinks sinks(dialogs);
    auto window = open_main(dialogs);
    bool first = false;
    auto connection = QObject::connect(window->desk(), &Desk::load_answered, [&] { first = true; });
    window->desk()->refresh(); // the pool logs on while the server answers
    ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, 10000));
    QObject::disconnect(connection);
    // The shown person's history is asked for too; let that answer come first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->desk()->idle(); }, 10000));

    relay_->set_frozen(true);
    bool answered = false;
    connection = QObject::connect(window->desk(), &Desk::load_answered, [&] { answered = true; });
    window->desk()->refresh();
    for (const char* id : {"f1", "f2", "f3"}) {
        swipe(id);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return utf8(window->control_text(ctl_id_number)) == id; }, 1000));
    }
    // The deadline: db-timeout for each of the pool's three logons and the statement, and a
    // second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().empty(); }, 8000));
    EXPECT_EQ(utf8(dialogs.messages().front()), "数据库没有应答，请检查数据库服务器和网络");
    EXPECT_TRUE(answered) << "given up at the deadline";
    swipe("f4");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return utf8(window->control_text(ctl_id_number)) == "f4"; }, 1000));
    EXPECT_EQ(window->recent().size(), 5u) << "the list as it was, and the swipes after it";

    relay_->set_frozen(false);
    answered = false;
    window->desk()->refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    // A reload lists what the database holds and shows its newest row.
    ASSERT_GE(window->recent().size(), 1u);
    EXPECT_EQ(utf8(window->control_text(ctl_id_number)), "db-1");
}

} // namespace
} // namespace vantor
