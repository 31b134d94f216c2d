#pragma once
// File-system operations on the program's path texts.
//
// Paths in the program are Windows-style GBK texts (".\msg.txt", "stat\manIn-20261212").
// native_path() is the one conversion to an operating-system path: GBK -> UTF-8 first, then every
// '\' becomes '/' (in that order: a GBK trail byte may be 0x5C).  Every other function here takes
// program path texts and converts them itself.  None throws; failures are results.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

std::string native_path(std::string_view program_path);

// Rename with replace; across file systems falls back to copy and delete.  True on success.
bool move_file_replace(const std::string& from, const std::string& to);

// Copy with replace (byte for byte).  True on success.
bool copy_file_replace(const std::string& from, const std::string& to);

bool delete_file(const std::string& path);

// One level; true when the directory exists afterwards.
bool create_directory(const std::string& path);

// Existence (a directory counts), following symbolic links.
bool path_exists(const std::string& path);

// True when `path` is a directory in which this process can create a file: tried for real (a file
// made and removed at once), so a read-only file system or an access list counts as it should.
bool directory_writable(const std::string& path);

// True when `path` is a directory (following symbolic links).
bool is_directory(const std::string& path);

// True when `path` is a directory with the set-group-ID bit: new files in it take its group, the
// mark of a folder that a group of users shares.
bool is_group_shared_directory(const std::string& path);

// From now on the files and folders this process makes are writable for their group (umask 002),
// so that the others of a shared folder's group can replace and append to them.
void let_group_write_new_files();

// Makes `link` a symbolic link to `target`, replacing whatever is at `link` in one step (made
// aside, then renamed into place).  True on success.
bool make_symlink(const std::string& target, const std::string& link);

// The target of the symbolic link `path`, as a program path text; empty when it is none.
std::string symlink_target(const std::string& path);

// Size of a regular file, or -1.
std::int64_t file_size(const std::string& path);

// What stands at `path`, without following a symbolic link there.
enum class EntryKind { missing, regular, directory, symlink, other };
EntryKind entry_kind(const std::string& path);

// At most `limit` bytes from the start of the regular file at `path`.  A symbolic link at the
// name is never followed, and nothing but a regular file is opened (a FIFO would block).
// nullopt when there is no such file to read.
std::optional<std::string> read_file_prefix(const std::string& path, std::size_t limit);

// The regular files directly inside the folder `path` whose names begin with `prefix` and end
// with `suffix` (program texts, GBK), with their modification times in nanoseconds since the
// epoch.  Links and other kinds are left out.  Empty when the folder is missing or unreadable.
struct FolderFile {
    std::string name; // GBK
    std::int64_t modified_ns = 0;
};
std::vector<FolderFile> list_folder_files(const std::string& path, std::string_view prefix,
                                          std::string_view suffix);

// Number of subdirectories of `path` ("." and ".." not counted, plain files not counted);
// 0 when it is missing or unreadable.
int count_subdirectories(const std::string& path);

} // namespace vantor
