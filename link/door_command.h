#pragma once
// The door-opening command: picks the frame and the route from the settings and hands the frame
// to the service channel.
//
// Settings, read afresh at every opening:
//   [common] open-delay (3000 ms) and dev-version (3000) from config.ini in the working directory;
//   [net] dev-admin-port (65534) from config.ini in the program directory.
// dev-version 0 sends the datagram frame straight to the device at dev-admin-port; any other
// value sends the pipe frame through the receive service.
// User-interface thread; may block for the pipe transaction (see link/channel.h).  No throws.

#include "link/channel.h"
#include "link/door_frame.h"

#include <ace/INET_Addr.h>

#include <string>
#include <string_view>

namespace vantor {

struct DoorSettings {
    int open_delay_ms = 3000;
    int dev_version = 3000;
    int dev_admin_port = 65534;
};
DoorSettings read_door_settings();

// The route of dev-version: 0 the datagram, anything else the pipe.
ChannelMode door_route(int dev_version);

// The frame and route for one opening, without sending.  The port keeps the low 16 bits of
// dev-admin-port.
struct DoorCommand {
    DoorFrame frame;
    ChannelMode mode = ChannelMode::Pipe;
    std::uint16_t port = 0;
};
DoorCommand make_door_command(int door_index, int open_delay_ms, int dev_version,
                              int dev_admin_port);

// Builds the frame for door `door_index` (0-based; the frame carries it + 1) and sends it.
SendResult send_door_command(const ACE_INET_Addr& address, int door_index, int open_delay_ms,
                             int dev_version, int dev_admin_port);

// The send step of the open-door button, for the swipe on screen.
struct DoorOpening {
    // False when the device text names no address (nothing after its last '-'): nothing was sent
    // and the swipe must not be marked as opened.
    bool address_present = false;
    // False when the address is not "host:port" with a host: nothing was sent, since no device
    // could be named.
    bool address_parsed = false;
    // The route dev-version chose (known whenever an address is present).
    ChannelMode mode = ChannelMode::Pipe;
    // False when the address does not fit the service's request (23 bytes: a long IPv6 address
    // with its port): nothing was sent, never a cut address that would name another door.
    bool address_fits = true;
    SendResult result = SendResult::not_sent;

    // True when the command was for the pipe route and the service did not take it: nobody
    // serves the pipe, it stayed busy past its wait, no reply came in time, the pipe is turned
    // off, or there was no device to name.  The swipe must then not be marked as opened.  The
    // datagram route cannot know whether a device took its frame and never says so.
    bool not_taken_by_service() const {
        return address_present && mode == ChannelMode::Pipe && result != SendResult::sent;
    }
};

// Takes the address after the last '-' of `device_text`, reads the settings, and sends the
// frame for `door_index` (door_index() of the shown record).  Reports whether the pipe service
// took it (see DoorOpening).
DoorOpening open_door(std::string_view device_text, int door_index);

// Everything open_door() would send, for the installers' tool: nothing is sent.
struct DoorPreview {
    std::string address_text; // the part of the device text after its last '-'
    bool address_parsed = false;
    DoorSettings settings;
    DoorCommand command;
    ServiceMessage message; // route none when the address is missing or unparsable
};
DoorPreview preview_door(std::string_view device_text, int door_index);

} // namespace vantor
