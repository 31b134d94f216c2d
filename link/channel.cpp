/*
 * Sends a door device's command bytes over one of two routes, in two steps.
 * prepare_service_message picks the route and the exact bytes without touching the network, and
 * records in skipped why nothing would go. deliver_service_message acts only on the route chosen
 * there, and send_service_message chains the two.
 */
#include "link/channel.h"

#include "link/contract.h"
#include "link/device_address.h"
#include "link/named_pipe.h"
#include "link/pipe_request.h"
#include "platform/pipe.h"
#include "utility/config.h"

#include <ace/SOCK_Dgram.h>

#include <array>

namespace vantor {

// Config is read again on each call, so an edit takes effect at the next pipe send. Both texts are
// capped at pipe_setting_buffer_size bytes.
PipeSettings read_pipe_settings() {
    PipeSettings settings;
    settings.enabled = program_config_int("net", "enable-pipe", 1) != 0;
    settings.server = program_config_string("net", "pipe-server", contract::default_pipe_server,
                                            pipe_setting_buffer_size);
    settings.name = program_config_string("net", "pipe-name", contract::default_pipe_name,
                                          pipe_setting_buffer_size);
    return settings;
}

ServiceMessage prepare_service_message(const ACE_INET_Addr& address, const void* payload,
                                       std::size_t length, ChannelMode mode, std::uint16_t port) {
    ServiceMessage message;
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    switch (mode) {
    // The payload goes out unchanged. A mapped IPv6 address is made plain IPv4 because delivery
    // opens an AF_INET socket, and T replaces the device's own port.
    case ChannelMode::Datagram:
        message.route = ServiceMessage::Route::datagram;
        message.datagram_to = plain_ipv4(address);
        message.datagram_to.set_port_number(port);
        message.bytes.assign(bytes, bytes + length);
        return message;
    case ChannelMode::Pipe: {
        const PipeSettings settings = read_pipe_settings();
        // This is checked before the request is built, so a disabled pipe reports pipe-disabled
        // even for a payload that would not fit.
        if (!settings.enabled) {
            message.skipped = "pipe-disabled";
            return message;
        }
        message.bytes =
            build_pipe_request(numeric_address_text(plain_ipv4(address)), payload, length);
        // An empty request is the only failure signal, so the reason is inferred. A payload over
        // pipe_payload_limit is reported as too-large, and anything else is blamed on the address.
        if (message.bytes.empty()) {
            message.skipped = length > pipe_payload_limit ? "too-large" : "address-too-long";
            return message;
        }
        message.route = ServiceMessage::Route::pipe;
        message.pipe_path = format_pipe_path(settings.server, settings.name);
        return message;
    }
    }
    // This is reached for any mode outside the two cases, for example one cast from an unknown
    // int. The route stays none.
    message.skipped = "mode";
    return message;
}

SendResult deliver_service_message(const ServiceMessage& message) {
    switch (message.route) {
    case ServiceMessage::Route::none:
        return SendResult::not_sent;
    case ServiceMessage::Route::datagram: {
        // An IPv4 socket on any local address and an ephemeral port, no address reuse.
        ACE_SOCK_Dgram socket;
        if (socket.open(ACE_Addr::sap_any, AF_INET, 0, 0) != 0) {
            return SendResult::failed;
        }
        const ssize_t sent =
            socket.send(message.bytes.data(), message.bytes.size(), message.datagram_to, 0);
        socket.close();
        // A partial send counts as failed.
        return sent == static_cast<ssize_t>(message.bytes.size()) ? SendResult::sent
                                                                  : SendResult::failed;
    }
    case ServiceMessage::Route::pipe: {
        // The endpoint object lives for the send, its handle left invalid; the transaction
        // opens and closes its own connection.
        const CNamedPipe endpoint;
        // The reply is received but never examined; only whether the service answered decides the
        // result.
        std::array<std::uint8_t, contract::pipe_reply_limit> reply{};
        std::size_t reply_size = 0;
        const PipeCallResult result = call_named_pipe(
            message.pipe_path, message.bytes.data(), message.bytes.size(), reply.data(),
            reply.size(), &reply_size, contract::pipe_timeout_ms, contract::pipe_timeout_ms);
        return result == PipeCallResult::replied ? SendResult::sent : SendResult::failed;
    }
    }
    return SendResult::failed;
}

SendResult send_service_message(const ACE_INET_Addr& address, const void* payload,
                                std::size_t length, ChannelMode mode, std::uint16_t port) {
    return deliver_service_message(prepare_service_message(address, payload, length, mode, port));
}

} // namespace vantor
