// Any bytes as a message, through the window's own intake: the queued message file taken by
// take_queued_message (read without following a link at its name, at most 2048 raw bytes, the
// text-mode read cut at 1024 bytes and ended at a NUL, the file deleted), the message line, the
// alert's special roles and what the window shows for the record.  The input gives what stands
// at the queued name (the file, a link to a file outside holding the bytes, a FIFO, a
// directory), up to three special roles and the message's bytes.  Checked:
//  - a regular file is taken and deleted, its text at most 1024 bytes without a NUL and what a
//    text-mode read of its raw bytes gives; a link is removed unread and the file outside
//    untouched; a FIFO or a directory is left alone and nothing is taken (and nothing waits);
//  - the record written back as a line and read again gives the same fields; the names, the
//    door index and the device address stay in their ranges;
//  - the alert's role is the first role, in the set's order, that the verification text holds.
#include "app/display.h"
#include "app/handoff.h"
#include "app/intake.h"
#include "fuzz/fuzz_support.h"
#include "link/contract.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "record/message_line.h"
#include "utility/log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using vantor::fuzz::require;
using vantor::fuzz::scratch;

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

// Bytes of the GBK character at text[at]: two for a lead byte 0x81-0xFE with a trail byte
// 0x40-0xFE but 0x7F, else one.
std::size_t character_at(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const bool pair = lead >= 0x81 && lead <= 0xFE && at + 1 < text.size() &&
                      static_cast<unsigned char>(text[at + 1]) >= 0x40 &&
                      static_cast<unsigned char>(text[at + 1]) <= 0xFE &&
                      static_cast<unsigned char>(text[at + 1]) != 0x7F;
    return pair ? 2 : 1;
}

// A configured word is held by a text when its bytes stand there from one character boundary of
// the text to another: the bytes of a word astride two characters are no match.
bool held_as_characters(const std::string& text, const std::string& word) {
    if (word.empty()) {
        return true;
    }
    for (std::size_t at = 0; at < text.size(); at += character_at(text, at)) {
        if (text.compare(at, word.size(), word) != 0) {
            continue;
        }
        std::size_t end = at;
        while (end < at + word.size()) {
            end += character_at(text, end);
        }
        if (end == at + word.size()) {
            return true;
        }
    }
    return false;
}

void check_record(const std::string& text, const std::set<std::string>& roles) {
    vantor::SwipeRecord record;
    vantor::parse_message_line(record, text);
    (void)vantor::door_state_name(record.door_state);
    const std::string& direction = vantor::direction_name(record, "in", "out");
    require(direction == vantor::gbk("进") || direction == vantor::gbk("出") ||
            direction == vantor::gbk("未知"));
    require(vantor::device_address(record.device).size() <= record.device.size());
    vantor::DetailTexts texts;
    const vantor::ShownRecord shown = vantor::apply_record(texts, record, "in", "out");
    require(shown.door_index == vantor::door_index(record) && shown.time_of_day.size() <= 8);

    // A line whose last field kept a CR or LF loses it when written back (it becomes the line
    // end), so such records are not compared.
    const std::string& last = record.aux_19();
    if (!text.empty() && (last.empty() || (last.back() != '\r' && last.back() != '\n'))) {
        vantor::SwipeRecord again;
        vantor::parse_message_line(again, vantor::format_message_line(record));
        for (std::size_t i = 0; i < vantor::message_field_count; ++i) {
            require(vantor::message_field(again, i) == vantor::message_field(record, i));
        }
    }

    const std::optional<std::string> role = vantor::first_special_role(roles, record.verify_result);
    for (const std::string& candidate : roles) {
        const bool held = held_as_characters(record.verify_result, candidate);
        if (held) {
            require(role == candidate);
            break;
        }
        require(role != candidate);
    }
    require(!role || roles.count(*role) == 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::fuzz::enter_scratch();
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    vantor::log_set_echo(quiet); // a removed link is logged; the fuzzer's output stays readable
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const int planted = input.byte() % 8; // mostly the file itself
    std::set<std::string> roles;
    for (int k = input.byte() % 4; k > 0; --k) {
        if (const std::string_view role = input.piece(8); !role.empty()) {
            roles.emplace(role);
        }
    }
    const std::string_view bytes = input.rest();

    const vantor::fuzz::ScratchDir& dir = scratch();
    fs::create_directory("tmp");
    const std::string path = vantor::queued_message_path(1, 1);
    const std::string native = vantor::native_path(path);
    const std::string outside = dir.file("outside.txt");
    using vantor::fuzz::Planted;
    const Planted plants[] = {Planted::file, Planted::link, Planted::fifo, Planted::directory};
    vantor::fuzz::plant(planted < 4 ? plants[planted] : Planted::file, native, bytes, outside);

    const vantor::PickedMessage message = vantor::take_queued_message(path);
    const bool regular = planted == 0 || planted > 3;
    require(message.picked_up == regular);
    if (regular) {
        require(!fs::exists(fs::symlink_status(native)));
        const std::string_view raw = bytes.substr(0, raw_limit);
        require(message.text.size() <= text_limit && message.text.find('\0') == std::string::npos &&
                message.text == reference_text(raw));
    } else {
        require(message.text.empty());
        require(planted == 1 ? !fs::exists(fs::symlink_status(native)) &&
                                   vantor::fuzz::read_file(outside) == bytes
                             : fs::exists(fs::symlink_status(native)));
    }
    dir.clear();

    check_record(regular ? message.text : reference_text(bytes.substr(0, raw_limit)), roles);
    return 0;
}
