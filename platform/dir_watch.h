#pragma once
// Watching one folder for files that are complete: the program's one way to watch a folder.
//
// A DirectoryWatch reports the names of entries of its folder that a writer has just finished:
// closed after writing (IN_CLOSE_WRITE), renamed or moved in (IN_MOVED_TO), and the names of
// files just created (IN_CREATE: a writer has begun).  It is an inotify descriptor and an eventfd
// for waking the waiting thread; wait() blocks on both with poll(), so a thread that waits costs
// nothing while nothing happens.
//
// inotify only sees changes made through this machine's kernel: on a network share, files
// written by another machine are not reported.  Callers keep a periodic look for that case.
// A watch that could not be set up (no inotify, the watch limit reached, no such folder) is not
// valid(); wait() then only returns for wake() or the timeout.
//
// One thread waits; wake() may be called from any thread.  Nothing here throws.

#include <string>
#include <vector>

namespace vantor {

struct DirectoryEvent {
    enum class Kind { created, complete };
    Kind kind;
    std::string name; // the entry's name inside the folder, as the file system has it (UTF-8)
};

class DirectoryWatch {
public:
    // Watches `native_folder` (an operating-system path).
    explicit DirectoryWatch(const std::string& native_folder);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool valid() const { return watch_ >= 0; }
    // Why the watch is not valid (strerror text), empty when it is.
    const std::string& error() const { return error_; }

    struct Batch {
        std::vector<DirectoryEvent> events;
        bool woken = false;    // wake() was called since the last wait
        bool overflow = false; // the kernel dropped events: look at the folder itself
    };
    // Waits until events arrive, wake() is called, or timeout_ms passes (negative: no limit),
    // and returns what came.  Events of the folder itself going away end the watch (valid()
    // becomes false).
    Batch wait(int timeout_ms);

    // Makes a waiting (or the next) wait() return with woken set.  Any thread.
    void wake();

private:
    int inotify_ = -1;
    int watch_ = -1;
    int wake_ = -1;
    std::string error_;
};

} // namespace vantor
