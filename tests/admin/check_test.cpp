// vantor-admin check against the mistakes an installer makes, one home per case: each mistake is
// found, at its level, with what it is about.

#include "db/connection.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/pipe.h"
#include "tests/admin/admin_run.h"
#include "tests/support/silent_server.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/command_line.h"
#include "utility/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A WAV file of a short tone.
std::string wave() {
    // The literal holds NUL bytes, so its length of 44 is passed explicitly; without it the string
    // would end at the first NUL.
    std::string wav("RIFF\x64\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                    "\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00"
                    "data\x40\x00\x00\x00",
                    44);
    // 64 sample bytes of one value follow the 44-byte header, so the file is 108 bytes long.
    wav.append(64, '\xC0');
    return wav;
}

// A directory this process cannot create files in.  Permission bits do not bind root, so as root
// it is a folder of the proc file system, where nobody creates files.
std::string unwritable(const fs::path& dir) {
    if (::geteuid() == 0) {
        return "/proc";
    }
    // Leaves only read and search to the owner, so a non-root account cannot create entries;
    // FindsEachMistakeOfAnInstaller gives owner_all back after each case so that the TempDir can
    // be removed.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    return dir.string();
}

std::string sample_statement(const char* key) {
    // Takes the statement from the SQLite statements file in the source tree, so that a well-set
    // home runs the same statements as the sample.
    return ini_read_string("db", key, "", 10240,
                           (test::source_dir() / "sql/sqlite/statements.ini").string());
}

// One finding of the --json output.
struct Found {
    // The finding's level as the cases expect it: "error", "warning", "info" or "ok".
    std::string level;
    std::string text; // the whole object
};

std::optional<Found> find(const std::string& json, const std::string& code,
                          const std::string& subject) {
    // Parses without exceptions, so output that is not a JSON object, such as an empty run or a
    // crash message, gives nullopt instead of throwing.
    const nlohmann::json top = nlohmann::json::parse(json, nullptr, false);
    if (!top.is_object()) {
        return std::nullopt;
    }
    for (const nlohmann::json& finding : top.value("findings", nlohmann::json::array())) {
        // A finding must match both the code and the subject; the first such finding is returned.
        if (finding.value("code", "") == code && finding.value("subject", "") == subject) {
            return Found{finding.value("level", ""), finding.dump()};
        }
    }
    return std::nullopt;
}

class AdminCheck : public ::testing::Test {
protected:
    // Every test starts from a well-set home; the case loops call lay_out again for each case.
    void SetUp() override { lay_out(); }

    // A fresh home that is set up well: sounds, img/, the sample statements and schema on SQLite,
    // the datagram route.
    void lay_out() {
        // Replacing the TempDir removes the previous home, so nothing planted by one case is left
        // for the next; extra_ is cleared for the same reason.
        home_ = std::make_unique<TempDir>();
        extra_.clear();
        fs::create_directories(home_->path() / "img");
        home_->write("sounds/normal.wav", wave());
        home_->write("sounds/black.wav", wave());
        home_->write("sounds/unknown.wav", wave());
        // Rows of section, key and value in order; set() and erase() edit them and write_config()
        // renders them, so a case changes one row and rewrites config.ini.
        settings_ = {
            {"common", "dev-version", "0"},
            {"common", "key-in", "入口"},
            {"common", "key-out", "出口"},
            {"data", "normal-wave", "sounds\\normal.wav"},
            {"data", "black-wave", "sounds\\black.wav"},
            {"data", "unknown-wave", "sounds\\unknown.wav"},
            {"data", "special-role-strings", "重点人员;在逃人员"},
            {"db", "dbstr", "Driver=SQLite3;Database=" + home_->file("swipes.db")},
            {"db", "loadstr", sample_statement("loadstr")},
            {"db", "updatememo", sample_statement("updatememo")},
            {"db", "updatestate", sample_statement("updatestate")},
            {"db", "personstr", sample_statement("personstr")},
            {"db", "insertaudit", sample_statement("insertaudit")},
            {"db", "loadaudit", sample_statement("loadaudit")},
            {"db", "insertalert", sample_statement("insertalert")},
            {"db", "loadalerts", sample_statement("loadalerts")},
            {"db", "ackalert", sample_statement("ackalert")},
            {"site", "desk", "东门"},
            {"site", "share-alerts", "1"},
            {"options", "db-timeout", "1"},
        };
        // The registrations and config.ini are in place before db-init applies the schema to
        // swipes.db in this home.
        write_registrations(false);
        write_config();
        const auto applied = test::run_admin(
            "db-init --schema " +
            test::shell_quoted((test::source_dir() / "sql/sqlite/schema.sql").string()) +
            " --home " + test::shell_quoted(home_->path().string()));
        // An ASSERT here returns only from lay_out, so callers check HasFatalFailure() before they
        // use the home.
        ASSERT_EQ(applied.status, 0) << applied.out;
    }

    // The ODBC registrations the tool reads: the two drivers, psqlODBC's communication log on or
    // off, and its log folder here, so that no log of these cases lands in /tmp.
    void write_registrations(bool commlog) const {
        // Logdir points into odbc_, so a driver log that is switched on lands in the test's own
        // folder.
        odbc_.write(
            "odbcinst.ini",
            "[PostgreSQL ANSI]\nDriver=psqlodbca.so\nCommLog=" + std::string(commlog ? "1" : "0") +
                "\nLogdir=" + odbc_.path().string() + "\n\n[SQLite3]\nDriver=libsqlite3odbc.so\n");
    }

    void set(const std::string& section, const std::string& key, const std::string& value) {
        // Overwrites the first row with this section and key; otherwise it appends, so a new
        // section is written after the existing ones.
        for (auto& [s, k, v] : settings_) {
            if (s == section && k == key) {
                v = value;
                return;
            }
        }
        settings_.push_back({section, key, value});
    }
    void erase(const std::string& section, const std::string& key) {
        // Removes every row with this section and key, so config.ini then has no line for the key
        // at all, as the no-connection-string and no-statement cases need.
        std::erase_if(settings_, [&](const auto& row) {
            return std::get<0>(row) == section && std::get<1>(row) == key;
        });
    }
    // config.ini in UTF-8, one header a section in the order of first appearance, then `extra_`.
    void write_config() const {
        std::vector<std::string> sections;
        for (const auto& row : settings_) {
            // Collects the sections in order of first appearance; rows of one section go under one
            // header even when they are not adjacent in settings_.
            if (std::find(sections.begin(), sections.end(), std::get<0>(row)) == sections.end()) {
                sections.push_back(std::get<0>(row));
            }
        }
        std::string text;
        for (const std::string& section : sections) {
            text += "[" + section + "]\n";
            for (const auto& [s, k, v] : settings_) {
                if (s == section) {
                    text += k + "=" + v + "\n";
                }
            }
        }
        // extra_ comes after every section, so text in it can repeat a header, as the
        // duplicate-section case does.
        home_->write("config.ini", text + extra_);
    }

    void insert_row(const std::string& name) const {
        DbConnection connection;
        // Writes straight to the home's SQLite file from this process, outside the tool.
        connection.connect("Driver=SQLite3;Database=" + home_->file("swipes.db"));
        DbStream insert;
        insert.open(1,
                    "INSERT INTO swipe (swipe_time, name, id_number) VALUES "
                    "(:t<char[20]>, :n<char[64]>, '110101199001011234')",
                    connection);
        // The time is 60 s before clock_now(), in swipe_time's form; the two values feed :t and :n
        // in order, and the name is stored as the bytes given, so the raw and GBK cases store
        // different bytes.
        insert << format_time("%Y-%m-%d %H:%M:%S", local_time(clock_now() - 60)) << name;
        insert.close();
        // The row is committed before the check reads the database from its own process.
        connection.commit();
    }

    // The registrations of write_registrations(); in the sanitizer build, psqlODBC's own leak at a
    // logon is excused, as in the database tests.  A library planted by a case leaves its mark
    // at marker() when something loads it.
    std::string environment() const {
        // Rewritten on every call, so the suppression file exists before any run that names it.
        odbc_.write("lsan.supp", "leak:psqlodbca.so\n");
        // ODBCSYSINI makes unixODBC read the odbcinst.ini of write_registrations(); each value is
        // shell-quoted because run_admin hands the whole line to a shell.
        return "ODBCSYSINI=" + test::shell_quoted(odbc_.path().string()) +
               " LSAN_OPTIONS=suppressions=" + test::shell_quoted(odbc_.file("lsan.supp")) +
               ":print_suppressions=0 VANTOR_PLANTED_MARKER=" + test::shell_quoted(marker());
    }
    std::string marker() const { return odbc_.file("loaded"); }

    // Bounded: a check that hangs on something planted fails with 124 instead of holding the run.
    test::AdminResult check(const std::string& home, const std::string& extra = "") const {
        // The environment, any extra prefix and "timeout 60" go before the tool's path, so the
        // tool runs under timeout, which exits with 124 when it has to stop it.
        return test::run_admin("check --json --home " + test::shell_quoted(home),
                               environment() + " " + extra + " timeout 60");
    }

    std::unique_ptr<TempDir> home_;
    TempDir odbc_;
    std::vector<std::tuple<std::string, std::string, std::string>> settings_;
    std::string extra_;
};

TEST_F(AdminCheck, AWellSetHomeIsClean) {
    const auto run = check(home_->path().string());
    EXPECT_EQ(run.status, 0) << run.out;
    // Matches the compact JSON form of a level, so an error or warning anywhere in the output
    // fails the test.
    EXPECT_EQ(run.out.find("\"level\":\"error\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\"level\":\"warning\""), std::string::npos) << run.out;
    for (const char* key : {"loadstr", "updatememo", "updatestate", "personstr", "insertaudit",
                            "loadaudit", "insertalert", "loadalerts", "ackalert"}) {
        // Each of the nine statements set in lay_out must be found and reported ok.
        const auto found = find(run.out, "db-statement", key);
        ASSERT_TRUE(found) << key << "\n" << run.out;
        EXPECT_EQ(found->level, "ok") << found->text;
    }
    const auto site = find(run.out, "site-alerts", "[site] share-alerts");
    ASSERT_TRUE(site) << run.out;
    EXPECT_EQ(site->level, "ok");
    // The escaped quotes are the JSON escaping of the quotes around the desk name in the dumped
    // finding.
    EXPECT_NE(
        site->text.find("would be heard: desk \\\"东门\\\" it looks at the site's alerts every "
                        "500 ms"),
        std::string::npos)
        << site->text;
}

// db-check waits no longer than check: [options] db-timeout (1 s here) and a margin.
TEST_F(AdminCheck, DbCheckGivesUpOnADatabaseThatNeverAnswers) {
    // A server that accepts the connection and never answers; its port goes into a PostgreSQL
    // connection string with the driver's log off.
    test::SilentServer silent;
    set("db", "dbstr",
        "Driver=PostgreSQL ANSI;Server=127.0.0.1;Port=" + std::to_string(silent.port()) +
            ";Database=vantor;Uid=vantor;Pwd=x;CommLog=0");
    write_config();
    const auto run = test::run_admin(
        "db-check --home " + test::shell_quoted(home_->path().string()), environment());
    // db-check reports a failed connection with exit status 1.
    EXPECT_EQ(run.status, 1);
    // The driver gives the logon up by itself (db-timeout is its login timeout); a driver that
    // did not would meet the tool's own bound.
    EXPECT_TRUE(run.out.find("ERROR: failed to get connection") != std::string::npos ||
                run.out.find("ERROR: the database did not answer within 1 s") != std::string::npos)
        << run.out;
}

TEST_F(AdminCheck, FindsEachMistakeOfAnInstaller) {
    struct Case {
        const char* mistake;
        // write_config() runs after arrange, so settings changed by set() or erase() inside it
        // reach config.ini.
        std::function<std::string()> arrange; // returns the home to check
        const char* level;
        const char* code;
        const char* subject;
        const char* says; // a part of the text or the fix
    };
    const auto home = [&] { return home_->path().string(); };
    test::SilentServer silent;
    // The process id keeps this run's pipe name apart from other runs on the same machine.
    const std::string pipe_name = "check-pipe-" + std::to_string(::getpid());
    // Emplaced only by the case of the served pipe and reset after every case, so the server
    // exists only during that case's check.
    std::optional<PipeServer> pipe;
    const Case cases[] = {
        {"a misspelt key",
         [&] {
             set("data", "enable-sond", "1");
             return home();
         },
         "error", "unknown-key", "[data] enable-sond", "enable-sound"},
        {"a key in the wrong section",
         [&] {
             set("data", "log-file", "monitor.log");
             return home();
         },
         "error", "unknown-key", "[data] log-file", "write log-file in [options]"},
        {"a misspelt section",
         [&] {
             set("comon", "open-delay", "3000");
             return home();
         },
         "error", "unknown-section", "[comon]", "[common]"},
        {"a number that is not one",
         [&] {
             set("common", "dev-version", "abc");
             return home();
         },
         "error", "not-a-number", "[common] dev-version", "go as datagrams"},
        {"a section written twice",
         [&] {
             // A second [data] header after all sections, through extra_.
             extra_ = "[data]\nenable-sound=0\n";
             return home();
         },
         "error", "duplicate-section", "[data]", "not read"},
        {"a wave file that is not there",
         [&] {
             set("data", "normal-wave", "sounds\\gone.wav");
             return home();
         },
         "error", "wave-missing", "[data] normal-wave", "gone.wav"},
        {"the photo decoder missing",
         [&] {
             set("data", "parse-image", "0");
             return home();
         },
         "error", "decoder-missing", "libWltRS.so", "parse-image"},
        {"a program directory that cannot be written", [&] { return unwritable(home_->path()); },
         "error", "not-writable", "program directory", "cannot be written"},
        {"a folder that cannot be written",
         [&] {
             const fs::path img = home_->path() / "img";
             // Permission bits do not bind root, so as root img/ is replaced by a link to /proc.
             if (::geteuid() == 0) {
                 fs::remove(img);
                 fs::create_directory_symlink("/proc", img);
             } else {
                 // The returned path is not needed; the call only takes write permission from
                 // img/.
                 unwritable(img);
             }
             return home();
         },
         "error", "not-writable", "img/", "cannot be written"},
        {"no config.ini",
         [&] {
             // A subdirectory that has no config.ini.
             const fs::path bare = home_->path() / "bare";
             fs::create_directory(bare);
             return bare.string();
         },
         "error", "config-missing", "config.ini", "config.ini.sample"},
        {"a home that does not exist", [&] { return (home_->path() / "nowhere").string(); },
         "error", "program-directory-missing", "program directory", "does not exist"},
        {"no connection string",
         [&] {
             // Without dbstr in [db] the home has no connection string at all.
             erase("db", "dbstr");
             return home();
         },
         "error", "no-connection-string", "[db0] / [db] dbstr", "dbstr"},
        {"a broken updatememo",
         [&] {
             set("db", "updatememo",
                 "UPDATE swipe SET memmo = :memo<char[512]> WHERE id_number = "
                 ":id_number<char[41]> AND swipe_time = :swipe_time<char[20]>");
             // The statement names the column memmo, and the finding must name it too.
             return home();
         },
         "error", "db-statement", "updatememo", "memmo"},
        {"a database that accepts and never answers",
         [&] {
             set("db", "dbstr",
                 "Driver=PostgreSQL ANSI;Server=127.0.0.1;Port=" + std::to_string(silent.port()) +
                     ";Database=vantor;Uid=vantor;Pwd=x;CommLog=0;ConnSettings=SET "
                     "client_encoding TO 'GBK'");
             // db-timeout of 1 s in lay_out bounds the wait, and the finding must name that bound.
             return home();
         },
         "error", "db-timeout", "dbstr", "did not answer within 1 s"},
        {"texts that arrive as UTF-8",
         [&] {
             // The name is stored in UTF-8 here and in GBK in the next case; only the first is
             // expected to draw the db-encoding warning.
             insert_row("张三");
             return home();
         },
         "warning", "db-encoding", "loadstr", "UTF-8"},
        {"a row shown decoded",
         [&] {
             insert_row(gbk("张三"));
             return home();
         },
         "info", "db-row", "loadstr", "| 张三 |"},
        {"a connection that writes the driver's log",
         [&] {
             set("db", "dbstr",
                 "Driver=PostgreSQL ANSI;Server=127.0.0.1;Port=" +
                     std::to_string(test::closed_port()) +
                     ";Database=vantor;Uid=vantor;Pwd=x;CommLog=1;ConnSettings=SET "
                     "client_encoding TO 'GBK'");
             // Nothing listens on the closed port, so the logon fails, but CommLog=1 in dbstr must
             // still be reported.
             return home();
         },
         "warning", "commlog", "dbstr", "CommLog=0"},
        {"a driver registered with its log on",
         [&] {
             // The driver's registration turns its log on while dbstr sets CommLog=0; the warning
             // must be about the registration.
             write_registrations(true);
             set("db", "dbstr",
                 "Driver=PostgreSQL ANSI;Server=127.0.0.1;Port=" +
                     std::to_string(test::closed_port()) +
                     ";Database=vantor;Uid=vantor;Pwd=x;CommLog=0;ConnSettings=SET "
                     "client_encoding TO 'GBK'");
             return home();
         },
         "warning", "commlog-registration", "[PostgreSQL ANSI] CommLog", "set CommLog=0"},
        {"a PostgreSQL session that does not speak GBK",
         [&] {
             set("db", "dbstr",
                 "Driver=PostgreSQL ANSI;Server=127.0.0.1;Port=" +
                     std::to_string(test::closed_port()) +
                     ";Database=vantor;Uid=vantor;Pwd=x;CommLog=0");
             // Without ConnSettings setting client_encoding, the session's encoding draws a
             // warning.
             return home();
         },
         "warning", "db-encoding", "dbstr", "client_encoding"},
        {"an operators' record statement on a table that is not there",
         [&] {
             set("db", "insertaudit",
                 replace_all(sample_statement("insertaudit"), "INTO audit ", "INTO audits "));
             // Only the table name differs from the sample, so the finding must name the wrong
             // table.
             return home();
         },
         "error", "db-statement", "insertaudit", "audits"},
        {"a person's history that returns a number",
         [&] {
             set("db", "personstr",
                 "SELECT swipe_time, device, verify_result, door_state, id FROM swipe WHERE "
                 "id_number = :id_number<char[41]>");
             // The fifth column is the row id instead of a text, against the five texts the
             // finding says personstr reads.
             return home();
         },
         "error", "db-columns", "personstr", "reads 5 texts"},
        {"the record stored but not read back",
         [&] {
             erase("db", "loadaudit");
             // The record is still stored through insertaudit but cannot be read back.
             return home();
         },
         "warning", "no-statement", "[db0] / [db] loadaudit", "vantor-admin audit"},
        {"the site's alerts without loadalerts",
         [&] {
             erase("db", "loadalerts");
             return home();
         },
         "warning", "site-alerts-off", "loadalerts", "hears no other desk's alert"},
        {"an acknowledgement of the site's alerts on a table that is not there",
         [&] {
             set("db", "ackalert",
                 replace_all(sample_statement("ackalert"), "INTO site_alert ",
                             "INTO site_alerts "));
             return home();
         },
         "error", "site-alerts", "[site] share-alerts", "would not be heard"},
        {"the site's alerts on one pooled connection",
         [&] {
             set("db", "pool-size", "1");
             // One pooled connection for the whole site draws a warning.
             return home();
         },
         "warning", "site-pool", "[db] pool-size", "wait behind"},
        {"the log file named as the operators' record",
         [&] {
             set("options", "log-file", "audit.log");
             return home();
         },
         "error", "log-is-audit", "[options] log-file", "monitor.log"},
        {"a link at the operators' record",
         [&] {
             erase("db", "insertaudit");
             // write() returns the file's path, so audit.log becomes a symbolic link to
             // elsewhere.txt, and the finding must say it is not a regular file.
             fs::create_symlink(home_->write("elsewhere.txt", ""), home_->path() / "audit.log");
             return home();
         },
         "error", "audit-log", "audit.log", "not a regular file"},
        {"the pipe route with nobody serving the pipe",
         [&] {
             set("common", "dev-version", "3000");
             set("net", "pipe-name", pipe_name);
             return home();
         },
         "warning", "pipe-not-served", "[net] pipe-server, pipe-name", pipe_name.c_str()},
        {"the pipe route served",
         [&] {
             set("common", "dev-version", "3000");
             set("net", "pipe-name", pipe_name);
             // Serves the pipe named in config.ini before the check runs, so the check finds it
             // served.
             pipe.emplace(format_text("\\\\127.0.0.1\\PIPE\\%s", pipe_name.c_str()));
             return home();
         },
         "ok", "pipe-served", "[net] pipe-name", "is served"},
        {"a FIFO planted as the white list",
         [&] {
             // A FIFO under the white list's name; opening it would block until a writer comes,
             // and the timeout bound turns such a hang into status 124.
             EXPECT_EQ(::mkfifo((home_->path() / "白名单.txt").c_str(), 0660), 0);
             return home();
         },
         "error", "not-regular", "白名单.txt", "neither reads nor appends"},
        {"a FIFO named as the log file",
         [&] {
             EXPECT_EQ(::mkfifo((home_->path() / "log.fifo").c_str(), 0660), 0);
             set("options", "log-file", "log.fifo");
             return home();
         },
         "error", "not-regular", "[options] log-file", "a FIFO or a device"},
        {"a device named as the log file",
         [&] {
             set("options", "log-file", "/dev/null");
             // A device file named as the log must be reported too.
             return home();
         },
         "error", "not-regular", "[options] log-file", "does not open it"},
        {"config.ini a link to a file that is not the site's",
         [&] {
             const fs::path linked = home_->path() / "linked";
             fs::create_directory(linked);
             // The linked file carries a password in dbstr; the loop checks that no case's output
             // shows that text.
             fs::create_symlink(home_->write("secret.ini", "[db]\ndbstr=Pwd=topsecret\n"
                                                           "root:topsecret:19000:0:99999:7:::\n"),
                                linked / "config.ini");
             return linked.string();
         },
         "error", "config-not-regular", "config.ini", "a symbolic link"},
        {"a link as a wave file",
         [&] {
             // The link points at a real wave file, so only the link itself is reported.
             fs::create_symlink(home_->path() / "sounds" / "normal.wav",
                                home_->path() / "sounds" / "linked.wav");
             set("data", "normal-wave", "sounds\\linked.wav");
             return home();
         },
         "warning", "wave-link", "[data] normal-wave", "symbolic link"},
        {"the pipe route switched off",
         [&] {
             set("common", "dev-version", "3000");
             set("net", "enable-pipe", "0");
             // The pipe route is chosen by dev-version but switched off, so messages would not go
             // at all.
             return home();
         },
         "error", "door-route", "[net] enable-pipe", "not sent at all"},
    };
    for (const Case& c : cases) {
        lay_out(); // a fresh home for each mistake
        // Stops here when lay_out failed, instead of checking a half-built home.
        ASSERT_FALSE(HasFatalFailure());
        const std::string dir = c.arrange();
        write_config();
        const auto run = check(dir);
        // 124 is timeout's status when it had to stop the tool.
        EXPECT_NE(run.status, 124) << c.mistake << ": the check hung";
        EXPECT_EQ(run.out.find("topsecret"), std::string::npos) << c.mistake << "\n" << run.out;
        const auto found = find(run.out, c.code, c.subject);
        ASSERT_TRUE(found) << c.mistake << "\n" << run.out;
        EXPECT_EQ(found->level, c.level) << c.mistake << ": " << found->text;
        EXPECT_NE(found->text.find(c.says), std::string::npos) << c.mistake << ": " << found->text;
        // An error finding must make the check exit with 1; the status is not checked for lower
        // levels.
        if (std::string_view(c.level) == "error") {
            EXPECT_EQ(run.status, 1) << c.mistake;
        }
        // Stops a pipe server before the next case lays out its home.
        pipe.reset();
        // What was locked is opened again, so that the home can be removed.
        std::error_code ec;
        // The error_code overloads keep a missing path, or img/ replaced by a link, from throwing.
        fs::permissions(home_->path(), fs::perms::owner_all, ec);
        fs::permissions(home_->path() / "img", fs::perms::owner_all, ec);
    }
}

// The code the desk runs (the driver, the decoder, the history tool) is shown with who can change
// it; what another account can change is never loaded or run by the check.
TEST_F(AdminCheck, ShowsTheCodeTheDeskRunsAndRunsNoneThatOthersCanChange) {
    // Root changes the expected levels and adds two cases below.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<std::string()> arrange; // returns more of the environment
        const char* level;
        const char* code;
        const char* subject;
        std::string says;
    };
    const std::string tool = "查询工具.exe";
    // Leaves the mark when it runs, as the planted library does when it is loaded.
    const auto plant_tool = [&](fs::perms mode) {
        // The script writes into marker(), so the marker shows whether the check ran the tool.
        const std::string script =
            home_->write(tool, "#!/bin/sh\necho ran > " + test::shell_quoted(marker()) + "\n");
        fs::permissions(script, mode);
    };
    const auto plant_library = [&](const fs::path& at) {
        fs::copy_file(VANTOR_PLANTED_LIBRARY, at);
        fs::permissions(at, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                               fs::perms::others_exec)); // 0666
    };
    TempDir library_folder;
    // Kept outside the home, so only the library search can find it.
    const std::string found_decoder = (library_folder.path() / "libWltRS.so").string();
    std::vector<Case> cases = {
        {"a decoder in the program directory that every account can write",
         [&] {
             set("data", "parse-image", "0");
             // parse-image=0 with a decoder that every account can write.
             plant_library(home_->path() / "libWltRS.so");
             return std::string();
         },
         "warning", "decoder-file", "libWltRS.so", "every account"},
        {"its entry point read from the file, not loaded",
         [&] {
             set("data", "parse-image", "0");
             plant_library(home_->path() / "libWltRS.so");
             return std::string();
         },
         "ok", "decoder", "libWltRS.so", "not loaded by the check"},
        {"a decoder found through the library search",
         [&] {
             set("data", "parse-image", "0");
             // Found through LD_LIBRARY_PATH; as root the copy is owned by root, so the finding is
             // ok and names the owner, otherwise it warns with the file's path.
             fs::copy_file(VANTOR_WLTRS_LIBRARY, found_decoder);
             return "LD_LIBRARY_PATH=" + test::shell_quoted(library_folder.path().string());
         },
         root ? "ok" : "warning", "decoder-file", "libWltRS.so",
         found_decoder + (root ? ", owner root:" : "")},
        {"a driver named by a path that every account can write",
         [&] {
             // Names the driver by its path instead of a registered name.
             plant_library(home_->path() / "driver.so");
             set("db", "dbstr", "Driver=" + home_->file("driver.so") + ";Database=x.db");
             return std::string();
         },
         "warning", "db-driver-file", "dbstr", "every account"},
        {"the registered driver, which only root can change", [&] { return std::string(); },
         root ? "ok" : "warning", "db-driver-file", "dbstr", root ? "only root" : "owner"},
        {"a history tool that is not executable",
         [&] {
             // A tool without any execute bit must be reported as running nothing.
             plant_tool(fs::perms::owner_read | fs::perms::owner_write);
             return std::string();
         },
         "warning", "history-not-executable", tool.c_str(), "runs nothing"},
        {"a history tool the group can write",
         [&] {
             plant_tool(fs::perms::owner_all | fs::perms::group_all);
             return std::string();
         },
         "warning", "history-tool-file", tool.c_str(), "the group"},
        {"no history tool", [&] { return std::string(); }, "info", "no-history-tool", tool.c_str(),
         "missing"},
    };
    // Only root gets the warning that it does not log on through a driver others can change.
    if (root) {
        // A logon loads the driver: root does not log on through one that others can change.
        cases.push_back({"root and a driver that every account can write",
                         [&] {
                             plant_library(home_->path() / "driver.so");
                             set("db", "dbstr", "Driver=" + home_->file("driver.so"));
                             return std::string();
                         },
                         "warning", "db-not-tried", "dbstr", "runs as root"});
        cases.push_back({"a history tool only root can change",
                         [&] {
                             plant_tool(fs::perms::owner_all);
                             return std::string();
                         },
                         "ok", "history-tool-file", tool.c_str(), "only root can change it"});
    }
    for (const Case& c : cases) {
        lay_out();
        ASSERT_FALSE(HasFatalFailure());
        // copy_file fails when the target already exists, so the previous case's copy is removed;
        // the marker is removed so that only this case's run can leave it.
        fs::remove(found_decoder);
        fs::remove(marker());
        const std::string extra = c.arrange();
        write_config();
        // The extra environment from arrange goes before the tool's path.
        const auto run = check(home_->path().string(), extra);
        const auto found = find(run.out, c.code, c.subject);
        ASSERT_TRUE(found) << c.what << "\n" << run.out;
        EXPECT_EQ(found->level, c.level) << c.what << ": " << found->text;
        EXPECT_NE(found->text.find(c.says), std::string::npos) << c.what << ": " << found->text;
        // A member's check logs on with the driver, as the member's monitor does.
        if (root || std::string_view(c.code) != "db-driver-file") {
            EXPECT_FALSE(fs::exists(marker())) << c.what << ": planted code ran";
        }
    }
}

// dbstr as psqlODBC reads it: the last of a repeated key wins, B3 is CommLog, keys match without
// regard to case; any value but 0 switches the driver's log on.
TEST_F(AdminCheck, ReadsCommLogAsTheDriverDoes) {
    struct Case {
        const char* settings;
        bool warns;
    };
    // The last CommLog or B3 decides; any value but 0 warns, even "yes" or one padded with spaces.
    const Case cases[] = {
        {"CommLog=0", false},
        {"CommLog=1", true},
        {"CommLog=0;Port=1;CommLog=1", true},
        {"CommLog=1;Port=1;CommLog=0", false},
        {"B3=1", true},
        {"CommLog=0;B3=1", true},
        {"B3=1;commlog=0", false},
        {"COMMLOG=yes", true},
        {"CommLog= 2 ", true},
    };
    // The same home is reused; each case overwrites dbstr and rewrites config.ini.
    for (const Case& c : cases) {
        set("db", "dbstr",
            "Driver=PostgreSQL ANSI;Server=127.0.0.1;Port=" + std::to_string(test::closed_port()) +
                ";Database=vantor;Uid=vantor;Pwd=x;" + c.settings +
                ";ConnSettings=SET client_encoding TO 'GBK'");
        write_config();
        const auto run = check(home_->path().string());
        // Only the presence of the commlog finding for dbstr is compared.
        EXPECT_EQ(find(run.out, "commlog", "dbstr").has_value(), c.warns) << c.settings << "\n"
                                                                          << run.out;
    }
}

// A database file this account cannot write gets advice about the file, not about the
// statement.  Run as an account that is not root: permission bits do not bind root.
TEST_F(AdminCheck, AReadOnlyDatabaseGetsAdviceAboutItsMode) {
    const std::string database = home_->file("swipes.db");
    std::string as;
    // As root the check runs as account 65534 with the database at 0644, so that account can read
    // it but not write it; any other account keeps its own identity with the database at 0444.
    if (::geteuid() == 0) {
        for (const fs::path& dir : {home_->path(), odbc_.path()}) {
            // 0755 on both folders, so the other account can traverse them and read their files.
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        }
        // Writes lsan.supp now, so its mode can be set below.
        environment(); // the files it writes, readable for the other account
        for (const char* file : {"odbcinst.ini", "lsan.supp"}) {
            fs::permissions(odbc_.file(file), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
        }
        // config.ini must be readable by the other account.
        fs::permissions(home_->file("config.ini"),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        ::chmod(database.c_str(), 0644);
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        // The sanitizer build's runtime reads /proc at the end, which is closed to other
        // accounts on some machines: there the tool cannot run as one at all.
        if (test::run_admin("--version", environment() + " " + as).status != 0) {
            // The tool could not even print its version as the other account, so the test cannot
            // run here.
            GTEST_SKIP() << "vantor-admin cannot run as another account here (a sanitizer build "
                            "with /proc closed to other accounts)";
        }
    } else {
        ::chmod(database.c_str(), 0444);
    }
    const auto run = check(home_->path().string(), as);
    // The read-only file shows up as the failure of updatememo, which writes.
    const auto found = find(run.out, "db-statement", "updatememo");
    ASSERT_TRUE(found) << run.out;
    EXPECT_EQ(found->level, "error");
    EXPECT_NE(found->text.find("readonly database"), std::string::npos) << found->text;
    // The finding must name the file, show its mode and give the chmod line for that file.
    for (const std::string& says : {std::string("the database file ") + database,
                                    std::string(", mode 0"), "chmod 0660 " + database}) {
        EXPECT_NE(found->text.find(says), std::string::npos) << says << "\n" << found->text;
    }
    // The advice must be about the file's mode, not about applying the schema.
    EXPECT_EQ(found->text.find("apply the schema"), std::string::npos) << found->text;
}

} // namespace
} // namespace vantor
