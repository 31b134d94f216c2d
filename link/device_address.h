#pragma once
// Device addresses: the "host:port" text at the end of a swipe's device text, as an internet
// address.  No traffic: a host name may be looked up, nothing is sent.

#include <ace/INET_Addr.h>

#include <string>
#include <string_view>

namespace vantor {

// Parses "host:port" with ACE's parser (any address family; a host name is resolved).  An
// IPv4-mapped IPv6 result (what a name such as "localhost" gives on a dual-stack system) comes
// back as the plain IPv4 address, since the door datagram goes out on an IPv4 socket.
// False when the text is not an address with a host and a port ("6000", ":6000", "host",
// "host:", "0.0.0.0:6000", "[::]:6000"); `out` is then left as it was, and nothing is sent to
// it.
bool parse_device_address(std::string_view text, ACE_INET_Addr& out);

// The same address as plain IPv4 when it is IPv4-mapped IPv6; otherwise unchanged.
ACE_INET_Addr plain_ipv4(const ACE_INET_Addr& address);

// "a.b.c.d:port" (numeric; an IPv6 address as "[x::y]:port"); empty when it cannot be formatted.
std::string numeric_address_text(const ACE_INET_Addr& address);

} // namespace vantor
