/*
 * Packs a door frame behind a 56-byte little-endian header that names the device address, unpacks
 * such a request for inspection, and formats the pipe's path. Building rejects input that would
 * not fit rather than truncating it.
 */
#include "link/pipe_request.h"

#include "link/contract.h"
#include "utility/text.h"

#include <cstring>

namespace vantor {
namespace {

void put_u16(std::uint8_t* at, std::uint16_t value) {
    // Low byte first, so 48 is written as 0x30, 0x00.
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

std::uint32_t get_u32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

} // namespace

std::vector<std::uint8_t> build_pipe_request(std::string_view address_text, const void* payload,
                                             std::size_t size) {
    if (size > pipe_payload_limit || address_text.size() > pipe_address_limit ||
        address_text.find('\0') != std::string_view::npos) {
        return {};
    }
    // Zero-filled, so the header bytes left unwritten and the address terminator are already 0.
    std::vector<std::uint8_t> request(pipe_request_header_size + size, 0);
    // Skipped for an empty payload, which may come with a null pointer that memcpy must not be
    // given.
    if (size > 0) {
        std::memcpy(request.data() + pipe_request_header_size, payload, size);
    }
    std::memcpy(request.data(), address_text.data(), address_text.size());
    put_u16(request.data() + 24, pipe_request_value_24);
    put_u32(request.data() + 44, pipe_request_value_44);
    put_u32(request.data() + 48, pipe_request_value_48);
    return request;
}

std::optional<PipeRequestFields> parse_pipe_request(std::string_view request) {
    if (request.size() < pipe_request_header_size) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(request.data());
    PipeRequestFields fields;
    const std::string_view address = request.substr(0, pipe_address_field_size);
    // When the field holds no NUL, find returns npos and all 24 bytes are taken as the address.
    fields.address = std::string(address.substr(0, address.find('\0')));
    fields.value_24 = static_cast<std::uint16_t>(bytes[24] | bytes[25] << 8);
    fields.value_44 = get_u32(bytes + 44);
    fields.value_48 = get_u32(bytes + 48);
    // A request of exactly 56 bytes gives an empty payload.
    fields.payload.assign(bytes + pipe_request_header_size, bytes + request.size());
    return fields;
}

std::string format_pipe_path(std::string_view server, std::string_view name) {
    // The views are copied into strings because c_str needs a terminator, which a string_view does
    // not guarantee.
    return format_text(contract::pipe_path_format, std::string(server).c_str(),
                       std::string(name).c_str());
}

} // namespace vantor
