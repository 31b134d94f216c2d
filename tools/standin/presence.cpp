// presence: keeps the day's presence directory stat\manIn-%Y%m%d under the home, one
// subdirectory per person inside, as the receive service does at the doors.

#include "link/contract.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tools/standin/standin.h"
#include "utility/text.h"

#include <filesystem>
#include <string>

namespace vantor {
namespace {

constexpr const char* command = "presence";

int run_presence(Arguments& args) {
    const auto home = standin::home_option(command, args);
    if (!home || standin::reject_unknown(command, args)) {
        return 2;
    }
    const auto& rest = args.rest();
    const bool count_only = rest.size() == 1 && rest[0] == "count";
    if (!count_only && (rest.size() != 2 || (rest[0] != "in" && rest[0] != "out"))) {
        return standin::fail(command, "usage: presence --home DIR in|out ID, or count", 2);
    }

    // Program path texts (GBK, '\'), turned into file names by the platform's path rules.
    const std::string day =
        standin::program_path_text(*home) + "\\stat\\" + format_now("manIn-%Y%m%d");
    if (count_only) {
        std::printf("%d\n", count_subdirectories(day));
        return 0;
    }
    const std::string id = standin::user_text_to_gbk(rest[1]);
    // The ID becomes one directory name: nothing that could leave the day's directory.
    if (id.empty() || !photo_key_is_safe(id)) {
        return standin::fail(command, "'" + rest[1] + "' cannot name a directory", 2);
    }
    const std::string person = day + "\\" + id;
    if (rest[0] == "in") {
        if (!create_directory(standin::program_path_text(*home) + "\\stat") ||
            !create_directory(day) || !create_directory(person)) {
            return standin::fail(command, "cannot create " + native_path(person));
        }
        return 0;
    }
    std::error_code ec;
    const std::filesystem::path target = native_path(person);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(target, ec))) {
        std::printf("%s was not inside\n", rest[1].c_str());
        return 0;
    }
    std::filesystem::remove_all(target, ec);
    if (ec) {
        return standin::fail(command, "cannot remove " + target.string() + ": " + ec.message());
    }
    return 0;
}

const RegisterCommand registration{
    command, "presence --home DIR in|out ID | count",
    "add (in) or remove (out) the person's directory in DIR/stat/manIn-<today>, or print how many "
    "are inside (count)",
    run_presence};

} // namespace
} // namespace vantor
