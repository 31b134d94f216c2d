#include "utility/command_line.h"

#include <clocale>

int main(int argc, char** argv) {
    // The terminal's code page comes from the locale (platform/console.h).
    std::setlocale(LC_CTYPE, "");
    return vantor::run_commands("vantor-standin",
                                "stand-in for the receive service of the desk monitor", argc, argv);
}
