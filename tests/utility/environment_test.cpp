/*
 * Tests path helpers and process-wide environment functions. Path normalization and parent lookup
 * are pure string rules, checked on GBK characters whose second byte is 0x5C. The
 * program-directory override, and its effect on the working directory, is checked through the
 * ProgramDirectory fixture, which restores both after each test. Also covered are finding a loaded
 * shared object by file name regardless of case, launching a program with one argument, and sound
 * playback whose enable-sound setting is latched at first use. Results that arrive late are
 * observed indirectly: the launched script writes a file that wait_for_file polls, and each sound
 * case runs in its own child process.
 */
#include "utility/environment.h"

#include "platform/codepage.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/sound.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// GBK 0x81 0x5C: a character whose second byte is a backslash.
const std::string& trail_5c_char() {
    // Inputs built from this put a literal 0x5C byte inside a character, so any routine that
    // treats every backslash byte as a separator would split the character.
    return gbk("乗");
}

// A native path written the way the program writes paths.
std::string windows_style(std::string path) {
    // Only '/' turns into '\\', so a temp-dir path becomes the backslash form the code under test
    // receives.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Leading and trailing blanks, tabs, CR and LF are trimmed, runs of trailing separators go, and
// inner blanks stay. "C:\\" ends as "C:" and a lone "\\" as empty.
TEST(NormalizePath, TrimsTurnsSeparatorsAndDropsTrailingSlashes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  C:\\a\\b\\\\  ", "C:/a/b"},
        {"C:\\", "C:"},
        {"\\", ""},
        {"", ""},
        {"\t\r\n/opt/vantor//\r\n", "/opt/vantor"},
        {"a b\\c d", "a b/c d"},
        {".\\img\\", "./img"},
        // The 0x5C inside the character stays; only the separators turn.
        {"D:\\" + trail_5c_char() + "\\x", "D:/" + trail_5c_char() + "/x"},
        {trail_5c_char() + "\\", trail_5c_char()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
    }
}

TEST(ParentDirectory, CutsBeforeTheLastSeparator) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"C:\\a\\b.exe", "C:/a"},
        {"C:\\a", "C:"},
        {"b.exe", "b.exe"},
        {"/opt/vantor/vantor-monitor", "/opt/vantor"},
        {"C:\\a\\b\\ ", "C:/a"},
        {"D:\\" + trail_5c_char() + "\\m.exe", "D:/" + trail_5c_char()},
        {"D:\\x\\" + trail_5c_char(), "D:/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parent_directory(c.in), c.out) << c.in;
    }
}

// The override and the working directory are process-wide. TearDown clears the first and returns
// to start_, captured when the fixture was built, so later tests start unchanged.
class ProgramDirectory : public ::testing::Test {
protected:
    void TearDown() override {
        set_program_directory("");
        fs::current_path(start_);
    }
    fs::path start_ = fs::current_path();
};

TEST_F(ProgramDirectory, IsTheExecutablesDirectoryUnlessHomeIsGiven) {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(module_file_path(), exe.string());
    EXPECT_EQ(program_directory(), exe.parent_path().string());
    // program_file_path joins with a literal backslash and leaves its argument as given, so ".\\"
    // survives.
    EXPECT_EQ(program_file_path(".\\config.ini"), exe.parent_path().string() + "\\.\\config.ini");

    set_program_directory("C:\\p\\");
    // The override is normalized ("C:\\p\\" becomes "C:/p"), yet the join below still adds '\\'.
    EXPECT_EQ(program_directory(), "C:/p");
    EXPECT_EQ(program_file_path("x"), "C:/p\\x");

    set_program_directory("/home/op/vantor/");
    // native_path turns the joined backslashes into '/', giving a Linux path.
    EXPECT_EQ(native_path(program_file_path(".\\config.ini")), "/home/op/vantor/./config.ini");

    // An empty override falls back to the executable's directory.
    set_program_directory("");
    EXPECT_EQ(program_directory(), exe.parent_path().string());
}

TEST_F(ProgramDirectory, EnteringItChangesTheWorkingDirectory) {
    TempDir dir;
    // A home whose GBK name carries a 0x5C trail byte, given with program-style separators.
    const fs::path home = dir.path() / "\xE4\xB9\x97home";
    fs::create_directory(home);
    fs::create_directory(dir.path() / "elsewhere");
    // Starting elsewhere makes a later change of directory observable.
    fs::current_path(dir.path() / "elsewhere");

    // Backslashes, a trailing separator and a GBK name must still reach the directory created
    // under its native name. library_directory drops only the trailing separator.
    set_program_directory(windows_style(dir.path().string()) + "\\" + trail_5c_char() + "home\\");
    EXPECT_EQ(library_directory(),
              windows_style(dir.path().string()) + "\\" + trail_5c_char() + "home");
    enter_program_directory();
    EXPECT_EQ(fs::current_path(), home);

    // A directory that cannot be entered leaves the working directory where it is.
    set_program_directory(dir.file("missing"));
    // Setting a missing directory and entering it leaves the working directory unchanged.
    enter_program_directory();
    EXPECT_EQ(fs::current_path(), home);

    // Without --home it is the executable's directory.
    set_program_directory("");
    enter_program_directory();
    EXPECT_EQ(fs::current_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(LoadedModulePath, FindsALoadedLibraryIgnoringCase) {
    DynamicLibrary odbc;
    // Needs libodbc.so.2 installed. dladdr on one of its symbols yields the path the loader
    // recorded, which the lookup must return.
    ASSERT_TRUE(odbc.open("libodbc.so.2")) << odbc.last_error();
    Dl_info info{};
    ASSERT_NE(::dladdr(odbc.symbol("SQLAllocHandle"), &info), 0);

    EXPECT_EQ(loaded_module_path("LIBODBC.so.2"), info.dli_fname);
    EXPECT_EQ(loaded_module_path("libodbc.SO.2"), info.dli_fname);
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    // The executable itself is among the loaded modules and is matched by its file name regardless
    // of case.
    EXPECT_EQ(loaded_module_path("UTILITY_TESTS"), exe.string());
    // Whole file names only.
    EXPECT_EQ(loaded_module_path("libodbc"), "");
    EXPECT_EQ(loaded_module_path("ace.DLL"), "");
    EXPECT_EQ(loaded_module_path(""), "");
}

std::optional<std::string> wait_for_file(const fs::path& file) {
    // Polls every 10 ms for up to 30 s; nullopt makes the comparison fail rather than hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > give_up) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return TempDir::read(file);
}

TEST(LaunchFile, ReportsMissingFilesAndStartsPrograms) {
    TempDir dir;
    // An empty name gives -2 and a missing file gives -1, including a GBK name with backslash
    // separators.
    EXPECT_EQ(launch_file("", "open", ""), -2);
    EXPECT_EQ(launch_file(dir.file("missing.exe"), "open", "x"), -1);
    EXPECT_EQ(launch_file(dir.path().string() + "\\" + gbk("查询工具"), "", "x"), -1);

    // The history tool stand-in: a script with a GBK name that records its argument.
    const fs::path out = dir.path() / "argument";
    // The script writes to a .part file and renames it, so once the final file exists its content
    // is complete.
    const std::string script =
        dir.write("\xE6\x9F\xA5\xE8\xAF\xA2\xE5\xB7\xA5\xE5\x85\xB7",
                  "#!/bin/sh\nprintf '%s' \"$1\" > '" + out.string() + ".part'\nmv '" +
                      out.string() + ".part' '" + out.string() + "'\n");
    // owner_all makes the script executable.
    fs::permissions(script, fs::perms::owner_all);
    const std::string program_text = windows_style(dir.path().string()) + "\\" + gbk("查询工具");

    // 0 means the program started; it is not awaited, hence wait_for_file.
    EXPECT_EQ(launch_file(program_text, "", "61a8f0e2"), 0);
    EXPECT_EQ(wait_for_file(out), "61a8f0e2");
}

// A WAV file of one second (8 kHz, 8-bit, mono, not silent).
std::string one_second_wav() {
    // The 44-byte length is passed explicitly because the header literal contains zero bytes.
    std::string wav("RIFF\x24\x1F\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                    "\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00"
                    "data\x40\x1F\x00\x00",
                    44);
    // 8000 one-byte samples make one second at the rate in the header.
    wav.append(8000, '\xC0');
    return wav;
}

// enable-sound is kept from the first call of the process, so each case runs in a fresh process.
TEST(PlaySoundFile, EnableSoundIsReadOnceAtFirstUse) {
    // The threadsafe style re-executes the test binary for each child, so the latched setting
    // starts unset.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* at_first_call;
        const char* afterwards;
        bool plays;
    };
    // In each case the value at the first call decides both plays. play_sound_file returns 0 even
    // when sound is disabled.
    const Case cases[] = {{"0", "1", false}, {"1", "0", true}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ::setenv("SDL_AUDIODRIVER", "dummy", 1);
                bool played_as_expected = false;
                {
                    // Gone before the child exits: std::exit runs no destructors of locals.
                    TempDir dir(true);
                    const std::string wav = dir.write("normal.wav", one_second_wav());
                    dir.write("config.ini", std::string("[data]\nenable-sound=") + c.at_first_call);
                    const bool first = play_sound_file(wav) == 0 && sound_is_playing() == c.plays;
                    sound_stop_all();
                    dir.write("config.ini", std::string("[data]\nenable-sound=") + c.afterwards);
                    const bool second = play_sound_file(wav) == 0 && sound_is_playing() == c.plays;
                    sound_stop_all();
                    played_as_expected = first && second;
                }
                std::exit(played_as_expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "enable-sound " << c.at_first_call << " then " << c.afterwards;
    }
}

} // namespace
} // namespace vantor
