#include "platform/codepage.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// GBK 0x81 0x5C: its trail byte is a backslash.
const std::string& trail_5c_char() {
    return gbk("乗");
}

TEST(NativePath, ConvertsCodePageThenSeparators) {
    struct Case {
        std::string program;
        std::string native;
    };
    const Case cases[] = {
        {".\\msg.txt", "./msg.txt"},
        {"stat\\manIn-20261212", "stat/manIn-20261212"},
        {"\\\\a\\\\b\\", "//a//b/"},
        {"/already/native", "/already/native"},
        {"", ""},
        // The 0x5C inside the character must not become a separator.
        {".\\img\\" + trail_5c_char() + "\\x.bmp", "./img/\xE4\xB9\x97/x.bmp"},
        {trail_5c_char() + trail_5c_char(), "\xE4\xB9\x97\xE4\xB9\x97"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(native_path(c.program), c.native) << c.program;
    }
    ASSERT_EQ(trail_5c_char(), "\x81\x5C");
}

TEST(Files, GbkPathWithBackslashTrailByteReachesTheRealFile) {
    TempDir dir;
    // A GBK directory and file name whose characters end in 0x5C, with program-style separators.
    const std::string base = dir.path().string() + "\\";
    const std::string folder = base + trail_5c_char() + "dir";
    const std::string file = folder + "\\" + trail_5c_char() + ".txt";
    const fs::path utf8_folder = dir.path() / "\xE4\xB9\x97"
                                              "dir";

    ASSERT_TRUE(create_directory(folder));
    EXPECT_TRUE(fs::is_directory(utf8_folder));
    const std::string source = dir.write("plain.txt", "payload");
    ASSERT_TRUE(copy_file_replace(source, file));
    EXPECT_EQ(TempDir::read(utf8_folder / "\xE4\xB9\x97.txt"), "payload");
    EXPECT_TRUE(path_exists(file));
    EXPECT_EQ(file_size(file), 7);
    EXPECT_EQ(count_subdirectories(base), 1);
    ASSERT_TRUE(move_file_replace(file, base + trail_5c_char() + ".moved"));
    EXPECT_FALSE(path_exists(file));
    EXPECT_EQ(TempDir::read(dir.path() / "\xE4\xB9\x97.moved"), "payload");
    EXPECT_TRUE(delete_file(base + trail_5c_char() + ".moved"));
    EXPECT_FALSE(fs::exists(dir.path() / "\xE4\xB9\x97.moved"));
}

TEST(Files, MoveAcrossDirectoriesReplacesTheTarget) {
    TempDir dir;
    const std::string from = dir.write("tmp/123", "new line");
    const std::string to = dir.write("img/123", "old content that is longer");

    ASSERT_TRUE(move_file_replace(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(TempDir::read(to), "new line");

    // Missing source: nothing happens to the target.
    EXPECT_FALSE(move_file_replace(from, to));
    EXPECT_EQ(TempDir::read(to), "new line");
    // A directory in the way is not replaced by a file.
    const std::string again = dir.write("tmp/456", "x");
    EXPECT_FALSE(move_file_replace(again, dir.path().string() + "/img"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "img"));
    EXPECT_EQ(TempDir::read(again), "x");
}

TEST(Files, MoveToAnotherFileSystemCopiesAndDeletes) {
    TempDir dir;
    const fs::path shm = "/dev/shm";
    struct stat a {
    }, b{};
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 ||
        a.st_dev == b.st_dev || ::access(shm.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system next to " << dir.path();
    }
    const std::string from = dir.write("msg.txt", std::string(100000, 'm'));
    const fs::path to = shm / ("vantor-move-" + std::to_string(::getpid()));
    {
        std::ofstream old(to);
        old << "old";
    }
    const bool moved = move_file_replace(from, to.string());
    const std::string content = TempDir::read(to);
    std::error_code ec;
    fs::remove(to, ec);

    ASSERT_TRUE(moved);
    EXPECT_EQ(content, std::string(100000, 'm'));
    EXPECT_FALSE(fs::exists(from));
}

TEST(Files, CopyReplacesAndKeepsTheSource) {
    TempDir dir;
    const std::string from = dir.write("a/photo.bmp", std::string("BM\0\x01\xFF", 5));
    const std::string to = dir.write("b/photo.bmp", "previous photo, longer than the new one");

    ASSERT_TRUE(copy_file_replace(from, to));
    EXPECT_EQ(TempDir::read(to), std::string("BM\0\x01\xFF", 5));
    EXPECT_EQ(TempDir::read(from), std::string("BM\0\x01\xFF", 5));

    // A failed copy leaves the destination whole and no side file behind.
    EXPECT_FALSE(copy_file_replace(dir.file("a/missing.bmp"), to));
    EXPECT_FALSE(copy_file_replace(dir.path().string() + "/a", to));
    EXPECT_EQ(TempDir::read(to), std::string("BM\0\x01\xFF", 5));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "b"), fs::directory_iterator()), 1);
}

TEST(Files, DeleteCreateExistSize) {
    TempDir dir;
    const std::string file = dir.write("f.txt", "12345");
    const std::string sub = dir.file("sub");

    EXPECT_TRUE(create_directory(sub));
    EXPECT_TRUE(create_directory(sub)) << "an existing directory is success";
    EXPECT_FALSE(create_directory(dir.file("missing/child"))) << "one level only";
    EXPECT_FALSE(create_directory(file)) << "a file is in the way";

    EXPECT_TRUE(path_exists(file));
    EXPECT_TRUE(path_exists(sub)) << "a directory counts as existing";
    EXPECT_FALSE(path_exists(dir.file("nope")));
    EXPECT_FALSE(path_exists(""));

    EXPECT_EQ(file_size(file), 5);
    EXPECT_EQ(file_size(dir.write("empty", "")), 0);
    EXPECT_EQ(file_size(sub), -1);
    EXPECT_EQ(file_size(dir.file("nope")), -1);

    EXPECT_FALSE(delete_file(sub)) << "directories are not deleted as files";
    EXPECT_TRUE(delete_file(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(delete_file(file));
}

TEST(Files, CountsOnlySubdirectories) {
    TempDir dir;
    for (const char* name : {"p1", "p2", "p3"}) {
        fs::create_directories(dir.path() / "manIn" / name);
    }
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) {
        dir.write(std::string("manIn/") + name, "x");
    }
    const std::string presence = dir.path().string() + "\\manIn";

    EXPECT_EQ(count_subdirectories(presence), 3);
    EXPECT_EQ(count_subdirectories(presence + "\\"), 3);
    EXPECT_EQ(count_subdirectories(dir.file("missing")), 0);
    EXPECT_EQ(count_subdirectories(dir.file("manIn/f1")), 0);
    EXPECT_EQ(count_subdirectories(dir.file("manIn/p1")), 0);
}

// What the start-up check and vantor-admin check ask of a folder, tried for real.
TEST(Files, WritableAndSharedDirectories) {
    TempDir dir;
    const std::string file = dir.write("f.txt", "x");
    EXPECT_TRUE(directory_writable(dir.path().string()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the probe file is gone again";
    EXPECT_FALSE(directory_writable(file)) << "a file is no directory";
    EXPECT_FALSE(directory_writable(dir.file("missing")));
    // Not even root creates files in /proc.
    EXPECT_FALSE(directory_writable("/proc"));
    if (::geteuid() != 0) {
        fs::create_directory(dir.path() / "locked");
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(directory_writable(dir.file("locked")));
        fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    }

    EXPECT_TRUE(is_directory(dir.path().string()));
    EXPECT_FALSE(is_directory(file));
    EXPECT_FALSE(is_group_shared_directory(dir.path().string()));
    fs::create_directory(dir.path() / "shared");
    ASSERT_EQ(::chmod(dir.file("shared").c_str(), 02775), 0);
    EXPECT_TRUE(is_group_shared_directory(dir.file("shared")));
    EXPECT_FALSE(is_group_shared_directory(file));
}

// The umask is the process's: changed in a child of its own.
TEST(Files, NewFilesOfASharedFolderAreGroupWritable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool group_writable = false;
            {
                TempDir dir;
                ::umask(022);
                let_group_write_new_files();
                create_directory(dir.file("tmp"));
                struct stat info {};
                group_writable = ::stat(dir.file("tmp").c_str(), &info) == 0 &&
                                 (info.st_mode & S_IWGRP) != 0 && (info.st_mode & S_IWOTH) == 0;
            }
            std::exit(group_writable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Files, SymlinkIsMadeInOneStepAndRead) {
    TempDir dir;
    const std::string target = dir.write("entry.desktop", "[Desktop Entry]\n");
    const std::string link = dir.file("autostart.desktop");
    EXPECT_EQ(symlink_target(link), "");
    ASSERT_TRUE(make_symlink(target, link));
    EXPECT_EQ(symlink_target(link), target);
    EXPECT_EQ(TempDir::read(link), "[Desktop Entry]\n");
    // Made again over a plain file: replaced.
    fs::remove(link);
    dir.write("autostart.desktop", "old");
    ASSERT_TRUE(make_symlink(target, link));
    EXPECT_EQ(symlink_target(link), target);
    EXPECT_EQ(symlink_target(target), "") << "a plain file is no link";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

} // namespace
} // namespace vantor
