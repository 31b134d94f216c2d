// udp-listen: stands in for a door device: records every datagram that arrives at 127.0.0.1:P.

#include "link/device_address.h"
#include "tools/standin/standin.h"
#include "utility/text.h"

#include <ace/SOCK_Dgram.h>
#include <ace/Time_Value.h>

#include <array>
#include <string>

namespace vantor {
namespace {

constexpr const char* command = "udp-listen";

int run_udp_listen(Arguments& args) {
    bool ok = true;
    // A value outside the range clears ok instead of returning at once. Every option is taken out
    // of args before reject_unknown, so only leftover words count as unknown.
    const auto port = standin::number_option(args, "--port", 0, 65535, ok);
    const auto count = standin::number_option(args, "--count", 1, 1000000000, ok);
    const std::string log_file = args.option("--log").value_or("");
    if (!ok || standin::reject_unknown(command, args) || !args.rest().empty()) {
        return 2;
    }
    // Port 0 passes the range check and means any free port; only a missing --port is an error.
    if (!port) {
        return standin::fail(command, "--port P is required", 2);
    }
    standin::JsonLines log(log_file);
    if (!log.ok()) {
        return standin::fail(command, "cannot open the log " + log_file);
    }

    // Loopback only: a stand-in never listens on the network.
    const ACE_INET_Addr local(static_cast<u_short>(*port), "127.0.0.1");
    ACE_SOCK_Dgram socket;
    if (socket.open(local, AF_INET) != 0) {
        return standin::fail(command, "cannot bind 127.0.0.1:" + std::to_string(*port));
    }
    // The bound address gives the real port when --port 0 let the system choose one.
    ACE_INET_Addr bound;
    socket.get_local_addr(bound);
    standin::install_stop_handlers();
    std::fprintf(stderr, "vantor-standin udp-listen: listening on %s\n",
                 numeric_address_text(bound).c_str());

    long long received = 0;
    // 65536 bytes hold any UDP datagram, so none is cut short.
    std::array<unsigned char, 65536> buffer{};
    // Without --count the loop runs until a stop signal; with it, it ends after that many
    // datagrams.
    while (!standin::stop_requested() && (!count || received < *count)) {
        ACE_INET_Addr from;
        // The 200 ms timeout bounds how long a stop request waits before the loop checks it again.
        const ACE_Time_Value wait(0, 200 * 1000);
        const ssize_t got = socket.recv(buffer.data(), buffer.size(), from, 0, &wait);
        // A timeout or a receive error counts nothing and goes back to the stop check.
        if (got < 0) {
            continue;
        }
        ++received;
        log.write("{\"time\":" + json_quote(standin::now_text()) +
                  ",\"from\":" + json_quote(numeric_address_text(from)) +
                  ",\"length\":" + std::to_string(got) + ",\"bytes\":\"" +
                  bytes_to_hex(buffer.data(), static_cast<std::size_t>(got)) + "\"}");
    }
    socket.close();
    return 0;
}

const RegisterCommand registration{
    command, "udp-listen --port P [--log FILE] [--count N]",
    "record each datagram arriving at 127.0.0.1:P (0: any free port, printed on standard "
    "error) as one JSON line with its bytes in hex; stop after N or on SIGINT/SIGTERM",
    run_udp_listen};

} // namespace
} // namespace vantor
