#include "tools/standin/standin.h"

#include "platform/codepage.h"
#include "utility/text.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace vantor::standin {
namespace {

volatile std::sig_atomic_t stop_flag = 0;

void on_stop_signal(int) {
    stop_flag = 1;
}

} // namespace

int fail(const char* command, const std::string& message, int code) {
    std::fprintf(stderr, "vantor-standin %s: %s\n", command, message.c_str());
    return code;
}

bool reject_unknown(const char* command, const Arguments& args) {
    if (const auto unknown = args.unknown_option()) {
        fail(command, "unknown option " + *unknown);
        return true;
    }
    return false;
}

std::optional<std::filesystem::path> home_option(const char* command, Arguments& args) {
    const auto home = args.option("--home");
    if (!home || home->empty()) {
        fail(command, "--home DIR is required");
        return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(*home, ec)) {
        fail(command, "the home directory " + *home + " does not exist");
        return std::nullopt;
    }
    return std::filesystem::path(*home);
}

std::string program_path_text(const std::filesystem::path& home) {
    return utf8_to_gbk(home.string());
}

std::optional<long long> number_option(Arguments& args, const std::string& name, long long low,
                                       long long high, bool& ok) {
    const auto text = args.option(name);
    if (!text) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text->c_str(), &end, 0);
    if (text->empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        std::fprintf(stderr, "vantor-standin: %s wants a number from %lld to %lld, not '%s'\n",
                     name.c_str(), low, high, text->c_str());
        ok = false;
        return std::nullopt;
    }
    return value;
}

bool write_message_file(const std::filesystem::path& home, std::string_view content,
                        std::string& error) {
    const std::filesystem::path target = home / "msg.txt";
    const std::filesystem::path aside = home / (".msg.txt." + std::to_string(::getpid()) + ".tmp");
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + aside.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = "cannot write " + aside.string() + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(aside.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(aside.c_str(), target.c_str()) != 0) {
        error = "cannot put " + target.string() + " in place: " + std::strerror(errno);
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> read_input(const std::string& file) {
    if (file == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string user_text_to_gbk(std::string_view text) {
    return is_valid_utf8(text) ? utf8_to_gbk(text) : std::string(text);
}

JsonLines::JsonLines(const std::string& path) {
    if (path.empty()) {
        out_ = stdout;
        return;
    }
    out_ = std::fopen(path.c_str(), "ae");
    owned_ = out_ != nullptr;
}

JsonLines::~JsonLines() {
    if (owned_) {
        std::fclose(out_);
    }
}

void JsonLines::write(const std::string& object) {
    if (out_ != nullptr) {
        std::fputs(object.c_str(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }
}

std::string now_text() {
    return format_now("%Y-%m-%d %H:%M:%S");
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() {
    return stop_flag != 0;
}

} // namespace vantor::standin
