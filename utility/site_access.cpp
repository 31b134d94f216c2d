/*
 * Judges whether accounts other than root can change or reach a site directory, from the owners
 * and mode bits of the directory, the folders leading to it and its config.ini. folders_to lists
 * every folder from the file system root down to the resolved directory. outside_writer and
 * open_to_other_accounts walk that list root first and stop at the first folder that decides the
 * answer. writer_of turns one entry's owner and mode into a kind of outside writer. site_group and
 * write_block each look at a single entry, to report its group and why a write is refused.
 */
#include "utility/site_access.h"

#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/files.h"

#include <filesystem>
#include <sys/stat.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;

// The folders from the root down to `directory` itself, links resolved: the ones whose owners
// and modes decide who can put something else at the directory's name.
std::vector<fs::path> folders_to(const std::string& directory) {
    std::error_code ec;
    // fs::absolute joins a relative path to the working directory; weakly_canonical then resolves
    // links in the part that exists and keeps the rest as written.
    const fs::path absolute = fs::absolute(fs::path(native_path(directory)), ec);
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    // When resolving fails, the absolute path is normalised lexically with its links left in
    // place, so the walk still has folders to check.
    if (ec) {
        resolved = absolute.lexically_normal();
    }
    std::vector<fs::path> out;
    fs::path walked;
    // Iterating a path yields the root first, so /a/b gives the list /, /a, /a/b.
    for (const fs::path& part : resolved) {
        walked /= part;
        out.push_back(walked);
    }
    return out;
}

std::optional<OutsideWriter> writer_of(const std::string& native, const EntryOwner& entry,
                                       bool folder) {
    // Any owner but root is reported before the mode bits are looked at.
    if (entry.uid != 0) {
        return OutsideWriter{native, OutsideWriter::How::owner, account_label(entry.uid)};
    }
    // A folder with the sticky bit lets its writers remove or rename only their own entries.
    const bool sticky = folder && (entry.mode & S_ISVTX) != 0;
    // Every-account write is reported ahead of group write when both bits are set.
    if ((entry.mode & S_IWOTH) != 0 && !sticky) {
        return OutsideWriter{native, OutsideWriter::How::others, ""};
    }
    if ((entry.mode & S_IWGRP) != 0 && !sticky) {
        return OutsideWriter{native, OutsideWriter::How::group, group_label(entry.gid)};
    }
    return std::nullopt;
}

} // namespace

std::optional<OutsideWriter> outside_writer(const std::string& directory) {
    for (const fs::path& folder : folders_to(directory)) {
        const std::string native = folder.string();
        // Folders go back to GBK program text for followed_entry_owner; the UTF-8 form is kept for
        // the report.
        const auto entry = followed_entry_owner(utf8_to_gbk(native));
        if (!entry) {
            break; // a folder that is not there holds nothing to read
        }
        if (auto writer = writer_of(native, *entry, true)) {
            return writer;
        }
    }
    // A missing config.ini, or one that cannot be looked at, leaves nullopt once every folder has
    // passed.
    const std::string config = directory + "\\config.ini";
    const auto own = entry_owner(config);
    if (!own) {
        return std::nullopt;
    }
    const std::string native = native_path(config);
    // A link owned by another account is reported as it stands, before its target is looked at.
    if (own->kind == EntryKind::symlink && own->uid != 0) {
        return OutsideWriter{native, OutsideWriter::How::owner, account_label(own->uid)};
    }
    const auto target = followed_entry_owner(config);
    // A link whose target cannot be looked at also gives nullopt.
    return target ? writer_of(native, *target, false) : std::nullopt;
}

std::string describe(const OutsideWriter& writer) {
    switch (writer.how) {
    case OutsideWriter::How::owner:
        return writer.path + " belongs to the account " + writer.who;
    case OutsideWriter::How::group:
        return writer.path + " can be written by the group " + writer.who;
    case OutsideWriter::How::others:
        break;
    }
    // Others breaks out of the switch, so every How value gets a sentence.
    return writer.path + " can be written by every account";
}

bool open_to_other_accounts(const std::string& directory) {
    const std::vector<fs::path> folders = folders_to(directory);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto entry = followed_entry_owner(utf8_to_gbk(folders[i].string()));
        // A folder that cannot be looked at counts as closed to others.
        if (!entry) {
            return false;
        }
        const bool last = i + 1 == folders.size();
        // Before the last folder only the others execute bit matters; the last one passes with any
        // of the others bits.
        if (!last && (entry->mode & S_IXOTH) == 0) {
            return false; // others cannot pass this folder
        }
        if (last) {
            return (entry->mode & S_IRWXO) != 0;
        }
    }
    // Reached only for an empty folder list.
    return false;
}

SiteGroup site_group(const std::string& directory) {
    SiteGroup group;
    const auto entry = followed_entry_owner(directory);
    // A directory that cannot be looked at leaves exists and member false and gid 0.
    if (!entry) {
        return group;
    }
    group.exists = true;
    group.gid = entry->gid;
    group.name = group_label(entry->gid);
    group.member = in_group(entry->gid);
    return group;
}

WriteBlock write_block(const std::string& path) {
    const auto entry = followed_entry_owner(path);
    // For a missing entry, one this account owns, or a root process, the group bits explain
    // nothing, so the answer is other.
    if (!entry || entry->uid == acting_uid() || acting_as_root()) {
        return WriteBlock::other;
    }
    const bool group_writes = (entry->mode & S_IWGRP) != 0;
    // Example: a group-writable file whose group this account is not in gives membership; a member
    // facing a file without group write gets group_mode.
    if (!in_group(entry->gid)) {
        return group_writes ? WriteBlock::membership : WriteBlock::other;
    }
    return group_writes ? WriteBlock::other : WriteBlock::group_mode;
}

} // namespace vantor
