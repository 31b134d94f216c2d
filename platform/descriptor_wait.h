#pragma once
// Waiting on a descriptor that a library owns (a database client's socket), with a way for
// another thread to wake the waiter: the program's one way to wait on such a descriptor.
//
// A DescriptorWait is an eventfd; wait() blocks with poll() on it and on the descriptor given,
// so a thread that waits costs nothing while nothing happens.  wake() may be called from any
// thread; one thread waits.  Nothing here throws.

namespace vantor {

class DescriptorWait {
public:
    DescriptorWait();
    ~DescriptorWait();
    DescriptorWait(const DescriptorWait&) = delete;
    DescriptorWait& operator=(const DescriptorWait&) = delete;

    enum class Ready {
        ready, // the descriptor can be read (or written, for_write), or it has an error or hung up
        woken, // wake() was called since the last wait (taken back by this call)
        timeout, // timeout_ms passed
        failed,  // poll() failed
    };
    // Waits for `descriptor` (negative: none, only wake() and the timeout) to be readable, or
    // writable when `for_write`, for at most `timeout_ms` (negative: no limit).  A wake wins over
    // a descriptor that is ready at the same time.
    Ready wait(int descriptor, bool for_write, int timeout_ms);
    // Makes a waiting (or the next) wait() return woken.  Any thread.
    void wake();

private:
    int wake_ = -1;
};

} // namespace vantor
