/*
 * Turns a swipe's device text and a door index into a door-opening command and sends it over the
 * service channel. Settings are read from config on every call. door_route picks the route and
 * make_door_command builds the matching frame. open_door and preview_door run the same steps: the
 * first delivers the message and records how far it got, and the second only reports what would be
 * sent.
 */
#include "link/door_command.h"

#include "link/device_address.h"
#include "record/message_line.h"
#include "utility/config.h"

namespace vantor {

DoorSettings read_door_settings() {
    DoorSettings settings;
    // open-delay and dev-version come from the working config and the admin port from the program
    // config. The dev-version default of 3000 puts an unconfigured install on the pipe route.
    settings.open_delay_ms = working_config_int("common", "open-delay", 3000);
    settings.dev_version = working_config_int("common", "dev-version", 3000);
    settings.dev_admin_port = program_config_int("net", "dev-admin-port", 65534);
    return settings;
}

ChannelMode door_route(int dev_version) {
    // Any non-zero version selects the pipe, not only 3000; only 0 selects the datagram.
    return dev_version != 0 ? ChannelMode::Pipe : ChannelMode::Datagram;
}

DoorCommand make_door_command(int door_index, int open_delay_ms, int dev_version,
                              int dev_admin_port) {
    DoorCommand command;
    command.port = static_cast<std::uint16_t>(dev_admin_port);
    command.mode = door_route(dev_version);
    // Only the pipe frame carries the door index. The datagram frame holds just the open delay,
    // and the port matters only on that route.
    command.frame = command.mode == ChannelMode::Pipe
                        ? build_pipe_frame(door_index, open_delay_ms, super_or_legend())
                        : build_datagram_frame(open_delay_ms);
    return command;
}

SendResult send_door_command(const ACE_INET_Addr& address, int door_index, int open_delay_ms,
                             int dev_version, int dev_admin_port) {
    const DoorCommand command =
        make_door_command(door_index, open_delay_ms, dev_version, dev_admin_port);
    return send_service_message(address, command.frame.buffer.data(), command.frame.size,
                                command.mode, command.port);
}

DoorOpening open_door(std::string_view device_text, int door_index) {
    DoorOpening opening;
    const std::string address_text = device_address(device_text);
    opening.address_present = !address_text.empty();
    // Without an address the function returns at once, before reading settings or building
    // anything.
    if (!opening.address_present) {
        return opening;
    }
    const DoorSettings settings = read_door_settings();
    // The route is recorded before parsing, so a caller can report it even when the address is
    // refused.
    opening.mode = door_route(settings.dev_version);
    ACE_INET_Addr address;
    opening.address_parsed = parse_device_address(address_text, address);
    if (!opening.address_parsed) {
        return opening;
    }
    const DoorCommand command = make_door_command(door_index, settings.open_delay_ms,
                                                  settings.dev_version, settings.dev_admin_port);
    const ServiceMessage message = prepare_service_message(
        address, command.frame.buffer.data(), command.frame.size, command.mode, command.port);
    // The skip reason is the only way to tell that the address did not fit. A pipe-disabled or
    // too-large skip leaves address_fits true, with nothing delivered.
    opening.address_fits = message.skipped != "address-too-long";
    opening.result = deliver_service_message(message);
    return opening;
}

DoorPreview preview_door(std::string_view device_text, int door_index) {
    DoorPreview preview;
    preview.address_text = device_address(device_text);
    preview.settings = read_door_settings();
    preview.command =
        make_door_command(door_index, preview.settings.open_delay_ms, preview.settings.dev_version,
                          preview.settings.dev_admin_port);
    // This function never sends. The command is built even without a usable address, so the
    // preview can always show the frame.
    ACE_INET_Addr address;
    preview.address_parsed =
        !preview.address_text.empty() && parse_device_address(preview.address_text, address);
    if (preview.address_parsed) {
        preview.message = prepare_service_message(address, preview.command.frame.buffer.data(),
                                                  preview.command.frame.size, preview.command.mode,
                                                  preview.command.port);
    } else {
        // These two reasons are added to the channel's own four, so a preview can explain why
        // nothing would go out.
        preview.message.skipped = preview.address_text.empty() ? "no-address" : "bad-address";
    }
    return preview;
}

} // namespace vantor
