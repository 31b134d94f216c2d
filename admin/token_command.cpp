// vantor-admin token: the launch token of the history query tool.

#include "admin/admin_common.h"
#include "utility/clock.h"
#include "utility/token.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vantor {
namespace {

int run_token(Arguments& args) {
    const bool json = args.flag("--json");
    const auto at_text = args.option("--at");
    if (!admin::only_positional("token", args, 0)) {
        return 2;
    }
    // Without --at the token is for the moment clock_now reports.
    std::time_t at = clock_now();
    if (at_text) {
        char* end = nullptr;
        // errno is cleared first, so that an ERANGE seen afterwards can only come from this
        // strtoll.
        errno = 0;
        const long long value = std::strtoll(at_text->c_str(), &end, 10);
        // Refuses an empty value, trailing characters such as "12x", overflow and negatives.
        // Leading whitespace and a '+' still pass, because strtoll skips them.
        if (at_text->empty() || *end != '\0' || errno == ERANGE || value < 0) {
            return admin::usage_error("token", "--at takes whole seconds since 1970, not '" +
                                                   *at_text + "'");
        }
        at = static_cast<std::time_t>(value);
    }
    const std::string token = launch_token(at);
    if (json) {
        // JSON adds the moment and its whole hour since 1970: at 7200 the hour is 2, and at 7199
        // it is 1.
        std::printf("%s\n", admin::JsonObject()
                                .text("token", token)
                                .number("at", static_cast<long long>(at))
                                .number("hour", static_cast<long long>(at / 3600))
                                .str()
                                .c_str());
    } else {
        std::printf("%s\n", token.c_str());
    }
    return 0;
}

RegisterCommand token_command{"token", "token [--at EPOCH_SECONDS] [--json]",
                              "print the history launch token for now or for the given moment",
                              run_token};

} // namespace
} // namespace vantor
