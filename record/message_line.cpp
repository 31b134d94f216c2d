/*
 * Converts between a swipe record and its tab-separated message line, and cleans raw message bytes
 * into text. It also maps a record's codes to display names, all returned as GBK text.
 * parse_message_line and format_message_line both walk the same message_field_count fields through
 * message_field.
 */
#include "record/message_line.h"

#include <algorithm>

#include "platform/codepage.h"
#include "utility/text.h"

namespace vantor {

std::string text_mode_text(std::string_view raw, std::size_t limit) {
    std::string text;
    text.reserve(std::min(raw.size(), limit));
    // Copying stops at the first NUL or once limit bytes are kept. A CR directly before an LF is
    // dropped, so "a\r\nb" becomes "a\nb", while a lone CR stays.
    for (std::size_t i = 0; i < raw.size() && text.size() < limit; ++i) {
        const char c = raw[i];
        if (c == '\0') {
            break;
        }
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue; // the LF that follows is taken on the next round
        }
        text.push_back(c);
    }
    return text;
}

std::string message_text(std::string_view raw) {
    return text_mode_text(raw, message_text_limit);
}

void parse_message_line(SwipeRecord& record, std::string_view text) {
    if (text.empty()) {
        return;
    }
    // Trailing CR and LF are stripped before splitting, so they do not end up in the last field.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    std::vector<std::string> fields = split(text, "\t", true);
    // A short line is padded with empty fields and any field beyond message_field_count is
    // dropped. Every field of the record is assigned, so fields the line lacks are cleared.
    fields.resize(message_field_count);
    for (std::size_t i = 0; i < message_field_count; ++i) {
        message_field(record, i) = std::move(fields[i]);
    }
}

std::string format_message_line(const SwipeRecord& record) {
    std::string line;
    for (std::size_t i = 0; i < message_field_count; ++i) {
        if (i > 0) {
            line += '\t';
        }
        line += message_field(record, i);
    }
    return line;
}

const std::string& door_state_name(std::string_view door_state) {
    if (door_state == "0") {
        return gbk("设备自动开门");
    }
    if (door_state == "1") {
        return gbk("服务自动开门");
    }
    if (door_state == "2") {
        return gbk("手动开门");
    }
    if (door_state == "9") {
        return gbk("未开门");
    }
    // Any other code, an empty one included, gets this last name.
    return gbk("服务未开门");
}

int direction_of(const SwipeRecord& record, std::string_view key_in, std::string_view key_out) {
    // A direction code in the record takes precedence. Otherwise the device name is searched for
    // the keys; a name containing both keys gives 2, because the out key is checked second. An
    // empty key never matches.
    if (!record.direction_code().empty()) {
        return decimal_value(record.direction_code());
    }
    int direction = 0;
    if (!key_in.empty() && contains(record.device, key_in)) {
        direction = 1;
    }
    if (!key_out.empty() && contains(record.device, key_out)) {
        direction = 2;
    }
    return direction;
}

const std::string& direction_name(const SwipeRecord& record, std::string_view key_in,
                                  std::string_view key_out) {
    switch (direction_of(record, key_in, key_out)) {
    case 1:
        return gbk("进");
    case 2:
        return gbk("出");
    default:
        return gbk("未知");
    }
}

int door_index(const SwipeRecord& record) {
    const int n = decimal_value(record.door_number());
    // Turns a 1-based door number into a 0-based index: "3" gives 2. Values of 0 and below are
    // returned unchanged.
    return n > 0 ? n - 1 : n;
}

std::string device_address(std::string_view device) {
    // Keeps the text after the last dash, or the whole name when it has none: "east-12" gives
    // "12", and "east-" gives an empty string.
    const auto dash = device.rfind('-');
    return std::string(dash == std::string_view::npos ? device : device.substr(dash + 1));
}

} // namespace vantor
