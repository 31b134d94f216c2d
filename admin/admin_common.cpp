/*
 * Shared steps of the vantor-admin commands: apply_home turns a typed --home into the program
 * directory, and open_site then decides, from whatever program_directory() holds at that moment,
 * whether the command may go on into it. usage_error and only_positional report argument mistakes
 * with exit code 2. JsonObject collects members in an ordered nlohmann object and prints them as
 * one terminal-safe line.
 */
#include "admin/admin_common.h"
#include "utility/command_line.h"

#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/site_access.h"

#include <cstdio>
#include <filesystem>

namespace vantor::admin {

void apply_home(Arguments& args) {
    if (const auto home = args.option("--home")) {
        // Made absolute as the monitor makes it: the commands enter the program directory, and a
        // relative name would then be taken from inside it.
        std::error_code ec;
        // The error_code overload does not throw; when the path cannot be made absolute, the text
        // as typed is used instead.
        const auto absolute = std::filesystem::absolute(*home, ec);
        const std::string text = ec ? *home : absolute.lexically_normal().string();
        // A name GBK cannot hold is kept as typed rather than turned into '?'.
        const std::string gbk_home = utf8_to_gbk(text);
        // The GBK form is used only when converting it back gives the same UTF-8; a character that
        // GBK lacks would come back altered, so the UTF-8 text is kept.
        set_program_directory(gbk_to_utf8(gbk_home) == text ? gbk_home : text);
    }
}

int open_site(const char* command, bool home_given, bool need_site) {
    const std::string directory = program_directory();
    if (acting_as_root()) {
        if (const auto writer = outside_writer(directory)) {
            const SiteGroup group = site_group(directory);
            std::fprintf(stderr,
                         "vantor-admin %s: refusing to read the site %s as root: %s, and root "
                         "would run what its config.ini names.  Run vantor-admin as a member of "
                         "the group %s instead (sudo adduser $USER %s, then log on anew).\n",
                         command, native_path(directory).c_str(), describe(*writer).c_str(),
                         group.name.c_str(), group.name.c_str());
            return 1;
        }
    }
    // A negative size is taken as no config.ini; when --home was given this test is skipped.
    if (need_site && !home_given && file_size(resolve_program_path(config_file_name)) < 0) {
        std::fprintf(stderr,
                     "vantor-admin %s: no site given, and %s holds no config.ini: give the site's "
                     "folder with --home DIR (the package's site is %s)\n",
                     command, native_path(directory).c_str(), VANTOR_SITE_HOME);
        return 1;
    }
    // Reached only when no refusal applied, so a refused command leaves the creation mask
    // unchanged.
    keep_new_files_within_group();
    return 0;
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
    // rest()[positional] is the first surplus word, so with positional 0 the message names the
    // first plain argument.
    if (args.rest().size() > positional) {
        usage_error(command, "unexpected argument " + args.rest()[positional]);
        return false;
    }
    return true;
}

JsonObject& JsonObject::text(const std::string& key, const std::string& utf8) {
    // Setting a key that is already present replaces its value and keeps the key's first place in
    // the order.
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

// dump(-1) gives one line without indentation, ensure_ascii false keeps UTF-8 as it is, and the
// replace handler puts U+FFFD for invalid bytes instead of throwing.
std::string JsonObject::str() const {
    // Printed on a terminal: the DEL and C1 characters a writer leaves raw are escaped as well.
    return json_for_terminal(
        members_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace vantor::admin
