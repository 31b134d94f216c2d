#pragma once
// The executable and every shared library loaded into this process, in load order (full paths;
// the executable's own path first).

#include <string>
#include <vector>

namespace vantor {

std::vector<std::string> loaded_modules();

} // namespace vantor
