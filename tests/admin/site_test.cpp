// vantor-admin on a site as the package makes it: a folder of the site's group, 2770, in a folder
// every account can pass.  Root refuses what a member can change; what a member's command makes
// the other members can use; check names what the group cannot use, with the fix for its cause.

#include "tests/admin/admin_run.h"
#include "tests/support/account.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Two operators of the site, and an account of this machine outside the group.
constexpr unsigned operator_a = test::unprivileged_uid;
constexpr unsigned operator_b = test::unprivileged_uid - 1;

struct stat stat_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

class AdminSite : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to give the site a group and to act as its members";
        }
        ::chmod(dir_.path().c_str(), 0755);
        ::chmod(odbc_.path().c_str(), 0755);
        ::chmod(odbc_.write("odbcinst.ini", "[SQLite3]\nDriver=libsqlite3odbc.so\n").c_str(), 0644);
        site_ = dir_.path() / "site";
        fs::create_directory(site_);
        own(site_, 0, test::site_gid, 02770);
        const std::string statements =
            TempDir::read(test::source_dir() / "sql/sqlite/statements.ini");
        write("config.ini", "[common]\ndev-version=0\nkey-in=in\nkey-out=out\n[options]\n"
                            "db-timeout=1\n" +
                                statements + "\ndbstr=Driver=SQLite3;Database=" +
                                (site_ / "swipes.db").string() + "\n");
    }

    void own(const fs::path& path, unsigned uid, unsigned gid, mode_t mode) const {
        ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
    // A file of the site as a member's monitor makes it (0660, the site's group).
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(site_ / name) << bytes;
        own(site_ / name, 0, test::site_gid, 0660);
    }

    // vantor-admin with standard error in the output; as root, or as `uid` with `groups`.
    test::AdminResult run(const std::string& arguments, std::optional<unsigned> uid = std::nullopt,
                          const std::vector<unsigned>& groups = {test::site_gid}) const {
        std::string environment = "ODBCSYSINI=" + test::shell_quoted(odbc_.path().string());
        if (uid) {
            environment += " " + test::as_account_prefix(*uid, test::unprivileged_gid, groups);
        }
        return test::run_admin(arguments + " 2>&1", environment);
    }
    // The sanitizer build's runtime reads its options and, at the end, the process's threads
    // from /proc, which a /proc closed to other accounts (as on some test machines) refuses them:
    // there the tool cannot run as a member at all, and the cases that need one are skipped.
    bool members_can_run() const { return run("--version", operator_a).status == 0; }
    std::string home() const { return " --home " + test::shell_quoted(site_.string()); }
    std::string schema() const {
        return " --schema " +
               test::shell_quoted((test::source_dir() / "sql/sqlite/schema.sql").string());
    }

    // The findings of `check --json` by code: each finding's level, subject and fix.
    static std::vector<nlohmann::json> findings(const std::string& out, const std::string& code) {
        std::vector<nlohmann::json> found;
        const auto json = nlohmann::json::parse(out, nullptr, false);
        if (json.is_discarded() || !json.contains("findings")) {
            ADD_FAILURE() << "no JSON: " << out;
            return found;
        }
        for (const auto& f : json["findings"]) {
            if (f["code"] == code) {
                found.push_back(f);
            }
        }
        return found;
    }

    TempDir dir_;
    TempDir odbc_;
    fs::path site_;
};

// As root, a site that another account can change is refused by every command that reads one,
// before anything in it is read or made (the database file of config.ini stays unmade).
TEST_F(AdminSite, RootRefusesASiteAnotherAccountCanChange) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool refused;
    };
    const Case cases[] = {
        {"the package's site, which the group writes", [] {}, true},
        {"root's folder, config.ini writable by the group", [&] { own(site_, 0, 0, 0750); }, true},
        {"a folder that a member owns",
         [&] {
             own(site_, operator_a, test::site_gid, 0700);
             own(site_ / "config.ini", 0, 0, 0600);
         },
         true},
        {"root's own closed folder",
         [&] {
             own(site_, 0, 0, 0700);
             own(site_ / "config.ini", 0, 0, 0600);
         },
         false},
    };
    const std::string commands[] = {"check --json", "audit", "db-check", "db-init" + schema(),
                                    "config"};
    for (const Case& c : cases) {
        c.arrange();
        for (const std::string& command : commands) {
            fs::remove(site_ / "swipes.db");
            const auto result = run(command + home());
            const bool refused = result.out.find("refusing to read the site") != std::string::npos;
            EXPECT_EQ(refused, c.refused) << c.name << ": " << command << "\n" << result.out;
            if (c.refused) {
                EXPECT_EQ(result.status, 1) << c.name << ": " << command;
                EXPECT_NE(result.out.find("as a member of the group"), std::string::npos)
                    << result.out;
                EXPECT_NE(result.out.find("sudo adduser"), std::string::npos) << result.out;
                EXPECT_FALSE(fs::exists(site_ / "swipes.db")) << c.name << ": " << command;
            }
        }
    }
}

// One operator prepares the database; another works with it and checks the site clean.
TEST_F(AdminSite, WhatOneMemberMakesTheOthersCanUse) {
    if (!members_can_run()) {
        GTEST_SKIP() << "vantor-admin cannot run as another account here (a sanitizer build with "
                        "/proc closed to other accounts)";
    }
    const auto init = run("db-init" + schema() + home(), operator_a);
    ASSERT_EQ(init.status, 0) << init.out;
    const struct stat db = stat_of(site_ / "swipes.db");
    EXPECT_EQ(db.st_mode & 07777, 0660u);
    EXPECT_EQ(db.st_gid, test::site_gid);

    const auto check = run("check --json" + home(), operator_b);
    EXPECT_EQ(check.status, 0) << check.out;
    for (const auto& f : findings(check.out, "db-statement")) {
        EXPECT_EQ(f["level"], "ok") << f.dump();
    }
    EXPECT_TRUE(findings(check.out, "not-group-writable").empty()) << check.out;
}

// What keeps the group from the site, each with the fix for its cause.
TEST_F(AdminSite, CheckNamesWhatTheGroupCannotUseWithTheFixForItsCause) {
    if (!members_can_run()) {
        GTEST_SKIP() << "vantor-admin cannot run as another account here (a sanitizer build with "
                        "/proc closed to other accounts)";
    }
    ASSERT_EQ(run("db-init" + schema() + home(), operator_a).status, 0);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        unsigned uid;                 // who checks
        std::vector<unsigned> groups; // and in which groups
        const char* code;
        const char* subject; // "" any
        const char* level;
        const char* fix; // a part of the fix
    };
    const Case cases[] = {
        {"a database the driver made 0644",
         [&] { own(site_ / "swipes.db", operator_a, test::site_gid, 0644); },
         operator_a,
         {test::site_gid},
         "not-group-writable",
         "swipes.db",
         "error",
         "chmod g+rw"},
        {"a file of another group",
         [&] {
             write("白名单.txt", "");
             own(site_ / "白名单.txt", operator_a, test::unprivileged_gid, 0660);
         },
         operator_a,
         {test::site_gid},
         "not-group-writable",
         "白名单.txt",
         "error",
         "chgrp"},
        {"a folder the group cannot write",
         [&] {
             fs::create_directory(site_ / "img");
             own(site_ / "img", 0, test::site_gid, 02750);
         },
         operator_a,
         {test::site_gid},
         "not-group-writable",
         "img",
         "error",
         "chmod g+rwxs"},
        {"the site without the set-group-ID bit",
         [&] { own(site_, 0, test::site_gid, 0770); },
         operator_a,
         {test::site_gid},
         "no-set-group-id",
         "program directory",
         "warning",
         "chmod g+s"},
        {"the site open to every account",
         [&] { own(site_, 0, test::site_gid, 02775); },
         operator_a,
         {test::site_gid},
         "open-to-others",
         "program directory",
         "error",
         "chmod o-rwx"},
        {"a read-only database, for the operator who did not make it",
         [&] { own(site_ / "swipes.db", operator_a, test::site_gid, 0644); },
         operator_b,
         {test::site_gid},
         "db-statement",
         "updatememo",
         "error",
         "read-only for this account"},
        {"a database without the schema",
         [&] { fs::remove(site_ / "swipes.db"); },
         operator_a,
         {test::site_gid},
         "db-statement",
         "loadstr",
         "error",
         "share/vantor-monitor/sql/sqlite/schema.sql --home "},
        {"an account outside the group, with the site open to it",
         [&] { own(site_, 0, test::site_gid, 02775); },
         operator_b,
         {},
         "not-writable",
         "program directory",
         "error",
         "sudo adduser"},
        {"an account outside the group",
         [] {},
         operator_b,
         {},
         "not-a-member",
         "program directory",
         "error",
         "sudo adduser"},
    };
    for (const Case& c : cases) {
        c.arrange();
        const auto check = run("check --json" + home(), c.uid, c.groups);
        const auto found = findings(check.out, c.code);
        const auto it = std::find_if(found.begin(), found.end(), [&](const nlohmann::json& f) {
            return std::string(c.subject).empty() || f["subject"] == c.subject;
        });
        ASSERT_NE(it, found.end()) << c.name << "\n" << check.out;
        EXPECT_EQ((*it)["level"], c.level) << c.name;
        const std::string fix = (*it)["fix"];
        EXPECT_NE(fix.find(c.fix), std::string::npos) << c.name << ": " << fix;
        // An installer is never sent to sudo for the monitor or the check itself.
        EXPECT_EQ(check.out.find("sudo vantor"), std::string::npos) << c.name;
        // Put back as the package and db-init leave it.
        own(site_, 0, test::site_gid, 02770);
        fs::remove(site_ / "swipes.db");
        fs::remove(site_ / "白名单.txt");
        fs::remove(site_ / "img");
        ASSERT_EQ(run("db-init" + schema() + home(), operator_a).status, 0);
    }
}

// Outside a site, with no --home, the commands that read one say so instead of reading the
// settings of the tool's own folder.
TEST(AdminNoSite, CommandsOutsideASiteSayNoSiteWasGiven) {
    for (const char* command : {"check", "db-check", "audit"}) {
        const auto result = test::run_admin(std::string(command) + " 2>&1");
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_NE(result.out.find("no site given"), std::string::npos) << command << result.out;
        EXPECT_NE(result.out.find("--home"), std::string::npos) << result.out;
    }
}

} // namespace
} // namespace vantor
