/*
 * Tests the dynamic-library layer in four steps: opening a library by name and resolving its
 * exports, reporting a failed open through last_error, finding a library file without loading it
 * and asking whether the file defines a symbol, and listing the modules the process has loaded.
 * The LibraryFile test changes process-wide environment variables around its calls and puts
 * LD_LIBRARY_PATH back before it checks the system's folders. A marker file that must not exist at
 * the end shows the planted library was only read, never loaded.
 */
#include "platform/dynlib.h"
#include "platform/modules.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;

// Compares only the last path component, so "/some/dir/libc.so.6" matches "libc.so.6" whatever
// folder the loader took it from.
bool ends_with_file(const std::string& path, const std::string& name) {
    return fs::path(path).filename() == name;
}

TEST(DynamicLibrary, LoadsAndFindsExports) {
    DynamicLibrary math;
    ASSERT_TRUE(math.open("libm.so.6")) << math.last_error();
    using Cos = double (*)(double);
    // symbol returns an untyped address, cast here to the signature of cos; cos(0.0) is exactly
    // 1.0, so comparing doubles with EXPECT_EQ is exact.
    auto cos = reinterpret_cast<Cos>(math.symbol("cos"));
    ASSERT_NE(cos, nullptr);
    EXPECT_EQ(cos(0.0), 1.0);
    EXPECT_EQ(math.symbol("no_such_export_here"), nullptr);
}

TEST(DynamicLibrary, FailureIsAResultWithItsReason) {
    DynamicLibrary missing;
    // One object serves all three failing names, so each failed open must leave it closed, with a
    // non-empty reason and no symbols, even after an earlier failure.
    for (const std::string name : {"libWltRS.so", "/nonexistent/libWltRS.so", ""}) {
        EXPECT_FALSE(missing.open(name)) << name;
        EXPECT_FALSE(missing.is_open());
        EXPECT_FALSE(missing.last_error().empty()) << name;
        EXPECT_EQ(missing.symbol("GetBmp"), nullptr);
    }
    // Not a library at all.
    EXPECT_FALSE(missing.open("/proc/self/status"));
    EXPECT_FALSE(missing.last_error().empty());
}

// A library is found and its entry point looked for without loading it: the planted library's
// constructor would leave its mark.
TEST(LibraryFile, FoundAndReadWithoutBeingLoaded) {
    test::TempDir dir;
    const std::string marker = dir.file("loaded");
    ::setenv("VANTOR_PLANTED_MARKER", marker.c_str(), 1);
    const std::string copy = dir.file("libVantorPlanted.so");
    fs::copy_file(VANTOR_PLANTED_LIBRARY, copy);
    const char* old_path = std::getenv("LD_LIBRARY_PATH");
    // An unset variable is saved as an empty string, so it is restored as empty rather than
    // removed.
    const std::string saved = old_path != nullptr ? old_path : "";
    ::setenv("LD_LIBRARY_PATH", ("/nonexistent:" + dir.path().string()).c_str(), 1);
    EXPECT_EQ(find_library_file("libVantorPlanted.so"), copy);
    EXPECT_EQ(find_library_file("libNoSuchLibraryHere.so"), "");
    EXPECT_EQ(find_library_file("/abs/libVantorPlanted.so"), "") << "a path is no bare name";
    ::setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    // Asked after the restore: a library absent from LD_LIBRARY_PATH is still found in the
    // system's folders.
    EXPECT_FALSE(find_library_file("libc.so.6").empty()) << "from the system's folders";

    // The name must match exactly: the prefix "GetBm" is missing even though "GetBmp" is defined.
    EXPECT_EQ(library_file_defines(copy, "GetBmp"), SymbolLookup::defined);
    EXPECT_EQ(library_file_defines(copy, "GetBm"), SymbolLookup::missing);
    EXPECT_EQ(library_file_defines(copy, "getenv"), SymbolLookup::missing) << "only imported";
    EXPECT_EQ(library_file_defines("/proc/self/status", "GetBmp"), SymbolLookup::unreadable);
    fs::create_symlink(copy, dir.file("link.so"));
    // A symlink to the same good copy is reported unreadable, so a link is never followed to the
    // file it names.
    EXPECT_EQ(library_file_defines(dir.file("link.so"), "GetBmp"), SymbolLookup::unreadable);
    EXPECT_FALSE(fs::exists(marker)) << "the library was loaded";
    ::unsetenv("VANTOR_PLANTED_MARKER");
}

TEST(LoadedModules, ExecutableFirstThenLibrariesAsLoaded) {
    const auto before = loaded_modules();
    ASSERT_FALSE(before.empty());
    // The first entry is the executable's resolved path, as /proc/self/exe names it.
    EXPECT_EQ(before.front(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                            [](const auto& m) { return ends_with_file(m, "libc.so.6"); }));

    DynamicLibrary odbc;
    // Opened after the first listing, so its entry can only come from the loader's state at the
    // second call.
    ASSERT_TRUE(odbc.open("libodbc.so.2")) << odbc.last_error();
    const auto after = loaded_modules();
    const auto found = std::find_if(after.begin(), after.end(), [](const auto& m) {
        return ends_with_file(m, "libodbc.so.2");
    });
    ASSERT_NE(found, after.end());
    EXPECT_TRUE(fs::path(*found).is_absolute()) << *found;
}

} // namespace
} // namespace vantor
