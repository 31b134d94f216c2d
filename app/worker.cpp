#include "app/worker.h"

#include "app/command_settings.h"
#include "db/pool.h"
#include "lists/list_entry.h"
#include "utility/config.h"
#include "utility/log.h"

#include <QThread>

#include <algorithm>
#include <atomic>

namespace vantor {
namespace {

// The door-state code of a door opened by hand ("手动开门").
constexpr const char* opened_by_hand = "2";
// The highest database index whose pool close_pools() closes.
constexpr int last_pool_index = 9;
// Grace on top of the bounds before the window calls a request unanswered.
constexpr int deadline_grace_ms = 1000;
constexpr int pipe_bound_ms = 10000; // connect plus reply

std::atomic<bool> abandoned{false};

DoorResult run_door(std::uint64_t id, const DoorRequest& request) {
    DoorResult result;
    result.id = id;
    result.request = request;
    result.opening = open_door(request.device, request.door_index);
    // A command the pipe service did not take leaves the swipe as it was; the datagram route
    // cannot know and marks it.
    result.opened = result.opening.address_present && !result.opening.not_taken_by_service();
    result.state_outcome.kind = DbOutcome::Kind::skipped;
    if (result.opened && door_save_type() != 0) {
        db_exec_update(request.state_statement, opened_by_hand, request.id_number,
                       request.swipe_time, &result.state_outcome);
    }
    return result;
}

} // namespace

DeskWorker::DeskWorker(QObject* parent) : QObject(parent) {
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("desk worker"));
    context_ = new QObject;
    context_->moveToThread(thread_);
    // The context lives on the worker thread: it goes when that thread has ended.
    connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
}

DeskWorker::~DeskWorker() {
    if (!stopped_) {
        stop(-1);
    }
    delete thread_;
}

template <typename Work> void DeskWorker::post(Work work) {
    ++pending_;
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

// `work(id)` runs on the worker thread; what it returns crosses back to this object's thread by
// a queued call and goes out there with the signal `done`.
template <typename Result, typename Work>
std::uint64_t DeskWorker::ask(Work work, void (DeskWorker::*done)(const Result&)) {
    const std::uint64_t id = next_id_++;
    post([this, id, done, work = std::move(work)] {
        Result result = work(id);
        QMetaObject::invokeMethod(
            this,
            [this, done, result = std::move(result)] {
                answered();
                emit(this->*done)(result);
            },
            Qt::QueuedConnection);
    });
    return id;
}

void DeskWorker::answered() {
    --pending_;
}

std::uint64_t DeskWorker::load(const LoadRequest& request) {
    return ask(
        [request](std::uint64_t id) {
            LoadResult result;
            result.id = id;
            result.request = request;
            db_load_records(request.statement, result.records, request.span.start, request.span.end,
                            "", "", &result.outcome);
            return result;
        },
        &DeskWorker::loaded);
}

std::uint64_t DeskWorker::update(const UpdateRequest& request) {
    return ask(
        [request](std::uint64_t id) {
            UpdateResult result;
            result.id = id;
            result.request = request;
            db_save_memo(request.statement, request.value, request.id_number, request.swipe_time,
                         &result.outcome);
            return result;
        },
        &DeskWorker::updated);
}

std::uint64_t DeskWorker::open_door(const DoorRequest& request) {
    return ask([request](std::uint64_t id) { return run_door(id, request); },
               &DeskWorker::door_done);
}

std::uint64_t DeskWorker::person(const PersonRequest& request) {
    return ask(
        [request](std::uint64_t id) {
            PersonResult result;
            result.id = id;
            result.request = request;
            db_load_person(request.statement, request.id_number, person_history_limit,
                           result.swipes, &result.outcome);
            result.on_white_list = list_holds(ListKind::white, request.id_number);
            result.on_black_list = list_holds(ListKind::black, request.id_number);
            return result;
        },
        &DeskWorker::person_done);
}

std::uint64_t DeskWorker::export_report(ReportRequest request) {
    return ask(
        [request = std::move(request)](std::uint64_t id) {
            ReportResult result;
            result.id = id;
            result.folder = request.folder;
            result.result = export_evidence(request.folder, request.rows, request.info);
            return result;
        },
        &DeskWorker::report_done);
}

void DeskWorker::audit(const AuditEntry& entry) {
    QMetaObject::invokeMethod(
        context_,
        [this, entry] {
            const AuditWrite write = write_audit(entry);
            QMetaObject::invokeMethod(
                this, [this, entry, write] { emit audited(entry, write); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void DeskWorker::close_pools() {
    QMetaObject::invokeMethod(
        context_,
        [] {
            for (int index = 0; index <= last_pool_index; ++index) {
                db_close(index);
            }
        },
        Qt::QueuedConnection);
}

bool DeskWorker::stop(int wait_ms) {
    if (stopped_) {
        return true;
    }
    stopped_ = true;
    // Behind the requests already asked for (a memo saved just before the window closed is still
    // saved); requests asked for later never run.
    QThread* thread = thread_;
    QMetaObject::invokeMethod(
        context_, [thread] { thread->quit(); }, Qt::QueuedConnection);
    const bool ended =
        wait_ms < 0 ? thread_->wait() : thread_->wait(QDeadlineTimer(wait_ms, Qt::PreciseTimer));
    if (!ended) {
        log_write_entry("the database or door worker did not end within %s ms: a driver call "
                        "does not return; it is left to end by itself\n",
                        std::to_string(wait_ms));
        thread_ = nullptr; // abandoned with the thread: never deleted
        abandoned = true;
    }
    return ended;
}

bool DeskWorker::any_abandoned() {
    return abandoned;
}

// A first operation logs the whole pool on, each session within the bound, then runs its
// statement within the bound.
int DeskWorker::deadline_ms(bool door) {
    const int sessions =
        std::clamp(db_config_int(database_index(), "pool-size", db_default_pool_size), 1, 64);
    const int database = (sessions + 1) * db_timeout_seconds() * 1000;
    return database + (door ? pipe_bound_ms : 0) + deadline_grace_ms;
}

} // namespace vantor
