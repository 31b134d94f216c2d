#pragma once
// Reading a file that others write beside us, with the reason when it cannot be read.
//
// The file at the name itself is read: a symbolic link there is not followed, a FIFO does not
// hold the reader, and nothing but a regular file is read.  Nothing here throws.

#include <cstddef>
#include <string>

namespace vantor {

struct FileRead {
    enum class Status {
        read,        // `bytes` holds the file's first bytes (up to the limit)
        missing,     // nothing stands at the name
        link,        // a symbolic link stands there (not followed)
        not_regular, // a folder, a FIFO, a device...
        failed,      // the system refused or failed the read (`reason`): it may work later
    };
    Status status = Status::missing;
    std::string bytes;
    std::string reason; // the system's text for failed
    // The file's modification time, nanoseconds since the epoch (read only).
    long long modified_ns = 0;
};

// At most `limit` bytes from the start of the file at the program path `path`.
FileRead read_file_at(const std::string& path, std::size_t limit);

// The same from a file already open at `fd` (closed here, whatever happens): read when it is a
// regular file, not_regular or failed otherwise.
FileRead read_open_file(int fd, std::size_t limit);

} // namespace vantor
