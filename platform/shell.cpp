#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace vantor {
namespace {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Full path of `name` along PATH, or empty.  Resolved here, before fork, so that the child
// only has to call execv.
std::string find_in_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        if (is_executable_file(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        dirs.remove_prefix(colon + 1);
    }
}

// Only async-signal-safe calls from here on: the parent may have other threads.
[[noreturn]] void exec_grandchild(const char* program, char* const* argv, int error_pipe) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Its own session: a terminal's Ctrl+C for the monitor does not reach what it started.
    setsid();
#ifdef CLOSE_RANGE_CLOEXEC
    // The monitor's sockets and files stay with the monitor.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
    execv(program, argv);
    const int error = errno;
    (void)!write(error_pipe, &error, sizeof error);
    _exit(127);
}

// Starts program with argv detached from this process: an intermediate child forks the program
// and exits at once, so the program is adopted by init and never becomes our zombie.  Returns
// true once execv succeeded (the close-on-exec pipe reports a failed exec).
bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return false;
    }
    if (middle == 0) {
        ::close(pipe_fds[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            exec_grandchild(program.c_str(), argv.data(), pipe_fds[1]);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (started) {
        // The write end closes at exec (success) or at _exit after a failed exec.
        int exec_error = 0;
        ssize_t n;
        while ((n = ::read(pipe_fds[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
        }
        started = n == 0;
    }
    ::close(pipe_fds[0]);
    return started;
}

} // namespace

StartResult start_program(const std::string& native_path, const std::string& parameters) {
    std::error_code ec;
    if (native_path.empty() || !std::filesystem::exists(native_path, ec)) {
        return StartResult::missing;
    }
    if (!is_executable_file(native_path)) {
        return StartResult::not_executable;
    }
    std::vector<std::string> args{native_path};
    if (!parameters.empty()) {
        args.push_back(parameters);
    }
    return spawn_detached(native_path, args) ? StartResult::started : StartResult::failed;
}

StartResult open_with_desktop(const std::string& native_path) {
    std::error_code ec;
    if (native_path.empty() || !std::filesystem::exists(native_path, ec)) {
        return StartResult::missing;
    }
    const std::string opener = find_in_path("xdg-open");
    if (opener.empty()) {
        return StartResult::no_opener;
    }
    // The desktop's handler may run elsewhere (a file manager already running): give it the
    // full path.
    const std::filesystem::path target =
        std::filesystem::absolute(native_path, ec).lexically_normal();
    return spawn_detached(opener, {opener, ec ? native_path : target.string()})
               ? StartResult::started
               : StartResult::failed;
}

} // namespace vantor
