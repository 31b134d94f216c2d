#pragma once
// What the monitor tells the operator at start about its program directory.
//
// Before the window opens, the program directory (the executable's folder or --home DIR) is
// looked at once: a directory that does not exist, one that cannot be written (the monitor could
// neither publish its handle nor take msg.txt there; the operator is told what to ask for: to
// join the group, or write access for it), a tmp\ that cannot be written, a directory that lets
// other accounts read the desk's personal data, and a missing config.ini.  A missing config.ini
// (or one that holds nothing but the handle) is laid out from the installed sample when the
// directory can be written, and the operator is told so.  Each finding is one GBK text for the
// log and for one message box over the window.  No Qt; user-interface thread, before the window
// is built.

#include <string>
#include <vector>

namespace vantor {

struct StartupFinding {
    std::string text;     // GBK, for the log and the operator
    bool problem = false; // false: only news (config.ini laid out from the sample)
};

struct StartupCheck {
    std::vector<StartupFinding> findings;
    // False when the monitor cannot work at all (the program directory does not exist): only the
    // message is shown, and the program ends.
    bool can_run = true;

    bool any_problem() const;
    // Every finding's text, one after the other, parted by a blank line (GBK).
    std::string text() const;
};

// Looks at `directory` (a GBK program path text) and, when its config.ini is missing and the
// directory can be written, copies `sample` (a GBK program path text; empty or missing: no sample)
// there as config.ini.
StartupCheck check_program_directory(const std::string& directory, const std::string& sample);

// When the monitor runs as root on a program directory that another account can change (the
// directory, a folder that leads to it, or its config.ini), the text (GBK) that refuses the start:
// config.ini names the programs and libraries the desk runs, so root would run what any member of
// the group put there.  Empty otherwise.  Looked at before anything in the directory is read.
std::string root_refusal(const std::string& directory);

// Started by the autostart entry at a graphical logon: the one line (UTF-8, for the session's log)
// saying why the monitor ends without a word on the screen, because this account is no member of
// the group that owns the program directory (the site); empty when the monitor is to start.
std::string autostart_refusal(const std::string& directory);

// File name of the sample beside the installed programs (utility/environment.h,
// installed_data_path).
inline constexpr const char* config_sample_name = "config.ini.sample";

} // namespace vantor
