#pragma once
// Who can reach and change a site (a program directory), as both programs judge it.
//
// The members of the site's group (the desk's operators and its receive service) run and
// configure the desk; other accounts have no business there; root installs and administers, and
// never acts on what a member can change: config.ini names programs and libraries the desk runs,
// so root reading a site that another account can change would run that account's code.
// Directories are GBK program path texts; the paths handed back are native (UTF-8).  No Qt; never
// throws.

#include <optional>
#include <string>

namespace vantor {

// An account other than root that can change what a process reads from a site, and how.
struct OutsideWriter {
    enum class How { owner, group, others };
    std::string path; // native path of the entry that lets it
    How how = How::owner;
    std::string who; // the owning account, or the group (empty for others)
};

// The first of `directory`, the folders that lead to it and its config.ini that an account other
// than root can change: owned by another account, or writable by a group or by every account (a
// folder with the sticky bit, such as /tmp, lets nobody replace another's entry and passes).
// nullopt when only root can.  A missing config.ini is no entry to change.
std::optional<OutsideWriter> outside_writer(const std::string& directory);

// "/var/lib/vantor-monitor is writable by the group vantor" (English, for vantor-admin).
std::string describe(const OutsideWriter& writer);

// True when an account that is neither the owner nor in the group of `directory` can list or
// enter it: every folder that leads to it lets others pass, and it grants others any access.
bool open_to_other_accounts(const std::string& directory);

// The group that owns `directory`, and whether this process acts as one of its members.
struct SiteGroup {
    bool exists = false; // false when the directory cannot be looked at
    unsigned gid = 0;
    std::string name;
    bool member = false;
};
SiteGroup site_group(const std::string& directory);

// Why this process cannot write the entry at `path` (following a link), as far as its mode
// tells: the group may write it but this account is no member; its group is the site's but lacks
// write access; or something else (its owner's bits, a read-only file system, an access list).
enum class WriteBlock { membership, group_mode, other };
WriteBlock write_block(const std::string& path);

} // namespace vantor
