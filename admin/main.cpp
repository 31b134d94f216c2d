/*
 * Entry point of vantor-admin: it sets the character-type locale from the environment, then hands
 * the arguments to run_commands with the tool's name and description.
 */
#include "utility/command_line.h"

#include <clocale>

int main(int argc, char** argv) {
    // The terminal's code page comes from the locale (platform/console.h).
    std::setlocale(LC_CTYPE, "");
    return vantor::run_commands(
        "vantor-admin",
        "the installers' tool of the desk monitor: checks an installation, shows the effective "
        "settings, message lines, door frames, scrambled connection strings and launch tokens, "
        "checks and prepares the database, switches the monitor's autostart",
        argc, argv);
}
