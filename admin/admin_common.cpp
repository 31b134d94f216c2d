#include "admin/admin_common.h"

#include "platform/codepage.h"
#include "utility/environment.h"

#include <cstdio>

namespace vantor::admin {

void apply_home(Arguments& args) {
    if (const auto home = args.option("--home")) {
        // A name GBK cannot hold is kept as typed rather than turned into '?'.
        const std::string gbk_home = utf8_to_gbk(*home);
        set_program_directory(gbk_to_utf8(gbk_home) == *home ? gbk_home : *home);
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
    members_[key] = utf8;
    return *this;
}

JsonObject& JsonObject::number(const std::string& key, long long value) {
    members_[key] = value;
    return *this;
}

JsonObject& JsonObject::boolean(const std::string& key, bool value) {
    members_[key] = value;
    return *this;
}

JsonObject& JsonObject::texts(const std::string& key, const std::vector<std::string>& utf8) {
    members_[key] = utf8;
    return *this;
}

JsonObject& JsonObject::objects(const std::string& key, const std::vector<JsonObject>& objects) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const JsonObject& object : objects) {
        list.push_back(object.members_);
    }
    members_[key] = std::move(list);
    return *this;
}

std::string JsonObject::str() const {
    return members_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace vantor::admin
