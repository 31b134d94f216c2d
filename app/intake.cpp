#include "app/intake.h"

#include "link/contract.h"
#include "platform/files.h"
#include "utility/config.h"
#include "utility/text.h"

#include <algorithm>

namespace vantor {

std::string text_mode_text(std::string_view raw, std::size_t limit) {
    std::string text;
    text.reserve(std::min(raw.size(), limit));
    for (std::size_t i = 0; i < raw.size() && text.size() < limit; ++i) {
        const char c = raw[i];
        if (c == '\0') {
            break;
        }
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue; // the LF that follows is taken on the next round
        }
        text.push_back(c);
    }
    return text;
}

std::set<std::string> read_special_roles() {
    std::set<std::string> roles;
    program_config_list(config_file_name, "data", "special-role-strings", roles);
    return roles;
}

std::optional<std::string> first_special_role(const std::set<std::string>& roles,
                                              std::string_view verify_result) {
    for (const std::string& role : roles) {
        if (contains(verify_result, role)) {
            return role;
        }
    }
    return std::nullopt;
}

int count_people_inside() {
    return count_subdirectories(format_now(contract::presence_directory_pattern));
}

} // namespace vantor
