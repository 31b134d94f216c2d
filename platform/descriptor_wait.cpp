/*
 * Blocks one thread in poll() on a caller's descriptor and on an eventfd that wake() adds to from
 * any thread. wait() looks at the eventfd first, so a wake reported at the same time as a ready
 * descriptor comes back as woken. Reading the eventfd resets its counter, so several wakes before
 * one wait give a single woken.
 */
#include "platform/descriptor_wait.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vantor {

DescriptorWait::DescriptorWait() {
    // When eventfd fails, wake_ stays negative. wake() then does nothing, and poll() ignores that
    // entry.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

DescriptorWait::~DescriptorWait() {
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

void DescriptorWait::wake() {
    if (wake_ < 0) {
        return;
    }
    const std::uint64_t one = 1;
    // A full counter (never in practice) still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

DescriptorWait::Ready DescriptorWait::wait(int descriptor, bool for_write, int timeout_ms) {
    pollfd fds[2] = {{wake_, POLLIN, 0},
                     {descriptor, static_cast<short>(for_write ? POLLOUT : POLLIN), 0}};
    int ready = 0;
    do {
        // After a signal, the poll starts again with the full timeout.
        ready = ::poll(fds, 2, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return Ready::failed;
    }
    if (ready == 0) {
        return Ready::timeout;
    }
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        return Ready::woken;
    }
    return Ready::ready;
}

} // namespace vantor
