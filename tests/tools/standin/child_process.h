#pragma once
// Runs a tool of the build as a child process with its output in files, under a watchdog.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantor::test {

class ChildProcess {
public:
    // Starts argv[0] with the arguments; standard output and error go to the given files
    // (empty: /dev/null).
    ChildProcess(const std::vector<std::string>& argv, const std::string& out_file,
                 const std::string& err_file);
    // A child still running is killed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit code; nullopt when it did not end within timeout_ms (it is then killed).
    std::optional<int> wait(int timeout_ms);

private:
    pid_t pid_ = -1;
};

// Runs to the end (watchdog 60 s) and gives the exit code, -1 when it had to be killed.
int run_tool(const std::vector<std::string>& argv, const std::string& out_file = "",
             const std::string& err_file = "");

// Waits until `file` contains `text`; false after timeout_ms.
bool wait_for_text(const std::string& file, const std::string& text, int timeout_ms);

} // namespace vantor::test
