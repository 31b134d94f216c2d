#pragma once
// CVantorDlg, the monitor window, in its two modes: the main window (template 102) that the
// application runs for the whole life of the program, and the alert window (template 103) that
// the intake opens for a special-role swipe.
//
// The class holds the window's members and wires events to operations; what is shown is
// computed by app/display.h, the hand-off with the service by app/intake.h and app/handoff.h,
// the list by RecentRecordsModel.  User-interface thread only.  The window does not own
// `dialogs`, which must outlive it.
//
// The window never waits on the outside world.  The main window owns two threads: the hand-off
// thread (app/handoff.h), which moves each message the service writes into the window's queue
// the moment it is complete, and the worker (app/worker.h), which runs the database operations
// and the door commands in order and answers by queued signals.  Alert windows use the main
// window's worker.

#include "app/desk_status.h"
#include "app/display.h"
#include "app/window_layout.h"
#include "app/worker.h"
#include "lists/list_entry.h"
#include "platform/files.h"
#include "record/swipe_record.h"

#include <QDate>
#include <QDialog>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QAction;
class QKeySequence;
class QLabel;
class QLineEdit;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace Ui {
class MonitorDialog;
class AlertDialog;
} // namespace Ui

namespace vantor {

class DeferredMessages;
class Dialogs;
class MessageHandoff;
class RecentRecordsModel;
class RecordFilterModel;
class RecordListView;
class WindowMessageListener;

class CVantorDlg final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { monitor, alert };

    // The main window (its own record is a fresh one, as the desktop platform's was).
    explicit CVantorDlg(Dialogs& dialogs, QWidget* parent = nullptr);
    // Either mode; an alert window shows `own`.
    CVantorDlg(Mode mode, const SwipeRecord& own, Dialogs& dialogs, QWidget* parent = nullptr);
    ~CVantorDlg() override;

    // --- window operations -------------------------------------------------------------
    // The control with number `number`, or nullptr when the template has none.
    QWidget* control(int number) const;
    // Field exchange: save = true reads the boxes into the members, false writes them back.
    void update_data(bool save);
    void set_control_text(int number, const std::string& text); // GBK
    std::string control_text(int number) const;                 // GBK
    void enable_control(int number, bool enabled);
    void set_title(const std::string& text); // GBK

    // --- display ------------------------------------------------------------------------
    // Appends a copy of `record` to the recent records, plays its category sound and shows it:
    // detail texts, photo, the newest row selected and in view.  While the details are held
    // (details_held()) the swipe is listed and sounded but waits to be shown.
    void show_record(const SwipeRecord& record);
    // Scrolls the newest row into view (the rows themselves follow the records one by one),
    // unless the operator has scrolled the list away from it.
    void rebuild_list_view();
    // "清除最近记录": empties the list; the details and the photo stay.
    void clear_recent();
    // The details keep what they show while the operator looks back at an older row or has
    // typed into the memo box without saving.
    bool details_held() const { return looking_back_ || memo_dirty(); }
    bool looking_back() const { return looking_back_; }
    bool memo_dirty() const;
    // Swipes listed while the details were held (the marker counts them).
    int waiting_swipes() const { return waiting_swipes_; }
    // Esc and the marker: the newest swipe into the details and the newest row into view
    // (asking first when the memo has unsaved typing).
    void return_to_newest();
    // The marker over the list (nullptr in an alert window).
    QPushButton* newest_marker() const { return newest_marker_; }

    // --- the search of the list (Ctrl+F) ------------------------------------------------
    // Narrows the list to the rows whose name, ID number, device or result hold the text (GBK);
    // the empty text shows the whole list again.  The list does not follow the swipes while a
    // search is set.
    void set_search(const std::string& gbk_text);
    // Ctrl+F: the search box above the list, with the keyboard in it.
    void open_search();
    // Esc in the search box: the box emptied and put away, the whole list back.
    void clear_search();
    bool searching() const;
    QLineEdit* search_box() const { return search_box_; }
    // The index of a row of the records in the model the list shows, and back (-1: none).
    QModelIndex view_index(int row) const;
    int source_row(const QModelIndex& index) const;

    // --- intake -------------------------------------------------------------------------
    void on_timer(int id);
    // Takes the oldest queued message, if any, and shows it (or asks for a reload).  The tick
    // first looks at ".\msg.txt" and has the hand-off thread take a file it finds there.
    void intake_pass();
    // A message file the hand-off thread moved into the queue: appended, then the oldest
    // queued message is taken (the hand-off thread's queued call).
    void message_queued(const std::string& path);
    // Asks the worker to reload the recent records from the database; the answer replaces the
    // list and shows the newest record (without adding it to the list a second time).  Also the
    // reaction to WM_USER+1.  While a reload is asked for or running, any number of further
    // requests cause one more reload at most.
    void refresh_latest();
    void count_people_inside();

    // --- database loads (answered by the worker) -----------------------------------------
    void query_recent();
    void query_by_date();
    // Reloads asked for and not yet answered (0 or 1), and whether one more is wanted.
    bool reload_running() const { return reload_id_ != 0; }
    bool reload_again() const { return reload_again_; }
    // The worker: the main window's own; an alert window's is its main window's.
    DeskWorker* worker() const;
    // Messages taken from the queue and waiting in it.
    std::size_t queued_messages() const { return queue_.size(); }

    // --- the About box --------------------------------------------------------------------
    // A window command; (id & ~0xF) == 16 opens the About box modally.
    void on_system_command(int id);
    // A window command without a control (code 0): export_command (1009) exports the list
    // (app/commands.cpp).  The main window only.
    void on_command(int id);

    // --- the desk's record (app/desk_record.cpp) ------------------------------------------
    // One entry of the operators' record for the person `id_number`, stored by the worker.
    void record_action(AuditAction action, const std::string& id_number, bool done,
                       const std::string& reason = {}, const std::string& note = {},
                       int seconds = -1);
    // The tooltip of the photo: the shown person's last swipes and list standing (UTF-8 HTML;
    // empty until the worker answered).
    QString person_panel() const;
    // "导出为报告": the listed rows (the search's when one is set) into a new evidence folder.
    void export_report();

    // --- status line ----------------------------------------------------------------------
    const DeskStatus& desk_status() const { return status_; }
    // The texts of the status line (GBK): message age, database, door service, folder.
    std::vector<std::string> status_texts() const;
    // Alert windows open over this one.
    int open_alerts() const { return open_alerts_; }
    // An alert window: whole seconds since it was shown, and the operator's note on how the
    // alert was handled (GBK; the optional box beside "确定").
    int seconds_open() const;
    std::string acknowledgement_note() const;

    // --- state read by the commands and the tests --------------------------------------
    Mode mode() const { return alert_ ? Mode::alert : Mode::monitor; }
    const SwipeRecord& own_record() const { return own_; }
    DetailTexts& texts() { return texts_; }
    const DetailTexts& texts() const { return texts_; }
    const ShownRecord& shown() const { return shown_; }
    const std::string& photo_path() const { return photo_path_; }
    void set_photo_path(const std::string& path); // and repaint the photo
    RecentRecordsModel& recent() { return *recent_; }
    RecordListView* list_view() const;
    const WavePaths& waves() const { return waves_; }
    const DirectionKeys& direction_keys() const { return keys_; }
    const std::string& load_statement() const { return load_statement_; }
    const std::string& memo_statement() const { return memo_statement_; }
    const std::string& state_statement() const { return state_statement_; }
    int door_index() const { return shown_.door_index; }
    long long handle() const { return handle_; }
    // The wave the last shown swipe handed to the category player (empty: none).
    const std::string& last_category_wave() const { return last_category_wave_; }
    QDate start_date() const { return start_date_; }
    QDate end_date() const { return end_date_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void construct();
    void initialise();
    void start_handoff();
    void stop_threads();
    void look_at_message_file();
    void take_next_message();
    void start_reload();
    void on_loaded(const LoadResult& result);
    void on_updated(const UpdateResult& result);
    void on_door_done(const DoorResult& result);
    void request_person();
    void on_person_done(const PersonResult& result);
    void on_report_done(const ReportResult& result);
    void on_audited(const AuditEntry& entry, const AuditWrite& write);
    void watch_deadline(std::uint64_t id, bool door);
    void answered(std::uint64_t id);
    void build_controls();
    void set_up_list();
    void set_up_about();
    // A command of the whole window reached by `keys`, listed in the context menu before `before`
    // (last when null).
    QAction* add_window_command(const std::string& gbk_caption, const QString& name,
                                const QKeySequence& keys, QAction* before,
                                const std::function<void()>& run);
    void watch_window_messages();
    void on_window_message();
    void display_record(const SwipeRecord& record, bool sound);
    void select_row(int row); // the row of the shown swipe, selected without reacting to it
    void watch_selection();
    void on_row_chosen(int row);
    void update_marker();
    bool list_follows() const;

    // The main window's frame (app/window_desk.cpp): layout, status line, keys.
    void set_up_desk();
    void lay_out();
    void fit_columns();
    void refresh_status();
    void set_database_outcome(const DbOutcome& outcome);
    void show_keys();
    void set_tab_order();
    void open_alert(const SwipeRecord& record);
    void on_list_double_clicked();
    void limit_memo();

    // Operator commands (app/commands.cpp).
    void set_up_commands();
    void on_open_door();
    void on_save_memo();
    void on_white_list();
    void on_black_list();
    void add_to_list(ListKind kind);
    void on_assign_photo();
    void on_history();
    void on_export();

    bool alert_ = false;
    SwipeRecord own_;
    QDate start_date_;
    QDate end_date_;
    DetailTexts texts_;
    ShownRecord shown_;
    std::string photo_path_;
    WavePaths waves_;
    DirectionKeys keys_;
    std::string load_statement_;
    std::string memo_statement_;
    std::string state_statement_;
    std::string person_statement_;
    // The person request under way (0: none) and the panel built from the last answer.
    std::uint64_t person_id_ = 0;
    QString person_panel_;
    std::string last_category_wave_;
    long long handle_ = 0;
    bool ace_started_ = false;

    // Intake: the queue of message files the hand-off thread moved, oldest first.
    std::deque<std::string> queue_;
    EntryKind last_message_kind_ = EntryKind::missing;
    // Reload: the request under way (0: none), one more wanted, and the swipes shown since it
    // was asked for (they come after the rows it loads).
    std::uint64_t reload_id_ = 0;
    bool reload_again_ = false;
    std::vector<SwipeRecord> shown_since_reload_;
    // Requests not answered yet (their deadlines are running).
    std::set<std::uint64_t> unanswered_;

    // What the details show: the row of the shown swipe (-1: none in the list), whether the
    // operator chose an older one, the memo as it stood when the swipe was shown or saved, the
    // swipes listed meanwhile, and rows added out of sight of a list scrolled up.
    int shown_row_ = -1;
    bool looking_back_ = false;
    bool selecting_ = false;
    std::string memo_baseline_;
    int waiting_swipes_ = 0;
    int rows_out_of_sight_ = 0;
    int open_alerts_ = 0;
    std::chrono::steady_clock::time_point shown_at_{};
    DeskStatus status_;
    // Template rectangles of the main window's controls, for the layout at any size.
    std::vector<std::pair<QWidget*, LayoutRect>> template_rects_;

    Dialogs& dialogs_;
    std::unique_ptr<DeferredMessages> deferred_; // boxes raised outside the operator's actions
    std::unique_ptr<Ui::MonitorDialog> main_ui_;
    std::unique_ptr<Ui::AlertDialog> alert_ui_;
    RecentRecordsModel* recent_ = nullptr;    // owned by the window (QObject child)
    QTimer* intake_timer_ = nullptr;          // timer 1
    QTimer* count_timer_ = nullptr;           // timer 2
    std::unique_ptr<DeskWorker> worker_;      // main window only
    std::unique_ptr<MessageHandoff> handoff_; // main window only
    std::unique_ptr<WindowMessageListener> listener_;
    QSocketNotifier* listener_notifier_ = nullptr;
    QAction* about_action_ = nullptr;
    QPushButton* newest_marker_ = nullptr;
    QLineEdit* search_box_ = nullptr;
    QLabel* search_label_ = nullptr;
    RecordFilterModel* filter_model_ = nullptr; // made at the first search
    QWidget* status_line_ = nullptr;
    std::vector<QLabel*> status_labels_;
    QWidget* details_frame_ = nullptr;
};

// A GBK text of the program as the window shows it.
QString shown_text(const std::string& gbk_text);

} // namespace vantor
