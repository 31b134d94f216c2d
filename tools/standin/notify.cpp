// notify: posts the refresh message to the monitor window whose handle the home's config.ini
// publishes in [mon] handle.

#include "platform/notify.h"
#include "link/contract.h"
#include "platform/ini.h"
#include "tools/standin/standin.h"
#include "utility/text.h"

#include <string>

namespace vantor {
namespace {

constexpr const char* command = "notify";

int run_notify(Arguments& args) {
    const auto home = standin::home_option(command, args);
    if (!home) {
        return 2;
    }
    bool ok = true;
    const auto number = standin::number_option(args, "--message", 0, 0xFFFFFFFFLL, ok);
    if (!ok || standin::reject_unknown(command, args) || !args.rest().empty()) {
        return 2;
    }
    const std::string config = standin::program_path_text(*home) + "\\config.ini";
    const std::string handle_text =
        trim(ini_read_string(contract::handle_section, contract::handle_key, "", 128, config),
             blank_set);
    if (handle_text.empty()) {
        return standin::fail(command, "no [mon] handle in " + (*home / "config.ini").string() +
                                          " (is the monitor running?)");
    }
    const int handle = decimal_value(handle_text);
    const auto message = static_cast<std::uint32_t>(number.value_or(contract::refresh_message));
    if (!post_window_message(handle, message)) {
        return standin::fail(command,
                             "no monitor window listens as handle " + std::to_string(handle));
    }
    return 0;
}

const RegisterCommand registration{
    command, "notify --home DIR [--message N]",
    "post the refresh message 0x0401 (or N) to the monitor window named by [mon] handle of "
    "DIR/config.ini",
    run_notify};

} // namespace
} // namespace vantor
