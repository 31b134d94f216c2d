/*
 * Closes the owned descriptor at most once, because close() and release() both reset it to -1 and
 * a moved-from or closed object then closes nothing.
 */
#include "link/named_pipe.h"

#include <unistd.h>

namespace vantor {

CNamedPipe::~CNamedPipe() {
    close();
}

CNamedPipe& CNamedPipe::operator=(CNamedPipe&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

int CNamedPipe::release() {
    const int handle = handle_;
    handle_ = invalid_handle;
    return handle;
}

void CNamedPipe::close() {
    if (valid()) {
        ::close(handle_);
        handle_ = invalid_handle;
    }
}

} // namespace vantor
