/*
 * Stamps a new record with the time of one clock reading and maps each of the 20 positions of a
 * message line to the record member that holds it, for reading and writing. Positions 0-12 are
 * plain members and 13-19 are slots of the extension block. One switch in field_of serves both
 * message_field overloads. field_names lists the names of the same positions, so it and the switch
 * must stay in the same order.
 */
#include "record/swipe_record.h"

#include "utility/text.h"

namespace vantor {

SwipeRecord::SwipeRecord() {
    const NowParts now = now_parts();
    year = now.parts.tm_year;
    month = now.parts.tm_mon;
    day = now.parts.tm_mday;
    hour = now.parts.tm_hour;
    minute = now.parts.tm_min;
    second = now.parts.tm_sec;
    swipe_time = now.full;
    swipe_stamp = now.compact;
}

namespace {

constexpr const char* field_names[message_field_count] = {
    "swipe_time", "name",          "sex",     "nation",       "birthday",
    "address",    "id_number",     "authority", "valid_from", "valid_until",
    "device",     "verify_result", "door_state", "aux_13",    "direction_code",
    "aux_15",     "door_number",   "fugitive_category", "contact", "aux_19"};

// Record is deduced as SwipeRecord or const SwipeRecord, so auto& yields a const reference for a
// const record and a mutable one otherwise.
template <typename Record>
auto& field_of(Record& r, std::size_t index) {
    switch (index) {
    case 0: return r.swipe_time;
    case 1: return r.name;
    case 2: return r.sex;
    case 3: return r.nation;
    case 4: return r.birthday;
    case 5: return r.address;
    case 6: return r.id_number;
    case 7: return r.authority;
    case 8: return r.valid_from;
    case 9: return r.valid_until;
    case 10: return r.device;
    case 11: return r.verify_result;
    case 12: return r.door_state;
    case 13: return r.extension[SwipeRecord::slot_aux_13];
    case 14: return r.extension[SwipeRecord::slot_direction_code];
    case 15: return r.extension[SwipeRecord::slot_aux_15];
    case 16: return r.extension[SwipeRecord::slot_door_number];
    case 17: return r.extension[SwipeRecord::slot_fugitive_category];
    case 18: return r.extension[SwipeRecord::slot_contact];
    // Takes index 19 and every larger index alike, so an out-of-range index still returns aux_19.
    default: return r.extension[SwipeRecord::slot_aux_19];
    }
}

} // namespace

const char* message_field_name(std::size_t index) {
    // Any index from 20 up gives "" instead of reading past the table.
    return index < message_field_count ? field_names[index] : "";
}

std::string& message_field(SwipeRecord& record, std::size_t index) {
    return field_of(record, index);
}

const std::string& message_field(const SwipeRecord& record, std::size_t index) {
    return field_of(record, index);
}

} // namespace vantor
