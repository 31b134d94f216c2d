/*
 * Creates a uniquely named directory under the system temporary directory and, when asked, makes
 * it the working directory. Destruction restores the previous working directory, gives the owner
 * back full permissions across the tree and removes it. The helpers build paths under it and write
 * or read whole files in binary mode. A namespace-scope object sets two environment variables when
 * the program starts.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vantor::test {
namespace {

// Defaults every test process gets: no sound device is touched unless a test asks for one.
struct EnvironmentDefaults {
    // The third argument 0 keeps any value already set, so a run can still choose a real driver or
    // platform from outside.
    EnvironmentDefaults() {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
} const environment_defaults;

} // namespace

TempDir::TempDir(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, which is why the pattern lives in a mutable
    // string and is copied into path_ only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        entered_ = true;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (entered_) {
        std::filesystem::current_path(previous_, ec);
    }
    // Permissions are added back before removal because remove_all cannot delete entries inside a
    // directory its owner may not write. Errors go to ec, so the destructor does not throw.
    unseal(path_);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::unseal(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) {
        return;
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
}

std::string TempDir::file(std::string_view name) const {
    return (path_ / name).string();
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
    const auto full = path_ / name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string TempDir::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::filesystem::path build_dir() {
    return VANTOR_BUILD_DIR;
}
std::filesystem::path source_dir() {
    return VANTOR_SOURCE_DIR;
}

} // namespace vantor::test
