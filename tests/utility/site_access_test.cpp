// Who can reach and change a site: what root refuses, what others can read, and why a member
// cannot write.

#include "platform/access.h"
#include "platform/codepage.h"
#include "tests/support/account.h"
#include "tests/support/temp_dir.h"
#include "utility/site_access.h"

#include <gtest/gtest.h>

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

// lchown changes a symlink itself. chmod is skipped for links because it would follow the link and
// change the target.
void set_owner(const fs::path& path, unsigned uid, unsigned gid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

// Root reads nothing that another account can change: the directory, the folders that lead to it,
// or its config.ini.
TEST(SiteAccess, RootFindsWhoElseCanChangeASite) {
    // Giving entries to other accounts needs root.
    if (!acting_as_root()) {
        GTEST_SKIP() << "needs root to give entries to other accounts";
    }
    struct Case {
        const char* name;
        std::function<void(const fs::path& parent, const fs::path& site)> arrange;
        std::optional<OutsideWriter::How> how; // nullopt: only root can
        const char* at;                        // the entry named: "parent", "site" or "config"
    };
    const unsigned member = test::unprivileged_uid;
    const unsigned group = test::site_gid;
    // With the sticky bit, other accounts cannot remove or rename root's site inside the shared
    // folder, so that case expects no writer.
    const Case cases[] = {
        {"root's own, closed", [](auto&, auto&) {}, std::nullopt, ""},
        {"the package's site, 2770 root:group",
         [&](auto&, const fs::path& site) { set_owner(site, 0, group, 02770); },
         OutsideWriter::How::group, "site"},
        {"writable by every account",
         [&](auto&, const fs::path& site) { set_owner(site, 0, 0, 0757); },
         OutsideWriter::How::others, "site"},
        {"owned by a member",
         [&](auto&, const fs::path& site) { set_owner(site, member, group, 0700); },
         OutsideWriter::How::owner, "site"},
        {"a folder on the way that a member owns",
         [&](const fs::path& parent, auto&) { set_owner(parent, member, 0, 0755); },
         OutsideWriter::How::owner, "parent"},
        {"a folder on the way that every account writes, with the sticky bit (as /tmp)",
         [&](const fs::path& parent, auto&) { set_owner(parent, 0, 0, 01777); }, std::nullopt, ""},
        {"a folder on the way that every account writes, without it",
         [&](const fs::path& parent, auto&) { set_owner(parent, 0, 0, 0777); },
         OutsideWriter::How::others, "parent"},
        {"config.ini writable by the group",
         [&](auto&, const fs::path& site) {
             // The temporary stream closes at the end of the statement, so the file exists before
             // its owner is set.
             std::ofstream(site / "config.ini") << "[db]\n";
             set_owner(site / "config.ini", 0, group, 0660);
         },
         OutsideWriter::How::group, "config"},
        {"config.ini owned by a member",
         [&](auto&, const fs::path& site) {
             std::ofstream(site / "config.ini") << "[db]\n";
             set_owner(site / "config.ini", member, 0, 0600);
         },
         OutsideWriter::How::owner, "config"},
        {"config.ini a member's link to root's file",
         [&](const fs::path& parent, const fs::path& site) {
             std::ofstream(parent / "root.ini") << "[db]\n";
             fs::create_symlink(parent / "root.ini", site / "config.ini");
             // The link belongs to a member, which counts even though its target is root's. Its
             // mode is not applied, because set_owner skips chmod on links.
             set_owner(site / "config.ini", member, group, 0);
         },
         OutsideWriter::How::owner, "config"},
        {"config.ini root's link to a file every account writes",
         [&](const fs::path& parent, const fs::path& site) {
             std::ofstream(parent / "open.ini") << "[db]\n";
             set_owner(parent / "open.ini", 0, 0, 0666);
             // The link is root's but its target is writable by every account; the path reported
             // is the link's.
             fs::create_symlink(parent / "open.ini", site / "config.ini");
         },
         OutsideWriter::How::others, "config"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path parent = dir.path() / "lib";
        const fs::path site = parent / "site";
        fs::create_directories(site);
        // Each case starts from a root-owned parent at 0755 and a site at 0700, so only the
        // arranged change can open it.
        set_owner(parent, 0, 0, 0755);
        set_owner(site, 0, 0, 0700);
        c.arrange(parent, site);
        // The site is passed in GBK, as the program passes paths.
        const auto writer = outside_writer(utf8_to_gbk(site.string()));
        ASSERT_EQ(writer.has_value(), c.how.has_value()) << c.name;
        if (!writer) {
            continue;
        }
        // The reported path is the offending entry, and describe must name it.
        EXPECT_EQ(writer->how, *c.how) << c.name;
        const std::string at = std::string(c.at) == "parent" ? parent.string()
                               : std::string(c.at) == "site" ? site.string()
                                                             : (site / "config.ini").string();
        EXPECT_EQ(writer->path, at) << c.name;
        EXPECT_NE(describe(*writer).find(at), std::string::npos) << c.name;
    }
}

// Other accounts can read a directory only when every folder on the way lets them pass.
TEST(SiteAccess, OpenToOtherAccountsWhenTheyCanReachAndEnterIt) {
    struct Case {
        mode_t parent;
        mode_t site;
        bool open;
    };
    // Other accounts need search permission on every folder on the way; read permission on the
    // site is not needed, as 0701 shows.
    const Case cases[] = {
        {0755, 02775, true}, {0755, 0701, true}, {0755, 02770, false},
        {0700, 0755, false}, {0711, 0755, true}, {0755, 0750, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path parent = dir.path() / "lib";
        const fs::path site = parent / "site";
        fs::create_directories(site);
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(parent.c_str(), c.parent);
        ::chmod(site.c_str(), c.site);
        // The modes are printed in octal so a failing case reads as written.
        EXPECT_EQ(open_to_other_accounts(utf8_to_gbk(site.string())), c.open)
            << std::oct << c.parent << " " << c.site;
    }
}

// The advice to an account that cannot write follows the cause: a group it is no member of, or a
// group without write access.
TEST(SiteAccess, WhyAnAccountCannotWrite) {
    // Acting as another account needs root.
    if (!acting_as_root()) {
        GTEST_SKIP() << "needs root to act as another account";
    }
    struct Case {
        const char* name;
        unsigned gid;
        mode_t mode;
        std::vector<unsigned> groups; // of the account that asks
        WriteBlock block;
        bool member;
    };
    // A non-member of the site's group, a member whose group lacks write permission, and a
    // root-owned folder whose group is 0.
    const Case cases[] = {
        {"outside the group of a shared site",
         test::site_gid,
         02770,
         {},
         WriteBlock::membership,
         false},
        {"a member, the group without write access",
         test::site_gid,
         02750,
         {test::site_gid},
         WriteBlock::group_mode,
         true},
        {"root's private folder", 0, 0755, {}, WriteBlock::other, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path site = dir.path() / "site";
        fs::create_directory(site);
        // root owns the site; only its group and mode vary by case.
        set_owner(site, 0, c.gid, c.mode);
        const std::string path = utf8_to_gbk(site.string());
        // The account runs with the listed supplementary groups. 0 stands for every check in the
        // lambda holding, so one comparison covers the block, the group's existence and
        // membership.
        const int result =
            test::run_as(test::unprivileged_uid, test::unprivileged_gid, c.groups, [&] {
                const SiteGroup group = site_group(path);
                return write_block(path) == c.block && group.exists && group.member == c.member ? 0
                                                                                                : 1;
            });
        EXPECT_EQ(result, 0) << c.name;
    }
}

} // namespace
} // namespace vantor
