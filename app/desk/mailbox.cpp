#include "app/desk/mailbox.h"

#include <QPointer>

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

// Every call that waits, in one wake-up: a burst of messages is taken in one go and the window
// paints once for all of them.  A call may delete the mailbox (the close): the calls behind it
// then go with the object, never running on a mailbox that is gone.
void Mailbox::drain() {
    const QPointer<Mailbox> alive(this);
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty()) {
                wake_pending_ = false;
                return;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
        if (alive.isNull()) {
            return;
        }
    }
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
