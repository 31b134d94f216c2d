/*
 * Reads the special-role strings from config.ini, finds the first of them in a verification
 * result, and counts the people inside from today's presence directory.
 */
#include "app/intake.h"

#include "link/contract.h"
#include "platform/files.h"
#include "utility/config.h"
#include "utility/text.h"

#include <algorithm>

namespace vantor {

std::set<std::string> read_special_roles() {
    std::set<std::string> roles;
    program_config_list(config_file_name, "data", "special-role-strings", roles);
    return roles;
}

std::optional<std::string> first_special_role(const std::set<std::string>& roles,
                                              std::string_view verify_result) {
    // The set's ascending byte order decides which role is returned when several occur in the
    // text.
    for (const std::string& role : roles) {
        if (gbk_contains_word(verify_result, role)) {
            return role;
        }
    }
    return std::nullopt;
}

int count_people_inside() {
    return count_subdirectories(format_now(contract::presence_directory_pattern));
}

} // namespace vantor
