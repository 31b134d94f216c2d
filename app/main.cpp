// vantor-monitor: the operator's desk monitor.

#include "app/app_options.h"
#include "app/startup_check.h"
#include "app/vantor_app.h"
#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/lock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const vantor::AppOptions options =
        vantor::parse_app_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::cerr << "vantor-monitor: " << options.error << "\n\n" << vantor::app_usage();
        return 2;
    }
    if (options.help) {
        std::cout << vantor::app_usage();
        return 0;
    }
    if (options.version) {
        std::cout << "vantor-monitor " << VANTOR_VERSION << "\n";
        return 0;
    }
    if (options.home) {
        // Taken as given even when it does not exist: the start-up check says so.
        std::error_code ec;
        const auto home = std::filesystem::absolute(*options.home, ec);
        const std::string text = ec ? *options.home : home.lexically_normal().string();
        vantor::set_program_directory(vantor::utf8_to_gbk(text));
    }

    const std::string directory = vantor::program_directory();
    // At a logon, an account outside the site's group has no business with the desk.
    if (options.autostart) {
        if (const std::string line = vantor::autostart_refusal(directory); !line.empty()) {
            std::cerr << line << "\n";
            return 0;
        }
    }
    // Before anything in the directory is read: root trusts nothing that a member can change.
    if (const std::string refusal = vantor::root_refusal(directory); !refusal.empty()) {
        std::cerr << "vantor-monitor: " << vantor::gbk_to_utf8(refusal) << "\n";
        return 1;
    }
    // What one operator's monitor makes in the site (tmp/, photos, list files, the log, exports)
    // the next one can write too, and no account outside the group can read.
    vantor::keep_new_files_within_group();

    vantor::CVantorApp app(argc, argv);
    // Before the settings are read: a first start lays config.ini out from the sample.
    const vantor::StartupCheck check = vantor::check_program_directory(
        vantor::program_directory(), vantor::installed_data_path(vantor::config_sample_name));
    vantor::init_process_values();
    for (const vantor::StartupFinding& finding : check.findings) {
        vantor::log_write_entry("%s\n", finding.text);
    }
    if (!check.can_run) {
        return app.refuse(check);
    }
    // One monitor a program directory: two would split the swipes between them.
    const vantor::InstanceLock lock(vantor::program_file_path(vantor::monitor_lock_name));
    if (lock.outcome() == vantor::InstanceLock::Outcome::taken) {
        return app.already_running(lock.holder());
    }
    if (!lock.held()) {
        vantor::log_write_entry("the program directory cannot be locked for this monitor (%s): "
                                "a second monitor started on it would not be stopped\n",
                                lock.error());
    }
    return app.run(check);
}
