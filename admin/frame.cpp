// vantor-admin frame: the bytes the open-door button would send for a swipe from a device, with
// the home's settings: the route, where it goes, the frame and (pipe route) the whole request.
// Nothing is sent.

#include "admin/admin_common.h"
#include "link/device_address.h"
#include "link/door_command.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "record/message_line.h"
#include "record/swipe_record.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <cstdio>
#include <string>

namespace vantor {
namespace {

// The output is built in a fixed order: resolve the home and options, look up the door's preview
// without sending anything, print it, and only then judge the address. An unparsed address still
// prints everything it has before the run ends with status 1.
constexpr const char* command = "frame";

// Passes the vector's data pointer and length to bytes_to_hex, so any byte vector here prints in
// the same hex form.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    return bytes_to_hex(bytes.data(), bytes.size());
}

// A route the switch does not name falls out of it and reads "none", the same as Route::none.
const char* route_name(ServiceMessage::Route route) {
    switch (route) {
    case ServiceMessage::Route::datagram:
        return "datagram";
    case ServiceMessage::Route::pipe:
        return "pipe";
    case ServiceMessage::Route::none:
        break;
    }
    return "none";
}

// Exit status is 2 for a positional argument, whatever usage_error returns when --device is
// missing, 1 when the device address did not parse, and 0 otherwise.
int run_frame(Arguments& args) {
    admin::apply_home(args);
    const bool json = args.flag("--json");
    const auto device = args.option("--device");
    const std::string door_number = args.option("--door-number").value_or("1");
    if (!admin::only_positional(command, args, 0)) {
        return 2;
    }
    if (!device) {
        return admin::usage_error(command, "--device TEXT is required");
    }
    // The monitor reads open-delay and dev-version from its working directory, which it has set
    // to the program directory: read them where it does.
    enter_program_directory();

    SwipeRecord record;
    // The command line is UTF-8 and the record's texts are GBK, so the device and door number are
    // converted before door_index and preview_door read them.
    record.device = utf8_to_gbk(*device);
    record.door_number() = utf8_to_gbk(door_number);
    const int index = door_index(record);
    const DoorPreview preview = preview_door(record.device, index);
    const ServiceMessage& message = preview.message;

    // Stays empty on the route none, and is then printed as an empty destination.
    std::string destination;
    if (message.route == ServiceMessage::Route::datagram) {
        destination = numeric_address_text(message.datagram_to);
    } else if (message.route == ServiceMessage::Route::pipe) {
        destination = gbk_to_utf8(message.pipe_path);
    }
    const std::vector<std::uint8_t> frame(preview.command.frame.bytes().begin(),
                                          preview.command.frame.bytes().end());
    // Only the pipe route has a whole request to show. On any other route it is empty, the JSON
    // "request" is an empty text and the text output leaves out its request line.
    const std::string request =
        message.route == ServiceMessage::Route::pipe ? hex(message.bytes) : std::string();

    if (json) {
        admin::JsonObject out;
        out.text("route", route_name(message.route))
            .text("destination", destination)
            .text("frame", hex(frame))
            .text("request", request)
            .text("address", gbk_to_utf8(preview.address_text))
            .number("door_index", index)
            .number("open_delay", preview.settings.open_delay_ms)
            .number("dev_version", preview.settings.dev_version)
            .number("dev_admin_port", preview.settings.dev_admin_port);
        // The JSON has a "skipped" key only when the message carries a reason; otherwise the key
        // is absent, not empty.
        if (!message.skipped.empty()) {
            out.text("skipped", message.skipped);
        }
        std::printf("%s\n", out.str().c_str());
    } else {
        std::printf("address      %s\n", terminal_safe(gbk_to_utf8(preview.address_text)).c_str());
        // The door is printed as the index plus one, cut to a byte. Index 0 shows as 1, and index
        // 255 shows as 0, because only the low eight bits are kept.
        std::printf("door         %s (door index %d, sent as %d)\n",
                    terminal_safe(door_number).c_str(), index,
                    static_cast<int>(static_cast<std::uint8_t>(index + 1)));
        std::printf("settings     open-delay %d, dev-version %d, dev-admin-port %d\n",
                    preview.settings.open_delay_ms, preview.settings.dev_version,
                    preview.settings.dev_admin_port);
        // When skipped is empty the two trailing strings are empty and only the route's name is
        // printed, for example "route pipe". Otherwise the line reads "route NAME, nothing is
        // sent: REASON".
        std::printf("route        %s%s%s\n", route_name(message.route),
                    message.skipped.empty() ? "" : ", nothing is sent: ", message.skipped.c_str());
        std::printf("destination  %s\n", terminal_safe(destination).c_str());
        std::printf("frame        %s (%zu bytes)\n", hex(frame).c_str(), frame.size());
        if (!request.empty()) {
            std::printf("request      %s (%zu bytes)\n", request.c_str(), message.bytes.size());
        }
    }
    // An empty address_text means the device text had nothing after its last '-'. A non-empty one
    // that failed to parse is not host:port.
    if (!preview.address_parsed) {
        std::fprintf(stderr, "vantor-admin frame: %s\n",
                     preview.address_text.empty()
                         ? "the device text names no address (nothing after its last '-')"
                         : "the device address is not host:port");
        return 1;
    }
    return 0;
}

// A namespace-scope object, so it is built during static initialization, before main runs, holding
// the name, usage, help and handler.
const RegisterCommand registration{
    command, "frame --device TEXT [--door-number N] [--home DIR] [--json]",
    "print what the open-door button would send for a swipe from device TEXT "
    "(name-host:port) at door N (default 1) with the home's settings: route, destination, frame "
    "and, on the pipe route, the whole request (hex); nothing is sent",
    run_frame};

} // namespace
} // namespace vantor
