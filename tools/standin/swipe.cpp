// swipe: one message line into HOME/msg.txt, as the receive service writes it for each swipe.

#include "record/message_line.h"
#include "record/swipe_record.h"
#include "tools/standin/standin.h"

#include <string>

namespace vantor {
namespace {

constexpr const char* command = "swipe";

// "--id-number" for the field id_number.
std::string field_option(std::size_t index) {
    std::string name = message_field_name(index);
    for (char& c : name) {
        if (c == '_') {
            c = '-';
        }
    }
    return "--" + name;
}

int run_swipe(Arguments& args) {
    const auto home = standin::home_option(command, args);
    if (!home) {
        return 2;
    }
    const auto line_file = args.option("--line");
    const bool empty = args.flag("--empty");

    std::string content;
    if (line_file) {
        // The file's bytes as they are (a UTF-8 file becomes GBK): one line, or anything a test
        // wants the monitor to meet.
        const auto text = standin::read_input(*line_file);
        if (!text) {
            return standin::fail(command, "cannot read " + *line_file);
        }
        content = standin::user_text_to_gbk(*text);
    } else if (!empty) {
        SwipeRecord record; // swipe_time: now, unless --swipe-time says otherwise
        for (std::size_t i = 0; i < message_field_count; ++i) {
            if (const auto value = args.option(field_option(i))) {
                message_field(record, i) = standin::user_text_to_gbk(*value);
            }
        }
        content = format_message_line(record) + "\r\n";
    }
    if (standin::reject_unknown(command, args) || !args.rest().empty()) {
        return 2;
    }
    std::string error;
    if (!standin::write_message_file(*home, content, error)) {
        return standin::fail(command, error);
    }
    return 0;
}

const RegisterCommand registration{
    command,
    "swipe --home DIR [--line FILE|- | --empty | --name TEXT --id-number TEXT --device TEXT ...]",
    "write one message line into DIR/msg.txt (atomically); field options are the 20 line fields "
    "(--swipe-time --name --sex --nation --birthday --address --id-number --authority "
    "--valid-from --valid-until --device --verify-result --door-state --aux-13 "
    "--direction-code --aux-15 --door-number --fugitive-category --contact --aux-19)",
    run_swipe};

} // namespace
} // namespace vantor
