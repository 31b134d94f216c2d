#include "app/desk/mailbox.h"

namespace vantor {

// The wake-up is posted under the lock: whatever the posting thread touches of the mailbox
// comes before the receiving thread takes the lock to run the call (and may delete the mailbox).
void Mailbox::post(std::function<void()> call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    if (!wake_pending_) {
        wake_pending_ = true;
        // By name: the event holds nothing of the caller's.
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    }
}

// One call a wake-up: a call may delete the mailbox (the close), and then the wake-up for the
// calls behind it goes with the object, never running on a mailbox that is gone.
void Mailbox::drain() {
    std::function<void()> call;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.empty()) {
            wake_pending_ = false;
            return;
        }
        call = std::move(calls_.front());
        calls_.pop_front();
        wake_pending_ = !calls_.empty();
        if (wake_pending_) {
            QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
        }
    }
    call();
}

bool MailboxLink::post(std::function<void()> call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (mailbox_ == nullptr) {
        return false;
    }
    mailbox_->post(std::move(call));
    return true;
}

void MailboxLink::cut() {
    const std::lock_guard<std::mutex> lock(mutex_);
    mailbox_ = nullptr;
}

} // namespace vantor
