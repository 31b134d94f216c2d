#include "platform/dynlib.h"
#include "platform/modules.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;

bool ends_with_file(const std::string& path, const std::string& name) {
    return fs::path(path).filename() == name;
}

TEST(DynamicLibrary, LoadsAndFindsExports) {
    DynamicLibrary math;
    ASSERT_TRUE(math.open("libm.so.6")) << math.last_error();
    using Cos = double (*)(double);
    auto cos = reinterpret_cast<Cos>(math.symbol("cos"));
    ASSERT_NE(cos, nullptr);
    EXPECT_EQ(cos(0.0), 1.0);
    EXPECT_EQ(math.symbol("no_such_export_here"), nullptr);
}

TEST(DynamicLibrary, FailureIsAResultWithItsReason) {
    DynamicLibrary missing;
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

TEST(LoadedModules, ExecutableFirstThenLibrariesAsLoaded) {
    const auto before = loaded_modules();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                            [](const auto& m) { return ends_with_file(m, "libc.so.6"); }));

    DynamicLibrary odbc;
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
