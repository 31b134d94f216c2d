#include "platform/shell.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <thread>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Waits (with a watchdog) for a file that a started program writes.
std::optional<std::string> wait_for_file(const fs::path& file) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > give_up) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return TempDir::read(file);
}

// A script that records its argument count and first argument into `out` (written aside and
// renamed, so that a reader never sees half of it).
std::string write_recorder(const TempDir& dir, const std::string& name, const fs::path& out) {
    const std::string script =
        dir.write(name, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out.string() +
                            ".part'\n/bin/mv '" + out.string() + ".part' '" + out.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

bool no_child_left() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) {
            old_ = old;
        }
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(ShellOpen, StartsAnExecutableWithItsOneArgument) {
    struct Case {
        std::string parameters;
        std::string recorded;
    };
    const Case cases[] = {
        {"", "0|"},
        {"token", "1|token"},
        {"two words  and 'quotes' $HOME", "1|two words  and 'quotes' $HOME"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path out = dir.path() / "argument";
        ASSERT_TRUE(shell_open(write_recorder(dir, "tool", out), c.parameters));
        EXPECT_TRUE(no_child_left()) << "shell_open left a child to reap";
        EXPECT_EQ(wait_for_file(out), c.recorded) << c.parameters;
    }
}

TEST(ShellOpen, OtherFilesGoToXdgOpenWithTheFullPath) {
    TempDir bin;
    TempDir dir(true);
    const fs::path out = bin.path() / "opened";
    write_recorder(bin, "xdg-open", out);
    ScopedPath path(bin.path().string());

    const std::string photo = dir.write("photo.bmp", "BM");
    ASSERT_TRUE(shell_open("photo.bmp", "ignored"));
    EXPECT_EQ(wait_for_file(out), "1|" + photo);
    EXPECT_TRUE(no_child_left());

    fs::remove(out);
    fs::create_directory(dir.path() / "data");
    ASSERT_TRUE(shell_open("data", ""));
    EXPECT_EQ(wait_for_file(out), "1|" + (dir.path() / "data").string());
}

TEST(ShellOpen, FailsWhenNothingCanBeStarted) {
    TempDir dir;
    const std::string document = dir.write("notes.txt", "text");
    {
        ScopedPath path(dir.path().string() + "/no-bin");
        EXPECT_FALSE(shell_open(document, "")) << "no xdg-open";
    }
    const std::string garbage = dir.write("broken", std::string("\x7F\x01\x02 not a program", 18));
    fs::permissions(garbage, fs::perms::owner_all);
    EXPECT_FALSE(shell_open(garbage, "x")) << "exec failed";
    EXPECT_FALSE(shell_open("", ""));
    EXPECT_TRUE(no_child_left());
}

} // namespace
} // namespace vantor
