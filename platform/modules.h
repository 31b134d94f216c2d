#pragma once
// The executable and every shared library loaded into this process, in load order (full paths;
// the executable's own path first).

#include <string>
#include <vector>

namespace vantor {

std::vector<std::string> loaded_modules();

// The running executable's path as the system gives it (its own bytes; empty when unknown):
// /proc/self/exe, or where the account may not read that, the file the process was started from,
// resolved at the start.  No length cut: a path cut short would name another file.
std::string executable_path();

} // namespace vantor
