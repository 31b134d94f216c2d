#pragma once
// One swipe: the card data read at a door reader plus the swipe's time, device, verification
// result, door state, direction and the fields only special-role alerts show.
//
// A value type: copies are deep and share nothing.  Texts are GBK.  Records loaded from the
// database use the same type.  The spare fields are kept in declaration order because the record
// has always carried them; nothing reads them.

#include <array>
#include <cstdint>
#include <string>

namespace vantor {

struct SwipeRecord {
    // Construction reads the program clock once and stamps the calendar parts, swipe_time
    // ("%Y-%m-%d %H:%M:%S") and swipe_stamp ("%Y%m%d%H%M%S") from that one reading.
    SwipeRecord();

    bool valid = true;
    std::int32_t year = 0;   // years since 1900, as the C library's local time gives them
    std::int32_t month = 0;  // 0-11
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t spare_int_1 = 0;
    std::int32_t spare_int_2 = 0;
    std::string swipe_time;
    std::string swipe_stamp;
    std::string device;          // device name, '-', host:port
    std::string id_number;       // non-empty exactly when the record carries a swipe
    std::string valid_from;
    std::string name;
    std::string sex;
    std::string nation;
    std::string birthday;
    std::string address;
    std::string valid_until;
    std::string authority;
    std::string spare_text;
    std::string verify_result;
    std::string door_state;
    std::string spare_text_2;
    std::string spare_text_3;
    std::array<std::string, 14> extension;  // slots below
    std::int32_t spare_int_3 = 0;

    // Slots of the extension block that the message line fills.
    static constexpr std::size_t slot_aux_13 = 2;
    static constexpr std::size_t slot_aux_15 = 4;
    static constexpr std::size_t slot_door_number = 5;
    static constexpr std::size_t slot_direction_code = 6;
    static constexpr std::size_t slot_fugitive_category = 11;
    static constexpr std::size_t slot_contact = 12;
    static constexpr std::size_t slot_aux_19 = 13;

    std::string& aux_13() { return extension[slot_aux_13]; }
    std::string& aux_15() { return extension[slot_aux_15]; }
    std::string& door_number() { return extension[slot_door_number]; }
    std::string& direction_code() { return extension[slot_direction_code]; }
    std::string& fugitive_category() { return extension[slot_fugitive_category]; }
    std::string& contact() { return extension[slot_contact]; }
    std::string& aux_19() { return extension[slot_aux_19]; }
    const std::string& aux_13() const { return extension[slot_aux_13]; }
    const std::string& aux_15() const { return extension[slot_aux_15]; }
    const std::string& door_number() const { return extension[slot_door_number]; }
    const std::string& direction_code() const { return extension[slot_direction_code]; }
    const std::string& fugitive_category() const { return extension[slot_fugitive_category]; }
    const std::string& contact() const { return extension[slot_contact]; }
    const std::string& aux_19() const { return extension[slot_aux_19]; }

    bool has_swipe() const { return !id_number.empty(); }
};

// Number of fields of a message line, and the field names in line order (swipe_time ... aux_19).
inline constexpr std::size_t message_field_count = 20;
const char* message_field_name(std::size_t index);

// The record's text for line index 0-19, by reference.
std::string& message_field(SwipeRecord& record, std::size_t index);
const std::string& message_field(const SwipeRecord& record, std::size_t index);

} // namespace vantor
