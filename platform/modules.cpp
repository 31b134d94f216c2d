#include "platform/modules.h"

#include <climits>
#include <cstdlib>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace vantor {
namespace {

// The file the process was started from as execve() was given it, its links resolved against the
// working directory of the start (this runs before main): where /proc/self/exe cannot be read
// (a /proc closed to the account), the executable is still found.
std::string started_file() {
    const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    char resolved[PATH_MAX];
    if (name == nullptr || ::realpath(name, resolved) == nullptr) {
        return {};
    }
    return resolved;
}

const std::string started_from = started_file();

} // namespace

std::string executable_path() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return started_from;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

namespace {

int add_module(dl_phdr_info* info, std::size_t, void* data) {
    auto& modules = *static_cast<std::vector<std::string>*>(data);
    // The executable is listed first with an empty name; it is already in the list.  Entries
    // without a name (the vDSO on some systems) name no file.
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        modules.emplace_back(info->dlpi_name);
    }
    return 0;
}

} // namespace

std::vector<std::string> loaded_modules() {
    std::vector<std::string> modules;
    const std::string self = executable_path();
    if (!self.empty()) {
        modules.push_back(self);
    }
    ::dl_iterate_phdr(add_module, &modules);
    return modules;
}

} // namespace vantor
