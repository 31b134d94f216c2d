#include "utility/log.h"

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "utility/text.h"

#include <ace/Thread_Mutex.h>
#include <atomic>

namespace vantor {
namespace {

constexpr int build_number = 2065;
constexpr std::size_t file_message_limit = 1023;
constexpr std::uint64_t default_limit = 15360ull * 1048576ull;
constexpr const char* stamp_pattern = "%Y-%m-%d %H:%M:%S";
constexpr const char* entry_stamp_pattern = "%Y-%m-%d %H:%M:%S ";

struct LogState {
    ACE_Thread_Mutex lock;     // serialises entries; open_log/close_log run under it
    std::string file_name;     // program path text, as given
    std::FILE* file = nullptr; // open log file, or none
    std::atomic<std::uint64_t> limit{default_limit};
    std::atomic<std::FILE*> echo{nullptr}; // nullptr: standard output
};

// Never destroyed: a thread may still write an entry while the process exits.
LogState& state() {
    static LogState* const log = new LogState;
    return *log;
}

// The entry formats carry one %s.  Only "%s" and "%%" are interpreted, so a stray conversion in
// a format can never read an argument that is not there; the argument ends at a NUL as a C
// string would.
std::string format_entry(std::string_view format, const std::string& argument) {
    const std::string_view arg(argument.c_str());
    std::string out;
    out.reserve(format.size() + arg.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                out.append(arg);
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
        }
        out.push_back(format[i]);
    }
    return out;
}

void put(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void close_log() {
    LogState& log = state();
    if (log.file == nullptr) {
        return;
    }
    put(log.file, format_now(stamp_pattern));
    put(log.file, gbk(" $$$$$$日志文件关闭$$$$$$$\n"));
    std::fclose(log.file);
    log.file = nullptr;
}

int open_log() {
    LogState& log = state();
    close_log();
    if (log.file_name.empty()) {
        return -1;
    }
    // Appended to a regular file only: a link planted under the log's name in the program
    // directory is never followed (the entries then reach standard output alone).
    std::FILE* file = open_append_stream(log.file_name);
    if (file == nullptr) {
        return -1;
    }
    // The write position is the size check's measure: start it at the end of what is there.
    ::fseeko(file, 0, SEEK_END);
    log.file = file;

    const int tid = thread_id();
    const std::string first = format_now(stamp_pattern);
    const std::string second = format_now(stamp_pattern);
    const std::string third = format_now(stamp_pattern);
    const std::string banner =
        format_text(gbk("%s ===========================================================\n"
                        "%s [%06d] Open log file name = %s，进程ID=%d\n"
                        "%s [%06d] brevon sdk build=%d time=%s %s\n")
                        .c_str(),
                    first.c_str(), second.c_str(), tid, log.file_name.c_str(), process_id(),
                    third.c_str(), tid, build_number, __DATE__, __TIME__);
    put(file, banner); // flushed with the next entry
    return 0;
}

} // namespace

void log_write_entry(const char* format, const std::string& argument) {
    LogState& log = state();
    const bool locked = log.lock.acquire() == 0;
    const std::string message = format_entry(format == nullptr ? "" : format, argument);

    if (log.file != nullptr) {
        const auto position = static_cast<std::int64_t>(::ftello(log.file));
        if (position >= 0 && static_cast<std::uint64_t>(position) > log.limit.load()) {
            close_log();
            (void)delete_file(log.file_name);
            open_log();
        }
        if (log.file != nullptr) {
            put(log.file, format_now(entry_stamp_pattern));
            put(log.file, format_text("[%06d] ", thread_id()));
            put(log.file, std::string_view(message).substr(0, file_message_limit));
            std::fflush(log.file);
        }
    }

    std::FILE* echo = log.echo.load();
    if (echo == nullptr) {
        echo = stdout;
    }
    put(echo, format_now(entry_stamp_pattern));
    // The file keeps the GBK bytes; the terminal gets its own code page.
    console_write(echo, message);
    std::fflush(echo);

    if (locked) {
        log.lock.release();
    }
}

int log_open_file(const std::string& file_name) {
    LogState& log = state();
    const bool locked = log.lock.acquire() == 0;
    log.file_name = file_name;
    const int result = open_log();
    if (locked) {
        log.lock.release();
    }
    return result;
}

void log_close_file() {
    LogState& log = state();
    const bool locked = log.lock.acquire() == 0;
    close_log();
    if (locked) {
        log.lock.release();
    }
}

void log_set_limit(std::uint64_t bytes) {
    state().limit.store(bytes);
}

std::uint64_t log_limit() {
    return state().limit.load();
}

void log_set_echo(std::FILE* stream) {
    state().echo.store(stream);
}

} // namespace vantor
