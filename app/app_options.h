#pragma once
// The monitor's command line: vantor-monitor [--home DIR] [--help] [--version].
// Qt's own options (-platform, -display, ...) are left for QApplication.  No Qt.

#include <optional>
#include <string>
#include <vector>

namespace vantor {

struct AppOptions {
    bool help = false;
    bool version = false;
    std::optional<std::string> home; // native path of the program directory to use
    std::string error;               // non-empty: a usage error to print
};

AppOptions parse_app_options(const std::vector<std::string>& args);
std::string app_usage();

} // namespace vantor
