#pragma once
// The message line of the receive service, and the names derived from a record.

#include "record/swipe_record.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor {

// The message file's bytes as the monitor reads them, in text mode: every CR LF becomes LF,
// reading stops after `limit` output bytes, and the text ends at the first NUL.
std::string text_mode_text(std::string_view raw, std::size_t limit);

// The message a file holds: text_mode_text of its bytes with the 1024 bytes the monitor has
// always read.  The monitor's intake and vantor-admin parse-line both read a message so.
inline constexpr std::size_t message_text_limit = 1024;
// Enough raw bytes for message_text_limit bytes of text even when every line end is CR LF.
inline constexpr std::size_t message_raw_limit = 2 * message_text_limit;
std::string message_text(std::string_view raw);

// Fills a freshly constructed record from one message text: trailing CR/LF are dropped, the rest
// is split at every TAB (empty fields kept), resized to 20 fields, and fields 0-19 are assigned in
// line order.  An empty text leaves the record as constructed.  Never fails; any bytes are taken.
void parse_message_line(SwipeRecord& record, std::string_view text);

// The line a record would be sent as (20 fields joined by TAB, no line end).
std::string format_message_line(const SwipeRecord& record);

// "0" 设备自动开门, "1" 服务自动开门, "2" 手动开门, "9" 未开门, anything else 服务未开门 (GBK).
const std::string& door_state_name(std::string_view door_state);
inline constexpr const char* manual_open_code = "2";

// 1 in, 2 out, 0 unknown: direction_code when non-empty, else the keywords found in device
// (key_out wins).
int direction_of(const SwipeRecord& record, std::string_view key_in, std::string_view key_out);
// 进, 出 or 未知 (GBK).
const std::string& direction_name(const SwipeRecord& record, std::string_view key_in,
                                  std::string_view key_out);

// door_number - 1 when positive, else unchanged.
int door_index(const SwipeRecord& record);

// The text after the last '-' of the device text (the whole text when it has none).
std::string device_address(std::string_view device);

} // namespace vantor
