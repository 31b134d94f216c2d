#pragma once
// The system log (syslog(3)): facility authpriv, ident "vantor-monitor".  The operators' record
// sends a copy of each of its entries here, where the members of the site's group can add
// lines but not rewrite or remove them.  authpriv, because the entries name people (ID
// numbers): the system keeps that facility from ordinary accounts.  Thread-safe; nothing throws;
// a system without a log daemon drops the text, as syslog(3) does.

#include <functional>
#include <string_view>

namespace vantor {

inline constexpr const char* system_log_ident = "vantor-monitor";

// One notice of `text` (one line; a line break in it is the caller's mistake).
void system_log_notice(std::string_view text);

// Tests only: while set, texts go to `hook` instead of the system log; an empty function sends
// them to the system log again.
void set_system_log_hook(std::function<void(std::string_view)> hook);

} // namespace vantor
