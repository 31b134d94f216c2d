/*
 * clock_now returns the system time, or the time clock_freeze stored. The time is stored before
 * the flag is set, so a reader that sees the flag reads that time.
 */
#include "utility/clock.h"

#include <ace/OS_NS_time.h>
#include <atomic>

namespace vantor {
namespace {
std::atomic<bool> frozen{false};
std::atomic<std::time_t> frozen_at{0};
} // namespace

std::time_t clock_now() {
    if (frozen.load()) {
        return frozen_at.load();
    }
    return ACE_OS::time(nullptr);
}

std::tm local_time(std::time_t t) {
    std::tm parts{};
    ACE_OS::localtime_r(&t, &parts);
    return parts;
}

void clock_freeze(std::time_t t) {
    frozen_at.store(t);
    frozen.store(true);
}

void clock_unfreeze() { frozen.store(false); }

} // namespace vantor
