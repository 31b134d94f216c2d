#include "app/desk/lane.h"

#include "app/desk/mailbox.h"

#include "platform/process.h"
#include "utility/log.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace vantor {
namespace {

std::atomic<bool> abandoned_any{false};

// How long a lane that is destroyed waits for its thread to end (work under way included).
constexpr int retire_wait_ms = 500;

} // namespace

// One thread of a lane, and the mailbox on it that runs the work.
class LaneRunner {
public:
    LaneRunner(const std::string& name, std::shared_ptr<MailboxLink> answers)
        : answers_(std::move(answers)) {
        thread_ = new QThread;
        thread_->setObjectName(QString::fromStdString(name));
        inbox_ = new Mailbox;
        inbox_->moveToThread(thread_);
        QObject::connect(thread_, &QThread::finished, inbox_, &QObject::deleteLater);
        thread_->start();
    }

    // `task` runs on the thread; the function it returns runs on the desk's thread, handed to
    // `receive` with `generation` and `id`.
    void post(std::uint64_t generation, std::uint64_t id,
              std::function<std::function<void()>()> task,
              std::function<void(std::uint64_t, std::uint64_t, std::function<void()>)> receive) {
        std::shared_ptr<MailboxLink> answers = answers_;
        std::shared_ptr<std::atomic<long>> thread = thread_id_;
        inbox_->post([answers, thread, generation, id, task = std::move(task),
                      receive = std::move(receive)]() mutable {
            thread->store(static_cast<long>(vantor::thread_id()));
            std::function<void()> deliver = task();
            answers->post([generation, id, deliver = std::move(deliver), receive] {
                receive(generation, id, deliver);
            });
        });
    }

    // The system id of the thread, once it has run a piece of work (0 before).
    long thread_id() const { return thread_id_->load(); }

    // Ends the thread after the work already posted.  Waits up to `wait_ms` for it to end and
    // deletes it; a thread that does not end in time (or `wait_ms` < 0) is left to end by itself
    // and to be deleted then.  True when it ended.
    bool stop(int wait_ms) {
        QThread* thread = thread_;
        inbox_->post([thread] { thread->quit(); });
        if (wait_ms >= 0 && thread->wait(QDeadlineTimer(wait_ms, Qt::PreciseTimer))) {
            delete thread;
            return true;
        }
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return false;
    }

private:
    std::shared_ptr<MailboxLink> answers_;
    QThread* thread_ = nullptr;
    Mailbox* inbox_ = nullptr; // lives on the thread: deleted when it ends
    std::shared_ptr<std::atomic<long>> thread_id_ = std::make_shared<std::atomic<long>>(0);
};

Lane::Lane(std::string name, QObject* parent)
    : QObject(parent), name_(std::move(name)), answers_(new Mailbox(this)),
      answers_link_(std::make_shared<MailboxLink>(answers_)) {
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { expired(generation_, current_.id); });
}

Lane::~Lane() {
    // Answers still on their way find the mailbox gone (it is a child of the lane).
    answers_link_->cut();
    queue_.clear();
    if (runner_ != nullptr) {
        // Work under way is most often about to end (a lookup, a statement): it is given its
        // moment; a thread that still does not end is left to itself, and what it holds is let
        // go of, as for work given up at its bound.
        const long busy_thread = busy_ ? runner_->thread_id() : 0;
        if (!retire_runner(false) && busy_thread != 0 && on_abandon_) {
            on_abandon_(busy_thread);
        }
    }
}

std::uint64_t Lane::enqueue(Task task, int bound_ms, std::function<void()> unanswered) {
    const std::uint64_t id = next_id_++;
    queue_.push_back(Job{id, std::move(task), bound_ms, std::move(unanswered)});
    start_next();
    return id;
}

void Lane::start_next() {
    if (busy_ || queue_.empty()) {
        return;
    }
    if (runner_ == nullptr) {
        runner_ = new LaneRunner(name_, answers_link_);
    }
    current_ = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    runner_->post(
        generation_, current_.id, std::move(current_.task),
        [this](std::uint64_t generation, std::uint64_t id, const std::function<void()>& deliver) {
            finished(generation, id, deliver);
        });
    current_.task = nullptr;
    deadline_->start(std::max(current_.bound_ms, 1));
}

void Lane::finished(std::uint64_t generation, std::uint64_t id,
                    const std::function<void()>& deliver) {
    if (generation != generation_ || !busy_ || id != current_.id) {
        // The answer of a thread given up on: its caller was told there was none.
        log_write_entry("%s: an answer came after its request was given up; it is dropped\n",
                        name_);
        return;
    }
    deadline_->stop();
    busy_ = false;
    current_ = Job{};
    // Before the answer: what the answer asks of the lane comes after the work already waiting.
    start_next();
    deliver();
}

void Lane::expired(std::uint64_t generation, std::uint64_t id) {
    if (generation != generation_ || !busy_ || id != current_.id) {
        return;
    }
    log_write_entry("%s\n", name_ + ": no answer within " + std::to_string(current_.bound_ms) +
                                " ms; the thread is left to finish by itself and the lane goes "
                                "on with a fresh one");
    const long stuck = runner_ != nullptr ? runner_->thread_id() : 0;
    retire_runner(true);
    ++generation_;
    ++abandoned_;
    abandoned_any = true;
    busy_ = false;
    Job given_up = std::move(current_);
    current_ = Job{};
    if (on_abandon_ && stuck != 0) {
        on_abandon_(stuck);
    }
    start_next();
    if (given_up.unanswered) {
        given_up.unanswered();
    }
}

bool Lane::retire_runner(bool abandon) {
    LaneRunner* runner = runner_;
    runner_ = nullptr;
    const bool ended = runner->stop(abandon ? -1 : retire_wait_ms);
    if (!ended) {
        if (!abandon) {
            log_write_entry("%s: its thread did not end in time; it is left to end by itself\n",
                            name_);
        }
        abandoned_any = true;
    }
    delete runner;
    return ended;
}

bool Lane::finish(int wait_ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!idle()) {
        const qint64 left = wait_ms - elapsed.elapsed();
        if (left <= 0) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(left, 20), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void Lane::note_abandoned() {
    abandoned_any = true;
}

bool Lane::any_abandoned() {
    return abandoned_any.load();
}

} // namespace vantor
