#pragma once
// Where the program lives and how it reaches the desktop: program directory, working directory,
// launching files, playing category sounds.
//
// Paths come back with '/' separators and no trailing '/' where the operations say "normalised".
// The program directory is the directory of /proc/self/exe, or the directory given by
// --home DIR (set_program_directory).  Call from the user-interface thread.

#include <string>
#include <string_view>

namespace vantor {

std::string normalize_path(std::string_view path);
std::string parent_directory(std::string_view path);
// Normalised path of the running executable, "unknown" when it cannot be had.
std::string module_file_path();
std::string program_directory();
// program_directory() + "\" + name
std::string program_file_path(std::string_view name);
// --home DIR: the directory every program-directory read uses from now on (GBK path text).
// An empty text returns to the executable's directory.
void set_program_directory(std::string_view directory);

// A file installed with the programs (the sample config.ini, the statements, the autostart entry):
// `name` in the data folder that lies at a fixed place from the executable's own directory
// (../share/vantor-monitor, in an installed tree and in the build tree alike).  A GBK path text
// with '/' separators; the file may be missing.
std::string installed_data_path(std::string_view name);

// Full path of the first loaded module whose file name equals `name` ignoring ASCII case.
std::string loaded_module_path(std::string_view name);
// The directory the working directory is set to: the program directory.
std::string library_directory();
// Makes library_directory() the working directory; a failure is ignored.
void enter_program_directory();

// This machine's host name (GBK), "unknown" when the system gives none.  Thread-safe.
std::string host_name();
// The login name of the account the process runs as (its real user id, from the user database;
// "uid <n>" when the database has no name for it), GBK.  Thread-safe.
std::string login_name();

// Starts the program `file` with `parameters` as its one argument, or hands a folder to the
// desktop's opener.  A file that is not an executable program is not started, and never handed
// to another program.  0 started (the program's exec succeeded, or the opener's); -1 the file
// does not exist; -2 empty file name; -3 nothing started (not executable, no opener, exec
// failed).
int launch_file(const std::string& file, const std::string& verb, const std::string& parameters);

// Plays a category sound unless [data] enable-sound (read once per process from the working
// directory) is 0.  Always 0.
int play_sound_file(const std::string& name);

} // namespace vantor
