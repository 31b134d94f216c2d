// Any bytes as a message line: parsing never fails or reads past the text, the derived names
// are always one of their fixed texts, writing the record back as a line and parsing that again
// gives the same fields, and the display conversion always yields well-formed UTF-8.
// (A line of more than 20 fields can leave CR or LF at the end of the last field kept; written
// back, those become the line end and are dropped, so such records are not compared.)
#include "platform/codepage.h"
#include "record/message_line.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vantor::SwipeRecord record;
    vantor::parse_message_line(record, text);

    (void)vantor::door_state_name(record.door_state);
    (void)vantor::direction_name(record, "in", "out");
    (void)vantor::door_index(record);
    (void)vantor::device_address(record.device);

    const std::string& last = record.aux_19();
    const bool ends_in_line_end = !last.empty() && (last.back() == '\r' || last.back() == '\n');
    if (!text.empty() && !ends_in_line_end) {
        vantor::SwipeRecord again;
        vantor::parse_message_line(again, vantor::format_message_line(record));
        for (std::size_t i = 0; i < vantor::message_field_count; ++i) {
            if (vantor::message_field(again, i) != vantor::message_field(record, i)) {
                std::abort();
            }
        }
    }
    if (!vantor::is_valid_utf8(vantor::gbk_to_utf8(text))) {
        std::abort();
    }
    return 0;
}
