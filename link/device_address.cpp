#include "link/device_address.h"

namespace vantor {

bool parse_device_address(std::string_view text, ACE_INET_Addr& out) {
    // ACE takes a C string: a text with an embedded NUL would be parsed short, so refuse it.
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        return false;
    }
    // ACE reads a text without ':' as a bare port (or service name) on the any-address, that is
    // this machine: such a text, or one with nothing before or after its last ':', names no
    // device.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    ACE_INET_Addr parsed;
    if (parsed.set(std::string(text).c_str(), AF_UNSPEC) != 0) {
        return false;
    }
    const ACE_INET_Addr plain = plain_ipv4(parsed);
    // The unspecified address (0.0.0.0, ::) is no host either: a datagram to it reaches this
    // machine.
    if (plain.is_any()) {
        return false;
    }
    out = plain;
    return true;
}

ACE_INET_Addr plain_ipv4(const ACE_INET_Addr& address) {
    if (address.get_type() == AF_INET6 && address.is_ipv4_mapped_ipv6()) {
        ACE_INET_Addr v4;
        // get_ip_address() yields the embedded IPv4 address of a mapped one, in host order.
        v4.set(address.get_port_number(), address.get_ip_address(), 1, 0);
        return v4;
    }
    return address;
}

std::string numeric_address_text(const ACE_INET_Addr& address) {
    char text[128] = {};
    if (address.addr_to_string(text, sizeof text, 1) != 0) {
        return {};
    }
    return text;
}

} // namespace vantor
