#pragma once
// The service channel: carries a command payload to a door device, either as one UDP datagram
// straight to the device or as one request through the receive service's pipe.
//
// Nothing is retried and nothing is shown here.  The results below tell the caller what became
// of a send: the door command marks a swipe opened on the pipe route only when the service
// replied (sent); a datagram counts as sent once it left, since no device answers one.
// Settings, read afresh at every pipe send from config.ini in the program directory:
// [net] enable-pipe (1), pipe-server ("127.0.0.1", 127 bytes), pipe-name ("brevon-q2", 127 bytes).
// Called on the user-interface thread; a pipe send blocks it for at most 5000 ms waiting for a
// free pipe plus 5000 ms waiting for the reply.  Nothing throws.

#include <ace/INET_Addr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

// The route.  Any value other than these two sends nothing.
enum class ChannelMode : int { Datagram = 1, Pipe = 3 };

struct PipeSettings {
    bool enabled = true;
    std::string server;
    std::string name;
};
PipeSettings read_pipe_settings();

// What a send would put on the wire, worked out without sending.
struct ServiceMessage {
    enum class Route { none, datagram, pipe };
    Route route = Route::none;
    // Why nothing goes out when route is none (for the installers' tool): "mode", "pipe-disabled",
    // "too-large", "address-too-long" (the device's address does not fit the pipe request).
    std::string skipped;
    ACE_INET_Addr datagram_to;       // datagram: the device's host at port T
    std::string pipe_path;           // pipe: "\\server\PIPE\name" (GBK)
    std::vector<std::uint8_t> bytes; // datagram: the payload; pipe: the whole request
};

ServiceMessage prepare_service_message(const ACE_INET_Addr& address, const void* payload,
                                       std::size_t length, ChannelMode mode, std::uint16_t port);

enum class SendResult {
    not_sent, // nothing to send (see ServiceMessage::skipped)
    sent,     // the datagram went out / the service replied
    failed,   // the datagram could not be sent / the pipe call ended without a reply
};

// Sends what prepare_service_message() worked out.
SendResult deliver_service_message(const ServiceMessage& message);

// prepare + deliver.  A: the device address (host and port); P, n: the command bytes; M: the
// route; T: the UDP port of the datagram route (unused on the pipe route, where the device's own
// port travels inside the request).
SendResult send_service_message(const ACE_INET_Addr& address, const void* payload,
                                std::size_t length, ChannelMode mode, std::uint16_t port);

} // namespace vantor
