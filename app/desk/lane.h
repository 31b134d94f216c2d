#pragma once
// A lane: work of one kind (the door, the database, the files) run in the order it was asked, on
// a thread of its own, each piece within a bound.
//
// The desk asks and goes on; the answer comes back to the desk's thread as a queued call, with
// what it answers.  A piece of work that outlives its bound is abandoned to its thread: the desk
// is answered "no answer" at once, the thread is left to finish (or not) on its own, and the
// lane goes on with a fresh thread, so one driver call that never returns holds nothing behind
// it.  Whatever that thread answers later is dropped; on_abandon() lets the owner let go of what
// the thread holds (db_write_off_thread for the database lane).
//
// Threads: make, ask and destroy on one thread (the desk's), which must run an event loop for the
// answers.  The work runs on the lane's thread and must not touch the desk.  Nothing throws.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QThread;
class QTimer;

namespace vantor {

class LaneRunner;
class Mailbox;
class MailboxLink;

class Lane final : public QObject {
    Q_OBJECT
public:
    explicit Lane(std::string name, QObject* parent = nullptr);
    // Stops the lane: work not yet started never runs; work under way is left to its thread,
    // which ends by itself.
    ~Lane() override;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Runs `work` on the lane after everything asked before it, and hands its result to `done` on
    // this thread; nullopt when it did not answer within `bound_ms` (or the lane was stopped
    // before it ran).  Returns the request's number.
    template <typename Result>
    std::uint64_t run(std::function<Result()> work, int bound_ms,
                      std::function<void(std::optional<Result>)> done) {
        auto task = [work = std::move(work), done]() -> std::function<void()> {
            auto result = std::make_shared<Result>(work());
            return [result, done] { done(std::move(*result)); };
        };
        return enqueue(std::move(task), bound_ms, [done] { done(std::nullopt); });
    }

    // Requests asked and not answered (the one under way included).
    int pending() const { return static_cast<int>(queue_.size()) + (busy_ ? 1 : 0); }
    bool idle() const { return pending() == 0; }
    const std::string& name() const { return name_; }
    // Threads this lane abandoned so far.
    int abandoned() const { return abandoned_; }

    // Called on this thread when a thread is abandoned, with its system thread id (thread_id()).
    void set_on_abandon(std::function<void(long thread)> on_abandon) {
        on_abandon_ = std::move(on_abandon);
    }

    // Lets the lane run what it was asked, for at most `wait_ms`, running this thread's events
    // meanwhile (the answers); true when everything was answered.  For the close.
    bool finish(int wait_ms);

    // True once any lane of the process abandoned a thread: such a thread may still be inside a
    // driver, so the process must end without running static destructors under it.
    static bool any_abandoned();
    // Something else of the desk left a thread running (the pools' close).
    static void note_abandoned();

private:
    using Task = std::function<std::function<void()>()>;
    struct Job {
        std::uint64_t id = 0;
        Task task;
        int bound_ms = 0;
        std::function<void()> unanswered;
    };

    std::uint64_t enqueue(Task task, int bound_ms, std::function<void()> unanswered);
    void start_next();
    void finished(std::uint64_t generation, std::uint64_t id, const std::function<void()>& deliver);
    void expired(std::uint64_t generation, std::uint64_t id);
    void new_runner();
    // Ends the current thread (abandon: without waiting for it); true when it ended.
    bool retire_runner(bool abandon);

    std::string name_;
    std::deque<Job> queue_;
    bool busy_ = false;
    Job current_;
    std::uint64_t next_id_ = 1;
    std::uint64_t generation_ = 0;
    int abandoned_ = 0;
    Mailbox* answers_ = nullptr; // a child: gone with the lane
    std::shared_ptr<MailboxLink> answers_link_;
    LaneRunner* runner_ = nullptr;
    QTimer* deadline_ = nullptr;
    std::function<void(long)> on_abandon_;
};

} // namespace vantor
