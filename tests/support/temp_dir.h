#pragma once
// A fresh temporary directory for one test, removed with everything in it afterwards.
// With enter = true the working directory is switched into it and restored on destruction.

#include <filesystem>
#include <string>
#include <string_view>

namespace vantor::test {

class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name as a native string.
    std::string file(std::string_view name) const;
    // Writes bytes to path() / name (parents created); returns the full path.
    std::string write(std::string_view name, std::string_view bytes) const;
    // Reads a whole file; empty when missing.
    static std::string read(const std::filesystem::path& file);
    // Gives the owner write permission on `path` and everything under it (links not followed):
    // an evidence export is left read-only, and a test that changes or removes one, or the
    // directory's own clean-up, needs to write there.
    static void unseal(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    bool entered_ = false;
};

// The build directory and the source directory of the project.
std::filesystem::path build_dir();
std::filesystem::path source_dir();

} // namespace vantor::test
