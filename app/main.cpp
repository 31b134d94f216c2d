// vantor-monitor: the operator's desk monitor.

#include "app/app_options.h"
#include "app/vantor_app.h"
#include "platform/codepage.h"
#include "utility/config.h"
#include "utility/environment.h"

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
        std::error_code ec;
        const auto home = std::filesystem::absolute(*options.home, ec);
        if (ec || !std::filesystem::is_directory(home, ec)) {
            std::cerr << "vantor-monitor: --home " << *options.home << ": no such directory\n";
            return 2;
        }
        vantor::set_program_directory(vantor::utf8_to_gbk(home.lexically_normal().string()));
    }

    vantor::CVantorApp app(argc, argv);
    vantor::init_process_values();
    return app.run();
}
