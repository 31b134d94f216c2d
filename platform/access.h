#pragma once
// Who may read and change what: the owner, group and mode of an entry, the account and groups this
// process acts as, and the creation mask that keeps what the desk makes within its group.
//
// Paths are the program's path texts (GBK, '\' or '/'), converted as platform/files.h does.  None
// throws; "cannot be looked at" is a result.

#include "platform/files.h"

#include <optional>
#include <string>

namespace vantor {

struct EntryOwner {
    EntryKind kind = EntryKind::missing;
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0; // permission, set-id and sticky bits (07777)
};

// What stands at `path` itself (lstat: a link is described as the link); nullopt when nothing can
// be looked at there.
std::optional<EntryOwner> entry_owner(const std::string& path);

// The same for what a link at `path` leads to (stat).
std::optional<EntryOwner> followed_entry_owner(const std::string& path);

// True when the process acts as root (effective user id 0).
bool acting_as_root();

// The effective user id of the process.
unsigned acting_uid();

// True when `gid` is the process's effective group or one of its supplementary groups: what the
// kernel looks at when it weighs the group bits of an entry.
bool in_group(unsigned gid);

// The names of an account and a group for a text (platform/process.h: account_name and
// group_name); "uid N" / "gid N" when the system's databases have none.
std::string account_label(unsigned uid);
std::string group_label(unsigned gid);

// True when this process may pass through the directory at `path` to what is in it (its effective
// ids weighed, as the kernel does).
bool can_enter_directory(const std::string& path);

// From now on the files and folders this process makes can be read and written by their group
// and by no other account (umask 007: files 0660, folders 0770, and a folder with the
// set-group-ID bit passes its group and the bit on).
void keep_new_files_within_group();

// Makes the regular file at `path` readable and writable by its group and closed to other
// accounts (0644 becomes 0660), for a file that a library made in the site with modes of its own
// (the SQLite driver makes a new database 0644 whatever the creation mask allows).  Only a file
// this process owns and that has one name is changed; a link at the name is not followed.  True
// when the file has those bits afterwards.
bool give_own_file_to_group(const std::string& path);

} // namespace vantor
