// The desk: its start and close, the intake of messages, what the details show, the status.
// The operators' commands and the outbox are in desk_commands.cpp.

#include "app/desk/desk.h"

#include "app/desk/desk_work.h"
#include "app/desk/lane.h"
#include "app/desk/mailbox.h"
#include "app/desk/site_alerts.h"
#include "app/dialogs.h"
#include "app/handoff.h"
#include "app/intake.h"
#include "app/message_sinks.h"
#include "db/pool.h"
#include "link/contract.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/lock.h"
#include "platform/notify.h"
#include "platform/reading.h"
#include "platform/sound.h"
#include "record/message_line.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <ace/Init_ACE.h>

#include <algorithm>
#include <thread>

namespace vantor {
namespace {

constexpr int intake_period_ms = 100;
constexpr int count_period_ms = 3000;
// A queued message that cannot be read is tried again this many passes, in its turn, before
// the messages behind it go first.
constexpr int read_tries_in_turn = 20;
// How long the close lets the pools log off.
constexpr int pool_close_ms = 2000;

long long now_ns() {
    return static_cast<long long>(clock_now()) * 1'000'000'000LL;
}

// The name of a message file inside its folder: the key of its swipe in the listed journal.
std::string file_key(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The time a message was written, as "%Y-%m-%d %H:%M:%S".
std::string time_text(long long ns) {
    return format_time("%Y-%m-%d %H:%M:%S",
                       local_time(static_cast<std::time_t>(ns / 1'000'000'000LL)));
}

// True when a message written at `taken_ns` belongs to an earlier minute than now.
bool from_earlier_minute(long long taken_ns) {
    return taken_ns > 0 && taken_ns / 60'000'000'000LL < now_ns() / 60'000'000'000LL;
}

} // namespace

Desk::Desk(Dialogs& dialogs, QObject* parent)
    : QObject(parent), dialogs_(dialogs), deferred_(std::make_unique<DeferredMessages>(dialogs)),
      inbox_(new Mailbox(this)) {
    // From the folder the monitor is started in, as the window always read them.
    waves_ = read_wave_paths();
    keys_ = read_direction_keys();
    title_ = monitor_caption();
}

Desk::~Desk() {
    if (started_ && !closed_) {
        close(0);
    }
}

void Desk::start(long long handle) {
    enter_program_directory();
    ACE::init();
    handle_ = handle;
    started_ = true;
    statements_ = read_db_statements();
    site_settings_ = read_site_settings();
    open_enabled_ = program_config_int("common", "direct-open-enabled", 1) != 0;
    ini_write_string(contract::handle_section, contract::handle_key, int_to_string(handle_),
                     config_file_name);
    day_ = today();

    door_lane_ = new Lane("door lane", this);
    database_lane_ = new Lane("database lane", this);
    files_lane_ = new Lane("files lane", this);
    // A database call given up on keeps its connection: the pool lets go of it and logs on afresh.
    database_lane_->set_on_abandon([](long thread) { db_write_off_thread(thread); });
    files_lane_->set_on_abandon([](long thread) { db_write_off_thread(thread); });

    std::string problem;
    if (!outbox_.open(&problem)) {
        log_write_entry("%s\n", problem);
        deferred_->post(problem);
    }
    outbox_retry_ = new QTimer(this);
    outbox_retry_->setSingleShot(true);
    connect(outbox_retry_, &QTimer::timeout, this, [this] {
        outbox_paused_ = false;
        pump_outbox();
    });

    start_site();
    restore_listed();
    adopt_leftovers();
    start_handoff();
    listen_for_window_messages();

    intake_timer_ = new QTimer(this);
    connect(intake_timer_, &QTimer::timeout, this, [this] { intake_pass(); });
    intake_timer_->start(intake_period_ms);
    count_timer_ = new QTimer(this);
    connect(count_timer_, &QTimer::timeout, this, [this] { count_people_inside(); });
    count_timer_->start(count_period_ms);
    status_.folder_writable = directory_accepts_files(program_directory());
    refresh_status();
    pump_outbox();
    // The queued messages each get a pass of their own, so that none waits for the tick.
    for (std::size_t k = 0; k < queue_.size(); ++k) {
        QMetaObject::invokeMethod(
            this, [this] { take_next_message(); }, Qt::QueuedConnection);
    }
}

bool Desk::may_close() {
    return !memo_dirty() || dialogs_.question(memo_unsaved_on_close_question());
}

void Desk::close(int wait_ms) {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (intake_timer_ != nullptr) {
        intake_timer_->stop();
        count_timer_->stop();
    }
    handoff_.reset();
    // The notifier goes before the socket it watches.
    delete listener_notifier_;
    listener_notifier_ = nullptr;
    listener_.reset();
    if (!started_) {
        return;
    }
    // No look at the site after this one; the resume point is kept for the next start.
    if (site_) {
        site_->stop();
    }
    // The lanes answer what they were asked; the outbox goes on sending while they do.
    QElapsedTimer elapsed;
    elapsed.start();
    for (Lane* lane : {door_lane_, database_lane_, files_lane_}) {
        lane->finish(std::max<int>(0, wait_ms - static_cast<int>(elapsed.elapsed())));
    }
    while (!outbox_.empty() && !outbox_paused_ && elapsed.elapsed() < wait_ms) {
        database_lane_->finish(std::max<int>(1, wait_ms - static_cast<int>(elapsed.elapsed())));
    }
    if (!outbox_.empty()) {
        log_write_entry("%s\n", std::to_string(outbox_.size()) +
                                    " writes owed to the database wait in " + outbox_.path() +
                                    " for the next start");
    }
    // What still runs is given up: a lane destroyed busy leaves its thread to end by itself, and
    // the pool lets go of that thread's connection so that closing the pools does not wait on it.
    for (Lane* lane : {door_lane_, database_lane_, files_lane_}) {
        delete lane;
    }
    door_lane_ = database_lane_ = files_lane_ = nullptr;
    // A swipe whose alert was never opened is taken again at the next start.
    if (alert_files_.empty()) {
        listed_.close();
    }
    // Logging off may wait on a silent server too.
    auto closing = std::make_shared<std::atomic<bool>>(false);
    std::thread pools([closing] {
        db_close(-1);
        closing->store(true);
    });
    QElapsedTimer pool_wait;
    pool_wait.start();
    while (!closing->load() && pool_wait.elapsed() < pool_close_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (closing->load()) {
        pools.join();
    } else {
        log_write_entry("the database connections did not log off within %s ms\n",
                        std::to_string(pool_close_ms));
        pools.detach();
        Lane::note_abandoned();
    }
}

// --- the start's takings ----------------------------------------------------------------------

// A monitor killed today listed swipes that only its journal still knows: they are listed again,
// once, and an alert that was never opened opens now, saying when it happened.
void Desk::restore_listed() {
    const std::vector<ListedJournal::Entry> entries = listed_.open(day_);
    if (entries.empty()) {
        return;
    }
    roles_ = read_special_roles();
    std::map<std::string, RecordId> by_key;
    for (const ListedJournal::Entry& entry : entries) {
        const RecordId id =
            records_.append(entry.record, row_category(entry.record.verify_result, roles_));
        by_key[entry.key] = id;
        if (!entry.alert_open && first_special_role(roles_, entry.record.verify_result)) {
            alert_keys_[id] = entry.key;
            const std::string when = entry.record.swipe_time.size() >= 19
                                         ? entry.record.swipe_time
                                         : time_text(entry.taken_ns);
            raise_alert(id, entry.record, when);
        }
    }
    log_write_entry("listed again %s swipes of a monitor that did not end normally\n",
                    std::to_string(entries.size()));
    restored_keys_ = std::move(by_key);
    emit records_reset();
    show(records_.back().id, false);
}

// The messages left in the queue by a monitor that died come first, oldest first.  A message
// whose swipe that monitor had listed (the journal knows it) is not listed a second time: it
// goes once its alert, if one is owed, is open.
void Desk::adopt_leftovers() {
    for (std::string& path : leftover_messages()) {
        const std::string key = file_key(path);
        if (listed_.knows(key)) {
            const auto restored = restored_keys_.find(key);
            if (restored != restored_keys_.end() && alert_keys_.count(restored->second) != 0) {
                alert_files_[restored->second] = path;
            } else {
                delete_file(path);
            }
            continue;
        }
        log_write_entry("taking a message left by an earlier run: %s\n", path);
        queue_.push_back(QueuedMessage{std::move(path)});
    }
}

void Desk::start_handoff() {
    MessageHandoff::Callbacks callbacks;
    // The hand-off thread's calls come through the desk's mailbox; the thread is joined before
    // the desk goes (close()).
    callbacks.queued = [this](const std::string& path) {
        inbox_->post([this, path] { message_queued(path); });
    };
    callbacks.problem = [this](const std::string& problem) {
        if (!problem.empty()) {
            deferred_->post(problem);
        }
    };
    callbacks.in_place = [this](const std::string& reason) {
        inbox_->post([this, reason] { message_in_place(reason); });
    };
    handoff_ = std::make_unique<MessageHandoff>(handle_, native_path(program_directory()),
                                                std::move(callbacks));
}

void Desk::listen_for_window_messages() {
    listener_ = std::make_unique<WindowMessageListener>(static_cast<int>(handle_));
    if (!listener_->valid()) {
        return;
    }
    listener_notifier_ = new QSocketNotifier(listener_->descriptor(), QSocketNotifier::Read, this);
    connect(listener_notifier_, &QSocketNotifier::activated, this, [this] { on_window_message(); });
}

void Desk::on_window_message() {
    if (!listener_) {
        return;
    }
    while (const auto number = listener_->next_message()) {
        if (*number == contract::refresh_message) {
            refresh();
        } else if (*number == raise_window_message) {
            emit raise_requested();
        }
    }
}

// --- the intake --------------------------------------------------------------------------------

void Desk::intake_pass() {
    look_at_message_file();
    take_next_message();
}

// The tick's look at ".\msg.txt": a file there is one the hand-off thread has not seen complete
// (inotify sees nothing on a network share), so it is asked to take it now.  Anything else
// standing there is shown to it once.
void Desk::look_at_message_file() {
    if (!handoff_) {
        return;
    }
    const EntryKind kind = entry_kind(contract::message_file);
    if (kind == EntryKind::regular || kind == EntryKind::symlink || kind != last_message_kind_) {
        handoff_->poke();
    }
    last_message_kind_ = kind;
}

void Desk::message_queued(const std::string& path) {
    queue_.push_back(QueuedMessage{path});
    take_next_message();
}

// The hand-off could not move msg.txt into the queue (tmp\ closed to us): it is read where it
// stands, in its turn behind the messages queued before it.  Once is enough while one waits.
void Desk::message_in_place(const std::string& reason) {
    const bool waiting = std::any_of(queue_.begin(), queue_.end(),
                                     [](const QueuedMessage& m) { return m.in_place; });
    if (!waiting) {
        queue_.push_back(QueuedMessage{contract::message_file, true});
    }
    if (!in_place_told_) {
        in_place_told_ = true;
        const std::string text = gbk("消息无法移入tmp文件夹（") + reason +
                                 gbk("），直接从msg.txt读取；请检查tmp文件夹的权限");
        log_write_entry("%s\n", text);
        deferred_->post(text);
    }
    take_next_message();
}

// One message from the queue, oldest first: a swipe is listed, shown, sounded and may raise an
// alert; a message without an ID number asks for a reload.  Its file goes once the swipe is
// listed and its alert, if any, is open.  A file that cannot be read now stays in its turn for
// a while (the messages behind it wait), then steps aside and is tried again at every pass.
void Desk::take_next_message() {
    if (closed_) {
        return;
    }
    bool picked = false;
    std::string text;
    std::string path;
    std::string key;
    long long taken_ns = 0;
    while (!queue_.empty() && !picked) {
        QueuedMessage& head = queue_.front();
        const FileRead read = read_file_at(head.path, message_raw_limit);
        switch (read.status) {
        case FileRead::Status::read:
            picked = true;
            text = message_text(read.bytes);
            path = head.path;
            key = head.in_place ? std::string() : file_key(head.path);
            taken_ns = read.modified_ns;
            queue_.pop_front();
            break;
        case FileRead::Status::link:
            log_write_entry("removed a symbolic link planted in the message queue: %s\n",
                            head.path);
            delete_file(head.path);
            queue_.pop_front();
            break;
        case FileRead::Status::missing:
        case FileRead::Status::not_regular:
            queue_.pop_front();
            break;
        case FileRead::Status::failed: {
            const std::string told = gbk("刷卡消息暂时无法读取（") + read.reason + "）：" +
                                     head.path + gbk("；稍后再读");
            if (head.failures == 0) {
                log_write_entry("%s\n", told);
                deferred_->post(told);
            }
            ++head.failures;
            if (head.failures % read_tries_in_turn == 0 && queue_.size() > 1) {
                QueuedMessage aside = std::move(head);
                queue_.pop_front();
                queue_.push_back(std::move(aside));
                continue;
            }
            return; // in its turn: the messages behind it wait for the next pass
        }
        }
    }
    SwipeRecord record;
    if (!text.empty()) {
        parse_message_line(record, text);
    }
    if (picked) {
        status_.last_message = clock_now();
    }
    if (record.has_swipe()) {
        list_swipe(record, key, taken_ns, path);
    } else if (picked) {
        delete_file(path);
        set_intake_status(status_message_found());
        refresh_status();
        refresh();
    } else {
        set_intake_status(status_no_message());
    }
}

void Desk::set_intake_status(const std::string& text) {
    if (text != intake_status_) {
        intake_status_ = text;
        emit intake_status_changed();
    }
}

void Desk::show_record(const SwipeRecord& record) {
    list_swipe(record, std::string(), 0, std::string());
}

// A swipe into the list (and the journal), its sound, its alert; shown unless the details are
// held.  `file` goes once that is done.
void Desk::list_swipe(const SwipeRecord& record, const std::string& key, long long taken_ns,
                      const std::string& file) {
    roles_ = read_special_roles();
    const bool alert = first_special_role(roles_, record.verify_result).has_value();
    if (!key.empty()) {
        listed_.listed(day_, key, record, taken_ns);
    }
    const RecordId id = records_.append(record, row_category(record.verify_result, roles_));
    if (reload_running_) {
        listed_since_reload_.push_back(id);
    }
    // A message from an earlier minute (left by a monitor that died) says when it happened.
    std::string late_time;
    if (from_earlier_minute(taken_ns)) {
        late_time = record.swipe_time.size() >= 19 ? record.swipe_time : time_text(taken_ns);
        status_.late_swipe = late_time;
    } else if (!key.empty()) {
        status_.late_swipe.clear();
    }
    // A swipe enables the door button, whatever the settings say.
    open_enabled_ = true;
    emit record_added(id);
    if (held()) {
        ++waiting_swipes_;
        last_category_wave_ = play_category_sound(record.verify_result, waves_);
        emit view_changed();
    } else {
        show(id, true, late_time);
    }
    emit door_changed();
    refresh_status();
    if (alert) {
        alert_keys_[id] = key;
        if (!file.empty()) {
            alert_files_[id] = file;
        }
        raise_alert(id, record, late_time);
    } else if (!file.empty()) {
        delete_file(file);
    }
}

// The alert runs its modal loop from a queued call, after the pass that raised it has returned:
// the intake goes on inside it, and a further alert opens on top.  An alert another desk handled
// before its window opened never opens.
AlertId Desk::raise_alert(RecordId record_id, const SwipeRecord& record,
                          const std::string& late_time) {
    const AlertId id = next_alert_++;
    DeskAlert& alert = alerts_[id];
    alert.id = id;
    alert.record_id = record_id;
    alert.record = record;
    QMetaObject::invokeMethod(
        this,
        [this, id, record, late_time] {
            const auto found = alerts_.find(id);
            if (found != alerts_.end() && !found->second.closed) {
                emit alert_raised(id, record, late_time);
            }
        },
        Qt::QueuedConnection);
    return id;
}

const DeskAlert* Desk::alert(AlertId id) const {
    const auto found = alerts_.find(id);
    return found == alerts_.end() ? nullptr : &found->second;
}

void Desk::alert_opened(AlertId alert_id) {
    const auto raised = alerts_.find(alert_id);
    if (raised == alerts_.end() || raised->second.opened) {
        return;
    }
    DeskAlert& alert = raised->second;
    alert.opened = true;
    alert.opened_at = std::chrono::steady_clock::now();
    if (alert.record_id == no_record) {
        return; // another desk's: nothing of this desk's waits on it
    }
    const RecordId id = alert.record_id;
    // Open here: the site hears of it (through the outbox; an outage delays only the others).
    if (site_settings_.share_alerts && !statements_.insertalert.empty()) {
        alert.site_key = site_run_ + "/" + std::to_string(++site_sequence_);
        alert_by_key_[alert.site_key] = alert_id;
        owe_site(OwedWrite::Kind::site_alert, alert, format_now("%Y-%m-%d %H:%M:%S"), -1, {});
    }
    const auto key = alert_keys_.find(id);
    if (key != alert_keys_.end()) {
        if (!key->second.empty()) {
            listed_.alert_open(key->second);
        }
        alert_keys_.erase(key);
    }
    const auto file = alert_files_.find(id);
    if (file != alert_files_.end()) {
        delete_file(file->second);
        alert_files_.erase(file);
    }
}

// --- the details ---------------------------------------------------------------------------------

// The swipe `id` into the details: its texts, its memo, its photo; with its category sound when
// it is a swipe just taken.
void Desk::show(RecordId id, bool sound, const std::string& late_time) {
    const ListedSwipe* row = records_.find(id);
    if (row == nullptr) {
        return;
    }
    const SwipeRecord record = row->swipe.record();
    shown_record_ = record;
    shown_.id = id;
    shown_.shown = apply_record(shown_.texts, record, keys_.key_in, keys_.key_out);
    shown_.late = !late_time.empty();
    if (shown_.late) {
        shown_.shown.time_of_day = late_time;
    }
    const SwipeMarks* marks = records_.marks(id);
    shown_.texts.memo = marks != nullptr ? marks->memo : std::string();
    if (marks != nullptr && marks->door_opened) {
        shown_.texts.door_state = door_state_name(manual_open_code);
    }
    memo_typed_ = shown_.texts.memo;
    shown_.photo_path = photo_path_for(record);
    if (sound) {
        last_category_wave_ = play_category_sound(record.verify_result, waves_);
    }
    emit shown_changed();
    request_person();
}

bool Desk::choose(RecordId id) {
    if (id == shown_.id || records_.find(id) == nullptr) {
        return true;
    }
    if (memo_dirty() && !dialogs_.question(memo_unsaved_question())) {
        return false;
    }
    if (records_.find(id) == nullptr) {
        return false; // a reload took the row away while the question was open
    }
    show(id, false);
    looking_back_ = id != records_.back().id;
    if (!looking_back_) {
        waiting_swipes_ = 0;
    }
    emit view_changed();
    return true;
}

void Desk::return_to_newest() {
    if (records_.empty()) {
        looking_back_ = false;
        waiting_swipes_ = 0;
        emit view_changed();
        return;
    }
    if (records_.back().id != shown_.id || waiting_swipes_ > 0) {
        if (memo_dirty() && !dialogs_.question(memo_unsaved_question())) {
            return;
        }
        // The newest as it is now: swipes may have come while the question was open.
        if (!records_.empty()) {
            show(records_.back().id, false);
        }
    }
    looking_back_ = false;
    waiting_swipes_ = 0;
    emit view_changed();
}

void Desk::memo_typed(const std::string& text) {
    const bool was_held = held();
    memo_typed_ = text;
    if (held() != was_held) {
        emit view_changed();
    }
}

// The person on screen: the last swipes from the database (personstr) and the list standing,
// asked once per person shown; an answer for a person no longer shown asks again.
void Desk::request_person() {
    person_ = PersonView{};
    person_.id_number = shown_.texts.id_number;
    emit person_changed();
    if (shown_.texts.id_number.empty() || person_asked_ || database_lane_ == nullptr) {
        return;
    }
    person_asked_ = true;
    database_lane_->run<PersonAnswer>(
        [statement = statements_.personstr, id_number = shown_.texts.id_number] {
            return look_up_person(statement, id_number);
        },
        database_bound_ms(),
        [this](std::optional<PersonAnswer> answer) {
            person_asked_ = false;
            if (!answer) {
                no_answer(false);
                return;
            }
            if (answer->id_number != shown_.texts.id_number) {
                request_person();
                return;
            }
            if (answer->outcome.kind != DbOutcome::Kind::skipped) {
                set_database_outcome(answer->outcome);
            }
            person_.answered = true;
            person_.swipes = std::move(answer->swipes);
            person_.outcome = answer->outcome;
            person_.on_white_list = answer->on_white_list;
            person_.on_black_list = answer->on_black_list;
            emit person_changed();
        });
}

// --- reloads -----------------------------------------------------------------------------------

void Desk::refresh() {
    if (reload_running_) {
        reload_again_ = true;
        return;
    }
    start_reload();
}

void Desk::start_reload() {
    if (database_lane_ == nullptr) {
        return;
    }
    reload_running_ = true;
    listed_since_reload_.clear();
    const std::tm last_day = local_time(clock_now());
    database_lane_->run<LoadAnswer>(
        [statement = statements_.loadstr, span = recent_span(clock_now(), last_day)] {
            return load_records(statement, span, false);
        },
        database_bound_ms(), [this](std::optional<LoadAnswer> answer) { on_loaded(answer); });
}

void Desk::query_by_date(const std::tm& first_day, const std::tm& last_day) {
    if (database_lane_ == nullptr) {
        return;
    }
    database_lane_->run<LoadAnswer>(
        [statement = statements_.loadstr, span = date_span(first_day, last_day)] {
            return load_records(statement, span, true);
        },
        database_bound_ms(), [this](std::optional<LoadAnswer> answer) { on_loaded(answer); });
}

// A load's answer.  A reload lists the rows it found, followed by the swipes listed since it was
// asked for that the rows do not hold already (each swipe once, none left out), and shows the
// newest row unless the details are held or a swipe came meanwhile.
void Desk::on_loaded(const std::optional<LoadAnswer>& answer) {
    const bool by_date = answer ? answer->by_date : false;
    if (!by_date) {
        reload_running_ = false;
    }
    if (!answer) {
        no_answer(false);
    } else {
        set_database_outcome(answer->outcome);
        if (!by_date && answer->outcome.kind == DbOutcome::Kind::failed) {
            deferred_->post(database_failed_text(database_failure_reason(answer->outcome)));
        }
        roles_ = read_special_roles();
        std::vector<SwipeRecord> rows = answer->records;
        std::vector<RecordId> newer;
        if (!by_date) {
            std::set<std::pair<std::string, std::string>> loaded;
            for (const SwipeRecord& r : rows) {
                loaded.insert({r.id_number, r.swipe_time});
            }
            for (const RecordId id : listed_since_reload_) {
                if (const ListedSwipe* row = records_.find(id)) {
                    SwipeRecord r = row->swipe.record();
                    if (loaded.insert({r.id_number, r.swipe_time}).second) {
                        rows.push_back(std::move(r));
                        newer.push_back(id);
                    }
                }
            }
        }
        listed_since_reload_.clear();
        const SwipeRecord held_record = shown_record_;
        const bool was_held = held();
        records_.replace(rows, roles_);
        // The details keep the swipe they show; its row, when listed again, keeps the choice.
        const std::vector<RecordId> again =
            records_.ids_of(held_record.id_number, held_record.swipe_time);
        // (An id is never given twice: kept when the row is gone, it still names this swipe.)
        if (!again.empty()) {
            shown_.id = again.back();
        }
        emit records_reset();
        if (by_date) {
            set_intake_status({});
        } else if (answer->records.empty()) {
            set_intake_status(status_empty_result());
        } else {
            set_intake_status(status_showing_record());
            if (!was_held && newer.empty()) {
                // The newest record is in the list already: shown without listing it again.
                show(records_.back().id, true);
            }
        }
        if (!by_date && !was_held && !records_.empty()) {
            if (shown_.id != records_.back().id) {
                show(records_.back().id, false);
            }
            looking_back_ = false;
            waiting_swipes_ = 0;
        }
        emit view_changed();
    }
    emit load_answered();
    if (!by_date && reload_again_) {
        reload_again_ = false;
        start_reload();
    }
}

void Desk::clear_recent() {
    records_.clear();
    listed_since_reload_.clear();
    listed_.cleared(day_);
    looking_back_ = false;
    waiting_swipes_ = 0;
    emit records_reset();
    emit view_changed();
}

std::string Desk::record_count_text() const {
    return vantor::record_count_text(records_.size());
}

// --- the status --------------------------------------------------------------------------------

void Desk::count_people_inside() {
    title_ = people_inside_title(vantor::count_people_inside());
    emit title_changed();
    if (!started_) {
        return;
    }
    status_.folder_writable = directory_accepts_files(program_directory());
    const std::string day = today();
    if (day != day_) {
        day_ = day;
    }
    refresh_status();
}

std::vector<std::string> Desk::status_texts() const {
    std::vector<std::string> texts = {message_age_text(status_, clock_now()),
                                      database_status_text(status_), door_status_text(status_),
                                      folder_status_text(status_),
                                      outbox_status_text(writes_waiting())};
    if (std::string site = site_status_text(status_); !site.empty()) {
        texts.push_back(std::move(site));
    }
    return texts;
}

void Desk::refresh_status() {
    emit status_changed();
}

void Desk::set_database_outcome(const DbOutcome& outcome) {
    switch (outcome.kind) {
    case DbOutcome::Kind::done:
        status_.database = DeskStatus::Database::ok;
        status_.database_reason.clear();
        if (outbox_paused_) {
            // The database answers again: what waits goes now.
            outbox_paused_ = false;
            outbox_retry_->stop();
            pump_outbox();
        }
        break;
    case DbOutcome::Kind::skipped:
        break;
    case DbOutcome::Kind::no_connection:
    case DbOutcome::Kind::failed:
        status_.database = DeskStatus::Database::failing;
        status_.database_reason = database_failure_reason(outcome);
        break;
    }
    refresh_status();
}

// A lane gave up on a request: the party that did not answer is named.
void Desk::no_answer(bool door) {
    const std::string& text = door ? door_no_answer_text() : database_no_answer_text();
    log_write_entry("%s\n", text);
    if (door) {
        status_.door = DeskStatus::Door::no_answer;
    } else {
        status_.database = DeskStatus::Database::no_answer;
    }
    refresh_status();
    deferred_->post(text);
}

bool Desk::idle() const {
    for (const Lane* lane : {door_lane_, database_lane_, files_lane_}) {
        if (lane != nullptr && !lane->idle()) {
            return false;
        }
    }
    return outbox_.empty() || outbox_paused_;
}

std::size_t Desk::writes_waiting() const {
    return outbox_.size();
}

std::string Desk::today() const {
    return format_time("%Y%m%d", local_time(clock_now()));
}

} // namespace vantor
