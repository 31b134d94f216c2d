/*
 * Sends each notice to syslog unless a test hook is set, in which case only the hook receives the
 * text.
 */
#include "platform/system_log.h"

#include <mutex>
#include <string>
#include <syslog.h>
#include <utility>

namespace vantor {
namespace {

std::mutex hook_mutex;
std::function<void(std::string_view)> hook;

} // namespace

void system_log_notice(std::string_view text) {
    {
        std::lock_guard lock(hook_mutex);
        if (hook) {
            // The hook runs with hook_mutex held, so a hook that calls set_system_log_hook would
            // block.
            hook(text);
            return;
        }
    }
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(system_log_ident, LOG_PID, LOG_AUTHPRIV); });
    // The copy gives a terminated string, and the "%s" format keeps a percent sign in the text
    // from being read as a conversion.
    const std::string line(text);
    ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", line.c_str());
}

void set_system_log_hook(std::function<void(std::string_view)> new_hook) {
    std::lock_guard lock(hook_mutex);
    hook = std::move(new_hook);
}

} // namespace vantor
