// vantor-admin autostart on|off|status: the start of the monitor at every operator's logon on
// this machine.  The package installs the autostart entry in its data folder; "on" links it into
// the system's autostart folder (/etc/xdg/autostart), "off" takes the link away.  A link rather
// than a copy: an updated package updates the entry too.

#include "admin/admin_common.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "utility/environment.h"

#include <cstdio>
#include <string>

namespace vantor {
namespace {

constexpr const char* command = "autostart";
constexpr const char* entry_name = "vantor-monitor.desktop";
constexpr const char* system_autostart = "/etc/xdg/autostart";

int run_autostart(Arguments& args) {
    // Program paths are GBK text, so the folder typed as UTF-8, or the system default, is
    // converted before any path is built from it.
    const std::string dir = utf8_to_gbk(args.option("--dir").value_or(system_autostart));
    // Exactly one plain word is needed. No word, or more than one, ends with exit 2.
    if (!admin::only_positional(command, args, 1) || args.rest().empty()) {
        return admin::usage_error(command, "say on, off or status");
    }
    const std::string action = args.rest().front();
    const std::string entry = installed_data_path(std::string("autostart/") + entry_name);
    const std::string link = dir + "/" + entry_name;
    const std::string shown_link = native_path(link);

    if (action == "status") {
        // status only reads. It prints "on" with the link and, when a link target can be read,
        // that target; otherwise it prints "off". It exits 0 either way.
        const bool on = path_exists(link);
        std::printf("%s%s%s\n", on ? "on: " : "off", on ? shown_link.c_str() : "",
                    on && !symlink_target(link).empty()
                        ? (" -> " + terminal_safe(native_path(symlink_target(link)))).c_str()
                        : "");
        return 0;
    }
    if (action == "on") {
        if (file_size(entry) < 0) {
            std::fprintf(stderr,
                         "vantor-admin autostart: the autostart entry %s is missing (is the "
                         "package installed?)\n",
                         native_path(entry).c_str());
            return 1;
        }
        // The result of creating the folder is not checked here. If creation fails, make_symlink
        // fails below and the root hint is printed.
        if (!is_directory(dir)) {
            create_directory(dir);
        }
        // Any failure to make the link is reported as needing root for the system's folder, and
        // the command ends with 1.
        if (!make_symlink(native_path(normalize_path(entry)), link)) {
            std::fprintf(stderr,
                         "vantor-admin autostart: cannot write %s (the system's folder needs "
                         "root: sudo vantor-admin autostart on)\n",
                         shown_link.c_str());
            return 1;
        }
        std::printf("on: %s -> %s\nthe monitor starts at every operator's logon on this "
                    "machine\n",
                    shown_link.c_str(), native_path(entry).c_str());
        return 0;
    }
    if (action == "off") {
        // The symlink_target test also catches a link for which path_exists reports false. When
        // neither test finds anything, off still prints its line and exits 0, so a second off also
        // succeeds.
        if (path_exists(link) || !symlink_target(link).empty()) {
            if (!delete_file(link)) {
                std::fprintf(stderr,
                             "vantor-admin autostart: cannot remove %s (the system's folder "
                             "needs root: sudo vantor-admin autostart off)\n",
                             shown_link.c_str());
                return 1;
            }
        }
        std::printf("off: the monitor does not start at logon\n");
        return 0;
    }
    // Any other word is a usage error with exit 2, and the message names that word.
    return admin::usage_error(command, "say on, off or status, not " + action);
}

// This is a namespace-scope object that pairs the usage line and the description with
// run_autostart.
const RegisterCommand registration{
    command, "autostart on|off|status [--dir DIR]",
    "switch the start of the monitor at every operator's logon on this machine: link the "
    "installed autostart entry into /etc/xdg/autostart (or DIR), or take it away; needs root for "
    "the system's folder",
    run_autostart};

} // namespace
} // namespace vantor
