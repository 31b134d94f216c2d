#pragma once
// CNamedPipe: the pipe endpoint object of the service channel.
//
// It owns one pipe handle (a descriptor), invalid at construction, and closes it on destruction
// when it is valid.  Not copyable; movable.  The channel keeps one for the duration of each pipe
// send; the transaction itself (platform/pipe) opens and closes its own connection.

namespace vantor {

class CNamedPipe {
public:
    CNamedPipe() = default;
    // Takes ownership of `handle` (a descriptor, or -1).
    explicit CNamedPipe(int handle) : handle_(handle) {}
    ~CNamedPipe();
    CNamedPipe(CNamedPipe&& other) noexcept : handle_(other.release()) {}
    CNamedPipe& operator=(CNamedPipe&& other) noexcept;
    CNamedPipe(const CNamedPipe&) = delete;
    CNamedPipe& operator=(const CNamedPipe&) = delete;

    static constexpr int invalid_handle = -1;

    bool valid() const { return handle_ != invalid_handle; }
    int handle() const { return handle_; }
    // Gives up ownership; the object is invalid afterwards.
    int release();
    void close();

private:
    int handle_ = invalid_handle;
};

} // namespace vantor
