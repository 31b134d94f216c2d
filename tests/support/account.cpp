/*
 * Runs a body in a forked child that drops to another account, while the parent waits and turns
 * the child's exit into a result. The same account can be written as a setpriv prefix for shell
 * commands.
 */
#include "tests/support/account.h"

#include <cstdlib>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vantor::test {

int run_as(unsigned uid, unsigned gid, const std::vector<unsigned>& groups,
           const std::function<int()>& body) {
    // If fork fails, no child exists, so the result is -1 at once.
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        std::vector<gid_t> list(groups.begin(), groups.end());
        // Groups go first, then gid, then uid: once the uid is dropped, the child no longer has
        // the privilege to change its groups. _exit skips the parent's atexit handlers and
        // inherited stdio buffers.
        if (::setgroups(list.size(), list.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            ::_exit(255);
        }
        ::_exit(body() & 0xff);
    }
    int status = 0;
    // A failed wait, a death by signal or exit code 255 all report -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string as_account_prefix(unsigned uid, unsigned gid, const std::vector<unsigned>& groups) {
    std::string list;
    for (const unsigned g : groups) {
        list += (list.empty() ? "" : ",") + std::to_string(g);
    }
    // For example, uid 65534, gid 65534 and groups {47011} give "setpriv --reuid=65534
    // --regid=65534 --groups=47011 ". The trailing space lets the command follow directly.
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
           (list.empty() ? std::string(" --clear-groups") : " --groups=" + list) + " ";
}

} // namespace vantor::test
