#include "platform/codepage.h"
#include "record/message_line.h"
#include "tests/admin/admin_run.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantor {
namespace {

using test::TempDir;

using Result = test::AdminResult;
using Json = nlohmann::ordered_json;

Result admin(const std::string& arguments) {
    return test::run_admin(arguments);
}

// The one JSON line a command printed (a discarded value when it is none).
Json json_of(const Result& run) {
    return Json::parse(run.out, nullptr, false);
}

// The entry of `key` in the "keys" of config --json.
Json config_key(const Json& config, const std::string& key) {
    for (const Json& row : config.value("keys", Json::array())) {
        if (row.value("key", "") == key) {
            return row;
        }
    }
    return Json();
}

// The expected JSON texts below are UTF-8: the tool's output.
TEST(Admin, ParseLinePrintsTheRecordAsJson) {
    TempDir home;
    home.write("config.ini",
               "[common]\r\nkey-in=" + gbk("入口") + "\r\nkey-out=" + gbk("出口") + "\r\n");
    std::string line = "2026-12-12 10:00:00\t" + gbk("张三") + "\t\t\t\t\t110101199001011234";
    line += "\t\t\t\t" + gbk("东门入口") + "-192.168.1.20:5000\t\t9\t\t\t\t3\t\t\t\tdropped\r\n";
    const std::string file = home.write("msg.txt", line);

    const Result run = admin("parse-line " + file + " --json --home " + home.path().string());
    ASSERT_EQ(run.status, 0) << run.out;
    const Json record = json_of(run);
    ASSERT_TRUE(record.is_object()) << run.out;
    EXPECT_EQ(record.begin().key(), "swipe_time") << "the fields in line order, then the names";
    EXPECT_EQ(std::prev(record.end()).key(), "door_index");
    const std::vector<std::pair<const char*, Json>> members = {
        {"swipe_time", "2026-12-12 10:00:00"},
        {"name", "张三"},
        {"sex", ""},
        {"id_number", "110101199001011234"},
        {"device", "东门入口-192.168.1.20:5000"},
        {"door_state", "9"},
        {"door_number", "3"},
        {"aux_19", ""},
        {"door_state_name", "未开门"},
        {"direction_name", "进"},
        {"door_index", 2},
    };
    for (const auto& [key, value] : members) {
        EXPECT_EQ(record.value(key, Json()), value) << key << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("dropped"), std::string::npos);

    // From standard input, without keywords in the home: the direction is unknown.
    TempDir empty_home;
    const Result piped =
        admin("parse-line - --json --home " + empty_home.path().string() + " < " + file);
    EXPECT_EQ(json_of(piped).value("direction_name", ""), "未知") << piped.out;
}

// parse-line reads a message as the monitor does (record/message_line.h: message_text): a CR LF
// inside a field is a line feed there too, and the NUL and the 1024-byte limit end the text.
TEST(Admin, ParseLineReadsAMessageAsTheMonitorDoes) {
    TempDir home;
    std::string raw = "2026-12-12 10:00:00\tZHANG\r\nSAN\t\t\t\t\tX1";
    const std::string file = home.write("msg.txt", raw);
    const Result run = admin("parse-line " + file + " --json --home " + home.path().string());
    ASSERT_EQ(run.status, 0) << run.out;
    SwipeRecord monitor;
    parse_message_line(monitor, message_text(raw));
    EXPECT_EQ(json_of(run).value("name", ""), monitor.name) << run.out;
    EXPECT_EQ(monitor.name, "ZHANG\nSAN");
    EXPECT_EQ(json_of(run).value("id_number", ""), "X1");
}

TEST(Admin, TokenForAFixedMoment) {
    const Result run = admin("token --at 1700000000 --json");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(json_of(run).value("token", ""), "b2b8ddf580caeef2b471402456cce033") << run.out;
    EXPECT_EQ(admin("token --at 1700000000").out, "b2b8ddf580caeef2b471402456cce033\n");
    EXPECT_EQ(admin("token --at soon 2>/dev/null").status, 2);
}

TEST(Admin, ConfigShowsWhereEachValueCameFrom) {
    TempDir home;
    home.write("config.ini", "[db0]\npool-size=3\n[db]\npool-size=6\n");
    const Result run = admin("config --json --home " + home.path().string());
    ASSERT_EQ(run.status, 0);
    const Json pool_size = config_key(json_of(run), "pool-size");
    EXPECT_EQ(pool_size.value("type", ""), "int") << run.out;
    EXPECT_EQ(pool_size.value("value", 0), 6);
    EXPECT_EQ(pool_size.value("default", true), false);
    EXPECT_EQ(pool_size.value("from_section", ""), "db");
    const Json open_delay = config_key(json_of(run), "open-delay");
    EXPECT_EQ(open_delay.value("value", 0), 3000);
    EXPECT_EQ(open_delay.value("default", false), true);
}

// The per-machine switch of the monitor's start at logon, in a folder of the test's own.
TEST(Admin, AutostartLinksTheInstalledEntryInAndOut) {
    TempDir dir;
    const std::string folder = dir.path().string();
    const std::filesystem::path link = dir.path() / "vantor-monitor.desktop";
    EXPECT_EQ(admin("autostart status --dir " + folder).out, "off\n");

    ASSERT_EQ(admin("autostart on --dir " + folder).status, 0);
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link),
              test::build_dir() / "share/vantor-monitor/autostart/vantor-monitor.desktop");
    const std::string entry = TempDir::read(link);
    // --autostart: the monitor leaves an account outside the site's group alone.
    EXPECT_NE(entry.find("\nExec=vantor-monitor --autostart --home " VANTOR_SITE_HOME "\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nPath=" VANTOR_SITE_HOME "\n"), std::string::npos) << entry;
    EXPECT_EQ(admin("autostart status --dir " + folder).out.rfind("on: ", 0), 0u);
    // Switching on twice leaves one entry.
    EXPECT_EQ(admin("autostart on --dir " + folder).status, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);

    EXPECT_EQ(admin("autostart off --dir " + folder).status, 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_EQ(admin("autostart off --dir " + folder).status, 0);
    EXPECT_EQ(admin("autostart sometimes --dir " + folder + " 2>/dev/null").status, 2);
}

TEST(Admin, VersionAndUnknownCommand) {
    EXPECT_EQ(admin("--version").out, "vantor-admin " VANTOR_VERSION "\n");
    EXPECT_EQ(admin("--versoin 2>/dev/null").status, 2);
}

// The README's table of settings is the output of "vantor-admin keys --markdown": a key added to
// the program's table, or a changed default, shows here until the README follows.
TEST(Admin, ReadmeDocumentsEveryKeyAsTheKeyTableSays) {
    const Result run = admin("keys --markdown");
    ASSERT_EQ(run.status, 0);
    const std::string readme = TempDir::read(test::source_dir() / "README.md");
    const std::string begin = "<!-- BEGIN vantor-admin keys --markdown -->\n";
    const std::string end = "<!-- END vantor-admin keys --markdown -->";
    const std::size_t from = readme.find(begin);
    const std::size_t to = readme.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), run.out)
        << "update the README: scripts/readme-keys";
    for (const char* key : {"`log-file`", "`db-timeout`", "`dbstr`", "`special-role-strings`"}) {
        EXPECT_NE(run.out.find(key), std::string::npos) << key;
    }
}

TEST(Admin, ConfigSaysWhichCodePageItRead) {
    // GBK 未知 is well-formed UTF-8 too; the monitor reads it as GBK, and so does the tool.
    TempDir home;
    home.write("config.ini", "[data]\nspecial-role-strings=" + gbk("未知") + "\n");
    Result run = admin("config --home " + home.path().string());
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("code page: GBK (its GBK reading is as plausible or more)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("special-role-strings = \"未知\""), std::string::npos) << run.out;

    home.write("config.ini", "\xEF\xBB\xBF[data]\nspecial-role-strings=未知\n");
    run = admin("config --json --home " + home.path().string());
    const Json config = json_of(run);
    EXPECT_EQ(config.value("code_page", ""), "UTF-8") << run.out;
    EXPECT_EQ(config.value("code_page_reason", ""), "byte-order mark");
    const Json roles = config_key(config, "special-role-strings");
    EXPECT_EQ(roles.value("value", ""), "未知") << run.out;
    EXPECT_EQ(roles.value("entries", Json()), Json::array({"未知"}));
}

} // namespace
} // namespace vantor
