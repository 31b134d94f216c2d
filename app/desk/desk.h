#pragma once
// The desk: everything the operator's desk knows and every rule of its commands, without a
// window.  The swipes of the day under ids of their own, the intake of the receive service's
// messages, the lanes that wait on the outside world (the door, the database, the files), the
// outbox of writes owed to the database, the status, the operators' record.
//
// The window (CVantorDlg) shows what the desk holds and turns the operator's input into the
// desk's commands; it remembers nothing the desk must remember.  A command names the swipe it
// was pressed for by the id captured at the press, with the detail boxes' texts as they stood
// then: a question on the way, a new swipe or a reload cannot turn it to another swipe.
//
// Threads: the desk lives on the window's thread and never waits on the outside world: the
// hand-off thread moves each message into its queue and wakes it by a queued call; the lanes
// answer by queued calls.  Boxes go through the Dialogs given (a test answers them); those that
// arise outside an operator's action are shown later by a queued call (DeferredMessages).
// Paths are relative to the program directory, the working directory.  Nothing throws.

#include "app/desk/day_records.h"
#include "app/desk/desk_work.h"
#include "app/desk/journal.h"
#include "app/desk_status.h"
#include "app/display.h"
#include "db/records.h"
#include "evidence/evidence.h"
#include "lists/list_entry.h"
#include "platform/files.h"
#include "record/swipe_record.h"
#include "utility/config.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace vantor {

class DeferredMessages;
class Dialogs;
class Lane;
class Mailbox;
class SiteAlerts;
struct SiteEvent;
class MessageHandoff;
class WindowMessageListener;
class InstanceLock;

// The window message a second monitor started on the same program directory sends to the
// running one: come to the front.
inline constexpr std::uint32_t raise_window_message = 0x0402;

// An alert window's own id (an own swipe's alert and another desk's alike).
using AlertId = std::uint64_t;

// How an alert window was closed: the operator's acknowledgement (after its first second), or
// another desk's.
enum class AlertClose {
    enter_key,  // Enter (or the keypad's)
    escape_key, // Esc
    button,     // a click on "确定"
    space_key,  // Space on "确定"
    close_box,  // the window's close box (or Alt+F4)
    elsewhere,  // another desk acknowledged it; nobody here
};
// An acknowledgement is deliberate: an alert window takes no key or click for this long after it
// opens or comes to the front (a stray key typed for another program once acknowledged one
// unseen), then Enter, Esc and "确定" close it.
inline constexpr int alert_guard_ms = 1000;
// "enter-key", "escape-key", "button", "space-key", "close-box", "elsewhere".
const char* alert_close_name(AlertClose how);

// An alert the desk raised for a window: its own special-role swipe, or one heard from another
// desk of the site.
struct DeskAlert {
    AlertId id = 0;
    RecordId record_id = no_record; // the own swipe's row; no_record: another desk's alert
    SwipeRecord record;
    std::string from_desk; // another desk's alert: where it was raised; empty: this desk's
    std::string site_key;  // the alert's key at the site; empty while it is not shared
    long long site_number = 0;
    bool opened = false;
    bool closed = false; // acknowledged here or elsewhere: the window goes
    std::chrono::steady_clock::time_point opened_at{};
};

// What the details show: the swipe the operator chose, or the newest.
struct ShownSwipe {
    RecordId id = no_record; // no_record: nothing listed is shown (a fresh desk, or a cleared one)
    DetailTexts texts;       // the memo: the memo of this swipe (saved or waiting), else empty
    ShownRecord shown;
    std::string photo_path;
    bool late = false; // taken from an earlier minute (a leftover): time_of_day holds the date too
};

// The shown person's last swipes and list standing, for the panel on the photo.
struct PersonView {
    std::string id_number;
    bool answered = false;
    std::vector<PersonSwipe> swipes; // newest first
    DbOutcome outcome;
    bool on_white_list = false;
    bool on_black_list = false;
};

class Desk final : public QObject {
    Q_OBJECT
public:
    // Reads the settings of config.ini in the working directory (the program directory): the
    // waves, the direction keys, the statements.  `dialogs` must outlive the desk.
    explicit Desk(Dialogs& dialogs, QObject* parent = nullptr);
    ~Desk() override;
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // Publishes `handle` in [mon] handle for the receive service, lists again what a monitor that
    // was killed had listed, takes the messages it left (oldest first), and starts the hand-off
    // thread, the window-message listener and the timers (intake 100 ms, people count 3 s).
    void start(long long handle);
    // The close.  may_close() asks first when the memo box holds typing not saved (false: the
    // operator stays).  close() stops the intake, lets the lanes answer what they were asked for
    // up to `wait_ms`, leaves every write not yet confirmed in the outbox's journal for the next
    // start, and never waits longer.
    bool may_close();
    void close(int wait_ms);
    bool closed() const { return closed_; }

    // --- what the desk holds ----------------------------------------------------------------
    const DayRecords& records() const { return records_; }
    const std::set<std::string>& special_roles() const { return roles_; }
    const ShownSwipe& shown() const { return shown_; }
    const SwipeMarks* marks(RecordId id) const { return records_.marks(id); }
    // The details hold what they show while the operator looks back at an older swipe or has
    // typed into the memo box without saving: new swipes are listed, sounded and alerted but
    // wait to be shown.
    bool held() const { return looking_back_ || memo_dirty(); }
    bool looking_back() const { return looking_back_; }
    bool memo_dirty() const { return memo_typed_ != shown_.texts.memo; }
    int waiting_swipes() const { return waiting_swipes_; }
    const DeskStatus& status() const { return status_; }
    // The status line (GBK): message age, database, door service, folder, writes waiting.
    std::vector<std::string> status_texts() const;
    std::string title() const { return title_; }
    const PersonView& person() const { return person_; }
    // A door command for the door of `id` is under way (its button says so).
    bool door_busy(RecordId id) const;
    bool open_door_enabled() const { return open_enabled_; }
    bool save_memo_enabled() const { return !statements_.updatememo.empty(); }
    const WavePaths& waves() const { return waves_; }
    const DirectionKeys& direction_keys() const { return keys_; }
    const DbStatements& statements() const { return statements_; }
    long long handle() const { return handle_; }
    // The wave the last swipe listed handed to the category player (empty: none).
    const std::string& last_category_wave() const { return last_category_wave_; }
    // Status texts of control 1022 (the intake's and the loads').
    const std::string& intake_status() const { return intake_status_; }
    std::string record_count_text() const;
    std::size_t queued_messages() const { return queue_.size(); }
    bool reload_running() const { return reload_running_; }
    bool reload_again() const { return reload_again_; }
    std::size_t writes_waiting() const;
    // Nothing asked of a lane is unanswered, and no write waits in the outbox to be sent now.
    bool idle() const;

    // --- the intake ---------------------------------------------------------------------------
    // A message file moved into the queue (the hand-off thread's queued call).
    void message_queued(const std::string& path);
    // The timer's pass: a look at msg.txt, then the oldest queued message.
    void intake_pass();
    // Lists and shows a swipe that came without a file (the refresh's newest, tests).
    void show_record(const SwipeRecord& record);
    // WM_USER+1, and a message without an ID number: reload the recent records.
    void refresh();
    void count_people_inside();

    // --- the operator's commands ----------------------------------------------------------------
    // The operator chose the swipe `id`: shown without its sound.  False when the operator kept
    // the memo typed for the swipe shown (the question answered No).
    bool choose(RecordId id);
    // Esc and the marker: the newest swipe into the details (asking first about typing).
    void return_to_newest();
    // What the memo box holds now (GBK), as the operator types.
    void memo_typed(const std::string& text);
    // The commands, each for the swipe `id` with the detail boxes as they stood at the press.
    void open_door(RecordId id, const DetailTexts& typed);
    void save_memo(RecordId id, const std::string& memo);
    void add_to_list(RecordId id, ListKind kind, const DetailTexts& typed);
    void assign_photo(RecordId id, const std::string& typed_id_number);
    void start_history(RecordId id, const std::string& typed_id_number);
    // The list's rows as text (asks for the file).
    void export_list();
    // The rows `ids` (the list as it is shown, search applied) as an evidence folder (asks for it).
    void export_report(const std::vector<RecordId>& ids, const std::string& search_text);
    void clear_recent();
    // The query button: the records between two calendar days.
    void query_by_date(const std::tm& first_day, const std::tm& last_day);
    // The double-click: the row's photo in the desktop's viewer.
    void open_photo(RecordId id);
    // --- the alerts ----------------------------------------------------------------------------
    // The alert window for `id` is open: an own swipe's message file may go now, and its alert is
    // told to the site.
    void alert_opened(AlertId id);
    // The operator closed it `how`, after `seconds`, with the `note`: the acknowledgement goes
    // into the operators' record and to the site.  An alert another desk handled first is not
    // acknowledged again.
    void alert_closed(AlertId id, AlertClose how, const std::string& note, int seconds);
    // The alert `id` (nullptr once its window has closed).
    const DeskAlert* alert(AlertId id) const;
    // The site's alerts as this desk hears them (nullptr while [site] share-alerts is 0).
    const SiteAlerts* site() const { return site_.get(); }
    const SiteSettings& site_settings() const { return site_settings_; }

signals:
    // A row was appended for `id` (the last row).
    void record_added(vantor::RecordId id);
    // The rows were replaced or emptied.
    void records_reset();
    // A load (reload or query) was answered, or given up on; what it changed was shown already.
    void load_answered();
    // The marks of `id` changed (memo, door).
    void record_changed(vantor::RecordId id);
    // The details show another swipe, or the same one anew (texts, photo, memo).
    void shown_changed();
    // The held state, the waiting count or the looking back changed.
    void view_changed();
    // A special-role swipe: the window opens an alert window for it and calls alert_opened().
    // `late_time`: when a swipe taken from an earlier minute happened ("%Y-%m-%d %H:%M:%S"),
    // empty for a swipe of now.
    // Another desk's alert comes the same way (alert(id)->from_desk names it; `late_time` holds
    // the date and time of its swipe).
    void alert_raised(vantor::AlertId id, const vantor::SwipeRecord& record,
                      const std::string& late_time);
    // Another desk acknowledged the alert `id` first: its window closes without an
    // acknowledgement here (the operators' record says who handled it and where).
    void alert_withdrawn(vantor::AlertId id);
    // Only the door-state box of the details changed (a door opened for the swipe shown): the
    // other boxes keep what the operator may have typed.
    void door_state_shown();
    // Only the photo of the details changed.
    void photo_changed();
    void status_changed();
    // The intake's status text (control 1022) changed.
    void intake_status_changed();
    void title_changed();
    void person_changed();
    // A door command began or ended.
    void door_changed();
    // A second monitor on this program directory asked this one to come to the front.
    void raise_requested();

private:
    struct QueuedMessage {
        std::string path;
        bool in_place = false; // msg.txt itself, read where it stands
        int failures = 0;
    };
    void restore_listed();
    void adopt_leftovers();
    void start_handoff();
    void listen_for_window_messages();
    void on_window_message();
    void look_at_message_file();
    void message_in_place(const std::string& reason);
    void take_next_message();
    void list_swipe(const SwipeRecord& record, const std::string& key, long long taken_ns,
                    const std::string& file);
    void set_intake_status(const std::string& text);
    void show(RecordId id, bool sound, const std::string& late_time = {});
    void request_person();
    void start_reload();
    void on_loaded(const std::optional<LoadAnswer>& answer);
    std::optional<SwipeRecord> target(RecordId id) const;
    std::string door_key(const std::string& device, int door_index) const;
    void on_door(const std::optional<DoorAnswer>& answer, const std::string& id_number,
                 const std::string& swipe_time);
    void set_database_outcome(const DbOutcome& outcome);
    void refresh_status();
    void no_answer(bool door);
    void record_action(AuditAction action, const std::string& id_number, bool done,
                       const std::string& reason = {}, const std::string& note = {},
                       int seconds = -1);
    void owe(OwedWrite write);
    AlertId raise_alert(RecordId record_id, const SwipeRecord& record,
                        const std::string& late_time);
    void start_site();
    void on_site_heard(const SiteEvent& alert);
    void on_site_handled(const SiteEvent& ack);
    void owe_site(OwedWrite::Kind kind, const DeskAlert& alert, const std::string& time,
                  int seconds, const std::string& note);
    void pump_outbox();
    void on_written(const OwedWrite& write, const std::optional<WriteAnswer>& answer);
    std::string today() const;

    Dialogs& dialogs_;
    std::unique_ptr<DeferredMessages> deferred_;
    Mailbox* inbox_; // the hand-off thread's calls (a child)
    WavePaths waves_;
    DirectionKeys keys_;
    DbStatements statements_;
    bool open_enabled_ = true;
    long long handle_ = 0;
    bool started_ = false;
    bool closed_ = false;

    DayRecords records_;
    std::set<std::string> roles_;
    ShownSwipe shown_;
    SwipeRecord shown_record_; // the record in the details, whether or not its row is listed
    std::string memo_typed_;
    bool looking_back_ = false;
    int waiting_swipes_ = 0;
    std::string last_category_wave_;
    std::string intake_status_;
    std::string title_;
    PersonView person_;
    bool person_asked_ = false;
    DeskStatus status_;

    std::deque<QueuedMessage> queue_;
    EntryKind last_message_kind_ = EntryKind::missing;
    // Message files kept until the alert of their swipe is open.
    std::map<RecordId, std::string> alert_files_;
    std::map<RecordId, std::string> alert_keys_;
    std::map<std::string, RecordId> restored_keys_;
    bool in_place_told_ = false;
    ListedJournal listed_;
    std::string day_;

    bool reload_running_ = false;
    bool reload_again_ = false;
    std::vector<RecordId> listed_since_reload_;

    Outbox outbox_;
    bool outbox_sending_ = false;
    bool outbox_paused_ = false;
    bool outbox_unwritable_told_ = false;
    int outbox_retry_ms_ = 5000;
    std::set<std::uint64_t> told_waiting_;
    QTimer* outbox_retry_ = nullptr;
    std::set<std::string> doors_busy_;

    // Alerts raised and not yet closed, by id and by the site's key.
    std::map<AlertId, DeskAlert> alerts_;
    std::map<std::string, AlertId> alert_by_key_;
    AlertId next_alert_ = 1;
    SiteSettings site_settings_;
    std::string site_run_; // the run's part of this desk's alert keys
    std::uint64_t site_sequence_ = 0;
    std::unique_ptr<SiteAlerts> site_;
    bool site_answered_ = false; // the last look was answered

    Lane* door_lane_ = nullptr;
    Lane* database_lane_ = nullptr;
    Lane* files_lane_ = nullptr;
    std::unique_ptr<MessageHandoff> handoff_;
    std::unique_ptr<WindowMessageListener> listener_;
    QSocketNotifier* listener_notifier_ = nullptr;
    QTimer* intake_timer_ = nullptr;
    QTimer* count_timer_ = nullptr;
};

} // namespace vantor
