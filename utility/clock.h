#pragma once
// The one clock of the program.  Everything that asks for "now" asks here, so that a test can
// move time (a fixed hour for the launch token, a date for the presence directory).
// Not meant to be moved while other threads read it.

#include <ctime>

namespace vantor {

// Seconds since 1970 UTC: the real clock, or the moved one.
std::time_t clock_now();

// Local broken-down time of `t` (thread-safe).
std::tm local_time(std::time_t t);

// Tests only: fix the clock at `t`; clock_unfreeze() returns to the real clock.
void clock_freeze(std::time_t t);
void clock_unfreeze();

} // namespace vantor
