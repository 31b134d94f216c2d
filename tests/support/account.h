#pragma once
// Code run as another account, for what the system decides by who asks: a forked child drops to
// an unprivileged user and group (with chosen supplementary groups) and runs a body there.  Needs
// root; tests that need it skip when they do not run as root.

#include <functional>
#include <string>
#include <vector>

namespace vantor::test {

// An account no real user holds: nobody's user id, and group ids that name no group on the
// machine (as the site's group of a test, and a group of no one).
inline constexpr unsigned unprivileged_uid = 65534;
inline constexpr unsigned unprivileged_gid = 65534;
inline constexpr unsigned site_gid = 47011;

// Runs `body` in a forked child acting as `uid`, with `gid` as its group and `groups` as its
// supplementary groups; returns the body's result (0..255), or -1 when the child could not take
// the account on.  The parent's state is untouched.
int run_as(unsigned uid, unsigned gid, const std::vector<unsigned>& groups,
           const std::function<int()>& body);

// A shell command prefix that runs the rest of a command line as that account (setpriv).
std::string as_account_prefix(unsigned uid, unsigned gid, const std::vector<unsigned>& groups);

} // namespace vantor::test
