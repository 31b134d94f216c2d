#include "platform/codepage.h"
#include "platform/ini.h"
#include "tests/support/temp_dir.h"

#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Bare UTF-8 literals below are deliberate: UTF-8 file content and native (UTF-8) file names.
constexpr std::size_t big = 10240;

TEST(IniRead, NamesMatchWithoutCaseAndBlanksAroundNamesAndValuesGo) {
    TempDir dir;
    const std::string path = dir.write("config.ini", "[Common]\r\n"
                                                     "  Open-Delay = 2500  \r\n"
                                                     "KEY-IN=\tNorth Gate\t\r\n"
                                                     "[ db0 ]\r\n"
                                                     "LoadStr=select 1\r\n");
    EXPECT_EQ(ini_read_int("common", "open-delay", 3000, path), 2500);
    EXPECT_EQ(ini_read_int("COMMON", "OPEN-DELAY", 3000, path), 2500);
    EXPECT_EQ(ini_read_string("common", "key-in", "", big, path), "North Gate");
    EXPECT_EQ(ini_read_string("DB0", "loadstr", "", big, path), "select 1");
}

TEST(IniRead, MissingFileSectionOrKeyGivesTheDefault) {
    TempDir dir;
    const std::string path = dir.write("config.ini", "[net]\npipe-name=q9\n");
    const std::string missing = dir.file("absent.ini");
    EXPECT_EQ(ini_read_int("net", "dev-admin-port", 65534, missing), 65534);
    EXPECT_EQ(ini_read_string("net", "pipe-name", "brevon-q2", 128, missing), "brevon-q2");
    EXPECT_EQ(ini_read_string("nat", "pipe-name", "brevon-q2", 128, path), "brevon-q2");
    EXPECT_EQ(ini_read_string("net", "pipe-server", "127.0.0.1", 128, path), "127.0.0.1");
    EXPECT_EQ(ini_read_string("net", "pipe-name", "brevon-q2", 128, path), "q9");
    // A directory under the name is no file.
    EXPECT_EQ(ini_read_int("net", "x", 7, dir.path().string()), 7);
}

TEST(IniRead, IntegerIsTheLeadingSignedDecimalNumber) {
    struct Case {
        const char* value;
        int expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"3000 ms", 3000},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"", 77},    // empty: the default
        {"   ", 77}, // only blanks: empty as well
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path =
            dir.write("config.ini", std::string("[common]\nopen-delay=") + c.value + "\n");
        EXPECT_EQ(ini_read_int("common", "open-delay", 77, path), c.expected) << c.value;
    }
}

TEST(IniRead, PresentButEmptyStringIsEmptyNotTheDefault) {
    TempDir dir;
    const std::string path = dir.write("config.ini", "[net]\npipe-name=\npipe-server=   \n");
    EXPECT_EQ(ini_read_string("net", "pipe-name", "brevon-q2", 128, path), "");
    EXPECT_EQ(ini_read_string("net", "pipe-server", "127.0.0.1", 128, path), "");
}

TEST(IniRead, StringsAreCutAtSizeLessOne) {
    TempDir dir;
    const std::string long_value(20000, 'x');
    const std::string path = dir.write("config.ini", "[db]\nloadstr=" + long_value + "\n");
    EXPECT_EQ(ini_read_string("db", "loadstr", "", 10240, path), long_value.substr(0, 10239));
    EXPECT_EQ(ini_read_string("db", "loadstr", "", 128, path), long_value.substr(0, 127));
    EXPECT_EQ(ini_read_string("db", "loadstr", "", 1, path), "");
    EXPECT_EQ(ini_read_string("db", "loadstr", "", 0, path), "");
    // The default is cut the same way.
    EXPECT_EQ(ini_read_string("db", "absent", "abcdef", 4, path), "abc");
}

TEST(IniRead, FirstSectionAndFirstKeyOfTheNameWin) {
    TempDir dir;
    const std::string path = dir.write("config.ini", "[data]\n"
                                                     "parse-image=0\n"
                                                     "parse-image=5\n"
                                                     "[data]\n"
                                                     "parse-image=9\n"
                                                     "enable-sound=0\n");
    EXPECT_EQ(ini_read_int("data", "parse-image", 1, path), 0);
    // Only the first [data] is searched, as the desktop platform does.
    EXPECT_EQ(ini_read_int("data", "enable-sound", 1, path), 1);
}

TEST(IniRead, LineEndsCommentsAndOddLines) {
    TempDir dir;
    const std::string path = dir.write("config.ini", "orphan=1\n"
                                                     ";[common]\n"
                                                     "[common\n" // no ']': ignored
                                                     "[common]\r"
                                                     "dev-version=0\r"
                                                     "no equals sign here\n"
                                                     ";open-delay=5\n"
                                                     "=9\n"
                                                     "key-in=a=b\n"
                                                     "[net] trailing\n"
                                                     "enable-pipe=0");
    EXPECT_EQ(ini_read_int("common", "dev-version", 3000, path), 0);
    EXPECT_EQ(ini_read_int("common", "open-delay", 3000, path), 3000);
    EXPECT_EQ(ini_read_string("common", "key-in", "", big, path), "a=b");
    EXPECT_EQ(ini_read_int("net", "enable-pipe", 1, path), 0);
    EXPECT_EQ(ini_read_int("", "orphan", 5, path), 5);
}

// GBK trail bytes may lie in the ASCII letter range: 0x81 0x41 and 0x81 0x61 are two different
// characters and must not match as if they differed only in case.
TEST(IniRead, CaseFoldingNeverTouchesGbkTrailBytes) {
    TempDir dir;
    const std::string upper_trail = "\x81\x41";
    const std::string lower_trail = "\x81\x61";
    const std::string path =
        dir.write("config.ini", "[" + upper_trail + "]\nkey=one\n[" + lower_trail + "]\nkey=two\n");
    EXPECT_EQ(ini_read_string(upper_trail, "key", "", big, path), "one");
    EXPECT_EQ(ini_read_string(lower_trail, "key", "", big, path), "two");
}

TEST(IniRead, Utf8FileIsHandedOutAsGbk) {
    TempDir dir;
    const std::string gbk_file =
        dir.write("gbk.ini", "[data]\nspecial-role-strings=" + gbk("在逃人员") + ";x\n");
    const std::string utf8_file =
        dir.write("utf8.ini", "[data]\nspecial-role-strings=在逃人员;x\n");
    const std::string bom_file =
        dir.write("bom.ini", "\xEF\xBB\xBF[data]\r\nspecial-role-strings=在逃人员;x\r\n");
    const std::string expected = gbk("在逃人员") + ";x";
    ASSERT_NE(expected, "在逃人员;x");
    EXPECT_EQ(ini_read_string("data", "special-role-strings", "", big, gbk_file), expected);
    EXPECT_EQ(ini_read_string("data", "special-role-strings", "", big, utf8_file), expected);
    EXPECT_EQ(ini_read_string("data", "special-role-strings", "", big, bom_file), expected);

    // Non-ASCII names in a UTF-8 file match their GBK spelling.
    const std::string named = dir.write("named.ini", "[门禁]\n名称=东门\n");
    EXPECT_EQ(ini_read_string(gbk("门禁"), gbk("名称"), "", big, named), gbk("东门"));
}

TEST(IniRead, BinaryJunkAndHugeLinesGiveDefaultsOrCutValues) {
    TempDir dir;
    std::mt19937 random(12345);
    std::string junk(256 * 1024, '\0');
    for (char& c : junk) {
        c = static_cast<char>(random() & 0xFF);
    }
    const std::string junk_file = dir.write("junk.ini", junk);
    EXPECT_EQ(ini_read_int("db", "pool-size", 3, junk_file), 3);
    EXPECT_EQ(ini_read_string("db", "loadstr", "d", big, junk_file), "d");

    const std::string huge_line = std::string(3 * 1024 * 1024, 'y');
    const std::string huge_file =
        dir.write("huge.ini", huge_line + "\n[db]\nloadstr=" + huge_line + "\npool-size=4\n");
    EXPECT_EQ(ini_read_string("db", "loadstr", "", big, huge_file), huge_line.substr(0, 10239));
    EXPECT_EQ(ini_read_int("db", "pool-size", 3, huge_file), 4);

    // A NUL ends a value, as it ends the C string the platform hands out.
    const std::string nul_file = dir.write("nul.ini", std::string("[net]\npipe-name=ab\0cd\n", 22));
    EXPECT_EQ(ini_read_string("net", "pipe-name", "", 128, nul_file), "ab");

    // No sections at all.
    const std::string flat = dir.write("flat.ini", "pool-size=9\nloadstr=x\n");
    EXPECT_EQ(ini_read_int("db", "pool-size", 3, flat), 3);
}

TEST(IniRead, LongUtf8ValueIsCutAsIfConvertedWhole) {
    // A long value is cut before it is converted; the cut must give what converting the whole
    // value and then cutting gives, whatever mix of one- to four-byte characters it holds.
    std::string value;
    for (int i = 0; value.size() < 200000; ++i) {
        value += i % 3 == 0 ? "😀" : i % 3 == 1 ? "未知" : "a";
    }
    TempDir dir;
    // With a byte-order mark: a third of the characters are ones GBK lacks (each becomes '?'),
    // which leaves the two readings about as plausible.
    const std::string path = dir.write("config.ini", "\xEF\xBB\xBF[data]\nkey=" + value + "\n");
    const std::string whole = utf8_to_gbk(value);
    for (const std::size_t size : {std::size_t{2}, std::size_t{128}, big, std::size_t{100000}}) {
        EXPECT_EQ(ini_read_string("data", "key", "", size, path), whole.substr(0, size - 1))
            << size;
    }
}

TEST(IniRead, ProgramPathTextsAreConverted) {
    TempDir dir;
    // A GBK directory name and program-style separators.
    fs::create_directory(dir.path() / "配置");
    dir.write("配置/config.ini", "[app]\nappid=6\n");
    const std::string program_path = dir.path().string() + "\\" + gbk("配置") + "\\config.ini";
    EXPECT_EQ(ini_read_int("app", "appid", 0, program_path), 6);
}

class IniWrite : public ::testing::Test {
protected:
    TempDir dir_;
    std::string path_ = dir_.file("config.ini");

    void expect_no_stray_files() const {
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_EQ(entry.path().filename(), "config.ini");
        }
    }
};

TEST_F(IniWrite, ReplacesOnlyTheValueBytes) {
    const std::string before = "; installed by the setup\r\n"
                               "[common]\r\n"
                               "key-in = North\r\n"
                               "\r\n"
                               "[MON]\r\n"
                               "Handle = 1234   \r\n"
                               "[data]\r\n"
                               "normal-wave=.\\wav\\ok.wav";
    dir_.write("config.ini", before);
    ASSERT_TRUE(ini_write_string("mon", "handle", "987654", path_));
    std::string expected = before;
    expected.replace(expected.find("1234"), 4, "987654");
    EXPECT_EQ(TempDir::read(path_), expected);
    EXPECT_EQ(ini_read_int("mon", "handle", 0, path_), 987654);

    // An empty value gets its new text right after the '='.
    dir_.write("config.ini", "[mon]\nhandle=\n[x]\n");
    ASSERT_TRUE(ini_write_string("mon", "handle", "5", path_));
    EXPECT_EQ(TempDir::read(path_), "[mon]\nhandle=5\n[x]\n");
    expect_no_stray_files();
}

TEST_F(IniWrite, AddsTheKeyAtTheEndOfItsSection) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[mon]\r\nother=1\r\n\r\n[data]\r\nx=2\r\n",
         "[mon]\r\nother=1\r\nhandle=7\r\n\r\n[data]\r\nx=2\r\n"},
        {"[a]\n[mon]\n", "[a]\n[mon]\nhandle=7\n"},
        {"[mon]", "[mon]\nhandle=7"},
        {"[mon]\r\nother=1", "[mon]\r\nother=1\r\nhandle=7"},
        // Only the first [mon] is the section.
        {"[mon]\nx=1\n[mon]\ny=2\n", "[mon]\nx=1\nhandle=7\n[mon]\ny=2\n"},
    };
    for (const auto& c : cases) {
        dir_.write("config.ini", c.before);
        ASSERT_TRUE(ini_write_string("mon", "handle", "7", path_)) << c.before;
        EXPECT_EQ(TempDir::read(path_), c.after) << c.before;
    }
}

TEST_F(IniWrite, AddsTheSectionOrTheFileWhenMissing) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[data]\r\nx=2\r\n", "[data]\r\nx=2\r\n[mon]\r\nhandle=7\r\n"},
        {"[data]\nx=2", "[data]\nx=2\n[mon]\nhandle=7\n"},
        {"", "[mon]\nhandle=7\n"},
    };
    for (const auto& c : cases) {
        dir_.write("config.ini", c.before);
        ASSERT_TRUE(ini_write_string("mon", "handle", "7", path_)) << c.before;
        EXPECT_EQ(TempDir::read(path_), c.after) << c.before;
    }
    fs::remove(path_);
    ASSERT_TRUE(ini_write_string("mon", "handle", "7", path_));
    EXPECT_EQ(TempDir::read(path_), "[mon]\nhandle=7\n");
    expect_no_stray_files();
}

TEST_F(IniWrite, Utf8FileStaysUtf8AndKeepsEveryOtherByte) {
    const std::string before =
        "\xEF\xBB\xBF[data]\nspecial-role-strings=在逃人员\n[mon]\nnote=旧\n";
    dir_.write("config.ini", before);
    ASSERT_TRUE(ini_write_string("mon", "note", gbk("新值"), path_));
    EXPECT_EQ(TempDir::read(path_),
              "\xEF\xBB\xBF[data]\nspecial-role-strings=在逃人员\n[mon]\nnote=新值\n");
    EXPECT_EQ(ini_read_string("mon", "note", "", big, path_), gbk("新值"));

    // A GBK file takes the GBK bytes as they are.
    const std::string gbk_before = "[data]\nspecial-role-strings=" + gbk("在逃人员") + "\n";
    dir_.write("config.ini", gbk_before);
    ASSERT_TRUE(ini_write_string("mon", "note", gbk("新值"), path_));
    EXPECT_EQ(TempDir::read(path_), gbk_before + "[mon]\nnote=" + gbk("新值") + "\n");
}

TEST_F(IniWrite, RefusesTextsThatWouldBreakTheFileAndLeavesItAlone) {
    const std::string before = "[mon]\nhandle=1\n";
    dir_.write("config.ini", before);
    EXPECT_FALSE(ini_write_string("mon", "handle", "1\n[evil]\nx=2", path_));
    EXPECT_FALSE(ini_write_string("mon", "handle", "1\r2", path_));
    EXPECT_FALSE(ini_write_string("mon", "handle", std::string("1\0002", 3), path_));
    EXPECT_FALSE(ini_write_string("mon]x", "handle", "1", path_));
    EXPECT_FALSE(ini_write_string("mon", "ha=ndle", "1", path_));
    EXPECT_FALSE(ini_write_string("mon", "", "1", path_));
    EXPECT_EQ(TempDir::read(path_), before);
    // A missing directory cannot be written into.
    EXPECT_FALSE(ini_write_string("mon", "handle", "1", dir_.file("no/such/config.ini")));
    expect_no_stray_files();
}

TEST_F(IniWrite, KeepsTheFileModeAndNeverWritesThroughALink) {
    dir_.write("config.ini", "[mon]\nhandle=1\n");
    ::chmod(path_.c_str(), 0640);
    ASSERT_TRUE(ini_write_string("mon", "handle", "2", path_));
    EXPECT_EQ(TempDir::read(path_), "[mon]\nhandle=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The program directory is shared with the service: a link planted as config.ini (here to
    // a file outside it) is refused and left as it is, and the file it names is not touched.
    TempDir elsewhere;
    const std::string outside = elsewhere.write("profile", "[mon]\nhandle=1\n");
    fs::remove(path_);
    fs::create_symlink(outside, path_);
    EXPECT_FALSE(ini_write_string("mon", "handle", "3", path_));
    EXPECT_FALSE(ini_write_string("mon", "handle", "1", path_)) << "even when nothing changes";
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(TempDir::read(outside), "[mon]\nhandle=1\n");
    // Nor is it read through: what a link leads to is no settings file of the site.
    EXPECT_EQ(ini_read_int("mon", "handle", 0, path_), 0);
    EXPECT_FALSE(ini_list(path_).exists);
    // A link that leads nowhere does not create its target either.
    fs::remove(path_);
    fs::create_symlink(elsewhere.file("created"), path_);
    EXPECT_FALSE(ini_write_string("mon", "handle", "3", path_));
    EXPECT_FALSE(fs::exists(elsewhere.file("created")));
    expect_no_stray_files();
}

// --- the code page of a file without a byte-order mark -------------------------------------

TEST(IniCodePage, ShortValuesValidInBothCodePagesAreReadAsWritten) {
    // Each value saved once in GBK and once in UTF-8.  Several are valid in both code pages:
    // GBK 未知 (CE B4 D6 AA) reads as UTF-8 "δ" and a Hebrew accent, GBK 师 (CA A6) as an IPA
    // letter; UTF-8 入口 reads as GBK "鍏ュ彛", UTF-8 出口 as "鍑哄彛".
    const std::string values[] = {
        "未知",
        "师",
        "入口",
        "出口",
        "黑名单",
        "sounds\\未知.wav",
        "A区-入口",
        "黑名单;未知;师",
        "东门-192.168.1.20:6000",
        "未知 (unknown)",
    };
    ASSERT_TRUE(is_valid_utf8(gbk("未知")));
    ASSERT_TRUE(is_valid_utf8(gbk("师")));
    TempDir dir;
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string gbk_file = dir.write("gbk.ini", "[data]\nkey=" + gbk(value) + "\n");
        const std::string utf8_file = dir.write("utf8.ini", "[data]\nkey=" + value + "\n");
        EXPECT_EQ(ini_read_string("data", "key", "", big, gbk_file), gbk(value));
        EXPECT_EQ(ini_code_page(gbk_file).page, CodePage::gbk) << ini_code_page(gbk_file).reason;
        EXPECT_EQ(ini_read_string("data", "key", "", big, utf8_file), gbk(value));
        EXPECT_EQ(ini_code_page(utf8_file).page, CodePage::utf8) << ini_code_page(utf8_file).reason;
    }
}

TEST(IniCodePage, ByteOrderMarkDecidesAndATieIsGbk) {
    TempDir dir;
    // With a mark the file is UTF-8 even where its bytes would read more plausibly as GBK.
    const std::string marked =
        dir.write("marked.ini", "\xEF\xBB\xBF[data]\nkey=" + gbk("未知") + "\n");
    EXPECT_EQ(ini_code_page(marked).page, CodePage::utf8);
    EXPECT_STREQ(ini_code_page(marked).reason, "byte-order mark");
    // E7 BA B9 E5 B7 B4 reads as UTF-8 "纹巴" and as GBK "绾瑰反": common ideographs all, in
    // both readings.  A tie is GBK, the installation's code page.
    const std::string tie = dir.write("tie.ini", "[data]\nkey=\xE7\xBA\xB9\xE5\xB7\xB4\n");
    EXPECT_EQ(ini_code_page(tie).page, CodePage::gbk);
    EXPECT_EQ(ini_read_string("data", "key", "", big, tie), "\xE7\xBA\xB9\xE5\xB7\xB4");
    // One odd character tips it: UTF-8 中文 reads as GBK with a code of the user-defined area.
    EXPECT_EQ(ini_code_page(dir.write("zh.ini", "[data]\nkey=中文\n")).page, CodePage::utf8);
    EXPECT_EQ(ini_code_page(dir.write("ascii.ini", "[data]\nkey=x\n")).page, CodePage::gbk);
    EXPECT_EQ(ini_code_page(dir.file("missing.ini")).page, CodePage::gbk);
}

TEST(IniCodePage, RealFilesInEitherCodePage) {
    // The demo's settings as shipped (UTF-8 with Chinese comments and values), and the same
    // file saved in GBK, as an installer's editor on the desktop platform would.
    const std::string utf8_text = TempDir::read(test::source_dir() / "demo/config.ini");
    ASSERT_TRUE(has_non_ascii(utf8_text));
    TempDir dir;
    const std::string utf8_file = dir.write("utf8.ini", utf8_text);
    const std::string gbk_file = dir.write("gbk.ini", utf8_to_gbk(utf8_text));
    for (const std::string& file : {utf8_file, gbk_file}) {
        EXPECT_EQ(ini_read_string("common", "key-in", "", big, file), gbk("入口"));
        EXPECT_EQ(ini_read_string("common", "key-out", "", big, file), gbk("出口"));
        EXPECT_EQ(ini_read_string("data", "special-role-strings", "", big, file),
                  gbk("重点人员;在逃人员"));
    }
    EXPECT_EQ(ini_code_page(utf8_file).page, CodePage::utf8);
    EXPECT_EQ(ini_code_page(gbk_file).page, CodePage::gbk);

    // A UTF-8 file with one character GBK lacks (in a comment) is still UTF-8: its GBK reading
    // is far worse.
    const std::string emoji =
        dir.write("emoji.ini", "; 门禁 😀\n[data]\nunknown-wave=sounds\\未知.wav\n");
    EXPECT_EQ(ini_read_string("data", "unknown-wave", "", big, emoji), gbk("sounds\\未知.wav"));
}

} // namespace
} // namespace vantor
