// Who may read and change what: the creation mask of the site, and handing a file a library made
// to the group without following a link.

#include "platform/access.h"
#include "platform/files.h"
#include "tests/support/account.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct stat stat_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// The umask is the process's: changed in a child of its own.  What the desk makes in a site folder
// (set-group-ID, the site's group) is the group's to read and write, and nobody else's.
TEST(Access, NewFilesAndFoldersOfTheSiteAreTheGroupsAlone) {
    if (!acting_as_root()) {
        GTEST_SKIP() << "needs root to give the folder a group of its own";
    }
    TempDir dir;
    const std::string site = dir.file("site");
    fs::create_directory(site);
    ASSERT_EQ(::chown(site.c_str(), 0, test::site_gid), 0);
    ASSERT_EQ(::chmod(site.c_str(), 02770), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::umask(022);
            keep_new_files_within_group();
            const bool made =
                replace_file(site + "/config.ini", "[mon]\n") == WriteResult::written &&
                append_file(site + "/audit.log", "x\n") == WriteResult::written &&
                create_directory(site + "/tmp");
            int wrong = made ? 0 : 1;
            for (const char* name : {"config.ini", "audit.log"}) {
                const struct stat st = stat_of(site + "/" + name);
                wrong += (st.st_mode & 07777) != 0660 || st.st_gid != test::site_gid;
            }
            const struct stat tmp = stat_of(site + "/tmp");
            wrong += (tmp.st_mode & 07777) != 02770 || tmp.st_gid != test::site_gid;
            std::exit(wrong);
        },
        ::testing::ExitedWithCode(0), "");
}

// A library made a file with modes of its own (the SQLite driver: 0644): the group gets it, other
// accounts lose it.  Only a plain file of this account's is changed, never through a link.
TEST(Access, OwnFileIsGivenToTheGroupNeverThroughALink) {
    TempDir dir;
    const std::string outside = dir.write("outside/secret", "x");
    ::chmod(outside.c_str(), 0644);
    struct Case {
        const char* name;
        std::function<std::string()> arrange; // the path to hand over
        bool given;
        mode_t mode; // of the file at the path afterwards (0: not looked at)
    };
    const Case cases[] = {
        {"a new database, 0644",
         [&] {
             const std::string path = dir.write("site/swipes.db", "db");
             ::chmod(path.c_str(), 0644);
             return path;
         },
         true, 0660},
        {"already the group's, 0660, is kept",
         [&] {
             const std::string path = dir.write("site/kept.db", "db");
             ::chmod(path.c_str(), 0660);
             return path;
         },
         true, 0660},
        {"a link to a file outside",
         [&] {
             const std::string path = dir.file("site/link.db");
             fs::create_symlink(outside, path);
             return path;
         },
         false, 0},
        {"a second name of a file outside",
         [&] {
             const std::string path = dir.file("site/hard.db");
             fs::create_hard_link(outside, path);
             return path;
         },
         false, 0},
        {"a FIFO",
         [&] {
             const std::string path = dir.file("site/fifo.db");
             ::mkfifo(path.c_str(), 0600);
             return path;
         },
         false, 0},
        {"nothing there", [&] { return dir.file("site/missing.db"); }, false, 0},
    };
    for (const Case& c : cases) {
        const std::string path = c.arrange();
        EXPECT_EQ(give_own_file_to_group(path), c.given) << c.name;
        if (c.mode != 0) {
            EXPECT_EQ(stat_of(path).st_mode & 07777, c.mode) << c.name;
        }
        EXPECT_EQ(stat_of(outside).st_mode & 07777, 0644u) << c.name;
    }
    if (acting_as_root()) {
        // Another account's file is that account's to change.
        const std::string foreign = dir.write("site/foreign.db", "db");
        ::chmod(foreign.c_str(), 0644);
        ASSERT_EQ(::chown(foreign.c_str(), test::unprivileged_uid, test::unprivileged_gid), 0);
        EXPECT_FALSE(give_own_file_to_group(foreign));
        EXPECT_EQ(stat_of(foreign).st_mode & 07777, 0644u);
    }
}

TEST(Access, GroupsOfTheProcessAndNames) {
    EXPECT_TRUE(in_group(static_cast<unsigned>(::getegid())));
    EXPECT_EQ(account_label(0), "root");
    EXPECT_EQ(group_label(test::site_gid), "gid " + std::to_string(test::site_gid));
    if (acting_as_root()) {
        const int member =
            test::run_as(test::unprivileged_uid, test::unprivileged_gid, {test::site_gid}, [] {
                return in_group(test::site_gid) && !in_group(0) && !acting_as_root() ? 0 : 1;
            });
        EXPECT_EQ(member, 0);
    }
}

} // namespace
} // namespace vantor
