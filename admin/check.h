#pragma once
// vantor-admin check: the findings about one installation, each with its fix.
//
// The checks are split by what they look at: the program directory and config.ini
// (check_settings.cpp), the database (check_database.cpp, run under a time bound), and the door
// route with the receive service's pipe (check_command.cpp).  Texts are UTF-8, for the terminal
// and for JSON.

#include "platform/files.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantor::admin {

enum class Level { ok, info, warning, error };
const char* level_name(Level level);

struct Finding {
    Level level = Level::info;
    std::string code;    // stable name of the kind of finding, such as "unknown-key"
    std::string subject; // what it is about: "[data] enable-sond", "loadstr", "program directory"
    std::string text;    // what is so
    std::string fix;     // what to do about it; empty when nothing is to be done
};

// The findings, in the order they were made.  Thread-safe: the database probe adds from its own
// thread while the main thread may take a copy.
class Findings {
public:
    void add(Level level, std::string code, std::string subject, std::string text,
             std::string fix = {});
    std::vector<Finding> all() const;

private:
    mutable std::mutex mutex_;
    std::vector<Finding> items_;
};

// What the settings checks leave for the later ones.
struct SettingsFacts {
    bool home_exists = false;
    bool config_exists = false;
};

// The program directory, config.ini (code page, sections, keys, numbers), the statements and the
// connection string as configured, the sound files, the photo decoder and the folders.  Reads
// from the working directory, which the caller has set to the program directory.
SettingsFacts check_settings(Findings& findings);

// Who can reach the program directory, and whether every member of its group can use what is in
// it (check_access.cpp): a directory open to other accounts, a caller outside the group, a shared
// directory without the set-group-ID bit, and each entry the group cannot use, with its fix.
// False when this account cannot even enter the directory: nothing in it can be checked then.
bool check_site_access(Findings& findings);

// The fix for a folder or file (a GBK program path) that this account cannot write: join the
// group, give the group write access, or put it into the group, as the entry's mode tells.
std::string group_access_fix(const std::string& path);

// One file of code that the desk runs, found where the monitor finds it.
struct CodeFile {
    std::string path;    // program path text (GBK) as found; a link is shown with its target
    std::string role;    // "the ODBC driver", for the finding's text
    std::string finding; // the finding's code
    std::string subject; // the finding's subject
    std::string fix;     // what to do when an account other than root can change it
};

// "owner root:vantor, mode 0660" of an entry (names from the system's databases, else ids).
std::string ownership_text(const EntryStatus& status);

// Adds a finding with the file's owner, group and mode and who besides root can change it (the
// file and every folder above it): ok when only root can, a warning naming the others
// otherwise.  Looks at the file system only; nothing is loaded or run.  True when only root can
// change it: only then may the check load the file to see more.
bool report_code_file(Findings& findings, const CodeFile& code);

// The database: the connection string's driver, a logon, each configured statement prepared and
// run in a transaction that is rolled back, one loadstr row shown decoded.  Runs on a thread of
// its own and gives up after [options] db-timeout plus a margin; returns false then, and the
// thread is left behind: the caller must end the process with end_process_now().
bool check_database(Findings& findings);

// The site's alerts ([site]): whether this desk would tell the others its alerts and hear
// theirs, from the statements the database check ran (their findings are in `findings`), the
// pool's size, and for PostgreSQL whether a LISTEN session can be had (bounded like the database
// check; false when it did not end in time, as check_database).
bool check_site(Findings& findings);

// Runs `work` on a thread of its own and waits at most `limit` for it.  True when it finished (the
// thread is joined).  When it did not, the thread is left running: `work` must own what it uses
// (capture by value or shared pointer), and the caller must end the process with
// end_process_now() rather than return.
bool run_bounded(std::function<void()> work, std::chrono::milliseconds limit);

// The bound of a database wait in the installers' tool: [options] db-timeout and a margin that
// leaves room for a logon failing right at the timeout to say why.
std::chrono::milliseconds database_wait_limit();
inline constexpr int database_wait_margin_seconds = 3;

// Everything written so far to standard output and error goes out, then the process ends at once,
// without running static destructors that an abandoned thread may still be using.
[[noreturn]] void end_process_now(int code);

// Edit distance of two names (ASCII letters compared without case), for "did you mean".
std::size_t name_distance(const std::string& a, const std::string& b);

} // namespace vantor::admin
