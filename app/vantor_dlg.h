#pragma once
// CVantorDlg, the monitor window, in its two modes: the main window (template 102) that the
// application runs for the whole life of the program, and the alert window (template 103) that
// opens for a special-role swipe.
//
// Widgets and wiring only.  The main window owns the desk (app/desk/desk.h), which holds the
// swipes, the intake, the lanes, the outbox, the status and every command's rule; the window
// shows what the desk holds and turns the operator's input into the desk's commands, each with
// the id of the swipe shown at the press and the detail boxes as typed.  An alert window shows
// the swipe it was opened for and reports how it was closed.  User-interface thread only.  The
// window does not own `dialogs`, which must outlive it.

#include "app/desk/desk.h"
#include "app/window_layout.h"
#include "record/swipe_record.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QKeySequence;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace Ui {
class MonitorDialog;
class AlertDialog;
} // namespace Ui

namespace vantor {

class Dialogs;
class RecentRecordsModel;
class RecordFilterModel;
class RecordListView;

class CVantorDlg final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { monitor, alert };

    // The main window, with its desk started.
    explicit CVantorDlg(Dialogs& dialogs, QWidget* parent = nullptr);
    // Either mode; an alert window shows `own`, with `late_time` (a swipe from an earlier minute,
    // or another desk's) in place of the time of day, and names `from_desk` when the alert was
    // raised at another desk of the site.
    CVantorDlg(Mode mode, const SwipeRecord& own, Dialogs& dialogs, QWidget* parent = nullptr,
               const std::string& late_time = {}, const std::string& from_desk = {});
    ~CVantorDlg() override;

    // The desk of the main window (an alert window's is its main window's; nullptr alone).
    Desk* desk() const;

    // --- controls
    // --------------------------------------------------------------------------------- The control
    // with number `number`, or nullptr when the template has none.
    QWidget* control(int number) const;
    void set_control_text(int number, const std::string& text); // GBK
    std::string control_text(int number) const;                 // GBK
    void enable_control(int number, bool enabled);
    // The detail boxes as they stand (what a command acts on).
    DetailTexts typed() const;
    RecordListView* list_view() const;
    RecentRecordsModel& recent() { return *recent_; }
    QPushButton* newest_marker() const { return newest_marker_; }
    const std::string& photo_path() const { return photo_path_; }
    // The tooltip of the photo: the shown person's last swipes and list standing (UTF-8 HTML).
    QString person_panel() const;
    // The status line's texts (GBK).
    std::vector<std::string> status_texts() const;

    // --- the search of the list (Ctrl+F) ------------------------------------------------------
    // Narrows the list to the rows whose name, ID number, device or result hold the text (GBK);
    // the empty text shows the whole list again.  The list does not follow the swipes meanwhile.
    void set_search(const std::string& gbk_text);
    void open_search();
    void clear_search();
    bool searching() const;
    QLineEdit* search_box() const { return search_box_; }
    // The index of a row of the records in the model the list shows, and back (-1: none).
    QModelIndex view_index(int row) const;
    int source_row(const QModelIndex& index) const;

    // --- window commands
    // -------------------------------------------------------------------------- (id & ~0xF) == 16
    // opens the About box modally.
    void on_system_command(int id);
    // export_command (1009) exports the list.  The main window only.
    void on_command(int id);
    // "导出为报告": the rows as the list shows them (search applied).
    void export_report();

    // --- an alert window
    // --------------------------------------------------------------------------
    Mode mode() const { return alert_ ? Mode::alert : Mode::monitor; }
    const SwipeRecord& own_record() const { return own_; }
    // Whole seconds since it was shown, and the operator's note on how it was handled (GBK).
    int seconds_open() const;
    std::string acknowledgement_note() const;
    // Alert windows open over this one.
    int open_alerts() const { return open_alerts_; }
    // The alert takes keys and clicks: alert_guard_ms have passed since it opened or last came
    // to the front.
    bool acknowledgement_armed() const;
    // How it was closed (close_box until something else closed it).
    AlertClose close_how() const { return close_how_; }
    // Another desk handled the alert: the window closes without an acknowledgement here.
    void withdraw();
    // The text that names the desk another desk's alert came from (GBK; empty for this desk's).
    std::string origin_text() const;
    // Timer 2: the people inside into the title (the main window's desk also looks at the
    // program directory again).
    void count_people_inside();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    void set_up_list();
    void set_up_about();
    void set_up_commands();
    void wire_desk();
    QAction* add_window_command(const std::string& gbk_caption, const QString& name,
                                const QKeySequence& keys, QAction* before,
                                const std::function<void()>& run);
    void show_details(const DetailTexts& texts, const std::string& time_of_day);
    void set_photo_path(const std::string& path);

    // What the desk did.
    void on_record_added();
    void on_records_reset();
    void on_shown_changed();
    void on_view_changed();
    void on_door_changed();
    void on_person_changed();
    void open_alert(AlertId id, const SwipeRecord& record, const std::string& late_time);
    void arm_guard();
    void come_to_front();

    // The list.
    void watch_selection();
    void select_shown_row();
    void on_row_chosen(int row);
    void scroll_to_newest();
    bool list_follows() const;
    void update_marker();

    // The main window's frame (app/window_desk.cpp): layout, status line, keys.
    void set_up_desk();
    void lay_out();
    void fit_columns();
    void refresh_status();
    void show_keys();
    void set_tab_order();
    void limit_memo();
    void on_memo_changed();

    bool alert_ = false;
    SwipeRecord own_;
    std::string photo_path_;
    bool selecting_ = false;
    bool showing_ = false; // the details are being written from the desk
    int rows_out_of_sight_ = 0;
    int open_alerts_ = 0;
    std::map<AlertId, CVantorDlg*> alert_windows_; // the alert windows open over this one
    std::chrono::steady_clock::time_point shown_at_{};
    // An alert window: keys and clicks count from this moment on.
    std::chrono::steady_clock::time_point armed_at_{};
    QObject* guard_ = nullptr; // the application's filter of input while not armed
    AlertClose close_how_ = AlertClose::close_box;
    bool space_pressed_ = false;
    // Template rectangles of the main window's controls, for the layout at any size.
    std::vector<std::pair<QWidget*, LayoutRect>> template_rects_;

    Dialogs& dialogs_;
    std::unique_ptr<Desk> desk_; // main window only
    std::unique_ptr<Ui::MonitorDialog> main_ui_;
    std::unique_ptr<Ui::AlertDialog> alert_ui_;
    std::unique_ptr<DayRecords> alert_records_; // an alert's own list: its one swipe
    RecentRecordsModel* recent_ = nullptr;      // owned by the window (QObject child)
    RecordFilterModel* filter_model_ = nullptr; // made at the first search
    QTimer* count_timer_ = nullptr;             // an alert's title (timer 2)
    QAction* about_action_ = nullptr;
    QPushButton* newest_marker_ = nullptr;
    QLineEdit* search_box_ = nullptr;
    QLabel* search_label_ = nullptr;
    QWidget* status_line_ = nullptr;
    std::vector<QLabel*> status_labels_;
    QWidget* details_frame_ = nullptr;
};

// A GBK text of the program as the window shows it.
QString shown_text(const std::string& gbk_text);

} // namespace vantor
