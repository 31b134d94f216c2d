#include "utility/command_line.h"

int main(int argc, char** argv) {
    return vantor::run_commands("vantor-admin",
                                "the installers' tool of the desk monitor: effective settings, "
                                "message lines, scrambled connection strings, launch tokens",
                                argc, argv);
}
