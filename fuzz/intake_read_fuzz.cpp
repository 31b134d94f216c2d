// Any bytes as the message file, through the whole intake read: the file read without following
// a link at its name (at most 2048 raw bytes, room for 1024 bytes of text even when every line
// end is CR LF), the text-mode read (CR LF as LF, cut at 1024 bytes, ended at a NUL) and the
// message line with the names derived from it.  Checked: the text is at most 1024 bytes and
// holds no NUL; it is what a text-mode read of the raw bytes gives; the record written back as a
// line and read again gives the same fields; the door index and the names stay in their ranges.
#include "app/intake.h"
#include "fuzz/fuzz_support.h"
#include "link/contract.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "record/message_line.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const vantor::fuzz::ScratchDir& scratch() {
    static const vantor::fuzz::ScratchDir dir;
    return dir;
}

constexpr std::size_t text_limit = static_cast<std::size_t>(vantor::contract::message_read_limit);
constexpr std::size_t raw_limit = 2 * text_limit;

// The text-mode read, written the plain way: a CR directly before an LF is dropped.
std::string reference_text(std::string_view raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size() && text.size() < text_limit && raw[i] != '\0'; ++i) {
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) {
            text.push_back(raw[i]);
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = scratch().file("msg.txt");
    vantor::fuzz::write_file(path, bytes);
    const auto raw = vantor::read_regular_file(path, raw_limit);
    scratch().clear();
    if (!raw || raw->size() != std::min(size, raw_limit) || *raw != bytes.substr(0, raw_limit)) {
        std::abort();
    }

    const std::string text = vantor::text_mode_text(*raw, text_limit);
    if (text.size() > text_limit || text.find('\0') != std::string::npos ||
        text != reference_text(*raw)) {
        std::abort();
    }

    vantor::SwipeRecord record;
    vantor::parse_message_line(record, text);
    (void)vantor::door_state_name(record.door_state);
    const std::string& direction = vantor::direction_name(record, "in", "out");
    if (direction != vantor::gbk("进") && direction != vantor::gbk("出") &&
        direction != vantor::gbk("未知")) {
        std::abort();
    }
    (void)vantor::door_index(record);
    const std::string address = vantor::device_address(record.device);
    if (address.size() > record.device.size()) {
        std::abort();
    }

    // A line whose last field kept a CR or LF loses it when written back (it becomes the line
    // end), so such records are not compared.
    const std::string& last = record.aux_19();
    if (!text.empty() && (last.empty() || (last.back() != '\r' && last.back() != '\n'))) {
        vantor::SwipeRecord again;
        vantor::parse_message_line(again, vantor::format_message_line(record));
        for (std::size_t i = 0; i < vantor::message_field_count; ++i) {
            if (vantor::message_field(again, i) != vantor::message_field(record, i)) {
                std::abort();
            }
        }
    }
    return 0;
}
