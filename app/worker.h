#pragma once
// The window's worker: the database operations and the door commands, one at a time and in the
// order they were asked for, on a thread of its own.
//
// The window never waits on the outside world: a database that accepts and never answers, or a
// door service that takes the pipe and stays silent, would freeze it and stop the intake.  So
// the window asks (load, update, open_door, close_pools), goes on taking and showing swipes, and
// gets each answer by a queued signal on its own thread, carrying the request it answers.
//
// Bounds: every database logon and statement is bounded by [options] db-timeout (see
// db/connection.h); a pipe call by 5000 ms to connect plus 5000 ms for the reply.  A driver
// that cannot keep its bound (a database host that vanished mid-statement) holds the worker
// until the driver gives up; the requests behind it wait their turn, and the window reports the
// silence itself (deadline_ms()).
//
// Thread: construct, ask and stop from the window's thread.  The database calls made here share
// the connection pool with nobody else in the monitor.  Nothing throws.

#include "audit/audit.h"
#include "db/records.h"
#include "evidence/evidence.h"
#include "link/door_command.h"
#include "record/swipe_record.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

class QThread;

namespace vantor {

// A load of records: the recent ones (reload) or those between two dates (the query button).
struct LoadRequest {
    enum class Kind { recent, by_date };
    Kind kind = Kind::recent;
    std::string statement; // loadstr
    DbSpan span;
};
struct LoadResult {
    std::uint64_t id = 0;
    LoadRequest request;
    std::vector<SwipeRecord> records;
    DbOutcome outcome;
};

// One of the configured update statements for the swipe (id_number, swipe_time).
struct UpdateRequest {
    enum class Kind { memo };
    Kind kind = Kind::memo;
    std::string statement;
    std::string value;
    std::string id_number;
    std::string swipe_time;
};
struct UpdateResult {
    std::uint64_t id = 0;
    UpdateRequest request;
    DbOutcome outcome;
};

// The open-door button for the swipe (id_number, swipe_time) shown on device `device`.
struct DoorRequest {
    std::string device;
    int door_index = 0;
    std::string state_statement; // updatestate
    std::string id_number;
    std::string swipe_time;
};
struct DoorResult {
    std::uint64_t id = 0;
    DoorRequest request;
    DoorOpening opening;
    // True when the swipe is to be shown as opened by hand: the command went out and, on the
    // pipe route, the service took it (a datagram cannot tell).
    bool opened = false;
    DbOutcome state_outcome; // the door state stored in the database (skipped: save-type 0)
};

// The shown person's recent history and list standing, for the panel on the photo.
struct PersonRequest {
    std::string statement; // personstr; empty: no database history, the lists only
    std::string id_number;
};
struct PersonResult {
    std::uint64_t id = 0;
    PersonRequest request;
    std::vector<PersonSwipe> swipes; // newest first
    DbOutcome outcome;
    bool on_white_list = false;
    bool on_black_list = false;
};

// An evidence export of the rows listed.
struct ReportRequest {
    std::string folder; // GBK program path of the new folder
    std::vector<EvidenceRow> rows;
    EvidenceInfo info;
};
struct ReportResult {
    std::uint64_t id = 0;
    std::string folder;
    EvidenceResult result;
};

class DeskWorker final : public QObject {
    Q_OBJECT
public:
    // Starts the thread.
    explicit DeskWorker(QObject* parent = nullptr);
    // Stops the thread (stop(), waiting as long as it takes when it was not stopped before).
    ~DeskWorker() override;
    DeskWorker(const DeskWorker&) = delete;
    DeskWorker& operator=(const DeskWorker&) = delete;

    // Each returns the request's id, which its result carries.
    std::uint64_t load(const LoadRequest& request);
    std::uint64_t update(const UpdateRequest& request);
    std::uint64_t open_door(const DoorRequest& request);
    // Closes the connection pools of database indexes 0 to 9, in turn with the requests.
    void close_pools();
    // The person's last swipes (at most person_history_limit) and whether the lists hold the ID.
    std::uint64_t person(const PersonRequest& request);
    std::uint64_t export_report(ReportRequest request);
    // One entry of the operators' record, in turn with the requests; its answer says only
    // whether it was stored.
    void audit(const AuditEntry& entry);
    static constexpr std::size_t person_history_limit = 10;

    // Requests asked for and not yet answered.
    int pending() const { return pending_; }

    // Ends the thread once the requests asked for so far have run; later requests never run.
    // True when the thread ended within `wait_ms` (negative: no limit).  False leaves the thread
    // to end by itself (a driver call that does not return): the object must then be abandoned
    // (released, never destroyed), and any_abandoned() tells the process so, which must then
    // end without running static destructors under the running thread.
    bool stop(int wait_ms);
    static bool any_abandoned();

    // How long the window waits for the answer to a request before it reports the silence:
    // the database bound for the logon of each session of the pool and for the statement, and
    // for a door command the pipe's as well.
    static int deadline_ms(bool door);

signals:
    void loaded(const vantor::LoadResult& result);
    void updated(const vantor::UpdateResult& result);
    void door_done(const vantor::DoorResult& result);
    void person_done(const vantor::PersonResult& result);
    void report_done(const vantor::ReportResult& result);
    void audited(const vantor::AuditEntry& entry, const vantor::AuditWrite& write);

private:
    template <typename Work> void post(Work work);
    template <typename Result, typename Work>
    std::uint64_t ask(Work work, void (DeskWorker::*done)(const Result&));
    void answered();

    QThread* thread_ = nullptr;
    QObject* context_ = nullptr; // lives on the worker thread: queued calls run there
    std::uint64_t next_id_ = 1;
    int pending_ = 0;
    bool stopped_ = false;
};

} // namespace vantor
