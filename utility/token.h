#pragma once
// The token handed to the history query tool when it is launched.
//
// The tool checks it against the same rule: the MD5 digest (32 lower-case hex digits) of the
// shared launch key followed directly by the number of whole hours since 1970-01-01 00:00 UTC in
// decimal.  So every launch within one clock hour passes the same token.

#include <ctime>
#include <string>

namespace vantor {

// The key shared with the history query tool.
inline constexpr const char* launch_key = "3F9C2A71-5E08-4B3D-9A6C-D41E7B2F8C05";

// Token for the moment `at` (seconds since 1970).
std::string launch_token(std::time_t at);

} // namespace vantor
