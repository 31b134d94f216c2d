#pragma once
// The request written to the receive service's pipe, and the pipe's path.  No I/O.
//
// Layout (little-endian, every byte not listed is 0):
//    0  24  device address text "a.b.c.d:port", NUL-terminated within the 24 bytes
//   24   2  48
//   44   4  0
//   48   4  1
//   56   n  the payload (a door frame), byte for byte
// The request is 56 + n bytes; a payload of more than 1992 bytes does not fit the 2048-byte
// request and gives no request at all.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ACE_INET_Addr;

namespace vantor {

inline constexpr std::size_t pipe_request_header_size = 56;
inline constexpr std::size_t pipe_request_limit = 2048;
inline constexpr std::size_t pipe_payload_limit = pipe_request_limit - pipe_request_header_size;
inline constexpr std::size_t pipe_address_field_size = 24;
// Longest address text a request carries: its field less the terminator.
inline constexpr std::size_t pipe_address_limit = pipe_address_field_size - 1;
inline constexpr std::uint16_t pipe_request_value_24 = 48;
inline constexpr std::uint32_t pipe_request_value_44 = 0;
inline constexpr std::uint32_t pipe_request_value_48 = 1;

// The request for `payload` addressed to `address_text`.  Empty when the payload is larger than
// pipe_payload_limit, or when the address text does not fit its field whole with its terminator
// (more than 23 bytes, or a NUL inside): a cut address would name another device, or none.  A
// numeric IPv4 address with its port needs at most 21 bytes; many IPv6 ones do not fit.
std::vector<std::uint8_t> build_pipe_request(std::string_view address_text, const void* payload,
                                             std::size_t size);

// The fields of a request as the service reads them back (stand-ins, tools, tests).
struct PipeRequestFields {
    std::string address; // bytes of offset 0 up to the first NUL within 24 bytes
    std::uint16_t value_24 = 0;
    std::uint32_t value_44 = 0;
    std::uint32_t value_48 = 0;
    std::vector<std::uint8_t> payload; // everything from offset 56 on
};
// nullopt when the request is shorter than its header.
std::optional<PipeRequestFields> parse_pipe_request(std::string_view request);

// "\\server\PIPE\name".
std::string format_pipe_path(std::string_view server, std::string_view name);

} // namespace vantor
