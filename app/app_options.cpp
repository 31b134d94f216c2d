#include "app/app_options.h"

namespace vantor {

AppOptions parse_app_options(const std::vector<std::string>& args) {
    AppOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--home") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                options.error = "--home needs a directory";
                return options;
            }
            options.home = args[++i];
        } else if (arg.rfind("--home=", 0) == 0) {
            if (arg.size() == 7) {
                options.error = "--home needs a directory";
                return options;
            }
            options.home = arg.substr(7);
        }
        // Anything else belongs to Qt (-platform, -display, -style ...).
    }
    return options;
}

std::string app_usage() {
    return "usage: vantor-monitor [--home DIR] [--help] [--version]\n"
           "\n"
           "The operator's desk monitor: shows every card swipe the receive service reports.\n"
           "\n"
           "  --home DIR   use DIR as the program directory (config.ini, msg.txt, img/, tmp/ ...)\n"
           "               instead of the directory of the executable\n"
           "  --help       print this text and exit\n"
           "  --version    print the version and exit\n";
}

} // namespace vantor
