// The presence directory as the service fills it: one folder per person inside, named by the
// service.  The input gives the presence folder's own name (a GBK program path text, as the
// program formats it) and entries of any bytes a file name may hold, each a folder, a file, a
// link to a folder or a link that leads nowhere.  Checked: count_subdirectories counts exactly
// the folders and the links to folders, and entry_kind tells each entry by its name.
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "platform/files.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using vantor::fuzz::scratch;

// A name the file system takes: no '/', no NUL, not "." or "..", at most 255 bytes.
bool fit_name(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const vantor::fuzz::ScratchDir& dir = scratch();

    // The presence folder: a GBK name under the scratch folder, in program path form.
    std::string folder_name(input.piece(40));
    const std::string program_path = dir.path().string() + "\\" + folder_name;
    const std::string native = vantor::native_path(program_path);
    const std::string native_name = native.substr(dir.path().string().size() + 1);
    if (!fit_name(native_name) || ::mkdir(native.c_str(), 0700) != 0) {
        // A name that names no folder of its own here ("..", "a\b"): only that nothing breaks.
        (void)vantor::count_subdirectories(program_path);
        dir.clear();
        return 0;
    }

    // A separator after the folder's name is one, unless the name ends in a GBK lead byte that
    // takes the '\\' as its trail byte (a name that is not well-formed GBK).
    const bool well_formed = vantor::utf8_to_gbk(vantor::gbk_to_utf8(folder_name)) == folder_name;

    std::set<std::string> names;
    int expected = 0;
    while (!input.rest().empty()) {
        const int kind = input.byte() % 4;
        const std::string name(input.piece(64));
        if (!fit_name(name) || !names.insert(name).second) {
            continue;
        }
        const fs::path at = fs::path(native) / name;
        bool made = false;
        switch (kind) {
        case 0:
            made = ::mkdir(at.c_str(), 0700) == 0;
            expected += made ? 1 : 0;
            break;
        case 1:
            made = ::close(::open(at.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600)) == 0;
            break;
        case 2:
            made = ::symlink(dir.path().c_str(), at.c_str()) == 0;
            expected += made ? 1 : 0;
            break;
        default:
            made = ::symlink("/nonexistent-vantor-target", at.c_str()) == 0;
            break;
        }
        if (!made) {
            std::abort();
        }
        // Each entry looked at by its name as a program path, where that path names it (an ASCII
        // name without '\').
        if (well_formed && !vantor::has_non_ascii(name) && name.find('\\') == std::string::npos) {
            const vantor::EntryKind seen = vantor::entry_kind(program_path + "\\" + name);
            const vantor::EntryKind wanted = kind == 0   ? vantor::EntryKind::directory
                                             : kind == 1 ? vantor::EntryKind::regular
                                                         : vantor::EntryKind::symlink;
            if (seen != wanted) {
                std::abort();
            }
        }
    }
    if (vantor::count_subdirectories(program_path) != expected ||
        (well_formed && vantor::count_subdirectories(program_path + "\\") != expected)) {
        std::abort();
    }
    dir.clear();
    return 0;
}
