/*
 * Joins an inotify watch on one folder and an eventfd into a single poll() wait. The constructor
 * leaves strerror text in error_ when inotify or the watch cannot be set up. wait() drains every
 * inotify record that is available and turns file events into created or complete names. It also
 * notes a queue overflow and ends the watch when the folder itself goes away.
 */
#include "platform/dir_watch.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vantor {
namespace {

// IN_ONLYDIR makes the watch fail when the path is no folder.
constexpr std::uint32_t watched_events =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

DirectoryWatch::DirectoryWatch(const std::string& native_folder) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    watch_ = ::inotify_add_watch(inotify_, native_folder.c_str(), watched_events);
    if (watch_ < 0) {
        error_ = std::strerror(errno);
    }
}

DirectoryWatch::~DirectoryWatch() {
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

void DirectoryWatch::wake() {
    if (wake_ < 0) {
        return;
    }
    const std::uint64_t one = 1;
    // A full counter (never in practice) still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

DirectoryWatch::Batch DirectoryWatch::wait(int timeout_ms) {
    Batch batch;
    // poll() ignores a negative descriptor, so an invalid watch waits only for wake() or the
    // timeout.
    pollfd fds[2] = {{wake_, POLLIN, 0}, {valid() ? inotify_ : -1, POLLIN, 0}};
    int ready = 0;
    do {
        ready = ::poll(fds, 2, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // A failed poll and a timeout both give an empty batch.
    if (ready <= 0) {
        return batch;
    }
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        batch.woken = true;
    }
    if ((fds[1].revents & POLLIN) == 0) {
        return batch;
    }
    // Holds sixteen records with names of up to 255 bytes. The kernel hands out whole records
    // only, so each offset starts a record.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got <= 0) {
            break; // EAGAIN: drained
        }
        for (ssize_t offset = 0; offset < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + offset, sizeof event);
            // The name follows the fixed header, and event.len counts its padding NULs; strnlen
            // below trims them.
            const char* name = buffer + offset + sizeof(inotify_event);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                batch.overflow = true;
                continue;
            }
            // IN_IGNORED arrives once the kernel has dropped the watch. Resetting watch_ makes
            // valid() false.
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                if (watch_ >= 0) {
                    ::inotify_rm_watch(inotify_, watch_);
                }
                watch_ = -1;
                error_ = "the watched folder went away";
                continue;
            }
            // Records without a name concern the folder itself; subfolders are skipped.
            if (event.len == 0 || (event.mask & IN_ISDIR) != 0) {
                continue;
            }
            // IN_CREATE means a writer has begun. IN_CLOSE_WRITE and IN_MOVED_TO both mean the
            // file is complete.
            const DirectoryEvent::Kind kind = (event.mask & IN_CREATE) != 0
                                                  ? DirectoryEvent::Kind::created
                                                  : DirectoryEvent::Kind::complete;
            batch.events.push_back({kind, std::string(name, ::strnlen(name, event.len))});
        }
    }
    return batch;
}

} // namespace vantor
