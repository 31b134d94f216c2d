#include "utility/command_line.h"

int main(int argc, char** argv) {
    return vantor::run_commands("vantor-standin",
                                "stand-in for the receive service of the desk monitor", argc, argv);
}
