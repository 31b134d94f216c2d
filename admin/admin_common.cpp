#include "admin/admin_common.h"

#include "platform/codepage.h"
#include "utility/environment.h"

#include <cstdio>
#include <filesystem>

namespace vantor::admin {

void apply_home(Arguments& args) {
    if (const auto home = args.option("--home")) {
        // Made absolute as the monitor makes it: the commands enter the program directory, and a
        // relative name would then be taken from inside it.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(*home, ec);
        const std::string text = ec ? *home : absolute.lexically_normal().string();
        // A name GBK cannot hold is kept as typed rather than turned into '?'.
        const std::string gbk_home = utf8_to_gbk(text);
        set_program_directory(gbk_to_utf8(gbk_home) == text ? gbk_home : text);
    }
}

int usage_error(const char* command, const std::string& message) {
    std::fprintf(stderr, "vantor-admin %s: %s (see vantor-admin %s --help)\n", command,
                 message.c_str(), command);
    return 2;
}

bool only_positional(const char* command, const Arguments& args, std::size_t positional) {
    if (const auto unknown = args.unknown_option()) {
        usage_error(command, "unknown option " + *unknown);
        return false;
    }
    if (args.rest().size() > positional) {
        usage_error(command, "unexpected argument " + args.rest()[positional]);
        return false;
    }
    return true;
}

JsonObject& JsonObject::text(const std::string& key, const std::string& utf8) {
    members_.emplace_back(key, json_quote(utf8));
    return *this;
}

JsonObject& JsonObject::number(const std::string& key, long long value) {
    members_.emplace_back(key, std::to_string(value));
    return *this;
}

JsonObject& JsonObject::boolean(const std::string& key, bool value) {
    members_.emplace_back(key, value ? "true" : "false");
    return *this;
}

JsonObject& JsonObject::raw(const std::string& key, const std::string& json) {
    members_.emplace_back(key, json);
    return *this;
}

std::string JsonObject::str() const {
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        out += (i > 0 ? ", " : "") + json_quote(members_[i].first) + ": " + members_[i].second;
    }
    return out + "}";
}

} // namespace vantor::admin
