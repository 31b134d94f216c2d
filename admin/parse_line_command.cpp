// vantor-admin parse-line: one message line as the monitor would read it.

#include "admin/admin_common.h"
#include "link/contract.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "record/message_line.h"
#include "utility/config.h"

#include <cstdio>
#include <cstring>

namespace vantor {
namespace {

// The file's message as the monitor's intake reads it (record/message_line.h: message_text).
bool read_message(const std::string& name, std::string& text) {
    // "-" means standard input, which is never closed here. Files are opened in binary mode so the
    // GBK bytes arrive unchanged.
    std::FILE* in = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    // A single fread of at most message_raw_limit bytes: anything past the limit is never read.
    // The buffer is then cut to the count actually read, so a short or empty input yields a short
    // or empty raw text.
    std::string raw(message_raw_limit, '\0');
    const std::size_t n = std::fread(raw.data(), 1, raw.size(), in);
    if (in != stdin) {
        std::fclose(in);
    }
    raw.resize(n);
    text = message_text(raw);
    return true;
}

// Exit status is 2 for more than one positional argument, and 1 when the file cannot be opened;
// errno then still holds fopen's error.
int run_parse_line(Arguments& args) {
    admin::apply_home(args);
    const bool json = args.flag("--json");
    if (!admin::only_positional("parse-line", args, 1)) {
        return 2;
    }
    const std::string name = args.rest().empty() ? "-" : args.rest()[0];
    std::string text;
    if (!read_message(name, text)) {
        std::fprintf(stderr, "vantor-admin parse-line: cannot read %s: %s\n",
                     terminal_safe(name).c_str(), std::strerror(errno));
        return 1;
    }

    SwipeRecord record;
    parse_message_line(record, text);
    // key-in and key-out default to empty and are used only to name the direction.
    const std::string key_in = program_config_string("common", "key-in", "");
    const std::string key_out = program_config_string("common", "key-out", "");
    const std::string state_name = gbk_to_utf8(door_state_name(record.door_state));
    const std::string dir_name = gbk_to_utf8(direction_name(record, key_in, key_out));
    const int index = door_index(record);

    // JSON lists every message field under its own name, converted to UTF-8, followed by the three
    // derived values.
    if (json) {
        admin::JsonObject object;
        for (std::size_t i = 0; i < message_field_count; ++i) {
            object.text(message_field_name(i), gbk_to_utf8(message_field(record, i)));
        }
        object.text("door_state_name", state_name)
            .text("direction_name", dir_name)
            .number("door_index", index);
        std::printf("%s\n", object.str().c_str());
        return 0;
    }
    for (std::size_t i = 0; i < message_field_count; ++i) {
        // Each field is shown through json_quote, so empty fields and embedded control characters
        // stay visible between quotes.
        std::printf("%-18s %s\n", message_field_name(i),
                    json_quote(gbk_to_utf8(message_field(record, i))).c_str());
    }
    std::printf("\n%-18s %s\n%-18s %s\n%-18s %d\n%-18s %s\n", "door_state_name", state_name.c_str(),
                "direction_name", dir_name.c_str(), "door_index", index, "swipe",
                record.has_swipe() ? "yes (id_number present)" : "no (id_number empty)");
    return 0;
}

RegisterCommand parse_line_command{
    "parse-line", "parse-line [FILE|-] [--home DIR] [--json]",
    "read one GBK message line (at most 1024 bytes, from FILE or standard input) and print the "
    "record, with key-in/key-out from the home's config.ini",
    run_parse_line};

} // namespace
} // namespace vantor
