#pragma once
// What the system says about this process: where it works, on which host, for which account.
// Texts are the system's own bytes (UTF-8 here); callers convert them.

#include <optional>
#include <string>

namespace vantor {

// This process's id, and the system's id of the calling thread (as `ps -L` and the log show it).
int process_id();
int thread_id();

// The working directory; empty when the system cannot say.
std::string working_directory();

// Makes `native_directory` the working directory; false (and nothing changed) when it cannot be
// entered.
bool change_working_directory(const std::string& native_directory);

// The host's name; empty when it has none.
std::string system_host_name();

// The name of the account that started the program (the real user id, whatever USER or LOGNAME
// say: those are the caller's to set); `uid` is set to that id either way.  Empty when the
// account has no name in the user database.
std::string real_account_name(unsigned long* uid = nullptr);

// The effective user id of this process (0: root).
unsigned effective_user_id();

// The name of an account or a group in the system's databases; empty when it has none.
std::string account_name(unsigned uid);
std::string group_name(unsigned gid);

} // namespace vantor
