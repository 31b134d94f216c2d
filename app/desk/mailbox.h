#pragma once
// The one way the desk's threads hand each other work: a queued call into the thread a Mailbox
// lives on.
//
// The calls wait in a list behind a std::mutex; the Qt event that wakes the receiving thread
// carries nothing but the order to empty the list.  So every byte a call carries passes through
// a lock that ThreadSanitizer follows (Qt's own event queue synchronises through its futex-based
// mutex, which it cannot see, and would show each payload as a race), and the calls run in the
// order they were posted.
//
// post() may be called from any thread while the mailbox lives; MailboxLink lets a thread that
// may outlive the mailbox post safely (a post after it has gone does nothing).  The mailbox and
// its calls belong to the thread it lives on: calls run there, from its event loop.

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vantor {

class Mailbox final : public QObject {
    Q_OBJECT
public:
    explicit Mailbox(QObject* parent = nullptr) : QObject(parent) {}

    // Any thread.
    void post(std::function<void()> call);

private slots:
    void drain();

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    bool wake_pending_ = false;
};

// A mailbox as a thread that may outlive it sees it.
class MailboxLink {
public:
    explicit MailboxLink(Mailbox* mailbox) : mailbox_(mailbox) {}
    // False (and nothing posted) once cut.  Any thread.
    bool post(std::function<void()> call);
    // The mailbox goes: posts from now on do nothing.  Returns once no post is under way.
    void cut();

private:
    std::mutex mutex_;
    Mailbox* mailbox_;
};

} // namespace vantor
