// The record's lines as JSON, written and read by nlohmann/json.  Texts are GBK inside the
// program and UTF-8 in the file: converted here, at the edge.

#include "audit/audit.h"

#include <nlohmann/json.hpp>

#include <set>

#include "platform/codepage.h"

namespace vantor {
namespace {

using Json = nlohmann::ordered_json;

Json record_object(const AuditRecord& record) {
    Json object;
    object["time"] = gbk_to_utf8(record.time);
    object["desk"] = gbk_to_utf8(record.desk);
    object["operator"] = gbk_to_utf8(record.operator_account);
    object["action"] = gbk_to_utf8(record.action);
    object["id_number"] = gbk_to_utf8(record.id_number);
    object["result"] = gbk_to_utf8(record.result);
    object["reason"] = gbk_to_utf8(record.reason);
    object["note"] = gbk_to_utf8(record.note);
    // A seconds text that is not a plain number (a database may hand out anything) stays a
    // string.
    const std::string& s = record.seconds;
    const bool plain_number = !s.empty() && s.size() <= 9 &&
                              s.find_first_not_of("0123456789") == std::string::npos &&
                              (s.size() == 1 || s.front() != '0');
    if (s.empty()) {
        object["seconds"] = nullptr;
    } else if (plain_number) {
        object["seconds"] = std::stoi(s);
    } else {
        object["seconds"] = gbk_to_utf8(s);
    }
    return object;
}

// One line: no blanks between the members, control bytes escaped, so a line break never stands
// inside.  gbk_to_utf8 gives well-formed UTF-8; anything else would become U+FFFD, never an
// exception.
std::string line_of(const Json& object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A member's value as the record's text (GBK): strings, integers, true, false and null (the empty
// text); nullopt for anything else.
std::optional<std::string> scalar_text(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return utf8_to_gbk(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::boolean:
        return std::string(value.get<bool>() ? "true" : "false");
    case Json::value_t::null:
        return std::string();
    default:
        return std::nullopt;
    }
}

} // namespace

std::string audit_record_json(const AuditRecord& record) {
    return line_of(record_object(record));
}

std::string audit_chained_line(const AuditRecord& record, const std::string& prev_sha256) {
    Json object = record_object(record);
    object["prev_sha256"] = prev_sha256;
    return line_of(object);
}

std::optional<AuditLine> audit_line_from_json(std::string_view line) {
    // A member named twice could read one way here and another way elsewhere: no entry.
    bool repeated = false;
    std::set<std::string> keys;
    const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event,
                                                  Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 &&
            !keys.insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        return true;
    };
    const Json object = Json::parse(line.begin(), line.end(), note_keys, false);
    if (repeated || !object.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> members;
    for (const auto& [key, value] : object.items()) {
        std::optional<std::string> text = scalar_text(value);
        if (!text) {
            return std::nullopt;
        }
        members.emplace(key, std::move(*text));
    }
    for (const char* required : {"time", "action", "result"}) {
        const auto it = members.find(required);
        if (it == members.end() || it->second.empty()) {
            return std::nullopt;
        }
    }
    const auto text = [&members](const char* key) {
        const auto it = members.find(key);
        return it == members.end() ? std::string() : it->second;
    };
    AuditLine read;
    read.record.time = text("time");
    read.record.desk = text("desk");
    read.record.operator_account = text("operator");
    read.record.action = text("action");
    read.record.id_number = text("id_number");
    read.record.result = text("result");
    read.record.reason = text("reason");
    read.record.note = text("note");
    read.record.seconds = text("seconds");
    if (members.count("prev_sha256") != 0) {
        read.prev_sha256 = text("prev_sha256");
    }
    return read;
}

std::optional<AuditRecord> audit_record_from_json(std::string_view line) {
    std::optional<AuditLine> read = audit_line_from_json(line);
    if (!read) {
        return std::nullopt;
    }
    return std::move(read->record);
}

} // namespace vantor
