#pragma once
// File-system operations on the program's path texts.
//
// Paths in the program are Windows-style GBK texts (".\msg.txt", "stat\manIn-20261212").
// native_path() is the one conversion to an operating-system path: GBK -> UTF-8 first, then every
// '\' becomes '/' (in that order: a GBK trail byte may be 0x5C).  Every other function here takes
// program path texts and converts them itself.  None throws; failures are results.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

std::string native_path(std::string_view program_path);

// --- Writing where others can write beside us -------------------------------------------------
//
// Every file the program writes in a folder that another program or person can write (the
// photo store, the list files, the export, config.ini, the log) is written here, one way:
//  - a whole file is written aside, under a fresh name in the same folder (created with O_EXCL,
//    so nothing planted there is ever opened), and renamed over the final name: a reader sees
//    the old file or the new one, never half of one, and a write that fails half-way leaves the
//    old file as it was and no side file behind;
//  - an append opens the final name with O_NOFOLLOW and writes only to a regular file that has
//    no other name;
//  - a symbolic link at the final name is never followed, and nothing but a regular file there
//    is replaced or appended to: a link, a directory, a FIFO or a device at the name is refused
//    and left alone.

enum class WriteResult {
    written,
    refused, // something other than a plain regular file stands at the final name
    failed,  // the folder is missing or closed to us, the disk is full, the source unreadable...
};

// A file being written aside for one final name.  Owns the side file until commit(); the
// destructor removes it unless commit() succeeded.  Not copyable.  One thread at a time.
class ReplacingFile {
public:
    // `durable`: commit() flushes the file and its folder to the disk before and after the
    // rename (settings files); without it a crash may lose the new content, never the old.
    explicit ReplacingFile(const std::string& path, bool durable = false);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the write was refused or the side file could not be made; see result().
    bool is_open() const { return fd_ >= 0; }
    // written once commit() succeeded; refused or failed when opening or a write failed.
    WriteResult result() const { return result_; }

    // Appends to the side file; false (and the write is lost) on any failure.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Renames the side file over the final name.  The new file takes the permission bits of the
    // regular file it replaces.  A link or anything else that has appeared at the name in the
    // meantime is refused, as at the start.
    WriteResult commit();

private:
    void abandon();

    std::string target_;
    std::string side_;
    int fd_ = -1;
    bool durable_ = false;
    WriteResult result_ = WriteResult::failed;
};

// The whole file at once, through ReplacingFile.
WriteResult replace_file(const std::string& path, std::string_view bytes, bool durable = false);

// Appends `bytes` to the regular file at `path`, creating it when missing.
WriteResult append_file(const std::string& path, std::string_view bytes);

// The same opening as append_file, for a writer that keeps its file open (the log): a stream in
// append mode, or nullptr (with *result saying why, when result is not null).
std::FILE* open_append_stream(const std::string& path, WriteResult* result = nullptr);

// Fuzzing and benchmarks only: whether durable writes reach the disk (default true).  Off, a
// durable write is an ordinary one.
void set_durable_writes(bool on);

// --- Looking at a name without following a link ----------------------------------------------

enum class EntryKind { missing, regular, directory, symlink, other };

// What stands at the name itself (lstat: a link is reported as a link, never followed).
// missing also when the name cannot be looked at.
EntryKind entry_kind(const std::string& path);

// At most `limit` bytes from the start of the regular file at `path`, opened without following
// a link at its name and without blocking on a FIFO.  nullopt when there is no regular file to
// read there; *was_link (when not null) tells whether a symbolic link stood at the name.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                             bool* was_link = nullptr);

// Rename with replace; across file systems falls back to copy and delete.  True on success.
bool move_file_replace(const std::string& from, const std::string& to);

// Copy with replace (byte for byte), written aside and renamed into place (see ReplacingFile: a
// link or anything else but a regular file at `to` is refused).  `from` must be a regular file
// (a link to one is followed: the source is only read).  True on success.
bool copy_file_replace(const std::string& from, const std::string& to);
WriteResult copy_file_replacing(const std::string& from, const std::string& to);

bool delete_file(const std::string& path);

// One level; true when the directory exists afterwards.
bool create_directory(const std::string& path);

// One level; true when a directory itself (not a symbolic link to one) stands at the path
// afterwards, so that files written into it stay where the name says.
bool create_plain_directory(const std::string& path);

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

// What stands at the name itself (lstat: a link is not followed), told apart without reading it:
// another file renamed into place, or the file written again, gives another stamp.  nullopt when
// nothing stands there.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::string& path);

// The regular files directly inside the folder `path` whose names begin with `prefix` and end
// with `suffix` (program texts, GBK), with their modification times in nanoseconds since the
// epoch.  Links and other kinds are left out.  Empty when the folder is missing or unreadable.
struct FolderFile {
    std::string name; // GBK
    std::int64_t modified_ns = 0;
};
std::vector<FolderFile> list_folder_files(const std::string& path, std::string_view prefix,
                                          std::string_view suffix);

// Every entry directly inside the folder `path` ("." and ".." left out), each with what stands
// there itself (a link is reported as a link, never followed); names are GBK program texts.
// nullopt when the folder cannot be read (missing, closed to us, or not a folder of its own: a
// link at `path` is not followed either).
struct FolderEntry {
    std::string name; // GBK
    EntryKind kind = EntryKind::missing;
};
std::optional<std::vector<FolderEntry>> list_folder_entries(const std::string& path);

// Number of subdirectories of `path` ("." and ".." not counted, plain files not counted);
// 0 when it is missing or unreadable.
int count_subdirectories(const std::string& path);

} // namespace vantor
