// feed: a sequence of swipes from a people file, each written only once the monitor has taken
// the previous message away, so that none is overwritten unseen.
//
// People file: UTF-8 text, TAB-separated.  The first line that is neither blank nor a comment
// ('#') names the columns: any of the 20 message line fields (swipe_time, name, sex, nation,
// birthday, address, id_number, authority, valid_from, valid_until, device, verify_result,
// door_state, aux_13, direction_code, aux_15, door_number, fugitive_category, contact, aux_19)
// and "photo", a picture file (relative to the people file) copied into img\ under the person's
// ID number before the swipe.  Every further line is one person.

#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "record/swipe_record.h"
#include "tools/standin/standin.h"
#include "utility/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantor {
namespace {

constexpr const char* command = "feed";
constexpr int photo_column = -1;

struct Person {
    std::array<std::string, message_field_count> fields; // GBK; empty when not given
    std::array<bool, message_field_count> given{};
    std::string photo; // UTF-8 path, relative to the people file
    int line = 0;
};

std::optional<std::vector<Person>> parse_people(const std::string& text, std::string& error) {
    std::vector<int> columns; // field index, or photo_column
    std::vector<Person> people;
    int number = 0;
    for (std::string line : split(text, "\n", true)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (trim(line, blank_set).empty() || line.front() == '#') {
            continue;
        }
        if (!is_valid_utf8(line)) {
            error = "line " + std::to_string(number) + " is not UTF-8";
            return std::nullopt;
        }
        const auto cells = split(line, "\t", true);
        if (columns.empty()) {
            for (const auto& cell : cells) {
                const std::string name = trim(cell, blank_set);
                int column = photo_column;
                if (name != "photo") {
                    column = -2;
                    for (std::size_t i = 0; i < message_field_count; ++i) {
                        if (name == message_field_name(i)) {
                            column = static_cast<int>(i);
                        }
                    }
                }
                if (column == -2 || std::count(columns.begin(), columns.end(), column) > 0) {
                    error = "line " + std::to_string(number) + ": unknown or repeated column '" +
                            name + "'";
                    return std::nullopt;
                }
                columns.push_back(column);
            }
            continue;
        }
        if (cells.size() > columns.size()) {
            error = "line " + std::to_string(number) + " has " + std::to_string(cells.size()) +
                    " fields, the header names " + std::to_string(columns.size());
            return std::nullopt;
        }
        Person person;
        person.line = number;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (columns[c] == photo_column) {
                person.photo = cells[c];
            } else {
                person.fields[static_cast<std::size_t>(columns[c])] = utf8_to_gbk(cells[c]);
                person.given[static_cast<std::size_t>(columns[c])] = true;
            }
        }
        people.push_back(std::move(person));
    }
    if (columns.empty()) {
        error = "no header line";
        return std::nullopt;
    }
    return people;
}

// img\<id>.jpg for a JPEG, img\<id>.wlt for a raw card photo, img\<id>.bmp otherwise (the
// monitor reads pictures by their content, so any other picture works as .bmp).
bool place_photo(const std::filesystem::path& home, const std::filesystem::path& people_dir,
                 const Person& person, std::string& error) {
    const std::string& id = person.fields[6];
    if (id.empty() || !photo_key_is_safe(id)) {
        error = "line " + std::to_string(person.line) + ": no usable ID number for the photo";
        return false;
    }
    std::filesystem::path source = person.photo;
    if (source.is_relative()) {
        source = people_dir / source;
    }
    std::string extension = to_lower_ascii(source.extension().string());
    if (extension == ".jpeg") {
        extension = ".jpg";
    } else if (extension != ".jpg" && extension != ".wlt") {
        extension = ".bmp";
    }
    std::error_code ec;
    std::filesystem::create_directories(home / "img", ec);
    const std::filesystem::path target = home / "img" / (gbk_to_utf8(id) + extension);
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) {
        error = "cannot copy " + source.string() + " to " + target.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool wait_until_taken(const std::filesystem::path& message, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::error_code ec;
    while (std::filesystem::exists(std::filesystem::symlink_status(message, ec))) {
        if (std::chrono::steady_clock::now() >= deadline || standin::stop_requested()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int run_feed(Arguments& args) {
    const auto home = standin::home_option(command, args);
    if (!home) {
        return 2;
    }
    const auto people_file = args.option("--people");
    bool ok = true;
    const auto count = standin::number_option(args, "--count", 0, 1000000000, ok);
    const auto interval = standin::number_option(args, "--interval", 0, 3600000, ok);
    const auto timeout = standin::number_option(args, "--timeout", 0, 3600000, ok);
    if (!ok || standin::reject_unknown(command, args) || !args.rest().empty()) {
        return 2;
    }
    if (!people_file) {
        return standin::fail(command, "--people FILE is required", 2);
    }
    const auto text = standin::read_input(*people_file);
    if (!text) {
        return standin::fail(command, "cannot read " + *people_file);
    }
    std::string error;
    const auto people = parse_people(*text, error);
    if (!people) {
        return standin::fail(command, *people_file + ": " + error);
    }
    if (people->empty()) {
        return standin::fail(command, *people_file + ": no people");
    }

    standin::install_stop_handlers();
    const std::filesystem::path people_dir = std::filesystem::path(*people_file).parent_path();
    const long long total = count.value_or(static_cast<long long>(people->size()));
    const int wait_ms = static_cast<int>(timeout.value_or(10000));
    for (long long n = 0; n < total && !standin::stop_requested(); ++n) {
        const Person& person = (*people)[static_cast<std::size_t>(n) % people->size()];
        if (n > 0 && interval.value_or(1000) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(interval.value_or(1000)));
        }
        if (!wait_until_taken(*home / "msg.txt", wait_ms)) {
            return standin::fail(command, "the monitor has not taken msg.txt within " +
                                              std::to_string(wait_ms) + " ms; stopped after " +
                                              std::to_string(n) + " swipes");
        }
        if (!person.photo.empty() && !place_photo(*home, people_dir, person, error)) {
            return standin::fail(command, error);
        }
        SwipeRecord record; // swipe_time: now, unless the file gives one
        for (std::size_t i = 0; i < message_field_count; ++i) {
            // An empty swipe_time cell keeps the time of the swipe.
            if (person.given[i] && (i != 0 || !person.fields[i].empty())) {
                message_field(record, i) = person.fields[i];
            }
        }
        if (!standin::write_message_file(*home, format_message_line(record) + "\r\n", error)) {
            return standin::fail(command, error);
        }
        std::printf("swipe %lld/%lld: %s %s\n", n + 1, total, gbk_to_utf8(record.id_number).c_str(),
                    gbk_to_utf8(record.name).c_str());
        std::fflush(stdout);
    }
    return 0;
}

const RegisterCommand registration{
    command, "feed --home DIR --people FILE [--count N] [--interval MS] [--timeout MS]",
    "swipe the people of FILE in turn (N swipes, default one each), every MS ms (default 1000), "
    "each only after the monitor has taken the previous msg.txt (waiting at most --timeout, "
    "default 10000 ms)",
    run_feed};

} // namespace
} // namespace vantor
