// Reading a line of audit.log back: a JSON object whose members are strings, numbers, true, false
// or null.  Nothing else a line of the record holds, so nothing else is taken.

#include "audit/audit.h"

#include <map>

#include "platform/codepage.h"

namespace vantor {
namespace {

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // The members of one object spanning the whole line; nullopt when it is anything else.
    std::optional<std::map<std::string, std::string>> object() {
        std::map<std::string, std::string> members;
        skip_blanks();
        if (!take('{')) {
            return std::nullopt;
        }
        skip_blanks();
        if (!take('}')) {
            for (;;) {
                skip_blanks();
                std::string key;
                std::string value;
                if (!string(key)) {
                    return std::nullopt;
                }
                skip_blanks();
                if (!take(':')) {
                    return std::nullopt;
                }
                skip_blanks();
                if (!scalar(value) || members.count(key) != 0) {
                    return std::nullopt;
                }
                members.emplace(std::move(key), std::move(value));
                skip_blanks();
                if (take('}')) {
                    break;
                }
                if (!take(',')) {
                    return std::nullopt;
                }
            }
        }
        skip_blanks();
        if (at_ != text_.size()) {
            return std::nullopt;
        }
        return members;
    }

private:
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) == w) {
            at_ += w.size();
            return true;
        }
        return false;
    }

    // A string, a number, true, false or null (null as the empty text).
    bool scalar(std::string& out) {
        if (at_ < text_.size() && text_[at_] == '"') {
            return string(out);
        }
        if (word("null")) {
            out.clear();
            return true;
        }
        for (const char* constant : {"true", "false"}) {
            if (word(constant)) {
                out = constant;
                return true;
            }
        }
        // An integer as JSON writes one: no leading zero, no fraction or exponent.
        const std::size_t from = at_;
        take('-');
        const std::size_t first = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        if (at_ == first || (text_[first] == '0' && at_ - first > 1)) {
            return false;
        }
        out = std::string(text_.substr(from, at_ - from));
        return true;
    }

    int hex4() {
        if (at_ + 4 > text_.size()) {
            return -1;
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= c - '0';
            } else if (c >= 'a' && c <= 'f') {
                value |= c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                value |= c - 'A' + 10;
            } else {
                return -1;
            }
        }
        return value;
    }

    static void put_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A JSON string, its escapes undone (UTF-8).
    bool string(std::string& out) {
        out.clear();
        if (!take('"')) {
            return false;
        }
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            switch (const char e = text_[at_++]) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                int code = hex4();
                if (code < 0) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    const int low = word("\\u") ? hex4() : -1;
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return false;
                }
                put_utf8(out, static_cast<unsigned>(code));
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<AuditRecord> audit_record_from_json(std::string_view line) {
    auto members = LineReader(line).object();
    if (!members) {
        return std::nullopt;
    }
    for (const char* required : {"time", "action", "result"}) {
        if (members->count(required) == 0 || (*members)[required].empty()) {
            return std::nullopt;
        }
    }
    const auto text = [&members](const char* key) {
        const auto it = members->find(key);
        return it == members->end() ? std::string() : utf8_to_gbk(it->second);
    };
    AuditRecord record;
    record.time = text("time");
    record.desk = text("desk");
    record.operator_account = text("operator");
    record.action = text("action");
    record.id_number = text("id_number");
    record.result = text("result");
    record.reason = text("reason");
    record.note = text("note");
    record.seconds = text("seconds");
    return record;
}

} // namespace vantor
