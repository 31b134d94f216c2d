// vantor-admin check: every mistake an installer can make, each with its fix.

#include "admin/admin_common.h"
#include "admin/check.h"
#include "link/channel.h"
#include "link/door_command.h"
#include "link/pipe_request.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/pipe.h"
#include "utility/config.h"
#include "utility/environment.h"

#include <cstdio>
#include <string>

namespace vantor {
namespace {

using admin::Finding;
using admin::Findings;
using admin::Level;

// Registers the "check" command, which runs the installation checks into one Findings list and
// prints it. run_check applies --home, opens the site and enters the program directory. It then
// checks site access and, only from inside, the settings. The database, the site and the door
// route are checked only when both the home and config.ini exist. Errors and warnings are counted,
// and the findings are printed as one JSON object or as aligned text. The exit status is 1 when
// any error was found. When the database or site check reports it did not finish, the process ends
// at once instead of returning.
constexpr const char* command = "check";

// The door route the settings choose, and whether the receive service serves the pipe.
void check_route(Findings& findings) {
    const DoorSettings door = read_door_settings();
    // dev-version 0 selects UDP datagrams to each device, so no pipe setting matters and none is
    // checked.
    if (door.dev_version == 0) {
        findings.add(Level::ok, "door-route", "[common] dev-version",
                     "0: door commands go as UDP datagrams straight to each device's host, port " +
                         std::to_string(door.dev_admin_port));
        return;
    }
    const PipeSettings pipe = read_pipe_settings();
    // The UTF-8 form is only for the finding texts; connect_pipe is given the GBK path as
    // formatted.
    const std::string path = gbk_to_utf8(format_pipe_path(pipe.server, pipe.name));
    // With the pipe route chosen but the pipe disabled, door commands are never sent, which is an
    // error rather than a warning.
    if (!pipe.enabled) {
        findings.add(Level::error, "door-route", "[net] enable-pipe",
                     "door commands take the pipe route (dev-version " +
                         std::to_string(door.dev_version) +
                         "), but enable-pipe=0: they are not sent at all",
                     "set enable-pipe=1, or dev-version=0 to send datagrams to the devices");
        return;
    }
    findings.add(Level::ok, "door-route", "[common] dev-version",
                 std::to_string(door.dev_version) +
                     ": door commands go through the receive service's pipe " + path);
    // Connecting is the test that some process serves the pipe; only whether the handle is valid
    // is kept.
    if (connect_pipe(format_pipe_path(pipe.server, pipe.name)).valid()) {
        findings.add(Level::ok, "pipe-served", "[net] pipe-name", path + " is served");
    } else {
        findings.add(Level::warning, "pipe-not-served", "[net] pipe-server, pipe-name",
                     "nobody serves " + path +
                         ": the receive service is not running on this machine, or its pipe has "
                         "another name",
                     "start the receive service, and give pipe-server and pipe-name its values");
    }
}

int run_check(Arguments& args) {
    // --home is looked up on a copy, so args is left as it was for apply_home.
    Arguments peek = args;
    const bool home_given = peek.option("--home").has_value();
    admin::apply_home(args);
    const bool json = args.flag("--json");
    // The command takes no positional arguments; any left over give exit status 2.
    if (!admin::only_positional(command, args, 0)) {
        return 2;
    }
    // An installed vantor-admin lives in /usr/bin, which is no monitor's program directory.
    if (const int refused = admin::open_site(command, home_given, true)) {
        return refused;
    }
    // Where the monitor works: its working-directory settings are read from there.
    enter_program_directory();

    Findings findings;
    // Outside the group of a closed site nothing in it can be looked at: joining is the fix.
    const bool inside = admin::check_site_access(findings);
    // Settings are checked only from inside the site; otherwise the facts keep their default
    // values.
    const admin::SettingsFacts facts =
        inside ? admin::check_settings(findings) : admin::SettingsFacts{};
    // Stays true when the database and site checks are skipped, so the process returns normally.
    bool finished = true;
    if (facts.home_exists && facts.config_exists) {
        finished = admin::check_database(findings);
        // check_site runs even when the database check did not finish, and finished is true only
        // if both finished.
        finished = admin::check_site(findings) && finished;
        check_route(findings);
    }

    const std::vector<Finding> all = findings.all();
    int errors = 0;
    int warnings = 0;
    for (const Finding& f : all) {
        errors += f.level == Level::error ? 1 : 0;
        warnings += f.level == Level::warning ? 1 : 0;
    }
    const std::string home = native_path(program_directory());
    if (json) {
        std::vector<admin::JsonObject> items;
        for (const Finding& f : all) {
            items.push_back(admin::JsonObject()
                                .text("level", admin::level_name(f.level))
                                .text("code", f.code)
                                .text("subject", f.subject)
                                .text("text", f.text)
                                .text("fix", f.fix));
        }
        admin::JsonObject top;
        top.text("program_directory", home)
            .number("errors", errors)
            .number("warnings", warnings)
            .objects("findings", items);
        std::printf("%s\n", top.str().c_str());
    } else {
        // A finding quotes names and lines of the site's files, which its members write.
        std::printf("vantor-admin check of %s\n\n", terminal_safe(home).c_str());
        for (const Finding& f : all) {
            // Text output spells the level itself, while JSON uses level_name.
            const char* level = f.level == Level::error     ? "ERROR"
                                : f.level == Level::warning ? "warning"
                                : f.level == Level::info    ? "info"
                                                            : "ok";
            // The level is padded to eight columns, so a fix line with an empty level lines up
            // under its finding's text.
            std::printf("%-8s %s: %s\n", level, terminal_safe(f.subject).c_str(),
                        terminal_safe(f.text).c_str());
            if (!f.fix.empty()) {
                std::printf("%-8s fix: %s\n", "", terminal_safe(f.fix).c_str());
            }
        }
        // Plural endings follow the counts: 1 error, 2 errors, 0 warnings.
        std::printf("\n%d error%s, %d warning%s\n", errors, errors == 1 ? "" : "s", warnings,
                    warnings == 1 ? "" : "s");
    }
    const int status = errors > 0 ? 1 : 0;
    // An unfinished check may have left a thread waiting on a driver; end_process_now flushes
    // output and exits without waiting for it, with the same status.
    if (!finished) {
        admin::end_process_now(status);
    }
    return status;
}

// Ties the command name to its usage line, its help text and run_check.
const RegisterCommand registration{
    command, "check [--home DIR] [--json]",
    "find the mistakes of an installation, each with its fix: the program directory, config.ini "
    "(code page, misspelt keys, numbers), sound files, the photo decoder, folders, the database "
    "(logon, statements, one row decoded; every wait bounded by [options] db-timeout), whether the "
    "site's alerts would be heard, the door route and the receive service's pipe; the code the "
    "desk runs (driver, decoder, history tool) with who can change it; exit 1 when an error was "
    "found",
    run_check};

} // namespace
} // namespace vantor
