// pipe-serve: serves the pipe named by the home's [net] keys as the receive service does, records
// every request as one JSON line and answers it with a short reply.

#include "link/contract.h"
#include "link/pipe_request.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/pipe.h"
#include "tools/standin/standin.h"
#include "utility/config.h"
#include "utility/text.h"

#include <deque>
#include <string>

namespace vantor {
namespace {

constexpr const char* command = "pipe-serve";

std::string describe_request(const std::string& path, const std::string& request) {
    std::string line = "{\"time\":" + json_quote(standin::now_text()) +
                       ",\"pipe\":" + json_quote(gbk_to_utf8(path)) +
                       ",\"length\":" + std::to_string(request.size());
    const auto fields = parse_pipe_request(request);
    if (!fields) {
        return line + ",\"error\":\"shorter than the 56-byte header\",\"bytes\":\"" +
               bytes_to_hex(request.data(), request.size()) + "\"}";
    }
    return line + ",\"address\":" + json_quote(gbk_to_utf8(fields->address)) +
           ",\"value24\":" + std::to_string(fields->value_24) +
           ",\"value44\":" + std::to_string(fields->value_44) +
           ",\"value48\":" + std::to_string(fields->value_48) + ",\"frame\":\"" +
           bytes_to_hex(fields->payload.data(), fields->payload.size()) + "\"}";
}

int run_pipe_serve(Arguments& args) {
    const auto home = standin::home_option(command, args);
    if (!home) {
        return 2;
    }
    const std::string log_file = args.option("--log").value_or("");
    const std::string reply = standin::user_text_to_gbk(args.option("--reply").value_or("OK"));
    const bool silent = args.flag("--no-reply");
    bool ok = true;
    const auto count = standin::number_option(args, "--count", 1, 1000000000, ok);
    if (!ok || standin::reject_unknown(command, args) || !args.rest().empty()) {
        return 2;
    }
    if (reply.size() > static_cast<std::size_t>(contract::pipe_reply_limit)) {
        return standin::fail(command, "a reply holds at most 2048 bytes", 2);
    }

    const std::string config = standin::program_path_text(*home) + "\\config.ini";
    const std::string server_name = ini_read_string(
        "net", "pipe-server", contract::default_pipe_server, pipe_setting_buffer_size, config);
    const std::string pipe_name = ini_read_string("net", "pipe-name", contract::default_pipe_name,
                                                  pipe_setting_buffer_size, config);
    const std::string path = format_pipe_path(server_name, pipe_name);

    standin::JsonLines log(log_file);
    if (!log.ok()) {
        return standin::fail(command, "cannot open the log " + log_file);
    }
    PipeServer server(path);
    if (!server.valid()) {
        return standin::fail(command, "cannot serve " + gbk_to_utf8(path) +
                                          " (served by another process, or the name is longer "
                                          "than 107 bytes)");
    }
    standin::install_stop_handlers();
    std::fprintf(stderr, "vantor-standin pipe-serve: serving %s\n", gbk_to_utf8(path).c_str());

    // --no-reply plays a hung service: each connection is held open, unanswered, until the
    // client gives up and closes it (or the stand-in stops).  The oldest is let go when too many
    // pile up.
    constexpr std::size_t held_limit = 64;
    std::deque<PipeConnection> held;
    long long served = 0;
    while (!standin::stop_requested() && (!count || served < *count)) {
        std::erase_if(held, [](PipeConnection& c) { return c.client_gone(); });
        PipeConnection client = server.accept(200);
        if (!client.valid()) {
            continue;
        }
        const auto request = client.receive(contract::pipe_timeout_ms);
        if (!request) {
            continue; // the client left without a request
        }
        log.write(describe_request(path, *request));
        ++served;
        if (!silent) {
            client.reply(reply);
        } else {
            if (held.size() >= held_limit) {
                held.pop_front();
            }
            held.push_back(std::move(client));
        }
    }
    // With --count N and --no-reply the last requests stay unanswered until the clients give up.
    while (!standin::stop_requested() && !held.empty()) {
        std::erase_if(held, [](PipeConnection& c) { return c.client_gone(); });
        server.accept(200); // a pause; later clients find nobody who answers them
    }
    return 0;
}

const RegisterCommand registration{
    command, "pipe-serve --home DIR [--log FILE] [--count N] [--reply TEXT] [--no-reply]",
    "serve the pipe of DIR/config.ini ([net] pipe-server, pipe-name); one JSON line per request "
    "(address, header values, frame hex) to FILE or standard output; reply TEXT (default OK), or "
    "with --no-reply hold each connection open unanswered, as a hung service does; stop after N "
    "requests or on SIGINT/SIGTERM",
    run_pipe_serve};

} // namespace
} // namespace vantor
