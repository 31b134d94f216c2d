// The site's alerts: a special-role alert raised at one desk is heard at the others, an
// acknowledgement at any desk closes it everywhere with who handled it and where in each desk's
// record, an outage delays only the other desks and loses nothing, and a write sent twice does no
// harm.  Two desks on one real database (SQLite, and PostgreSQL with polling and with its
// notification): this process's desk, driven without a window, and a desk_run process.

#include "app/desk/desk.h"
#include "app/desk/desk_work.h"
#include "app/desk/journal.h"
#include "app/desk/site_alerts.h"
#include "app/dialogs.h"
#include "db/connection.h"
#include "db/pg_listen.h"
#include "db/pool.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "tests/db/db_fixture.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/temp_dir.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Clock = SiteCursor::Clock;

std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

// A special-role swipe (texts UTF-8 here, GBK in the record).
SwipeRecord special(const std::string& id, const std::string& swipe_time) {
    SwipeRecord r;
    r.id_number = id;
    r.name = gbk("赵六");
    r.device = gbk("北门入口-127.0.0.1:6000");
    r.verify_result = gbk("重点人员");
    r.swipe_time = swipe_time;
    r.fugitive_category() = gbk("甲类");
    return r;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --- where a look begins ------------------------------------------------------------------------

// Numbers become visible in commit order, not in the order they were given out: a number skipped
// is looked at again until it comes or is old enough to be a write that was rolled back.
TEST(SiteCursor, LooksAgainBelowAGapUntilItFillsOrAges) {
    const Clock::time_point t0{};
    struct Step {
        const char* what;
        std::vector<long long> rows; // the numbers a look found, in order
        int at_seconds;
        std::vector<bool> fresh;
        long long after; // where the next look begins
    };
    const Step steps[] = {
        {"in order", {1, 2, 3}, 0, {true, true, true}, 3},
        {"5 before 4", {5}, 1, {true}, 3},
        {"4 came, 5 again", {4, 5}, 2, {true, false}, 5},
        {"8 before 6 and 7", {8}, 3, {true}, 5},
        {"7 came", {7, 8}, 4, {true, false}, 5},
        {"6 never comes",
         {7, 8},
         3 + static_cast<int>(SiteCursor::gap_wait.count()),
         {false, false},
         8},
        {"the next one", {9}, 20, {true}, 9},
    };
    SiteCursor cursor(0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto now = t0 + std::chrono::seconds(step.at_seconds);
        std::vector<bool> fresh;
        for (const long long number : step.rows) {
            fresh.push_back(cursor.see(number, now));
        }
        EXPECT_EQ(fresh, step.fresh);
        EXPECT_EQ(cursor.after(now), step.after);
    }
    // A jump of the sequence (a server's crash) is not waited for number by number.
    SiteCursor jumped(10);
    EXPECT_TRUE(jumped.see(100'000, t0));
    EXPECT_LE(jumped.gaps(), static_cast<std::size_t>(SiteCursor::gap_span));
    // A cursor resumed from the journal begins where the last run left off.
    SiteCursor resumed(42);
    EXPECT_EQ(resumed.after(t0), 42);
    EXPECT_FALSE(resumed.see(40, t0)) << "seen by the run before";
}

TEST(SiteEvent, RowsAreReadBackOrRefused) {
    const auto row = [](std::string number, std::string kind, std::string key) {
        std::vector<std::string> texts(site_event_columns);
        texts[0] = std::move(number);
        texts[1] = std::move(kind);
        texts[2] = std::move(key);
        texts[3] = "north";
        texts[6] = "12";
        texts[8] = "2026-12-13 08:00:00";
        texts[8 + 6] = "110101199001011234";
        return texts;
    };
    auto good = row(" 17", "alert", "north/1/1");
    const auto event = site_event_from_row(good);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->number, 17);
    EXPECT_EQ(event->kind, SiteEvent::Kind::alert);
    EXPECT_EQ(event->desk, "north");
    EXPECT_EQ(event->seconds, 12);
    EXPECT_EQ(event->record.swipe_time, "2026-12-13 08:00:00");
    EXPECT_EQ(event->record.id_number, "110101199001011234");
    for (auto bad : {row("", "alert", "k"), row("x", "alert", "k"), row("0", "alert", "k"),
                     row("3", "raise", "k"), row("3", "ack", "")}) {
        EXPECT_FALSE(site_event_from_row(bad)) << bad[0] << "|" << bad[1] << "|" << bad[2];
    }
    std::vector<std::string> short_row(site_event_columns - 1, "1");
    EXPECT_FALSE(site_event_from_row(short_row));
}

// An alert raised and an acknowledgement owed survive a kill in the outbox's journal, field for
// field.
TEST(SiteJournal, OwedSiteWritesSurviveInTheOutbox) {
    TempDir dir;
    const std::string path = utf8_to_gbk(dir.file("outbox.txt"));
    OwedWrite raised;
    raised.kind = OwedWrite::Kind::site_alert;
    raised.site.key = "east/1765600000000/1";
    raised.site.desk = gbk("东门");
    raised.site.operator_account = "zhang";
    raised.site.time = "2026-12-13 08:00:01";
    raised.site.record = special("110101199001011234", "2026-12-13 08:00:00");
    raised.site.record.contact() = "tab\there\nline";
    OwedWrite acknowledged;
    acknowledged.kind = OwedWrite::Kind::site_ack;
    acknowledged.site.key = raised.site.key;
    acknowledged.site.desk = "north";
    acknowledged.site.time = "2026-12-13 08:00:09";
    acknowledged.site.seconds = 8;
    acknowledged.site.note = gbk("已通知派出所");
    {
        Outbox outbox(path);
        ASSERT_TRUE(outbox.open());
        ASSERT_TRUE(outbox.add(raised));
        ASSERT_TRUE(outbox.add(acknowledged));
    }
    Outbox again(path);
    ASSERT_TRUE(again.open());
    ASSERT_EQ(again.size(), 2u);
    const OwedWrite& a = again.waiting()[0];
    EXPECT_EQ(a.kind, OwedWrite::Kind::site_alert);
    EXPECT_EQ(a.site.key, raised.site.key);
    EXPECT_EQ(a.site.desk, raised.site.desk);
    EXPECT_EQ(format_message_line(a.site.record), format_message_line(raised.site.record));
    const OwedWrite& b = again.waiting()[1];
    EXPECT_EQ(b.kind, OwedWrite::Kind::site_ack);
    EXPECT_EQ(b.site.seconds, 8);
    EXPECT_EQ(b.site.note, acknowledged.site.note);
}

// The logon of the notification's session is read from the ODBC connection string: psqlODBC's
// keys, in any case, braces taken off; any other driver has none.
TEST(SiteListen, LogonComesFromThePostgresqlConnectionString) {
    const auto logon = pg_logon_from_odbc(
        "Driver=PostgreSQL ANSI;SERVER=db.example;Port=5433;Database=vantor;Uid=desk_east;"
        "Pwd={se;cret};CommLog=0;ConnSettings=SET client_encoding TO 'GBK'");
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->host, "db.example");
    EXPECT_EQ(logon->port, "5433");
    EXPECT_EQ(logon->dbname, "vantor");
    EXPECT_EQ(logon->user, "desk_east");
    EXPECT_EQ(logon->password, "se;cret");
    EXPECT_FALSE(pg_logon_from_odbc("Driver=SQLite3;Database=/tmp/x.db"));
    EXPECT_FALSE(pg_logon_from_odbc(""));
}

// --- a write sent twice
// ---------------------------------------------------------------------------

class SiteWrites : public test::DbDriverTest {};

// An insert or an acknowledgement sent again (the outbox after an outage or a kill) is stored
// once; a second desk's acknowledgement of a handled alert leaves the first one standing; the
// raising desk reads back only the acknowledgement, another desk both rows.
TEST_P(SiteWrites, WriteSentTwiceIsStoredOnceAndTheFirstAcknowledgementStands) {
    write_config("insertalert=" + sample("insertalert") + "\nloadalerts=" + sample("loadalerts") +
                 "\nackalert=" + sample("ackalert") + "\n");
    DbStatements statements;
    statements.insertalert = sample("insertalert");
    statements.ackalert = sample("ackalert");
    OwedWrite raised;
    raised.kind = OwedWrite::Kind::site_alert;
    raised.site.key = "east/1/1";
    raised.site.desk = gbk("东门");
    raised.site.operator_account = "zhang";
    raised.site.time = "2026-12-13 08:00:01";
    raised.site.record = special("110101199001011234", "2026-12-13 08:00:00");
    OwedWrite first_ack;
    first_ack.kind = OwedWrite::Kind::site_ack;
    first_ack.site.key = raised.site.key;
    first_ack.site.desk = "north";
    first_ack.site.operator_account = "li";
    first_ack.site.time = "2026-12-13 08:00:09";
    first_ack.site.seconds = 8;
    first_ack.site.note = gbk("已处理");
    OwedWrite late_ack = first_ack;
    late_ack.site.desk = "west";
    late_ack.site.seconds = 30;
    for (const OwedWrite* write : {&raised, &raised, &first_ack, &first_ack, &late_ack}) {
        const WriteAnswer answer = send_write(*write, statements);
        EXPECT_EQ(answer.kind, WriteAnswer::Kind::confirmed) << answer.reason;
    }
    EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM site_alert"), "2");

    const auto look = [&](const std::string& desk, long long after = 0) {
        std::vector<SiteEvent> events;
        DbOutcome outcome;
        db_query_texts(
            sample("loadalerts"), {std::to_string(after), desk}, site_event_columns,
            site_look_limit,
            [&](std::vector<std::string>& texts) {
                if (auto event = site_event_from_row(texts)) {
                    events.push_back(std::move(*event));
                }
            },
            &outcome);
        EXPECT_EQ(outcome.kind, DbOutcome::Kind::done) << outcome.reason;
        return events;
    };
    const std::vector<SiteEvent> seen = look("south");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, SiteEvent::Kind::alert);
    EXPECT_EQ(seen[0].desk, gbk("东门"));
    EXPECT_EQ(seen[0].record.name, gbk("赵六"));
    EXPECT_EQ(seen[0].record.fugitive_category(), gbk("甲类"));
    EXPECT_EQ(seen[1].kind, SiteEvent::Kind::ack);
    EXPECT_EQ(seen[1].desk, "north");
    EXPECT_EQ(seen[1].seconds, 8);
    EXPECT_EQ(seen[1].note, gbk("已处理"));
    EXPECT_GT(seen[1].number, seen[0].number);
    const std::vector<SiteEvent> own = look(gbk("东门"));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].kind, SiteEvent::Kind::ack);
    EXPECT_TRUE(look("south", seen[1].number).empty()) << "nothing after the last row";
}

INSTANTIATE_TEST_SUITE_P(Drivers, SiteWrites,
                         testing::Values(test::Driver::sqlite, test::Driver::postgresql),
                         test::driver_name);

// --- two desks ----------------------------------------------------------------------------------

struct Backend {
    const char* name;
    bool postgresql;
    bool listen; // PostgreSQL's notification; the looks then come only every minute
};

std::string backend_name(const testing::TestParamInfo<Backend>& info) {
    return info.param.name;
}

// This process's desk ("east", driven as its window would) and a desk_run process ("north",
// which acknowledges an alert 1.2 s after it opened), each on a home of its own, one database.
class TwoDesks : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam().postgresql) {
            server_ = test::postgres_connection_from_environment();
            if (server_.empty()) {
                GTEST_SKIP() << "PostgreSQL case skipped: VANTOR_PG_CONNECTION is not set "
                                "(scripts/test starts a server and sets it)";
            }
            static std::atomic<int> counter{0};
            schema_ = "site_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
            DbConnection setup;
            setup.connect(server_);
            execute(setup, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
            execute(setup, "CREATE SCHEMA " + schema_);
            database_ = test::with_search_path(server_, schema_);
        } else {
            database_ = "Driver=SQLite3;Database=" + shared_.file("site.db") + ";Timeout=10000";
        }
        direct_.connect(database_);
        int applied = 0;
        apply_sql_script(direct_, TempDir::read(statements_dir() / "schema.sql"), applied);
        for (const TempDir* home : {&here_, &there_}) {
            fs::create_directories(home->path() / "img");
            fs::create_directories(home->path() / "tmp");
        }
    }
    void TearDown() override {
        if (desk_) {
            desk_->close(2000);
            desk_.reset();
        }
        stop_there();
        set_program_directory("");
        direct_.disconnect();
        if (!schema_.empty()) {
            DbConnection cleanup;
            cleanup.connect(server_);
            execute(cleanup, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        }
    }

    fs::path statements_dir() const {
        return test::source_dir() / "sql" / (GetParam().postgresql ? "postgresql" : "sqlite");
    }
    // config.ini of a desk: the sample statements, the database (`dbstr`), the site.
    // config.ini of a desk: the sample statements, the database (`dbstr`), the site, a look every
    // `poll_ms` (a second while the desk listens, a fifth of one otherwise, by default).
    void configure(const TempDir& home, const std::string& desk, const std::string& dbstr,
                   int poll_ms = 0) const {
        const Backend& backend = GetParam();
        if (poll_ms == 0) {
            poll_ms = backend.listen ? 1000 : 200;
        }
        home.write("config.ini",
                   TempDir::read(statements_dir() / "statements.ini") + "dbstr=" + dbstr +
                       "\n[site]\ndesk=" + desk + "\nshare-alerts=1\nalert-poll=" +
                       std::to_string(poll_ms) + "\nalert-listen=" + (backend.listen ? "1" : "0") +
                       "\n[data]\nspecial-role-strings=重点\n[options]\ndb-timeout=2\n");
    }

    // Starts this process's desk on its home.  Each alert opens at once, as a window opens it.
    Desk& start_here(const std::string& dbstr, int poll_ms = 0) {
        configure(here_, "east", dbstr, poll_ms);
        set_program_directory(utf8_to_gbk(here_.path().string()));
        desk_ = std::make_unique<Desk>(dialogs_);
        QObject::connect(desk_.get(), &Desk::alert_raised,
                         [this](AlertId id, const SwipeRecord& record, const std::string& late) {
                             const DeskAlert* alert = desk_->alert(id);
                             raised_.push_back({id, record.id_number, late,
                                                alert != nullptr ? alert->from_desk : ""});
                             QTimer::singleShot(0, desk_.get(), [this, id] {
                                 if (desk_) {
                                     desk_->alert_opened(id);
                                 }
                             });
                         });
        QObject::connect(desk_.get(), &Desk::alert_withdrawn, [this](AlertId id) {
            withdrawn_.push_back(id);
            desk_->alert_closed(id, AlertClose::elsewhere, {}, 0); // as the window reports it
        });
        desk_->start(static_cast<long long>(::getpid()) * 100 + 7);
        return *desk_;
    }
    void start_there() {
        configure(there_, "north", database_);
        there_pid_ = ::fork();
        if (there_pid_ == 0) {
            ::execl(VANTOR_DESK_RUN, VANTOR_DESK_RUN, there_.path().c_str(), "1200", nullptr);
            ::_exit(127);
        }
    }
    void stop_there() {
        if (there_pid_ > 0) {
            ::kill(there_pid_, SIGKILL);
            int status = 0;
            ::waitpid(there_pid_, &status, 0);
            there_pid_ = -1;
        }
    }

    // The receive service's delivery into a desk's home.
    static void deliver(const TempDir& home, const SwipeRecord& r) {
        home.write("msg.part", format_message_line(r));
        fs::rename(home.file("msg.part"), home.file("msg.txt"));
    }

    static void execute(DbConnection& db, const std::string& sql) {
        DbStream stream;
        stream.open(1, sql, db);
        stream.close();
    }
    // The alert-ack entries of a desk's operators' record, "id_number|reason|note".
    std::vector<std::string> acknowledgements(const std::string& desk) {
        std::vector<std::string> rows;
        DbStream stream;
        stream.open(1,
                    "SELECT id_number, reason, note FROM audit WHERE action = 'alert-ack' AND "
                    "desk = '" +
                        desk + "' ORDER BY id",
                    direct_);
        while (!stream.eof()) {
            std::string id, reason, note;
            stream >> id >> reason >> note;
            rows.push_back(id + "|" + reason + "|" + note);
        }
        stream.close();
        direct_.commit();
        return rows;
    }
    bool wait_for(const std::function<bool()>& done, int ms = 20000) {
        return QTest::qWaitFor(done, ms);
    }

    struct Raised {
        AlertId id;
        std::string id_number;
        std::string late;
        std::string from_desk;
    };
    TempDir shared_;
    TempDir here_;
    TempDir there_;
    std::string server_;
    std::string schema_;
    std::string database_;
    DbConnection direct_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<Desk> desk_;
    pid_t there_pid_ = -1;
    std::vector<Raised> raised_;
    std::vector<AlertId> withdrawn_;
};

// An alert raised at one desk opens at the other; acknowledged there, it closes at the first, and
// both records name who handled it and where: raised here and handled there, then raised there
// and handled here.
TEST_P(TwoDesks, AlertRaisedAtOneDeskIsHandledOnceForBoth) {
    start_there();
    Desk& desk = start_here(database_);
    ASSERT_TRUE(wait_for([&] { return desk.status().site.hearing == SiteStatus::Hearing::heard; }));
    if (GetParam().listen) {
        ASSERT_TRUE(wait_for([&] { return desk.status().site.notified; }));
        EXPECT_NE(utf8(desk.status_texts().back()).find("（通知）"), std::string::npos);
    }
    EXPECT_EQ(utf8(desk.status_texts().back()).rfind("全站告警：收听中", 0), 0u)
        << utf8(desk.status_texts().back());

    // Raised here: north hears it, acknowledges it with Enter after its second; here it closes.
    deliver(here_, special("110101199001011234", "2026-12-13 08:00:00"));
    ASSERT_TRUE(wait_for([&] { return raised_.size() == 1; }));
    EXPECT_TRUE(raised_[0].from_desk.empty()) << "this desk's own";
    ASSERT_TRUE(wait_for([&] { return withdrawn_.size() == 1; }, 30000))
        << "closed here when north handled it";
    EXPECT_EQ(withdrawn_[0], raised_[0].id);
    ASSERT_TRUE(wait_for([&] { return acknowledgements("north").size() == 1; }));
    const std::string there = acknowledgements("north")[0];
    EXPECT_TRUE(contains(there, "110101199001011234|how=enter-key; raised-at=east")) << there;
    ASSERT_TRUE(wait_for([&] { return acknowledgements("east").size() == 1; }));
    const std::string here = acknowledgements("east")[0];
    EXPECT_TRUE(contains(here, "110101199001011234|how=elsewhere; handled-at=north; handled-by=" +
                                   login_name()))
        << here;
    EXPECT_TRUE(contains(here, "|handled by desk_run")) << "north's note: " << here;

    // Raised there: it opens here, naming north and the time of its swipe; acknowledged here (a
    // click on "确定"), it closes at north, whose record says who and where.
    deliver(there_, special("220102198502023456", "2026-12-13 08:05:00"));
    ASSERT_TRUE(wait_for([&] { return raised_.size() == 2; }, 30000));
    EXPECT_EQ(raised_[1].from_desk, "north");
    EXPECT_EQ(raised_[1].id_number, "220102198502023456");
    EXPECT_EQ(raised_[1].late, "2026-12-13 08:05:00");
    desk.alert_closed(raised_[1].id, AlertClose::button, gbk("已通知"), 1);
    ASSERT_TRUE(wait_for([&] { return acknowledgements("north").size() == 2; }, 30000))
        << "north closed it when east handled it";
    EXPECT_TRUE(
        contains(acknowledgements("north")[1],
                 "220102198502023456|how=elsewhere; handled-at=east; handled-by=" + login_name()))
        << acknowledgements("north")[1];
    EXPECT_TRUE(
        contains(acknowledgements("east")[1], "220102198502023456|how=button; raised-at=north"))
        << acknowledgements("east")[1];
    EXPECT_EQ(withdrawn_.size(), 1u) << "this desk's own acknowledgement closes nothing more here";
    EXPECT_EQ(raised_.size(), 2u) << "each alert opened once";
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoDesks,
                         testing::Values(Backend{"SQLite", false, false},
                                         Backend{"PostgreSQLPolling", true, false},
                                         Backend{"PostgreSQLNotification", true, true}),
                         backend_name);

// A notification wakes a desk's look before its turn: this desk looks only once a minute, and
// north's alert opens here all the same (acknowledged here, it closes at north, which looks
// often: acknowledgements wake nobody, every desk closes them at its next look).
class SiteNotification : public TwoDesks {};

TEST_P(SiteNotification, NotificationWakesTheLookBeforeItsTurn) {
    start_there();
    Desk& desk = start_here(database_, 60000);
    ASSERT_TRUE(wait_for([&] { return desk.status().site.notified; }));
    const std::uint64_t looks = desk.site()->looks();
    deliver(there_, special("220102198502023456", "2026-12-13 08:05:00"));
    ASSERT_TRUE(wait_for([&] { return raised_.size() == 1; }))
        << "heard long before the next look was due";
    EXPECT_EQ(raised_[0].from_desk, "north");
    EXPECT_LE(desk.site()->looks(), looks + 3) << "woken, not polling";
    desk.alert_closed(raised_[0].id, AlertClose::enter_key, {}, 1);
    ASSERT_TRUE(wait_for([&] { return acknowledgements("north").size() == 1; }));
    EXPECT_TRUE(contains(acknowledgements("north")[0], "how=elsewhere; handled-at=east"))
        << acknowledgements("north")[0];
}

INSTANTIATE_TEST_SUITE_P(Backends, SiteNotification,
                         testing::Values(Backend{"PostgreSQLNotification", true, true}),
                         backend_name);

// PostgreSQL behind a relay that goes silent (a server gone from the network): this desk's own
// alert opens at once all the same and its status says the site is not heard; once the database
// answers again, the alerts north raised meanwhile open here, each with its time, and north hears
// this desk's.  None is lost.
class SiteOutage : public TwoDesks {};

TEST_P(SiteOutage, OutageLosesNoAlert) {
    const std::size_t port_at = server_.find("Port=");
    ASSERT_NE(port_at, std::string::npos);
    const std::size_t digits = port_at + 5;
    const std::string port =
        server_.substr(digits, server_.find_first_not_of("0123456789", digits) - digits);
    test::TcpRelay relay(static_cast<std::uint16_t>(std::stoi(port)));
    relay.set_silent(false);
    std::string through = database_;
    through.replace(digits, port.size(), std::to_string(relay.port()));

    start_there();
    Desk& desk = start_here(through);
    ASSERT_TRUE(wait_for([&] { return desk.status().site.hearing == SiteStatus::Hearing::heard; }));

    relay.set_silent(true);
    relay.set_frozen(true);
    deliver(there_, special("330103197003034567", "2026-12-13 09:00:00"));
    ASSERT_TRUE(wait_for([&] { return !fs::exists(there_.file("msg.txt")); }));
    deliver(there_, special("440101198001010011", "2026-12-13 09:00:30"));
    deliver(here_, special("510101197505050055", "2026-12-13 09:01:00"));
    ASSERT_TRUE(wait_for([&] { return raised_.size() == 1; }, 5000))
        << "this desk's own alert opens at once";
    EXPECT_TRUE(raised_[0].from_desk.empty());
    ASSERT_TRUE(wait_for(
        [&] { return desk.status().site.hearing == SiteStatus::Hearing::not_heard; }, 30000));
    EXPECT_EQ(utf8(desk.status_texts().back()).rfind("全站告警：收听不到", 0), 0u)
        << utf8(desk.status_texts().back());
    EXPECT_EQ(raised_.size(), 1u);

    relay.set_frozen(false);
    relay.set_silent(false);
    ASSERT_TRUE(wait_for([&] { return raised_.size() == 3; }, 60000))
        << "north's alerts raised meanwhile";
    std::map<std::string, std::string> heard;
    for (std::size_t i = 1; i < raised_.size(); ++i) {
        EXPECT_EQ(raised_[i].from_desk, "north");
        heard[raised_[i].id_number] = raised_[i].late;
    }
    EXPECT_EQ(heard,
              (std::map<std::string, std::string>{{"330103197003034567", "2026-12-13 09:00:00"},
                                                  {"440101198001010011", "2026-12-13 09:00:30"}}));
    ASSERT_TRUE(wait_for([&] { return withdrawn_.size() >= 1; }, 60000))
        << "north heard this desk's alert and handled it";
    EXPECT_EQ(withdrawn_[0], raised_[0].id);
    desk_->close(5000); // before the relay goes
    desk_.reset();
}

INSTANTIATE_TEST_SUITE_P(Backends, SiteOutage,
                         testing::Values(Backend{"PostgreSQLPolling", true, false}), backend_name);

} // namespace
} // namespace vantor
