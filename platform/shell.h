#pragma once
// Opening a file or starting a program, the stand-in for the desktop shell.
//
// An executable regular file is started directly with `parameters` as its one argument (none when
// empty); anything else (documents, folders) is handed to xdg-open.  The program never waits and
// leaves no zombie (double fork).  Returns true when the child was started.

#include <string>

namespace vantor {

bool shell_open(const std::string& native_path, const std::string& parameters);

} // namespace vantor
