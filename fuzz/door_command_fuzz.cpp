// A door opening for any device text and settings: the address after the text's last '-', the
// frame, and the pipe request and datagram built for it, as the door button builds them
// (preview_door is open_door without the send).  The input gives the door index, the open delay,
// dev-version and dev-admin-port, then the device text.  Checked:
//  - the address is the text after the last '-'; a text without ':' or with nothing before or
//    after its last ':' is refused, as is the unspecified address, and a refused one leaves the
//    output as it was; an accepted one is written back as numeric text that reads back as itself
//    with the same port;
//  - the frames hold their fixed bytes, the door number, the delay and the checksum;
//  - the pipe request carries the device's address whole: read back from the request it is the
//    same address and port, or, when it does not fit the request's field, nothing is sent (an
//    address is never cut); the payload is the frame;
//  - the datagram goes to the device's host at dev-admin-port, with the frame as its bytes.
//
// Host names are never looked up: this program's getaddrinfo passes AI_NUMERICHOST to the C
// library's and the older resolver calls fail, so no text makes the fuzzer send a query to a
// name server.
#include "fuzz/fuzz_support.h"
#include "link/channel.h"
#include "link/device_address.h"
#include "link/door_command.h"
#include "link/door_frame.h"
#include "link/pipe_request.h"
#include "record/message_line.h"
#include "utility/environment.h"

#include <ace/INET_Addr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <netdb.h>
#include <string>
#include <unistd.h>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    struct addrinfo numeric {};
    if (hints != nullptr) {
        numeric = *hints;
    }
    numeric.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
    return real(node, service, &numeric, result);
}

extern "C" struct hostent* gethostbyname(const char*) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
}

extern "C" int gethostbyname_r(const char*, struct hostent*, char*, size_t, struct hostent** out,
                               int* error) {
    *out = nullptr;
    *error = HOST_NOT_FOUND;
    return HOST_NOT_FOUND;
}

extern "C" int gethostbyname2_r(const char*, int, struct hostent*, char*, size_t,
                                struct hostent** out, int* error) {
    *out = nullptr;
    *error = HOST_NOT_FOUND;
    return HOST_NOT_FOUND;
}

namespace {

using vantor::fuzz::require;
using vantor::fuzz::scratch;

std::int32_t int32(vantor::fuzz::Input& input) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(input.byte()) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

// The fixed bytes, door number, delay and checksum of a frame, as the frame's header describes.
void check_frame(const vantor::DoorFrame& frame, vantor::ChannelMode mode, int door_index,
                 int open_delay_ms) {
    const auto d = static_cast<std::uint16_t>(open_delay_ms / 10);
    const auto& b = frame.buffer;
    if (mode == vantor::ChannelMode::Pipe) {
        require(frame.size == vantor::pipe_frame_size);
        for (std::size_t i = 0; i < 28; ++i) {
            require(b[i] == (i < 16 ? 0x55 : 0xFF));
        }
        require(b[28] == 0x10 && b[29] == 0 && b[30] == 0 && b[31] == 0x03 &&
                b[32] == static_cast<std::uint8_t>(door_index + 1) && b[33] == (d >> 8) &&
                b[34] == (d & 0xFF));
        unsigned sum = 0;
        for (std::size_t i = 28; i < 35; ++i) {
            sum += b[i];
        }
        require(b[35] == (sum & 0xFF));
    } else {
        require(frame.size == vantor::datagram_frame_size);
        for (std::size_t i = 0; i < 32; ++i) {
            require(b[i] == (i >= 16 ? 0xFF : i % 2 == 0 ? 0x55 : 0xAA));
        }
        require(b[32] == 0x10 && b[33] == (d >> 8) && b[34] == (d & 0xFF));
    }
}

// The request carries the address whole, or nothing goes out.
void check_pipe_message(const vantor::ServiceMessage& message, const ACE_INET_Addr& address,
                        const vantor::DoorFrame& frame) {
    const std::string numeric = vantor::numeric_address_text(vantor::plain_ipv4(address));
    if (numeric.size() > vantor::pipe_address_limit) {
        require(message.route == vantor::ServiceMessage::Route::none &&
                message.skipped == "address-too-long" && message.bytes.empty());
        return;
    }
    require(message.route == vantor::ServiceMessage::Route::pipe);
    const auto fields = vantor::parse_pipe_request(std::string_view(
        reinterpret_cast<const char*>(message.bytes.data()), message.bytes.size()));
    require(fields.has_value() && fields->address == numeric);
    ACE_INET_Addr again;
    require(vantor::parse_device_address(fields->address, again) &&
            vantor::numeric_address_text(again) == numeric &&
            again.get_port_number() == address.get_port_number());
    require(fields->value_24 == vantor::pipe_request_value_24 &&
            fields->value_44 == vantor::pipe_request_value_44 &&
            fields->value_48 == vantor::pipe_request_value_48);
    require(std::equal(fields->payload.begin(), fields->payload.end(), frame.bytes().begin(),
                       frame.bytes().end()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No config.ini in either directory: the settings are their defaults (the pipe route).
    vantor::set_program_directory(scratch().path().string());
    vantor::fuzz::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const int door_index = static_cast<std::int8_t>(input.byte());
    const int open_delay_ms = int32(input);
    const int dev_version = input.byte() % 2;
    const int dev_admin_port = int32(input);
    const std::string device(input.rest());

    const std::string text = vantor::device_address(device);
    const auto dash = device.rfind('-');
    require(text == (dash == std::string::npos ? device : device.substr(dash + 1)));

    const ACE_INET_Addr before(static_cast<u_short>(9), "127.0.0.1");
    ACE_INET_Addr address = before;
    const bool parsed = vantor::parse_device_address(text, address);
    const auto colon = text.rfind(':');
    const vantor::DoorPreview preview = vantor::preview_door(device, door_index);
    require(preview.address_text == text && preview.address_parsed == (parsed && !text.empty()));
    if (!parsed) {
        require(address == before && address.get_port_number() == 9);
        require(preview.message.route == vantor::ServiceMessage::Route::none);
        return 0;
    }
    require(colon != std::string::npos && colon != 0 && colon + 1 != text.size() &&
            !address.is_any() &&
            !(address.get_type() == AF_INET6 && address.is_ipv4_mapped_ipv6()));
    // The numeric text reads back as itself.  An IPv6 scope ("%eth0") is not part of it.
    const std::string numeric = vantor::numeric_address_text(address);
    ACE_INET_Addr again;
    require(!numeric.empty() && vantor::parse_device_address(numeric, again) &&
            vantor::numeric_address_text(again) == numeric &&
            again.get_port_number() == address.get_port_number());

    // What the button would send with the default settings.
    check_frame(preview.command.frame, vantor::ChannelMode::Pipe, door_index, 3000);
    check_pipe_message(preview.message, address, preview.command.frame);

    // And with the settings of the input, on both routes.
    const vantor::DoorCommand command =
        vantor::make_door_command(door_index, open_delay_ms, dev_version, dev_admin_port);
    require(command.mode == vantor::door_route(dev_version) &&
            command.port == static_cast<std::uint16_t>(dev_admin_port));
    check_frame(command.frame, command.mode, door_index, open_delay_ms);
    const vantor::ServiceMessage message = vantor::prepare_service_message(
        address, command.frame.buffer.data(), command.frame.size, command.mode, command.port);
    if (command.mode == vantor::ChannelMode::Pipe) {
        check_pipe_message(message, address, command.frame);
    } else {
        ACE_INET_Addr to = vantor::plain_ipv4(address);
        to.set_port_number(command.port);
        require(message.route == vantor::ServiceMessage::Route::datagram &&
                message.datagram_to == to &&
                std::equal(message.bytes.begin(), message.bytes.end(),
                           command.frame.bytes().begin(), command.frame.bytes().end()));
    }
    return 0;
}
