#pragma once
// Locks that other processes see: the one monitor of a program directory.
//
// An InstanceLock is an exclusive flock() on a regular file (made when missing, never through a
// link at its name), held for as long as the object lives; the kernel drops it when the process
// ends, however it ends, so a monitor that was killed leaves no stale lock behind.  The file
// holds the holder's process id as decimal text, for the one that finds it taken.
// Nothing here throws.

#include <optional>
#include <string>

namespace vantor {

class InstanceLock {
public:
    enum class Outcome {
        held,    // this process holds the lock
        taken,   // another process holds it (holder() names it when it wrote its id)
        refused, // something other than a regular file stands at the name, or a link
        failed,  // the file could not be made or opened (a folder closed to us)
    };

    // Tries once, without waiting.  `path` is a program path text.
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::held; }
    // The process id the holder wrote into the file (taken), when it could be read.
    std::optional<int> holder() const { return holder_; }
    // Why it was not held (the system's error text), for the log.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::failed;
    std::optional<int> holder_;
    std::string error_;
};

// True when this process may make files in the directory `path`, as the system decides for the
// effective ids (faccessat with AT_EACCESS: modes, access lists, a read-only mount).  Nothing is
// made: the question is asked of the system, beside the folder others write into.
bool directory_accepts_files(const std::string& path);

} // namespace vantor
