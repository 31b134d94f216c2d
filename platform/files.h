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
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

std::string native_path(std::string_view program_path);

class PlainFolder; // a folder opened without following links (below)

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
    // The file `name` (one component, no separator) inside `folder`, named through the folder's
    // descriptor: the side file and the rename stay in that folder whatever its path becomes.
    // `folder` must outlive this object.
    ReplacingFile(const PlainFolder& folder, std::string_view name, bool durable = false);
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
    // The permission bits the new file gets at commit(), instead of those of the file it
    // replaces (or of the umask, for a new name).
    void set_mode(unsigned mode) { mode_ = mode; }
    // Renames the side file over the final name.  The new file takes the permission bits of the
    // regular file it replaces.  A link or anything else that has appeared at the name in the
    // meantime is refused, as at the start.
    WriteResult commit();

private:
    void start();
    void abandon();
    int at() const; // the folder target_ and side_ are relative to

    std::string target_;
    std::string side_;
    int folder_fd_ = -1; // borrowed from a PlainFolder; -1: target_ and side_ are paths
    int fd_ = -1;
    bool durable_ = false;
    std::optional<unsigned> mode_;
    WriteResult result_ = WriteResult::failed;
};

// The whole file at once, through ReplacingFile.
WriteResult replace_file(const std::string& path, std::string_view bytes, bool durable = false);

// Appends `bytes` to the regular file at `path`, creating it when missing.  `durable`: on the
// disk (fdatasync) before it returns written (journals of writes owed to the database).
WriteResult append_file(const std::string& path, std::string_view bytes, bool durable = false);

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

// --- Probing what a name holds, for the installers' check --------------------------------------
//
// A probe never follows a link at the name, never blocks, and opens nothing but a regular file,
// and that only for reading: a FIFO planted under a list's name cannot hang it, a link or a
// device node named as the log file is never opened, and nothing is created or written.

struct FileProbe {
    EntryKind kind = EntryKind::missing; // what stands at the name itself (lstat)
    bool readable = false;               // a regular file that opened for reading
    bool writable = false;               // a regular file this process may write, as its access
                                         // rights say (it is not opened for writing to find out)
};
FileProbe probe_file(const std::string& path);

// Owner, group and mode bits of what stands at the name itself (lstat); kind missing when
// nothing can be looked at there.
struct EntryStatus {
    EntryKind kind = EntryKind::missing;
    unsigned owner = 0; // user id
    unsigned group = 0; // group id
    unsigned mode = 0;  // permission bits with set-user-ID, set-group-ID and sticky (07777)
};
EntryStatus entry_status(const std::string& path);

// The file `path` leads to once every link on the way is followed (realpath), as a program path
// text; empty when it leads nowhere.
std::string resolved_path(const std::string& path);

// Who besides root can change what `path` leads to: rewrite the file, or replace it or any folder
// on the way by renaming something else into its place.  Looked at along the path as written
// (made absolute against the working directory) and along the path it resolves to.  A folder's
// sticky bit is honoured: in /tmp only an entry's own owner (and the folder's) can replace it.
// The owner of an entry counts whatever its mode says, since an owner can change the mode.
// Access control lists and capabilities are not looked at.  Each right once, with the entry
// that gives it; empty when only root can change it (or nothing is there).
struct ChangeRight {
    enum class Who { account, group, everyone };
    Who who = Who::everyone;
    unsigned id = 0;  // the user id (account) or group id (group)
    std::string path; // the file or folder that gives the right (program path text)
};
std::vector<ChangeRight> who_can_change(const std::string& path);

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

// --- Appending a line after the last one, under a lock -------------------------------------

// What a locked append writes, made from the file's last line: `last_line` is that line without
// its line feed (empty for an empty file), or nullopt when it is longer than
// append_last_line_limit and was not read.
using LineComposer = std::function<std::string(std::optional<std::string_view> last_line)>;
inline constexpr std::size_t append_last_line_limit = 1u << 20;

// Opens the regular file at `path` as append_file does (for reading too), takes an exclusive
// lock on it (flock), reads its last line, appends what `compose` makes of it and lets the lock
// go: writers that all append this way, in any process, each see the line of the one before.
// When the file does not end with a line feed, one is written first, so the new text starts a
// line of its own.  The lock is waited for at most append_lock_wait_ms (a process that holds it
// for longer makes the append fail rather than hang its caller).
inline constexpr int append_lock_wait_ms = 5000;
WriteResult append_file_locked(const std::string& path, const LineComposer& compose);

// --- Folders opened without following links ---------------------------------------------------
//
// A folder held by its descriptor, so that what is read or written beneath it stays beneath it.
// Every component of a name beneath is opened without following a symbolic link (openat2 with
// RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH where the kernel has it, else one openat with O_NOFOLLOW
// a component): a link planted or swapped in anywhere below, at any time, redirects nothing.
// Names beneath are program texts (GBK, '\' or '/' between components) and refused when empty,
// absolute, or holding an empty, "." or ".." component.  Owns its descriptor; movable, not
// copyable; one thread at a time.  Nothing throws.

class PlainFolder {
public:
    PlainFolder() = default; // holds no folder
    ~PlainFolder();
    PlainFolder(PlainFolder&& other) noexcept;
    PlainFolder& operator=(PlainFolder&& other) noexcept;
    PlainFolder(const PlainFolder&) = delete;
    PlainFolder& operator=(const PlainFolder&) = delete;

    // The folder at `path`; a link at its last component is not followed (nullopt, and
    // *was_link set).  The components before it are the caller's path, taken as given.
    static std::optional<PlainFolder> open(const std::string& path, bool* was_link = nullptr);
    // Makes the folder `path` (one level, 0777 less the umask) and opens it: nullopt when
    // anything already stands at the name, or when what is opened there is not the empty folder
    // this process just made (another account's folder renamed into its place).
    static std::optional<PlainFolder> make(const std::string& path);

    // The folder `relative` beneath this one.
    std::optional<PlainFolder> open_folder(std::string_view relative,
                                           bool* was_link = nullptr) const;
    // make() for the folder `name` (one component) in this folder.
    std::optional<PlainFolder> make_folder(std::string_view name) const;
    // At most `limit` bytes of the regular file `relative` beneath this folder, without blocking
    // on a FIFO.  nullopt when there is no regular file to read there; *was_link (when not
    // null) tells whether a symbolic link stood in the way.
    std::optional<std::string> read_file(std::string_view relative, std::size_t limit,
                                         bool* was_link = nullptr) const;
    // Every entry of this folder, as list_folder_entries() gives them.
    std::optional<std::vector<FolderEntry>> entries() const;
    // Gives this folder the permission bits `mode`.
    bool set_mode(unsigned mode) const;
    // True while the name `path` stands for this very folder (not followed: a link put in its
    // place, or another folder renamed there, says false).
    bool is_at(const std::string& path) const;

    bool is_open() const { return fd_ >= 0; }
    int descriptor() const { return fd_; } // borrowed, for this layer's own use

private:
    explicit PlainFolder(int fd) : fd_(fd) {}
    static std::optional<PlainFolder> make_at(int parent_fd, const std::string& native_name);
    int fd_ = -1;
};

// Tests only: whether openat2 is tried (default true).  Off, every component is opened by an
// openat of its own, as on a kernel without openat2.
void set_openat2_enabled(bool on);

} // namespace vantor
