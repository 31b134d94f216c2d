/*
 * Runs the built vantor-admin through the shell with popen, collects everything it writes to
 * standard output, and reports its exit status. It also quotes a text as one shell word for the
 * command lines the tests build.
 */
#include "tests/admin/admin_run.h"

#include <cstdio>
#include <sys/wait.h>

namespace vantor::test {

AdminResult run_admin(const std::string& arguments, const std::string& environment) {
    AdminResult run;
    const std::string command =
        environment + (environment.empty() ? "" : " ") + VANTOR_ADMIN_PATH + " " + arguments;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // If the shell cannot be started, status stays -1 and out stays empty.
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A tool stopped by a signal also gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Each ' closes the quoted word, adds an escaped quote and opens a new one, e.g. a'b
        // becomes 'a'\''b'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

} // namespace vantor::test
