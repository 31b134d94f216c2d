/*
 * Checks how the configuration readers choose their file, section and value. program_config_* read
 * config.ini in the directory given to set_program_directory, while working_config_* and
 * db_config_* read the one in the working directory. init_process_values sets the application id,
 * the database index and the log settings from the program directory's file. The fixture creates
 * both directories and enters the working one. On teardown it clears the program directory, closes
 * the log file and puts back the log limit the no-config test expects, so settings from one test
 * do not leak into the next.
 */
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The program directory (--home) and the working directory are two different temporary
// directories, so that every reader shows which file it went to.
class Config : public ::testing::Test {
protected:
    TempDir home_;
    // Declared after home_, so it is destroyed first and the working directory is restored before
    // home_ is removed.
    TempDir work_{true};

    Config() { set_program_directory(home_.path().string()); }
    ~Config() override {
        set_program_directory("");
        log_close_file();
        // 15360 MiB in bytes, the same limit the no-config test expects. A test that changed the
        // limit leaves the next test with this value.
        log_set_limit(15360ull * 1048576ull);
    }

    void home_ini(const std::string& text) const { home_.write("config.ini", text); }
    void work_ini(const std::string& text) const { work_.write("config.ini", text); }
};

TEST_F(Config, NoConfigAnywhereGivesEveryDefault) {
    // With neither file present, each reader returns the default its caller passes.
    // program_config_list empties a set that had contents and returns 0.
    init_process_values();
    EXPECT_EQ(application_id(), 0);
    EXPECT_EQ(database_index(), 0);
    EXPECT_EQ(log_limit(), 15360ull * 1048576ull);
    EXPECT_EQ(db_config_int(database_index(), "pool-size", 3), 3);
    EXPECT_EQ(db_config_string(application_id(), "loadstr"), "");
    EXPECT_EQ(program_config_int("common", "direct-open-enabled", 1), 1);
    EXPECT_EQ(working_config_int("common", "save-type", 1), 1);
    EXPECT_EQ(program_config_string("net", "pipe-name", "brevon-q2", pipe_setting_buffer_size),
              "brevon-q2");
    std::set<std::string> roles{"stale"};
    EXPECT_EQ(program_config_list(config_file_name, "data", "special-role-strings", roles), 0u);
    EXPECT_TRUE(roles.empty());
}

TEST_F(Config, MissingProgramDirectoryGivesTheDefaults) {
    set_program_directory((home_.path() / "no" / "such" / "dir").string());
    init_process_values();
    EXPECT_EQ(application_id(), 0);
    EXPECT_EQ(database_index(), 0);
    EXPECT_EQ(program_config_int("net", "dev-admin-port", 65534), 65534);
}

// The numbered section [db0] wins unless its value is missing or equals the default passed in;
// e.g. db0=3, db=6 gives 6 because 3 is the default, while db0=4, db=6 gives 4.
TEST_F(Config, PoolSizeFallsBackToSectionDbWhenTheNumberedValueIsTheDefault) {
    struct Case {
        std::optional<int> db0;
        std::optional<int> db;
        int expected;
    };
    const Case cases[] = {
        {4, 6, 4},
        {3, 6, 6}, // equal to the default: does not hide [db]
        {std::nullopt, 6, 6},
        {4, std::nullopt, 4},
        {std::nullopt, std::nullopt, 3},
        {3, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        std::string text;
        if (c.db0) {
            text += "[db0]\npool-size=" + std::to_string(*c.db0) + "\n";
        }
        if (c.db) {
            text += "[db]\npool-size=" + std::to_string(*c.db) + "\n";
        }
        // Each case rewrites the working config.ini in full, so no section carries over from the
        // case before.
        work_ini(text);
        EXPECT_EQ(db_config_int(0, "pool-size", 3), c.expected) << text;
    }
}

TEST_F(Config, StatementFallsBackToSectionDbWhenTheNumberedOneIsEmpty) {
    // An empty loadstr in [db0] counts as absent, so [db] fills it in, while updatememo set in
    // [db0] is kept. Index 7 has no section and falls back to [db]. A key found in neither section
    // gives the empty string.
    work_ini("[db0]\nloadstr=\nupdatememo=memo0\n[db]\nloadstr=load\nupdatememo=memo\n");
    EXPECT_EQ(db_config_string(0, "loadstr"), "load");
    EXPECT_EQ(db_config_string(0, "updatememo"), "memo0");
    EXPECT_EQ(db_config_string(7, "updatememo"), "memo");
    EXPECT_EQ(db_config_string(0, "updatestate"), "");
}

TEST_F(Config, AppIdPicksTheAppSectionAndTheNumberedDbSections) {
    // appid=2 in [app] selects [app2], whose db=5 makes the database index 5, so [app0] with db=9
    // is not used. [db2] then serves statements for the application id, and [db5] serves the
    // connection string and pool size.
    home_ini("[app]\nappid=2\n[app0]\ndb=9\n[app2]\ndb=5\n");
    work_ini("[db0]\nloadstr=wrong\npool-size=9\n"
             "[db2]\nloadstr=from db2\npool-size=8\n"
             "[db5]\ndbstr=DSN=five\npool-size=4\n"
             "[db]\nupdatememo=from db\n");
    init_process_values();
    EXPECT_EQ(application_id(), 2);
    EXPECT_EQ(database_index(), 5);
    EXPECT_EQ(db_config_string(application_id(), "loadstr"), "from db2");
    EXPECT_EQ(db_config_string(application_id(), "updatememo"), "from db");
    EXPECT_EQ(db_config_string(database_index(), "dbstr"), "DSN=five");
    EXPECT_EQ(db_config_int(database_index(), "pool-size", 3), 4);
    // Negative numbers name sections too.
    work_ini("[db-1]\nloadstr=minus one\n");
    EXPECT_EQ(db_config_string(-1, "loadstr"), "minus one");
}

TEST_F(Config, ProgramAndWorkingDirectoryReadsGoToTheirOwnFiles) {
    home_ini("[common]\ndirect-open-enabled=0\nopen-delay=1111\n");
    work_ini("[common]\ndirect-open-enabled=7\nopen-delay=2222\n");
    EXPECT_EQ(program_config_int("common", "direct-open-enabled", 1), 0);
    EXPECT_EQ(working_config_int("common", "direct-open-enabled", 1), 7);
    EXPECT_EQ(program_config_string("common", "open-delay", ""), "1111");
    EXPECT_EQ(working_config_string("common", "open-delay", ""), "2222");

    // A program directory with a GBK name.
    fs::create_directory(home_.path() / "门禁");
    home_.write("门禁/config.ini", "[net]\nenable-pipe=0\n");
    set_program_directory(home_.path().string() + "\\" + gbk("门禁"));
    EXPECT_EQ(program_config_int("net", "enable-pipe", 1), 0);
}

TEST_F(Config, LongValuesAreCutToTheirBuffers) {
    // These values exceed the readers' buffers. loadstr is cut to 10239 characters and pipe-name
    // to 127.
    const std::string loadstr(20000, 's');
    const std::string pipe_name(200, 'p');
    work_ini("[db]\nloadstr=" + loadstr + "\n");
    home_ini("[net]\npipe-name=" + pipe_name + "\n");
    EXPECT_EQ(db_config_string(0, "loadstr"), loadstr.substr(0, 10239));
    EXPECT_EQ(program_config_string("net", "pipe-name", "brevon-q2", pipe_setting_buffer_size),
              pipe_name.substr(0, 127));
}

TEST_F(Config, ListsDropEmptyPiecesAndKeepBlanks) {
    struct Case {
        const char* value;
        std::set<std::string> expected;
    };
    // The count returned equals the size of the set; e.g. "a;;b;a;" returns 2, because the empty
    // pieces are dropped and the repeated a merges.
    const Case cases[] = {
        {"a;;b;a;", {"a", "b"}}, {"", {}}, {";;;", {}},
        {"a; a", {" a", "a"}}, // blanks inside the value stay part of the word
        {"only", {"only"}},
    };
    for (const auto& c : cases) {
        home_ini(std::string("[data]\nspecial-role-strings=") + c.value + "\n");
        // Starts non-empty, so each case also shows that the set is cleared before it is filled.
        std::set<std::string> roles{"left over"};
        EXPECT_EQ(program_config_list(config_file_name, "data", "special-role-strings", roles),
                  c.expected.size())
            << c.value;
        EXPECT_EQ(roles, c.expected) << c.value;
    }
    // Read from the program directory, not the working directory.
    work_ini("[data]\nspecial-role-strings=x;y;z\n");
    home_ini("[data]\nspecial-role-strings=q\n");
    std::set<std::string> roles;
    // 1 matches the single "q" in the program directory, not the three pieces in the working one.
    EXPECT_EQ(program_config_list(config_file_name, "data", "special-role-strings", roles), 1u);
}

TEST_F(Config, ResolveProgramPath) {
    const std::string home = home_.path().string();
    struct Case {
        std::string path;
        std::string expected;
    };
    // Paths with a drive and more than two characters, and POSIX absolute paths, come back
    // unchanged. Anything else, including ".\" and a bare "D:", is joined to the program directory
    // with a backslash. The empty string stays empty.
    const Case cases[] = {
        {"", ""},
        {"D:\\x\\config.ini", "D:\\x\\config.ini"},
        {"c:x", "c:x"},
        {"/etc/vantor/config.ini", "/etc/vantor/config.ini"},
        {"config.ini", home + "\\config.ini"},
        {".\\config.ini", home + "\\.\\config.ini"},
        {"D:", home + "\\D:"}, // two characters: not a drive path
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_program_path(c.path), c.expected) << c.path;
    }
}

TEST_F(Config, LogLimitAndLogFileAreSetAtStart) {
    struct Case {
        const char* value;
        std::uint64_t expected;
    };
    // The value counts MiB and is turned into bytes in 64 bits: 40000 gives 41943040000, beyond 32
    // bits. An empty value gives the default of 15360 MiB, 0 gives 0, and -5 gives UINT64_MAX.
    const Case cases[] = {
        {"1", 1048576ull},  {"", 15360ull * 1048576ull},
        {"0", 0},           {"40000", 40000ull * 1048576ull}, // past 32 bits in bytes
        {"-5", UINT64_MAX},
    };
    for (const auto& c : cases) {
        home_ini(std::string("[options]\nlog-file-max-size=") + c.value + "\n");
        // Called after every write, because the limit is taken when values are initialised rather
        // than on each log_limit call.
        init_process_values();
        EXPECT_EQ(log_limit(), c.expected) << c.value;
    }

    // A relative log-file name lies in the program directory.
    home_ini("[options]\nlog-file=monitor.log\n");
    init_process_values();
    // The entry must land in home_/monitor.log, not in the working directory where a bare relative
    // name would otherwise resolve.
    log_write_entry("hello %s\n", "log");
    EXPECT_NE(TempDir::read(home_.path() / "monitor.log").find("hello log\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(work_.path() / "monitor.log"));
}

} // namespace
} // namespace vantor
