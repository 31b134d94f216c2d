/*
 * Tests the logger. Entries always reach an echo stream. Once a file is opened they also reach
 * that file, after an opening banner, prefixed with a stamp and a thread id. The file copy of an
 * entry is capped in length, the file is rolled over past a size limit and closed with a closing
 * line, and a symlink planted under the log's name is refused. The Log fixture routes the echo
 * into a tmpfile and freezes the clock so stamps can be predicted. Its destructor closes the file
 * and resets the echo, the limit and the clock, all of which are process-wide logger state.
 */
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/log.h"
#include "utility/text.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// 15360 MiB, the limit the fixture restores after tests that lower it.
constexpr std::uint64_t default_limit = 15360ull * 1048576ull;
// Every stamp() formats this frozen moment in local time.
constexpr std::time_t fixed_moment = 1540288397; // some second in October 2018

// True when `text` has the shape of `pattern`: 'A' an upper-case letter, 'a' a lower-case one,
// '9' a digit, 'd' a digit or a blank, anything else itself.
bool shaped_like(std::string_view text, std::string_view pattern) {
    // Lengths must match exactly, so a trailing newline in the pattern must also end the text.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        // 'd' accepts a blank, so a day written as " 5" matches "d9".
        const bool ok = pattern[i] == 'A'   ? (c >= 'A' && c <= 'Z')
                        : pattern[i] == 'a' ? (c >= 'a' && c <= 'z')
                        : pattern[i] == '9' ? digit
                        : pattern[i] == 'd' ? (digit || c == ' ')
                                            : c == pattern[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Echo into a temporary stream, a fixed clock, and a clean log state afterwards.
class Log : public ::testing::Test {
protected:
    TempDir dir_;
    std::FILE* echo_ = std::tmpfile();
    // Built after dir_, because members are initialized in declaration order and this reads dir_.
    std::string log_path_ = dir_.file("monitor.log");

    Log() {
        log_set_echo(echo_);
        clock_freeze(fixed_moment);
    }
    ~Log() override {
        // Closing first writes the closing line while the echo still points at echo_, which is
        // then released.
        log_close_file();
        log_set_echo(nullptr);
        log_set_limit(default_limit);
        clock_unfreeze();
        std::fclose(echo_);
    }

    std::string echoed() const {
        // Flushing before the rewind makes buffered writes visible. Each call reads from the
        // start, so it returns everything echoed so far.
        std::fflush(echo_);
        std::string text;
        std::rewind(echo_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, echo_)) > 0) {
            text.append(buffer, n);
        }
        return text;
    }
    std::string file() const { return TempDir::read(log_path_); }

    static std::string stamp() {
        return format_time("%Y-%m-%d %H:%M:%S", local_time(fixed_moment));
    }
    // The file prefixes entries with the thread id padded to six digits; the echo has no such
    // prefix.
    static std::string thread_tag() { return format_text("[%06d] ", static_cast<int>(::gettid())); }
};

TEST_F(Log, WithoutAFileEntriesReachOnlyTheEcho) {
    log_write_entry(gbk("错误：%s").c_str(), "no route");
    // The echo is in the terminal's code page (the C locale of a test: UTF-8), the file in GBK.
    EXPECT_EQ(echoed(), stamp() + " " + "错误：no route");
    // No file is created while none is opened.
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(Log, FileEntryCarriesStampAndThreadIdAfterTheBanner) {
    ASSERT_EQ(log_open_file(log_path_), 0);
    log_write_entry(gbk("可能有连接未释放！连接信息：\n%s").c_str(), "conn 1\n");
    const std::string text = file();
    const std::string entry =
        stamp() + " " + thread_tag() + gbk("可能有连接未释放！连接信息：\n") + "conn 1\n";
    ASSERT_GE(text.size(), entry.size());
    // The entry is the file's tail; everything before it is the banner.
    EXPECT_EQ(text.substr(text.size() - entry.size()), entry);

    // The three banner lines, in GBK.
    const std::string banner = text.substr(0, text.size() - entry.size());
    // Banner lines carry the thread id without the trailing blank that entries have.
    const std::string tid = thread_tag().substr(0, thread_tag().size() - 1);
    // A line of 59 '=', then a line with the log path and process id, then a build line whose
    // fixed text is matched literally.
    const std::string expected_start = stamp() + " " + std::string(59, '=') + "\n" + stamp() + " " +
                                       tid + " Open log file name = " + log_path_ +
                                       gbk("，进程ID=") + std::to_string(::getpid()) + "\n" +
                                       stamp() + " " + tid + " brevon sdk build=2065 time=";
    ASSERT_EQ(banner.substr(0, expected_start.size()), expected_start);
    // The build moment, as the compiler writes it: "Oct 23 2018 17:53:17".
    EXPECT_TRUE(shaped_like(banner.substr(expected_start.size()), "Aaa d9 9999 99:99:99\n"))
        << banner;
    // The echo has no thread id.
    EXPECT_EQ(echoed(), stamp() + " " + "可能有连接未释放！连接信息：\nconn 1\n");
}

// A path or a database text in an entry can carry what a terminal obeys: the echo writes it
// out, the file keeps the bytes.
TEST_F(Log, EchoEscapesControlCharactersAndTheFileKeepsThem) {
    ASSERT_EQ(log_open_file(log_path_), 0);
    // An escape sequence, a carriage return and DEL among plain text, with a literal backslash
    // that the echo keeps as is.
    const std::string planted = "tmp\\msg\x1B[2K\rforged\x7F";
    log_write_entry("removed a link planted as %s\n", planted);
    EXPECT_NE(file().find(planted + "\n"), std::string::npos);
    // Each control byte is echoed as \x with two upper-case hex digits.
    EXPECT_EQ(echoed(), stamp() + " removed a link planted as tmp\\msg\\x1B[2K\\x0Dforged\\x7F\n");
}

TEST_F(Log, LongMessageIsCutInTheFileAndEchoedWhole) {
    ASSERT_EQ(log_open_file(log_path_), 0);
    // The file keeps 1023 characters of the message after the thread tag; the echo keeps all 5000.
    const std::string message(5000, 'm');
    log_write_entry("%s", message);
    const std::string text = file();
    const std::string tail = thread_tag() + std::string(1023, 'm');
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find(std::string(1024, 'm')), std::string::npos);
    EXPECT_EQ(echoed(), stamp() + " " + message);
}

TEST_F(Log, RollsOverOnlyWhenThePositionIsPastTheLimit) {
    ASSERT_EQ(log_open_file(log_path_), 0);
    log_write_entry("first %s\n", "entry");
    const auto size = static_cast<std::uint64_t>(fs::file_size(log_path_));

    // A size equal to the limit does not roll; only a size past it does.
    log_set_limit(size); // exactly at the limit: kept
    log_write_entry("second %s\n", "entry");
    EXPECT_NE(file().find("first entry\n"), std::string::npos);
    const auto grown = static_cast<std::uint64_t>(fs::file_size(log_path_));
    ASSERT_GT(grown, size);

    // Past by one byte, the next entry deletes the file and starts a new one with a fresh banner.
    log_set_limit(grown - 1); // one byte past: deleted and started afresh
    log_write_entry("third %s\n", "entry");
    const std::string text = file();
    EXPECT_EQ(text.find("first entry"), std::string::npos);
    // rfind at position 0 tests that the text starts with the separator line.
    EXPECT_EQ(text.rfind(stamp() + " " + std::string(59, '='), 0), 0u);
    const std::string entry = stamp() + " " + thread_tag() + "third entry\n";
    EXPECT_EQ(text.substr(text.size() - entry.size()), entry);
}

TEST_F(Log, ExistingFileOverOneMegabyteRollsOverAtTheFirstEntry) {
    // One byte over the 1 MiB limit set next, so the first entry rolls over and leaves only the
    // banner and "fresh".
    dir_.write("monitor.log", std::string(1048577, 'o'));
    log_set_limit(1048576);
    ASSERT_EQ(log_open_file(log_path_), 0);
    log_write_entry("%s", "fresh");
    const std::string text = file();
    EXPECT_LT(text.size(), 1000u);
    EXPECT_EQ(text.find("oooo"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "fresh");
}

TEST_F(Log, ClosingWritesTheClosingLine) {
    ASSERT_EQ(log_open_file(log_path_), 0);
    log_write_entry("%s", "x\n");
    log_close_file();
    // The closing line carries a stamp but no thread id.
    const std::string closing = stamp() + gbk(" $$$$$$日志文件关闭$$$$$$$\n");
    const std::string text = file();
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
    // After closing, entries reach only the echo and the file stays unchanged.
    log_write_entry("%s", "after close\n"); // echo only
    EXPECT_EQ(file(), text);
}

TEST_F(Log, UnopenableFileLeavesTheEchoWorking) {
    // A missing directory and an empty name both give -1.
    EXPECT_EQ(log_open_file(dir_.file("no/such/dir/monitor.log")), -1);
    EXPECT_EQ(log_open_file(""), -1);
    // The program directory is shared: a link planted under the log's name is not followed.
    const std::string outside = dir_.write("outside", "precious");
    // Opening through the planted link fails, and the target's content is left intact.
    fs::create_symlink(outside, log_path_);
    EXPECT_EQ(log_open_file(log_path_), -1);
    EXPECT_EQ(TempDir::read(outside), "precious");
    log_write_entry("still %s", "here");
    EXPECT_EQ(echoed(), stamp() + " still here");
}

TEST_F(Log, OnlyPercentSAndPercentPercentAreInterpreted) {
    // Only %s and %%: "%d%%" comes out as "%d%", and %x and %n are printed as written.
    log_write_entry("%d%% of %s %x %n", "jobs");
    EXPECT_EQ(echoed(), stamp() + " %d% of jobs %x %n");
}

TEST_F(Log, EntriesOfManyThreadsNeverInterleave) {
    ASSERT_EQ(log_open_file(log_path_), 0);
    constexpr int threads = 4;
    // Four threads of 200 entries give 800 lines, each ending in 100 'w'.
    constexpr int entries = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < entries; ++i) {
                log_write_entry("%s\n", "worker " + std::to_string(t) + " entry " +
                                            std::to_string(i) + " " + std::string(100, 'w'));
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    // Every line is one whole entry, and every entry is there once.
    const auto check = [](const std::string& text, bool with_thread_id, int skip) {
        std::set<std::string> seen;
        std::size_t pos = 0;
        // The file starts with three banner lines, which are skipped before parsing.
        for (int i = 0; i < skip; ++i) {
            pos = text.find('\n', pos) + 1;
        }
        while (pos < text.size()) {
            const std::size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            ASSERT_EQ(line.rfind(stamp() + " ", 0), 0u) << line;
            line.erase(0, stamp().size() + 1);
            if (with_thread_id) {
                const std::size_t close = line.find("] ");
                // close >= 7 requires '[' followed by at least six digits.
                ASSERT_TRUE(line[0] == '[' && close != std::string::npos && close >= 7) << line;
                line.erase(0, close + 2);
            }
            // The last blank separates the worker and entry number from the run of 'w'. Inserting
            // into the set catches any entry written twice.
            const std::size_t blank = line.rfind(' ');
            ASSERT_NE(blank, std::string::npos) << line;
            EXPECT_EQ(line.substr(blank + 1), std::string(100, 'w')) << line;
            EXPECT_EQ(line.rfind("worker ", 0), 0u) << line;
            EXPECT_TRUE(seen.insert(line.substr(0, blank)).second) << line;
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * entries));
    };
    check(file(), true, 3);
    check(echoed(), false, 0);
}

} // namespace
} // namespace vantor
