// vantor-admin check, the site's access: who can reach the program directory and whether the
// whole group can use what is in it.  The members of the site's group (operators and the receive
// service) share every file; no other account reads any.

#include "admin/check.h"
#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/environment.h"
#include "utility/site_access.h"

#include <cstdio>
#include <sys/stat.h>

namespace vantor::admin {
namespace {

// Entries named one by one before the rest are only counted.
constexpr int named_entries = 10;

// The site's group by name; a site left in root's group is meant for the package's group.
std::string site_group_name() {
    const SiteGroup group = site_group(program_directory());
    return group.exists && group.gid != 0 ? group.name : VANTOR_SITE_GROUP;
}

std::string join_group_fix(const std::string& group) {
    return "join the group " + group + ": sudo adduser " + gbk_to_utf8(login_name()) + " " + group +
           ", then log on anew (never run the monitor or vantor-admin with sudo: root refuses a "
           "site that members can change)";
}

// Who may change an entry's mode and group, when it is not this account.
std::string by_owner(unsigned uid) {
    return uid == acting_uid() ? "" : " (as its owner " + account_label(uid) + ")";
}

// What keeps the site's group from using an entry: nothing (empty), or the fix.  An entry that
// nobody may write (a finished export, 0440 and 0550) is left as it is, as long as the group can
// read it.
std::string group_use_fix(const std::string& native, const EntryOwner& entry, unsigned site_gid,
                          const std::string& group) {
    const bool folder = entry.kind == EntryKind::directory;
    const unsigned needed = folder ? (S_IRGRP | S_IXGRP) : S_IRGRP;
    const bool locked_out = (entry.mode & S_IWUSR) != 0 && (entry.mode & S_IWGRP) == 0;
    const bool unreadable = (entry.mode & needed) != needed;
    const bool other_group = entry.gid != site_gid;
    if (!locked_out && !unreadable && !other_group) {
        return {};
    }
    std::string fix;
    if (other_group) {
        fix = "chgrp " + group + " " + native;
    }
    if (locked_out || unreadable) {
        fix += (fix.empty() ? "" : " && ") + std::string("chmod ") +
               (folder ? "g+rwxs " : "g+rw ") + native;
    }
    return fix + by_owner(entry.uid);
}

// Every entry of the site and of its folders that the group cannot use, each with its fix.
void check_group_use(Findings& findings, const std::string& home, unsigned site_gid,
                     const std::string& group) {
    int found = 0;
    const auto look = [&](const std::string& path, const std::string& subject) {
        const auto entry = entry_owner(path);
        if (!entry || (entry->kind != EntryKind::regular && entry->kind != EntryKind::directory)) {
            return;
        }
        const std::string native = native_path(path);
        const std::string fix = group_use_fix(native, *entry, site_gid, group);
        if (fix.empty()) {
            return;
        }
        if (++found <= named_entries) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", entry->mode);
            findings.add(Level::error, "not-group-writable", subject,
                         native + " (" + account_label(entry->uid) + ":" + group_label(entry->gid) +
                             " " + mode + ") cannot be used by every member of the group " + group +
                             ": an operator who did not make it cannot write it",
                         fix);
        }
    };
    const auto entries = list_folder_entries(home);
    if (!entries) {
        return;
    }
    for (const FolderEntry& entry : *entries) {
        const std::string path = home + "\\" + entry.name;
        look(path, gbk_to_utf8(entry.name));
        if (entry.kind != EntryKind::directory) {
            continue;
        }
        for (const FolderEntry& inner :
             list_folder_entries(path).value_or(std::vector<FolderEntry>{})) {
            look(path + "\\" + inner.name, gbk_to_utf8(entry.name + "/" + inner.name));
        }
    }
    if (found > named_entries) {
        findings.add(Level::error, "not-group-writable", "site",
                     std::to_string(found - named_entries) +
                         " more entries cannot be used by every member of the group " + group,
                     "chgrp -R " + group + " " + native_path(home) + " && chmod -R g+rwX " +
                         native_path(home));
    }
}

} // namespace

std::string group_access_fix(const std::string& path) {
    const std::string group = site_group_name();
    const std::string native = native_path(path);
    switch (write_block(path)) {
    case WriteBlock::membership:
        return join_group_fix(group);
    case WriteBlock::group_mode:
        return "give the group write access: chmod g+w " + native +
               by_owner(followed_entry_owner(path).value_or(EntryOwner{}).uid);
    case WriteBlock::other:
        break;
    }
    return "give the group " + group + " write access: chgrp " + group + " " + native +
           " && chmod g+w " + native +
           ", and put the operators and the receive service's account "
           "into the group";
}

bool check_site_access(Findings& findings) {
    const std::string home = program_directory();
    const auto entry = followed_entry_owner(home);
    if (!entry || entry->kind != EntryKind::directory) {
        return true; // said by the settings checks
    }
    const std::string native = native_path(home);
    const std::string group = site_group_name();
    const bool shared = (entry->mode & S_IWGRP) != 0;
    if (open_to_other_accounts(home)) {
        findings.add(Level::error, "open-to-others", "program directory",
                     native + " lets accounts outside its group in: they can read the photos, "
                              "the lists, the operators' record and the database password",
                     std::string("chmod o-rwx ") + native);
    }
    if (!shared) {
        return true; // one account's own folder: no group to share with
    }
    if (!in_group(entry->gid) && entry->uid != acting_uid()) {
        findings.add(Level::error, "not-a-member", "program directory",
                     "the account " + gbk_to_utf8(login_name()) + " is no member of the group " +
                         group_label(entry->gid) + " that shares " + native,
                     join_group_fix(group_label(entry->gid)));
    }
    if ((entry->mode & S_ISGID) == 0) {
        findings.add(Level::warning, "no-set-group-id", "program directory",
                     native + " lacks the set-group-ID bit: what an operator makes there takes "
                              "the operator's own group, and the others cannot write it",
                     "chmod g+s " + native);
    }
    if (!can_enter_directory(home)) {
        return false;
    }
    check_group_use(findings, home, entry->gid, group_label(entry->gid));
    return true;
}

} // namespace vantor::admin
