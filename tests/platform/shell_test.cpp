/*
 * Checks start_program and open_with_desktop by having them launch small shell scripts that record
 * what they were given. A recorder script writes its argument count and first argument to a file,
 * and wait_for_file polls for that file under a watchdog. ScopedPath swaps PATH so that a fake
 * xdg-open in a temporary directory is the only opener found. After each launch, no_child_left
 * confirms the process has no child left unreaped.
 */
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
    // Thirty seconds is only a watchdog: on timeout the test gets nullopt and fails instead of
    // hanging.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > give_up) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The file only appears through the script's final rename, so this read gets the whole record.
    return TempDir::read(file);
}

// A script that records its argument count and first argument into `out` (written aside and
// renamed, so that a reader never sees half of it).
std::string write_recorder(const TempDir& dir, const std::string& name, const fs::path& out) {
    // For the argument "token" the record is "1|token"; with no argument it is "0|". The output
    // path is placed inside single quotes, so it must not contain one.
    const std::string script =
        dir.write(name, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out.string() +
                            ".part'\n/bin/mv '" + out.string() + ".part' '" + out.string() + "'\n");
    // Replaces all permissions with owner read, write and execute, so the script can be run
    // directly.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

bool no_child_left() {
    int status = 0;
    // waitpid(-1, WNOHANG) fails with ECHILD only when there are no children at all. A running
    // child would give 0, and an exited but unreaped one would give its pid.
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        // If PATH was unset, old_ stays empty, and the destructor then sets PATH to an empty
        // string rather than unsetting it.
        if (const char* old = std::getenv("PATH")) {
            old_ = old;
        }
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(StartProgram, StartsAnExecutableWithItsOneArgument) {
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
        // Each case gets a fresh directory, so a record left by an earlier case cannot satisfy the
        // wait.
        TempDir dir;
        const fs::path out = dir.path() / "argument";
        ASSERT_EQ(start_program(write_recorder(dir, "tool", out), c.parameters),
                  StartResult::started);
        EXPECT_TRUE(no_child_left()) << "start_program left a child to reap";
        EXPECT_EQ(wait_for_file(out), c.recorded) << c.parameters;
    }
}

// Only a program that really started counts: the exec's failure comes back through the
// close-on-exec pipe, and a file that is no program is never handed to anything else.
TEST(StartProgram, SaysWhyNothingStarted) {
    TempDir bin;
    TempDir dir;
    const fs::path opened = bin.path() / "opened";
    write_recorder(bin, "xdg-open", opened);
    // Only the fake opener is on PATH. The final check proves start_program never handed any of
    // these files to it.
    ScopedPath path(bin.path().string());

    EXPECT_EQ(start_program(dir.file("missing-tool"), "x"), StartResult::missing);
    EXPECT_EQ(start_program("", ""), StartResult::missing);
    const std::string plain = dir.write("tool.exe", "#!/bin/sh\necho ran > marker\n");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(start_program(plain, "x"), StartResult::not_executable);
    EXPECT_EQ(start_program(dir.path().string(), "x"), StartResult::not_executable) << "a folder";
    // These bytes are neither a known binary header nor a "#!" line, so the exec itself fails
    // after the file passed the executable check.
    const std::string garbage = dir.write("broken", std::string("\x7F\x01\x02 not a program", 18));
    fs::permissions(garbage, fs::perms::owner_all);
    EXPECT_EQ(start_program(garbage, "x"), StartResult::failed) << "exec failed";
    const std::string no_interpreter = dir.write("script", "#!/nonexistent/interpreter\n");
    fs::permissions(no_interpreter, fs::perms::owner_all);
    EXPECT_EQ(start_program(no_interpreter, ""), StartResult::failed) << "exec failed";
    EXPECT_TRUE(no_child_left());
    EXPECT_FALSE(fs::exists(opened)) << "a file that is no program went to the opener";
}

TEST(OpenWithDesktop, GivesTheOpenerTheFullPath) {
    TempDir bin;
    TempDir dir(true);
    const fs::path out = bin.path() / "opened";
    write_recorder(bin, "xdg-open", out);
    ScopedPath path(bin.path().string());

    const std::string photo = dir.write("photo.bmp", "BM");
    ASSERT_EQ(open_with_desktop("photo.bmp"), StartResult::started);
    EXPECT_EQ(wait_for_file(out), "1|" + photo);
    EXPECT_TRUE(no_child_left());

    // Removing the first record makes the next wait see only the second launch.
    fs::remove(out);
    fs::create_directory(dir.path() / "data");
    ASSERT_EQ(open_with_desktop("data"), StartResult::started);
    EXPECT_EQ(wait_for_file(out), "1|" + (dir.path() / "data").string());
}

// An executable planted as a photo is opened, never run: it would leave its mark.
TEST(OpenWithDesktop, NeverRunsTheFileItself) {
    TempDir bin;
    TempDir dir;
    const fs::path out = bin.path() / "opened";
    write_recorder(bin, "xdg-open", out);
    const fs::path marker = dir.path() / "ran";
    // The planted file is an executable script. Running it would create marker, which the last
    // check rules out.
    const std::string planted = dir.write("img/110101199001011234.bmp",
                                          "#!/bin/sh\necho ran > '" + marker.string() + "'\n");
    fs::permissions(planted, fs::perms::owner_all);
    {
        ScopedPath path(bin.path().string());
        ASSERT_EQ(open_with_desktop(planted), StartResult::started);
        EXPECT_EQ(wait_for_file(out), "1|" + planted);
    }
    {
        // This directory does not exist, so no opener can be found on PATH.
        ScopedPath path(dir.path().string() + "/no-bin");
        EXPECT_EQ(open_with_desktop(planted), StartResult::no_opener) << "no xdg-open";
    }
    EXPECT_EQ(open_with_desktop(dir.file("img/missing.bmp")), StartResult::missing);
    EXPECT_TRUE(no_child_left());
    EXPECT_FALSE(fs::exists(marker)) << "the planted file ran";
}

} // namespace
} // namespace vantor
