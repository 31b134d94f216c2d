#pragma once
// The process log.
//
// An entry is a time stamp "%Y-%m-%d %H:%M:%S ", the thread id as "[%06d] " and the message; it
// goes to the log file when one is open (cut to 1023 bytes, flushed) and is always echoed whole to
// standard output (time stamp and message, no thread id).  The file is held to a size limit: an
// entry that finds the write position strictly past the limit deletes the file and starts a new
// one with the three-line opening banner.  By default no file name is set and entries reach
// standard output only; [options] log-file names a file opened at start.
// Thread-safe: one non-recursive ACE mutex serialises entries.

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantor {

// printf-style format with one %s argument (only "%s" and "%%" are interpreted).
void log_write_entry(const char* format, const std::string& argument);

// Sets the file name and opens it for appending (under the lock).  Returns 0 when a file is open
// afterwards; a symbolic link or anything else but a regular file at the name is not opened.
int log_open_file(const std::string& file_name);
// Closes the file, writing the closing line (under the lock).
void log_close_file();
void log_set_limit(std::uint64_t bytes);
std::uint64_t log_limit();

// Where the echo goes: standard output unless a test hands in another stream (nullptr restores
// standard output).  The stream is not owned.
void log_set_echo(std::FILE* stream);

} // namespace vantor
