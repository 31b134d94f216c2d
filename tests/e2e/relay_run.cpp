// The tests' TCP relay as a program, for the end-to-end runs: relays 127.0.0.1:<its port> to
// 127.0.0.1:TARGET-PORT, prints its port on the first line of standard output, and takes one
// command a line on standard input: "cut" (the server is gone from the network: nothing flows,
// new connections are accepted and never answered), "mend" (everything flows again).  Ends at
// the end of its input.

#include "tests/support/tcp_relay.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: relay_run TARGET-PORT\n");
        return 2;
    }
    vantor::test::TcpRelay relay(static_cast<std::uint16_t>(std::atoi(argv[1])));
    relay.set_silent(false);
    std::printf("%u\n", static_cast<unsigned>(relay.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        const bool cut = line == "cut";
        if (cut || line == "mend") {
            relay.set_silent(cut);
            relay.set_frozen(cut);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
