/*
 * Tests the file layer that takes program-style paths, with GBK bytes and backslash separators,
 * and works on the real disk. native_path first converts GBK to UTF-8 and only then turns
 * backslashes into slashes, so a 0x5C trail byte stays inside its character. The copy, move,
 * delete, size, directory and symlink helpers are checked through such paths. A fixture builds a
 * "shared" folder beside a file that must never change, plants an entry of a chosen kind at a
 * name, and checks that the guarded writers (replace_file, copy_file_replacing, append_file,
 * open_append_stream, ReplacingFile, PlainFolder) write only over a regular file or a new name.
 * Tests that switch openat2 off switch it back on at the end.
 */
#include "platform/codepage.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// GBK 0x81 0x5C: its trail byte is a backslash.
const std::string& trail_5c_char() {
    // The bytes are checked to be 0x81 0x5C at the end of the NativePath test.
    return gbk("乗");
}

TEST(NativePath, ConvertsCodePageThenSeparators) {
    struct Case {
        std::string program;
        std::string native;
    };
    // Doubled backslashes become doubled slashes one for one; nothing is collapsed. In the GBK
    // case ".\\img\\" + 0x81 0x5C + "\\x.bmp", the pair 0x81 0x5C becomes UTF-8 E4 B9 97 before
    // separators are replaced, giving "./img/" + E4 B9 97 + "/x.bmp".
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
    // Asserted after the loop: if the helper's bytes ever changed, the cases above would no longer
    // test a backslash-valued trail byte.
    ASSERT_EQ(trail_5c_char(), "\x81\x5C");
}

TEST(Files, GbkPathWithBackslashTrailByteReachesTheRealFile) {
    TempDir dir;
    // A GBK directory and file name whose characters end in 0x5C, with program-style separators.
    const std::string base = dir.path().string() + "\\";
    const std::string folder = base + trail_5c_char() + "dir";
    const std::string file = folder + "\\" + trail_5c_char() + ".txt";
    // The same folder spelled in UTF-8 through fs::path, so what reached the disk is checked apart
    // from the code under test.
    const fs::path utf8_folder = dir.path() / "\xE4\xB9\x97"
                                              "dir";

    ASSERT_TRUE(create_directory(folder));
    EXPECT_TRUE(fs::is_directory(utf8_folder));
    const std::string source = dir.write("plain.txt", "payload");
    ASSERT_TRUE(copy_file_replace(source, file));
    // Read back under the UTF-8 name: the converted name, not the GBK bytes, is what stands on
    // disk. "payload" is 7 bytes, which file_size reports below.
    EXPECT_EQ(TempDir::read(utf8_folder / "\xE4\xB9\x97.txt"), "payload");
    EXPECT_TRUE(path_exists(file));
    EXPECT_EQ(file_size(file), 7);
    // The folder also holds plain.txt and the copied file; only the one directory counts.
    EXPECT_EQ(count_subdirectories(base), 1);
    ASSERT_TRUE(move_file_replace(file, base + trail_5c_char() + ".moved"));
    EXPECT_FALSE(path_exists(file));
    EXPECT_EQ(TempDir::read(dir.path() / "\xE4\xB9\x97.moved"), "payload");
    EXPECT_TRUE(delete_file(base + trail_5c_char() + ".moved"));
    EXPECT_FALSE(fs::exists(dir.path() / "\xE4\xB9\x97.moved"));
}

TEST(Files, MoveAcrossDirectoriesReplacesTheTarget) {
    TempDir dir;
    // Source and target sit in different folders, and the old target is longer, so a leftover tail
    // would show.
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
    // The target is a directory: the move is refused and the source file stays where it was.
    EXPECT_FALSE(move_file_replace(again, dir.path().string() + "/img"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "img"));
    EXPECT_EQ(TempDir::read(again), "x");
}

TEST(Files, MoveToAnotherFileSystemCopiesAndDeletes) {
    TempDir dir;
    const fs::path shm = "/dev/shm";
    // Comparing st_dev tells whether /dev/shm is a second file system; only then does the move
    // have to cross devices, otherwise the test is skipped.
    struct stat a {
    }, b{};
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 ||
        a.st_dev == b.st_dev || ::access(shm.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system next to " << dir.path();
    }
    const std::string from = dir.write("msg.txt", std::string(100000, 'm'));
    // The process id in the name keeps concurrent runs from sharing one file in /dev/shm.
    const fs::path to = shm / ("vantor-move-" + std::to_string(::getpid()));
    {
        std::ofstream old(to);
        old << "old";
    }
    // Result and content are taken before the file is removed, so /dev/shm is cleaned even when
    // the ASSERT below ends the test early.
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
    // The content holds a NUL and 0xFF, so a copy that stopped at a zero byte or altered bytes
    // would not match the 5-byte string.
    const std::string from = dir.write("a/photo.bmp", std::string("BM\0\x01\xFF", 5));
    const std::string to = dir.write("b/photo.bmp", "previous photo, longer than the new one");

    ASSERT_TRUE(copy_file_replace(from, to));
    EXPECT_EQ(TempDir::read(to), std::string("BM\0\x01\xFF", 5));
    EXPECT_EQ(TempDir::read(from), std::string("BM\0\x01\xFF", 5));

    // A failed copy leaves the destination whole and no side file behind.
    EXPECT_FALSE(copy_file_replace(dir.file("a/missing.bmp"), to));
    // A directory as source fails just like a missing one.
    EXPECT_FALSE(copy_file_replace(dir.path().string() + "/a", to));
    EXPECT_EQ(TempDir::read(to), std::string("BM\0\x01\xFF", 5));
    // Exactly one entry in b: a failed copy leaves no temporary side file there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "b"), fs::directory_iterator()), 1);
}

TEST(Files, DeleteCreateExistSize) {
    TempDir dir;
    const std::string file = dir.write("f.txt", "12345");
    const std::string sub = dir.file("sub");

    EXPECT_TRUE(create_directory(sub));
    // create_directory makes one level: an existing directory is success, a missing parent or a
    // file at the name is failure.
    EXPECT_TRUE(create_directory(sub)) << "an existing directory is success";
    EXPECT_FALSE(create_directory(dir.file("missing/child"))) << "one level only";
    EXPECT_FALSE(create_directory(file)) << "a file is in the way";

    EXPECT_TRUE(path_exists(file));
    EXPECT_TRUE(path_exists(sub)) << "a directory counts as existing";
    EXPECT_FALSE(path_exists(dir.file("nope")));
    EXPECT_FALSE(path_exists(""));

    EXPECT_EQ(file_size(file), 5);
    EXPECT_EQ(file_size(dir.write("empty", "")), 0);
    // -1 stands for both a directory and a missing name; an empty file gives 0.
    EXPECT_EQ(file_size(sub), -1);
    EXPECT_EQ(file_size(dir.file("nope")), -1);

    // delete_file refuses a directory, and fails on a file that is already gone.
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
    // The path is written with a backslash; with or without a trailing one the three folders are
    // counted and the five files are not.
    const std::string presence = dir.path().string() + "\\manIn";

    EXPECT_EQ(count_subdirectories(presence), 3);
    EXPECT_EQ(count_subdirectories(presence + "\\"), 3);
    // A missing path, a file and an empty folder all give 0.
    EXPECT_EQ(count_subdirectories(dir.file("missing")), 0);
    EXPECT_EQ(count_subdirectories(dir.file("manIn/f1")), 0);
    EXPECT_EQ(count_subdirectories(dir.file("manIn/p1")), 0);
}

// What the start-up check and vantor-admin check ask of a folder, tried for real.
TEST(Files, WritableDirectories) {
    TempDir dir;
    const std::string file = dir.write("f.txt", "x");
    // The check creates a real probe file and removes it, so the folder holds only f.txt
    // afterwards.
    EXPECT_TRUE(directory_writable(dir.path().string()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the probe file is gone again";
    EXPECT_FALSE(directory_writable(file)) << "a file is no directory";
    EXPECT_FALSE(directory_writable(dir.file("missing")));
    // Not even root creates files in /proc.
    EXPECT_FALSE(directory_writable("/proc"));
    // Only tried when not root, because root can write into a folder whatever its mode bits say.
    if (::geteuid() != 0) {
        fs::create_directory(dir.path() / "locked");
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(directory_writable(dir.file("locked")));
        // Write rights are given back so the temp folder can be removed at the end.
        fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    }

    EXPECT_TRUE(is_directory(dir.path().string()));
    EXPECT_FALSE(is_directory(file));
}

TEST(Files, SymlinkIsMadeInOneStepAndRead) {
    TempDir dir;
    const std::string target = dir.write("entry.desktop", "[Desktop Entry]\n");
    const std::string link = dir.file("autostart.desktop");
    // A name with nothing at it reads as an empty target.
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
    // Only the target and the link remain: making the link in one step leaves no temporary name
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// --- writing where others can write ----------------------------------------------------------

// A folder "shared" that others can write, and beside it a file that must never change.
class SharedFolder : public ::testing::Test {
protected:
    enum class Planted { nothing, regular, link_to_outside, dangling_link, directory, fifo };

    static const char* name_of(Planted planted) {
        switch (planted) {
        case Planted::nothing:
            return "nothing";
        case Planted::regular:
            return "regular file";
        case Planted::link_to_outside:
            return "link to a file outside";
        case Planted::dangling_link:
            return "link to a missing file outside";
        case Planted::directory:
            return "directory";
        case Planted::fifo:
            return "fifo";
        }
        // Reached only for a value outside the listed enumerators.
        return "?";
    }

    // Puts `planted` at shared/<name>; returns its path.
    std::string plant(const std::string& name, Planted planted) const {
        const fs::path at = dir_.path() / "shared" / name;
        switch (planted) {
        case Planted::nothing:
            break;
        case Planted::regular:
            // Mode 0640 is set so a test can check that replacing the file keeps its permissions.
            dir_.write("shared/" + name, "old content");
            ::chmod(at.c_str(), 0640);
            break;
        case Planted::link_to_outside:
            fs::create_symlink(outside_, at);
            break;
        case Planted::dangling_link:
            // The dangling link points to a name that does not exist; a write that followed it
            // would create that file, which the untouched check looks for.
            fs::create_symlink(dir_.path() / "created-through-the-link", at);
            break;
        case Planted::directory:
            fs::create_directory(at);
            break;
        case Planted::fifo:
            // Made with EXPECT so a failed mkfifo is reported in the case that needed it.
            EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
            break;
        }
        return at.string();
    }

    // Nothing outside the shared folder changed, and nothing but `names` is in it.
    void expect_untouched_outside_and_only(const std::set<std::string>& names) const {
        EXPECT_EQ(TempDir::read(outside_), "precious");
        EXPECT_FALSE(fs::exists(dir_.path() / "created-through-the-link"));
        std::set<std::string> present;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "shared")) {
            present.insert(entry.path().filename().string());
        }
        EXPECT_EQ(present, names);
    }

    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        // lstat looks at the name itself, so a link reports its own mode; 0 means nothing stands
        // there.
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }

    // Runs before each test, so every test gets a fresh temp folder with an empty shared folder
    // and outside.txt holding "precious".
    void SetUp() override {
        fs::create_directory(dir_.path() / "shared");
        outside_ = dir_.write("outside.txt", "precious");
    }

    TempDir dir_;
    std::string outside_;
};

TEST_F(SharedFolder, WritesOnlyOverARegularFileOrANewName) {
    // The same for a whole file written aside, a copy, and an append.
    struct Case {
        Planted planted;
        WriteResult expected;
    };
    const Case cases[] = {
        {Planted::nothing, WriteResult::written},
        {Planted::regular, WriteResult::written},
        {Planted::link_to_outside, WriteResult::refused},
        {Planted::dangling_link, WriteResult::refused},
        {Planted::directory, WriteResult::refused},
        {Planted::fifo, WriteResult::refused}, // and no writer waits for a reader
    };
    // n gives every case new names, f0 to f5 and list0.txt to list5.txt, so no case sees what
    // another planted.
    int n = 0;
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.planted));
        const std::string replaced = "f" + std::to_string(n);
        const std::string appended = "list" + std::to_string(n++) + ".txt";
        names.insert(replaced);
        names.insert(appended);

        const std::string path = plant(replaced, c.planted);
        const mode_t before = mode_of(path);
        EXPECT_EQ(replace_file(path, "new content"), c.expected);
        if (c.expected == WriteResult::written) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_EQ(TempDir::read(path), "new content");
            if (c.planted == Planted::regular) {
                EXPECT_EQ(mode_of(path) & 0777, 0640u) << "the installation's permissions stay";
            }
        } else {
            // For a refused write the entry's own mode is unchanged: the link, directory or FIFO
            // still stands there untouched.
            EXPECT_EQ(mode_of(path), before) << "what stands at the name is left alone";
        }
        // Asked at the same name after replace_file, so for written cases it now meets the regular
        // file just written, and for refused cases the planted entry again.
        EXPECT_EQ(copy_file_replacing(outside_, path), c.expected);

        const std::string list = plant(appended, c.planted);
        EXPECT_EQ(append_file(list, "+entry"), c.expected);
        if (c.planted == Planted::nothing) {
            EXPECT_EQ(TempDir::read(list), "+entry");
        } else if (c.planted == Planted::regular) {
            EXPECT_EQ(TempDir::read(list), "old content+entry");
        }
        // Starts as failed so the test sees that open_append_stream really sets the result.
        WriteResult result = WriteResult::failed;
        std::FILE* stream = open_append_stream(list, &result);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(stream != nullptr, c.expected == WriteResult::written);
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
    // A second name (a hard link) would carry an appended entry into the file elsewhere.
    const std::string hard = dir_.file("shared/hard.txt");
    // The hard link is a regular file in shared, yet its contents are outside.txt's; append_file
    // must refuse it rather than change that file.
    fs::create_hard_link(outside_, hard);
    names.insert("hard.txt");
    EXPECT_EQ(append_file(hard, "+entry"), WriteResult::refused);
    // Every name created in the loop and the hard link are listed, so any extra file left by a
    // writer fails here.
    expect_untouched_outside_and_only(names);
}

TEST_F(SharedFolder, AFileLeftUnfinishedLeavesTheOldOneAndNoSideFile) {
    const std::string path = plant("photo.bmp", Planted::regular);
    {
        // The bytes go to a side file; leaving the scope without commit drops them and leaves the
        // old content at the name.
        ReplacingFile file(path);
        ASSERT_TRUE(file.is_open());
        EXPECT_TRUE(file.write("half of the new"));
        EXPECT_EQ(TempDir::read(path), "old content") << "nothing reaches the name before commit";
    } // abandoned, as when the source of the bytes fails half-way
    EXPECT_EQ(TempDir::read(path), "old content");

    // A link planted while the file is being written is refused at the rename as well.
    {
        ReplacingFile file(dir_.file("shared/late.bmp"));
        ASSERT_TRUE(file.is_open());
        EXPECT_TRUE(file.write("bytes"));
        // The link appears after the file was opened and written, and commit still refuses it when
        // it renames.
        fs::create_symlink(outside_, dir_.path() / "shared" / "late.bmp");
        EXPECT_EQ(file.commit(), WriteResult::refused);
    }
    // Only the two names remain, late.bmp being the planted link: no side file of either abandoned
    // or refused write is left.
    expect_untouched_outside_and_only({"photo.bmp", "late.bmp"});

    // A missing folder is a failure, not a refusal.
    EXPECT_EQ(replace_file(dir_.file("missing/x"), "x"), WriteResult::failed);
}

TEST_F(SharedFolder, DurableWriteAndLongNamesStayInTheSameFolder) {
    // 255 bytes, the longest name a file may have: the side name is cut to fit beside it.
    const std::string name(255, 'n');
    const std::string path = dir_.file("shared/" + name);
    // The true argument asks for the durable write named in the test. A side name built by adding
    // to 255 bytes would be too long, so it is cut to fit.
    EXPECT_EQ(replace_file(path, "long", true), WriteResult::written);
    EXPECT_EQ(TempDir::read(path), "long");
    // Only the long name is left, so the side file stayed in the shared folder and was removed
    // after the rename.
    expect_untouched_outside_and_only({name});
}

TEST_F(SharedFolder, LooksAtTheNameItselfAndReadsOnlyRegularFiles) {
    struct Case {
        Planted planted;
        EntryKind kind;
    };
    const Case cases[] = {
        {Planted::nothing, EntryKind::missing},
        {Planted::regular, EntryKind::regular},
        {Planted::link_to_outside, EntryKind::symlink},
        {Planted::dangling_link, EntryKind::symlink},
        {Planted::directory, EntryKind::directory},
        {Planted::fifo, EntryKind::other},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.planted));
        const std::string path = plant("e" + std::to_string(n++), c.planted);
        EXPECT_EQ(entry_kind(path), c.kind);
        // was_link starts true so the call must set it false for every kind that is not a link.
        bool was_link = true;
        // With a limit of 3 only "old" is read from "old content".
        const auto bytes = read_regular_file(path, 3, &was_link);
        EXPECT_EQ(bytes.has_value(), c.kind == EntryKind::regular);
        EXPECT_EQ(was_link, c.kind == EntryKind::symlink);
        if (bytes) {
            EXPECT_EQ(*bytes, "old") << "at most the limit";
        }
    }
    const std::string big = dir_.write("shared/big", std::string(200000, 'b'));
    // A limit above the size returns all 200000 bytes; a limit of 0 still returns a value, an
    // empty one.
    EXPECT_EQ(read_regular_file(big, 1000000)->size(), 200000u);
    EXPECT_EQ(read_regular_file(big, 0)->size(), 0u);
}

// What the installers' check probes: only a regular file is opened, and only for reading; a
// FIFO cannot hang the probe and a device is never opened.
TEST_F(SharedFolder, AProbeOpensOnlyRegularFilesAndWritesNothing) {
    struct Case {
        Planted planted;
        EntryKind kind;
        bool readable;
    };
    const Case cases[] = {
        {Planted::nothing, EntryKind::missing, false},
        {Planted::regular, EntryKind::regular, true},
        {Planted::link_to_outside, EntryKind::symlink, false},
        {Planted::dangling_link, EntryKind::symlink, false},
        {Planted::directory, EntryKind::directory, false},
        {Planted::fifo, EntryKind::other, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.planted));
        // n starts at 0, so p0 is the nothing case and is never created; the final check lists p1
        // to p5 only.
        const FileProbe probe = probe_file(plant("p" + std::to_string(n++), c.planted));
        EXPECT_EQ(probe.kind, c.kind);
        EXPECT_EQ(probe.readable, c.readable);
        // The regular file belongs to the user running the test, so it is as writable as it is
        // readable.
        EXPECT_EQ(probe.writable, c.readable) << "the regular file is the owner's to write";
    }
    const FileProbe device = probe_file("/dev/null");
    EXPECT_EQ(device.kind, EntryKind::other);
    // /dev/null is a device: its kind is other and neither flag is set.
    EXPECT_FALSE(device.readable || device.writable);
    // Write access is judged from the rights; root's are not bound by the mode.
    const std::string read_only = plant("read-only", Planted::regular);
    ::chmod(read_only.c_str(), 0440);
    // Mode 0440 withholds writing from everyone but root, whose rights are not bound by the mode.
    EXPECT_EQ(probe_file(read_only).writable, ::geteuid() == 0);
    expect_untouched_outside_and_only({"p1", "p2", "p3", "p4", "p5", "read-only"});
}

TEST_F(SharedFolder, PlainDirectoryIsNeverALinkToOne) {
    EXPECT_TRUE(create_plain_directory(dir_.file("shared/new")));
    // Asking again for an existing plain directory is success.
    EXPECT_TRUE(create_plain_directory(dir_.file("shared/new")));
    fs::create_directory(dir_.path() / "elsewhere");
    fs::create_directory_symlink(dir_.path() / "elsewhere", dir_.path() / "shared" / "linked");
    // A link to a directory is refused here, while create_directory accepts the same name.
    EXPECT_FALSE(create_plain_directory(dir_.file("shared/linked")));
    EXPECT_TRUE(create_directory(dir_.file("shared/linked"))) << "the plain kind follows it";
    // A regular file at the name is refused as well.
    EXPECT_FALSE(create_plain_directory(plant("file", Planted::regular)));
}

// Who else can change a file: its owner, a writable file, and anyone who can replace it or a
// folder on its way, through a link too; a sticky folder leaves its entries to their owners.
TEST(WhoCanChange, EveryoneWhoCanRewriteOrReplaceTheFileOrAFolderOnItsWay) {
    const unsigned me = ::geteuid();
    // Matches the kind of right, the id unless the right is for everyone, and the path after
    // converting it with native_path.
    const auto has = [](const std::vector<ChangeRight>& rights, ChangeRight::Who who, unsigned id,
                        const std::string& path) {
        return std::any_of(rights.begin(), rights.end(), [&](const ChangeRight& r) {
            return r.who == who && (who == ChangeRight::Who::everyone || r.id == id) &&
                   native_path(r.path) == path;
        });
    };
    const auto everyone = ChangeRight::Who::everyone;
    TempDir dir;
    const std::string root = dir.path().string();
    const std::string file = dir.write("lib.so", "code");
    ::chmod(file.c_str(), 0644);

    std::vector<ChangeRight> rights = who_can_change(file);
    // Under mode 0644 only the owner can write the file; when the owner is root the list is empty.
    EXPECT_EQ(rights.size(), me == 0 ? 0u : 1u) << "only its owner, and root";
    if (me != 0) {
        EXPECT_TRUE(has(rights, ChangeRight::Who::account, me, file));
    }

    ::chmod(file.c_str(), 0666);
    EXPECT_TRUE(has(who_can_change(file), everyone, 0, file)) << "a world-writable file";
    ::chmod(file.c_str(), 0644);

    ::chmod(root.c_str(), 0770);
    struct stat folder {};
    ASSERT_EQ(::stat(root.c_str(), &folder), 0);
    EXPECT_TRUE(has(who_can_change(file), ChangeRight::Who::group, folder.st_gid, root))
        << "a group-writable folder";
    ::chmod(root.c_str(), 0700);

    // A link to a file in a folder that everyone writes.
    const std::string open = root + "/open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    const std::string target = dir.write("open/real.so", "code");
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, root + "/link.so");
    // Asked through the link, the right is found on the folder the link leads into, so the link is
    // followed for this check.
    EXPECT_TRUE(has(who_can_change(root + "/link.so"), everyone, 0, open));

    // The same folder sticky: its entries are their owners' alone.
    ::chmod(open.c_str(), 01777);
    EXPECT_FALSE(has(who_can_change(target), everyone, 0, open));

    if (me == 0) {
        // Run only as root, which alone may change the owner; the new owner's id then shows up as
        // an account right.
        ASSERT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(has(who_can_change(file), ChangeRight::Who::account, 65534, file));
    }
}

// A folder held by its descriptor: no link on the way to a name beneath it is followed, whether
// the kernel's openat2 walks the name or one openat a component does.
TEST_F(SharedFolder, NoLinkBeneathAHeldFolderIsFollowed) {
    const fs::path shared = dir_.path() / "shared";
    const fs::path out = dir_.path() / "out"; // what a link leads to: the same names, other bytes
    struct Case {
        const char* what;
        const char* link; // under shared/, pointing to the same place under out/; null: none
        const char* name; // read beneath shared/
        bool read;
        bool was_link;
    };
    const Case cases[] = {
        {"nothing planted", nullptr, "a/b/file.txt", true, false},
        {"the first folder a link", "a", "a/b/file.txt", false, true},
        {"the middle folder a link", "a/b", "a/b/file.txt", false, true},
        {"the file a link", "a/b/file.txt", "a/b/file.txt", false, true},
        {"a name that climbs out", nullptr, "a/../../outside.txt", false, false},
        {"an absolute name", nullptr, "/etc/passwd", false, false},
        {"an empty component", nullptr, "a//b/file.txt", false, false},
    };
    // Every case runs twice, once with openat2 and once with the per-component openat walk, and
    // both must give the same results.
    for (const bool openat2 : {true, false}) {
        set_openat2_enabled(openat2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (openat2 ? ", openat2" : ", openat"));
            // The trees inside and out are rebuilt for each case, so a link from one case does not
            // carry into the next.
            fs::remove_all(shared / "a");
            fs::remove_all(out);
            dir_.write("shared/a/b/file.txt", "inside");
            dir_.write("out/a/b/file.txt", "outside");
            if (c.link != nullptr) {
                // The real entry is removed first so the link can take its name, pointing at the
                // same name under out.
                fs::remove_all(shared / c.link);
                fs::create_symlink(out / c.link, shared / c.link);
            }
            const std::optional<PlainFolder> folder = PlainFolder::open(shared.string());
            ASSERT_TRUE(folder);
            // Set to the opposite of the expected value so the call must write it.
            bool was_link = !c.was_link;
            const std::optional<std::string> bytes = folder->read_file(c.name, 100, &was_link);
            EXPECT_EQ(bytes.has_value(), c.read);
            if (bytes) {
                EXPECT_EQ(*bytes, "inside");
            }
            // The climbing, absolute and empty-component names are refused without a link being
            // reported.
            EXPECT_EQ(was_link, c.was_link);
            // The same for the folders on the way.
            const std::optional<PlainFolder> below = folder->open_folder("a/b", &was_link);
            // open_folder("a/b") meets only links at a or a/b; a link at the file itself does not
            // stop it.
            const bool folder_linked = c.link != nullptr && std::string(c.link) != "a/b/file.txt";
            EXPECT_EQ(below.has_value(), !folder_linked);
            EXPECT_EQ(was_link, folder_linked);
        }
    }
    // Set back on so later tests use openat2 again.
    set_openat2_enabled(true);
    bool was_link = false;
    fs::create_directory_symlink(out, shared / "held");
    EXPECT_FALSE(PlainFolder::open((shared / "held").string(), &was_link));
    // Even the held folder's own name is not followed when it is a link.
    EXPECT_TRUE(was_link) << "the folder's own name is not followed either";
}

// Written through the descriptors: a folder swapped for a link after it was opened redirects
// nothing, and the names say it is no longer there.
TEST_F(SharedFolder, WritesBeneathAHeldFolderStayThereWhenItsNameIsSwapped) {
    const fs::path shared = dir_.path() / "shared";
    fs::create_directory(dir_.path() / "elsewhere");
    // make creates a new folder and holds its descriptor; later writes go through that descriptor,
    // not through the name.
    std::optional<PlainFolder> folder = PlainFolder::make((shared / "export").string());
    ASSERT_TRUE(folder);
    std::optional<PlainFolder> photos = folder->make_folder("photos");
    ASSERT_TRUE(photos);
    fs::rename(shared / "export", shared / "moved");
    // The old name now leads elsewhere, but the held descriptors still point at the renamed
    // folder.
    fs::create_directory_symlink(dir_.path() / "elsewhere", shared / "export");

    ReplacingFile photo(*photos, "p.jpg");
    ASSERT_TRUE(photo.write("photo"));
    EXPECT_EQ(photo.commit(), WriteResult::written);
    ReplacingFile csv(*folder, "records.csv");
    // The mode is set before commit and is checked on the file after the rename.
    csv.set_mode(0440);
    ASSERT_TRUE(csv.write("rows"));
    EXPECT_EQ(csv.commit(), WriteResult::written);
    EXPECT_TRUE(photos->set_mode(0550));

    // elsewhere stays empty, so nothing went through the link at the old name.
    EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));
    EXPECT_EQ(TempDir::read(shared / "moved/photos/p.jpg"), "photo");
    EXPECT_EQ(TempDir::read(shared / "moved/records.csv"), "rows");
    EXPECT_EQ(mode_of((shared / "moved/records.csv").string()) & 07777, 0440u);
    EXPECT_EQ(mode_of((shared / "moved/photos").string()) & 07777, 0550u);
    EXPECT_FALSE(folder->is_at((shared / "export").string()));
    // is_at compares the held folder with what a name leads to: true only for the name it now has.
    EXPECT_TRUE(folder->is_at((shared / "moved").string()));

    // Only new folders are made, and a file's name is one component of its folder.
    EXPECT_FALSE(folder->make_folder("photos"));
    EXPECT_FALSE(PlainFolder::make((shared / "moved").string()));
    EXPECT_FALSE(PlainFolder::make((shared / "export").string())) << "a link stands there";
    // A name with a separator is not one component, so the file does not open.
    EXPECT_FALSE(ReplacingFile(*folder, "photos/q.jpg").is_open());
    const auto entries = folder->entries();
    ASSERT_TRUE(entries);
    // Only photos and records.csv: the committed files left no side files behind.
    EXPECT_EQ(entries->size(), 2u);
    // Owner rights are added back because mode 0550 would keep the temp folder from being removed.
    fs::permissions(shared / "moved/photos", fs::perms::owner_all, fs::perm_options::add);
}

} // namespace
} // namespace vantor
