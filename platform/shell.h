#pragma once
// Starting a program or opening a document, the stand-in for the desktop shell.
//
// Two needs, kept apart: the one program the desk runs (the history query tool) is started
// directly; a document or folder (a photo, the data folder) goes to the desktop's opener, which
// picks the viewer, and is never executed here even when it is executable: a member of the
// site's group, or a faulty receive service, could make any file in img/ executable.
// The program never waits for what it started and leaves no zombie (double fork).  A
// close-on-exec pipe between the detached child and this process tells whether the exec
// succeeded, so "started" means the program is running.

#include <string>

namespace vantor {

enum class StartResult {
    started,        // exec succeeded
    missing,        // nothing at the path
    not_executable, // not an executable regular file (start_program)
    no_opener,      // no xdg-open on PATH (open_with_desktop)
    failed,         // fork or exec failed
};

// Starts the executable regular file at `native_path` with `parameters` as its one argument (none
// when empty).  Anything else is not started: it is never handed to another program.
StartResult start_program(const std::string& native_path, const std::string& parameters);

// Hands the file or folder at `native_path` to xdg-open (found on PATH) with its full path.
// started once xdg-open runs; which viewer it picks, and whether that succeeds, is the desktop's.
StartResult open_with_desktop(const std::string& native_path);

} // namespace vantor
