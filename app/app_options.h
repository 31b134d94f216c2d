#pragma once
// The monitor's command line: vantor-monitor [--home DIR] [--autostart] [--help] [--version],
// parsed with
// QCommandLineParser.  Qt's own options (-platform, -display, -style, ...) are accepted and left
// for QApplication; any other option, a missing value or a plain argument is an error.  Qt Core;
// no QCoreApplication is needed.

#include <optional>
#include <string>
#include <vector>

namespace vantor {

struct AppOptions {
    bool help = false;
    bool version = false;
    bool autostart = false;          // started by the autostart entry at a logon
    std::optional<std::string> home; // native path of the program directory to use
    std::string error;               // non-empty: a usage error to print (with the usage, exit 2)
};

// `args` without the program name.
AppOptions parse_app_options(const std::vector<std::string>& args);
// The text of --help: what a manual page would say.
std::string app_usage();

} // namespace vantor
