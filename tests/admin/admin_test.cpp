#include "platform/codepage.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace vantor {
namespace {

using test::TempDir;

struct Result {
    int status = -1;
    std::string out;
};

// Runs vantor-admin with a shell command line tail; standard output is captured.
Result admin(const std::string& arguments) {
    Result run;
    const std::string command = std::string(VANTOR_ADMIN_PATH) + " " + arguments;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
    for (const char* member : {
             R"({"swipe_time": "2026-12-12 10:00:00", "name": "张三", "sex": "")",
             R"("id_number": "110101199001011234")",
             R"("device": "东门入口-192.168.1.20:5000")",
             R"("door_state": "9")",
             R"("door_number": "3")",
             R"("aux_19": "", "door_state_name": "未开门", "direction_name": "进", )"
             R"("door_index": 2})",
         }) {
        EXPECT_NE(run.out.find(member), std::string::npos) << member << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("dropped"), std::string::npos);

    // From standard input, without keywords in the home: the direction is unknown.
    TempDir empty_home;
    const Result piped =
        admin("parse-line - --json --home " + empty_home.path().string() + " < " + file);
    EXPECT_NE(piped.out.find(R"("direction_name": "未知")"), std::string::npos) << piped.out;
}

TEST(Admin, TokenForAFixedMoment) {
    const Result run = admin("token --at 1700000000 --json");
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(R"("token": "b2b8ddf580caeef2b471402456cce033")"), std::string::npos)
        << run.out;
    EXPECT_EQ(admin("token --at 1700000000").out, "b2b8ddf580caeef2b471402456cce033\n");
    EXPECT_EQ(admin("token --at soon 2>/dev/null").status, 2);
}

TEST(Admin, ConfigShowsWhereEachValueCameFrom) {
    TempDir home;
    home.write("config.ini", "[db0]\npool-size=3\n[db]\npool-size=6\n");
    const Result run = admin("config --json --home " + home.path().string());
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(R"("key": "pool-size", "type": "int", "value": 6, "default": false)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(R"("from_section": "db")"), std::string::npos);
    EXPECT_NE(run.out.find(R"("key": "open-delay", "type": "int", "value": 3000, "default": true)"),
              std::string::npos);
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
    EXPECT_NE(run.out.find(R"("code_page": "UTF-8", "code_page_reason": "byte-order mark")"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(R"("value": "未知")"), std::string::npos) << run.out;
}

} // namespace
} // namespace vantor
