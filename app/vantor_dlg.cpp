#include "app/vantor_dlg.h"

#include "app/about_dlg.h"
#include "app/dialogs.h"
#include "app/handoff.h"
#include "app/intake.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/record_list_view.h"
#include "db/pool.h"
#include "db/records.h"
#include "link/contract.h"
#include "photo/photo_drawing.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "record/message_line.h"
#include "ui_alert_dialog.h"
#include "ui_monitor_dialog.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>

#include <ace/Init_ACE.h>
#include <unistd.h>

// Q_INIT_RESOURCE declares its function in the namespace it is used in: keep it global.
static void init_window_resources() {
    Q_INIT_RESOURCE(monitor);
}

namespace vantor {
namespace {

constexpr int intake_timer_id = 1;
constexpr int count_timer_id = 2;
constexpr int intake_period_ms = 100;
constexpr int count_period_ms = 3000;
// The highest database index whose pool a window closes when it goes.
constexpr int last_pool_index = 9;
// How long a closing main window lets the worker finish what it was asked before it goes.
constexpr int worker_finish_ms = 3000;

std::string program_text(const QString& text) {
    return utf8_to_gbk(text.toStdString());
}

// The photo frame repaints far more often than its photo changes: the photo is decoded once and
// kept, not read again at every paint.  `photo_path` is the window's current photo path.
PhotoFrame::Painter photo_painter(const std::string& photo_path) {
    return [&photo_path, cache = std::make_shared<PhotoFrameCache>()](
               QPainter& painter, const QRect& inner) { cache->paint(photo_path, painter, inner); };
}

QDate today() {
    const std::tm now = local_time(clock_now());
    return QDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

// The calendar day of a date picker as the C library's broken-down time.
std::tm calendar_day(const QDate& date) {
    std::tm day{};
    day.tm_year = date.year() - 1900;
    day.tm_mon = date.month() - 1;
    day.tm_mday = date.day();
    return day;
}

// The window resources (icon 128, bitmap 129) live in a static library: register them before
// the first window needs them.
void register_resources() {
    static const bool registered = [] {
        init_window_resources();
        return true;
    }();
    (void)registered;
}

QIcon application_icon() {
    return QIcon(QStringLiteral(":/vantor/icon128.png"));
}

} // namespace

CVantorDlg::CVantorDlg(Dialogs& dialogs, QWidget* parent)
    : CVantorDlg(Mode::monitor, SwipeRecord(), dialogs, parent) {}

CVantorDlg::CVantorDlg(Mode mode, const SwipeRecord& own, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), own_(own), dialogs_(dialogs) {
    construct();
    alert_ = mode == Mode::alert;
    // Qt creates a window's controls together with the object, so the initialisation that the
    // desktop platform ran when the window appeared follows its construction directly.
    initialise();
}

// Construction: dates, icon, the settings read from ".\config.ini" in the current directory
// (for the main window the directory the program was started in), door index 0.
void CVantorDlg::construct() {
    register_resources();
    deferred_ = std::make_unique<DeferredMessages>(dialogs_);
    start_date_ = today();
    end_date_ = start_date_;
    setWindowIcon(application_icon());
    waves_ = read_wave_paths();
    keys_ = read_direction_keys();
    shown_.door_index = 0;
    alert_ = false;
}

void CVantorDlg::initialise() {
    enter_program_directory();
    ace_started_ = ACE::init() != -1;
    build_controls();
    update_data(false);
    set_up_about();
    setWindowIcon(application_icon());
    set_up_list();
    set_up_commands();
    if (!alert_) {
        set_up_desk();
    }

    if (alert_) {
        show_record(own_);
        sound_play(waves_.black, true);
    } else {
        const DbStatements statements = read_db_statements();
        load_statement_ = statements.loadstr;
        memo_statement_ = statements.updatememo;
        state_statement_ = statements.updatestate;
        person_statement_ = statements.personstr;
        enable_control(ctl_save_memo, !memo_statement_.empty());
        handle_ = static_cast<long long>(process_id());
        ini_write_string(contract::handle_section, contract::handle_key, int_to_string(handle_),
                         config_file_name);
        worker_ = std::make_unique<DeskWorker>();
        connect(worker_.get(), &DeskWorker::loaded, this, &CVantorDlg::on_loaded);
        connect(worker_.get(), &DeskWorker::updated, this, &CVantorDlg::on_updated);
        connect(worker_.get(), &DeskWorker::door_done, this, &CVantorDlg::on_door_done);
        connect(worker_.get(), &DeskWorker::person_done, this, &CVantorDlg::on_person_done);
        connect(worker_.get(), &DeskWorker::report_done, this, &CVantorDlg::on_report_done);
        connect(worker_.get(), &DeskWorker::audited, this, &CVantorDlg::on_audited);
        start_handoff();
        watch_window_messages();
        intake_timer_ = new QTimer(this);
        connect(intake_timer_, &QTimer::timeout, this, [this] { on_timer(intake_timer_id); });
        intake_timer_->start(intake_period_ms);
    }
    enable_control(ctl_open_door, program_config_int("common", "direct-open-enabled", 1) != 0);
    count_timer_ = new QTimer(this);
    connect(count_timer_, &QTimer::timeout, this, [this] { on_timer(count_timer_id); });
    count_timer_->start(count_period_ms);
}

CVantorDlg::~CVantorDlg() {
    if (intake_timer_ != nullptr) {
        intake_timer_->stop();
    }
    stop_threads();
    if (alert_) {
        sound_stop_all();
    }
    if (ace_started_) {
        ACE::fini();
    }
}

void CVantorDlg::build_controls() {
    if (alert_) {
        alert_ui_ = std::make_unique<Ui::AlertDialog>();
        alert_ui_->setupUi(this);
        alert_ui_->ctl2->setDefault(true);
        connect(alert_ui_->ctl2, &QPushButton::clicked, this, &QDialog::accept);
        alert_ui_->ctl1008->set_painter(photo_painter(photo_path_));
    } else {
        main_ui_ = std::make_unique<Ui::MonitorDialog>();
        main_ui_->setupUi(this);
        main_ui_->ctl1008->set_painter(photo_painter(photo_path_));
    }
    if (alert_) {
        // The alert keeps its template's size; its list is hidden.
        setFixedSize(size());
        setWindowFlag(Qt::WindowMinimizeButtonHint, false);
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    } else {
        // The main window is sized by the operator (app/window_layout.h): every control
        // remembers where the template put it.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect at = child->geometry();
            template_rects_.push_back({child, LayoutRect{at.x(), at.y(), at.width(), at.height()}});
        }
        setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control(ctl_memo))) {
        memo->installEventFilter(this);
        connect(memo, &QPlainTextEdit::textChanged, this, &CVantorDlg::limit_memo);
        connect(memo, &QPlainTextEdit::textChanged, this, &CVantorDlg::update_marker);
    }
}

void CVantorDlg::set_up_list() {
    recent_ = new RecentRecordsModel(this);
    RecordListView* view = list_view();
    view->setModel(recent_);
    QHeaderView* header = view->horizontalHeader();
    for (int column = 0; column < list_column_count; ++column) {
        header->resizeSection(column, list_columns()[static_cast<std::size_t>(column)].width);
    }
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { on_list_double_clicked(); });
    watch_selection();
}

// The view makes a new selection model with every model it is given (the search swaps them).
void CVantorDlg::watch_selection() {
    connect(list_view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!selecting_ && current.isValid()) {
                    on_row_chosen(source_row(current));
                }
            });
}

bool CVantorDlg::searching() const {
    return filter_model_ != nullptr && list_view()->model() == filter_model_;
}

QModelIndex CVantorDlg::view_index(int row) const {
    if (row < 0 || row >= static_cast<int>(recent_->size())) {
        return {};
    }
    const QModelIndex index = recent_->index(row, 0);
    return searching() ? filter_model_->mapFromSource(index) : index;
}

int CVantorDlg::source_row(const QModelIndex& index) const {
    if (!index.isValid()) {
        return -1;
    }
    return searching() ? filter_model_->mapToSource(index).row() : index.row();
}

// The search of the list: the rows whose name, ID number, device or verification result holds
// the text.  No text: the whole list, as it has always been shown.
void CVantorDlg::set_search(const std::string& gbk_text) {
    RecordListView* view = list_view();
    if (gbk_text.empty()) {
        if (searching()) {
            view->setModel(recent_);
            watch_selection();
            select_row(shown_row_);
            rebuild_list_view();
        }
        return;
    }
    if (filter_model_ == nullptr) {
        filter_model_ = new RecordFilterModel(recent_, this);
    }
    filter_model_->set_pattern(gbk_text);
    if (!searching()) {
        view->setModel(filter_model_);
        watch_selection();
        select_row(shown_row_);
    }
}

QString shown_text(const std::string& gbk_text) {
    return QString::fromStdString(gbk_to_utf8(gbk_text));
}

QAction* CVantorDlg::add_window_command(const std::string& gbk_caption, const QString& name,
                                        const QKeySequence& keys, QAction* before,
                                        const std::function<void()>& run) {
    auto* action = new QAction(shown_text(gbk_caption), this);
    action->setObjectName(name);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, run);
    insertAction(before, action);
    return action;
}

void CVantorDlg::set_up_about() {
    const std::string& entry = gbk("关于 身份证门禁出入记录查询工具(&A)...");
    if (entry.empty()) {
        return;
    }
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    about_action_ = new QAction(shown_text(entry), this);
    connect(about_action_, &QAction::triggered, this, [this] { on_system_command(about_command); });
    addAction(about_action_);
}

void CVantorDlg::watch_window_messages() {
    listener_ = std::make_unique<WindowMessageListener>(static_cast<int>(handle_));
    if (!listener_->valid()) {
        return;
    }
    listener_notifier_ = new QSocketNotifier(listener_->descriptor(), QSocketNotifier::Read, this);
    connect(listener_notifier_, &QSocketNotifier::activated, this, [this] { on_window_message(); });
}

void CVantorDlg::on_window_message() {
    while (const auto number = listener_->next_message()) {
        if (*number == contract::refresh_message) {
            refresh_latest();
        }
    }
}

// The messages left in the queue by a monitor that died come first, oldest first, before the
// first pass; then the hand-off thread starts.  Each queued message gets a queued call of its
// own, so none waits for the tick.
void CVantorDlg::start_handoff() {
    for (std::string& path : leftover_messages()) {
        log_write_entry("taking a message left by an earlier run: %s\n", path);
        queue_.push_back(std::move(path));
        QMetaObject::invokeMethod(
            this, [this] { take_next_message(); }, Qt::QueuedConnection);
    }
    MessageHandoff::Callbacks callbacks;
    callbacks.queued = [this](const std::string& path) {
        QMetaObject::invokeMethod(
            this, [this, path] { message_queued(path); }, Qt::QueuedConnection);
    };
    callbacks.problem = [this](const std::string& problem) {
        if (!problem.empty()) {
            deferred_->post(problem);
        }
    };
    handoff_ = std::make_unique<MessageHandoff>(handle_, native_path(program_directory()),
                                                std::move(callbacks));
}

// Main window: the hand-off thread first (it posts to this window), then the worker, given a
// little time to finish what it was asked; then the pools close.  A worker held by a driver
// that does not return is abandoned, and the pools it may be using are left open.
void CVantorDlg::stop_threads() {
    handoff_.reset();
    if (worker_ && !worker_->stop(worker_finish_ms)) {
        worker_.release(); // its thread may still post to it: never destroyed
        return;
    }
    worker_.reset();
    if (alert_) {
        // The pools are the main window's worker's to close, in turn with its requests.
        if (DeskWorker* worker = this->worker()) {
            worker->close_pools();
        }
        return;
    }
    for (int index = 0; index <= last_pool_index; ++index) {
        db_close(index);
    }
}

DeskWorker* CVantorDlg::worker() const {
    if (worker_) {
        return worker_.get();
    }
    if (const auto* main = qobject_cast<const CVantorDlg*>(parent())) {
        return main->worker();
    }
    return nullptr;
}

// --- window operations -----------------------------------------------------------------------

// Controls are direct children of their window; an alert window, a child of the main window,
// has controls of the same numbers, which must not be found from the main window.
QWidget* CVantorDlg::control(int number) const {
    return findChild<QWidget*>(QString::fromStdString(control_name(number)),
                               Qt::FindDirectChildrenOnly);
}

RecordListView* CVantorDlg::list_view() const {
    return qobject_cast<RecordListView*>(control(ctl_recent_list));
}

void CVantorDlg::set_control_text(int number, const std::string& text) {
    QWidget* widget = control(number);
    const QString shown = shown_text(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(shown);
        edit->setCursorPosition(0); // a text longer than its box shows its beginning
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        if (memo->toPlainText() != shown) {
            memo->setPlainText(shown);
        }
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(shown);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(shown);
    }
}

std::string CVantorDlg::control_text(int number) const {
    QWidget* widget = control(number);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return program_text(edit->text());
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        return program_text(memo->toPlainText());
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return program_text(label->text());
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return program_text(button->text());
    }
    return {};
}

void CVantorDlg::enable_control(int number, bool enabled) {
    if (QWidget* widget = control(number)) {
        widget->setEnabled(enabled);
    }
}

void CVantorDlg::set_title(const std::string& text) {
    setWindowTitle(shown_text(text));
}

void CVantorDlg::update_data(bool save) {
    for (const BoundControl& bound : bound_controls()) {
        if (bound.alert_only && !alert_) {
            continue; // in the main window 1031 is a button and 1032 a spare box
        }
        if (save) {
            texts_.*bound.member = control_text(bound.control);
        } else {
            set_control_text(bound.control, texts_.*bound.member);
        }
    }
    auto* start = qobject_cast<QDateEdit*>(control(ctl_start_date));
    auto* end = qobject_cast<QDateEdit*>(control(ctl_end_date));
    if (start != nullptr && end != nullptr) {
        if (save) {
            start_date_ = start->date();
            end_date_ = end->date();
        } else {
            start->setDate(start_date_);
            end->setDate(end_date_);
        }
    }
}

// The memo box holds one line of at most 255 characters.
void CVantorDlg::limit_memo() {
    auto* memo = qobject_cast<QPlainTextEdit*>(control(ctl_memo));
    QString text = memo->toPlainText();
    QString fixed = text;
    fixed.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (fixed.size() > memo_limit) {
        fixed.truncate(memo_limit);
    }
    if (fixed != text) {
        const QSignalBlocker blocker(memo);
        memo->setPlainText(fixed);
        memo->moveCursor(QTextCursor::End);
    }
}

// --- display --------------------------------------------------------------------------------

void CVantorDlg::show_record(const SwipeRecord& record) {
    const bool follow = list_follows();
    const bool search = searching();
    recent_->append(record);
    if (reload_running()) {
        shown_since_reload_.push_back(record);
    }
    if (details_held()) {
        // Listed and sounded as usual; the details stay with what the operator works on.
        ++waiting_swipes_;
        last_category_wave_ = play_category_sound(record.verify_result, waves_);
    } else {
        display_record(record, true);
        select_row(static_cast<int>(recent_->size()) - 1);
    }
    if (search) {
        // While a search narrows the list, the list stays where the operator keeps it.
    } else if (follow) {
        rebuild_list_view();
    } else {
        ++rows_out_of_sight_;
    }
    update_marker();
}

void CVantorDlg::display_record(const SwipeRecord& record, bool sound) {
    // The memo box keeps what the operator has typed from one swipe to the next: take it into
    // the member before the members are written back into the boxes.
    texts_.memo = control_text(ctl_memo);
    shown_ = apply_record(texts_, record, keys_.key_in, keys_.key_out);
    set_photo_path(photo_path_for(record));
    if (sound) {
        last_category_wave_ = play_category_sound(record.verify_result, waves_);
    }
    update_data(false);
    set_control_text(ctl_time_of_day, shown_.time_of_day);
    memo_baseline_ = control_text(ctl_memo);
    request_person();
}

// True while the newest row is in sight, so that the list follows the swipes: an operator who
// has scrolled up to read is left where he is, and the marker offers the way back.
bool CVantorDlg::list_follows() const {
    const RecordListView* view = list_view();
    return view == nullptr || !view->isVisible() || (!searching() && view->last_row_visible());
}

void CVantorDlg::select_row(int row) {
    shown_row_ = row;
    RecordListView* view = list_view();
    if (view == nullptr || row < 0 || row >= static_cast<int>(recent_->size())) {
        return;
    }
    selecting_ = true;
    // The view would scroll to its new current row: whether the list follows is decided apart.
    view->setAutoScroll(false);
    const QModelIndex index = view_index(row);
    if (index.isValid()) {
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    } else {
        view->selectionModel()->clearSelection();
    }
    view->setAutoScroll(true);
    selecting_ = false;
}

// The operator chose a row: its swipe goes into the details (without its sound), and the
// commands act on it.  Typing not saved in the memo box is not carried to another swipe
// without asking.
void CVantorDlg::on_row_chosen(int row) {
    if (row == shown_row_) {
        return;
    }
    if (memo_dirty() && !dialogs_.question(memo_unsaved_question())) {
        select_row(shown_row_);
        return;
    }
    const int last = static_cast<int>(recent_->size()) - 1;
    display_record(recent_->record(row), false);
    shown_row_ = row;
    looking_back_ = row != last;
    if (!looking_back_) {
        waiting_swipes_ = 0;
    }
    update_marker();
}

void CVantorDlg::return_to_newest() {
    clear_search();
    if (recent_ == nullptr || recent_->size() == 0) {
        looking_back_ = false;
        waiting_swipes_ = 0;
        rows_out_of_sight_ = 0;
        update_marker();
        return;
    }
    const int last = static_cast<int>(recent_->size()) - 1;
    if (last != shown_row_ || waiting_swipes_ > 0) {
        if (memo_dirty() && !dialogs_.question(memo_unsaved_question())) {
            return;
        }
        display_record(recent_->record(last), false);
    }
    select_row(last);
    looking_back_ = false;
    waiting_swipes_ = 0;
    rows_out_of_sight_ = 0;
    if (RecordListView* view = list_view()) {
        view->scroll_to_last_row();
    }
    update_marker();
}

bool CVantorDlg::memo_dirty() const {
    return !alert_ && control_text(ctl_memo) != memo_baseline_;
}

void CVantorDlg::set_photo_path(const std::string& path) {
    photo_path_ = path;
    if (QWidget* photo = control(ctl_photo)) {
        photo->update();
    }
    update();
}

void CVantorDlg::rebuild_list_view() {
    if (recent_->size() > 0 && !searching()) {
        list_view()->scroll_to_last_row();
    }
    rows_out_of_sight_ = 0;
}

void CVantorDlg::clear_recent() {
    recent_->clear();
    shown_row_ = -1;
    looking_back_ = false;
    waiting_swipes_ = 0;
    rebuild_list_view();
    update_marker();
}

// --- intake ---------------------------------------------------------------------------------

void CVantorDlg::on_timer(int id) {
    if (id == count_timer_id) {
        count_people_inside();
    } else {
        intake_pass();
    }
}

void CVantorDlg::intake_pass() {
    look_at_message_file();
    take_next_message();
}

// The tick's look at ".\msg.txt": a file there is one the hand-off thread has not seen complete
// (inotify sees nothing on a network share), so it is asked to take it now.  Anything else
// standing there is shown to it once.
void CVantorDlg::look_at_message_file() {
    if (!handoff_) {
        return;
    }
    const EntryKind kind = entry_kind(contract::message_file);
    if (kind == EntryKind::regular || kind == EntryKind::symlink || kind != last_message_kind_) {
        handoff_->poke();
    }
    last_message_kind_ = kind;
}

void CVantorDlg::message_queued(const std::string& path) {
    queue_.push_back(path);
    take_next_message();
}

// One message from the queue, oldest first, taken as the pass has always taken one: a swipe is
// shown and may raise an alert, a message without an ID number asks for a reload.
void CVantorDlg::take_next_message() {
    PickedMessage message;
    while (!queue_.empty() && !message.picked_up) {
        const std::string path = std::move(queue_.front());
        queue_.pop_front();
        message = take_queued_message(path);
    }
    SwipeRecord record;
    if (!message.text.empty()) {
        parse_message_line(record, message.text);
    }
    if (message.picked_up) {
        status_.last_message = clock_now();
        refresh_status();
    }
    if (record.has_swipe()) {
        std::set<std::string> roles = read_special_roles();
        const bool alert = first_special_role(roles, record.verify_result).has_value();
        recent_->set_special_roles(std::move(roles));
        show_record(record);
        enable_control(ctl_open_door, true);
        if (alert) {
            open_alert(record);
        }
    } else if (message.picked_up) {
        set_control_text(ctl_status, status_message_found());
        refresh_latest();
    } else {
        set_control_text(ctl_status, status_no_message());
    }
}

// The alert runs its modal loop from a queued call, after this pass has returned: a modal loop
// inside the timer's own handler would keep the intake timer from firing until the alert
// closes.  From the queued call, intake goes on inside the alert's loop, and a further
// special-role swipe opens a further alert on top.
void CVantorDlg::open_alert(const SwipeRecord& record) {
    QMetaObject::invokeMethod(
        this,
        [this, record] {
            CVantorDlg alert(Mode::alert, record, dialogs_, this);
            // Stacked alerts open offset from each other, so that each can be told apart.
            const QPoint step(28, 28);
            const QRect over = geometry();
            alert.move(over.center() - QPoint(alert.width() / 2, alert.height() / 2) +
                       step * (open_alerts_ % 8));
            ++open_alerts_;
            alert.exec();
            --open_alerts_;
            // However it was closed, the alert was seen: how long it stood open, and the note.
            record_action(AuditAction::alert_acknowledged, record.id_number, true, {},
                          alert.acknowledgement_note(), alert.seconds_open());
        },
        Qt::QueuedConnection);
}

void CVantorDlg::refresh_latest() {
    if (reload_running()) {
        reload_again_ = true;
        return;
    }
    start_reload();
}

void CVantorDlg::count_people_inside() {
    set_title(people_inside_title(vantor::count_people_inside()));
    if (!alert_) {
        status_.folder_writable = directory_writable(program_directory());
        refresh_status();
    }
}

// --- database loads --------------------------------------------------------------------------

void CVantorDlg::query_recent() {
    refresh_latest();
}

void CVantorDlg::start_reload() {
    DeskWorker* desk = worker();
    if (desk == nullptr) {
        return;
    }
    update_data(true);
    shown_since_reload_.clear();
    const LoadRequest request{LoadRequest::Kind::recent, load_statement_,
                              recent_span(clock_now(), calendar_day(end_date_))};
    reload_id_ = desk->load(request);
    watch_deadline(reload_id_, false);
}

void CVantorDlg::query_by_date() {
    DeskWorker* desk = worker();
    if (desk == nullptr) {
        return;
    }
    update_data(true);
    const LoadRequest request{LoadRequest::Kind::by_date, load_statement_,
                              date_span(calendar_day(start_date_), calendar_day(end_date_))};
    watch_deadline(desk->load(request), false);
}

// A load's answer.  A reload replaces the list with the rows it found, followed by the swipes
// shown since it was asked for, and shows the newest row unless a swipe came meanwhile (the
// details keep showing the newer swipe).
void CVantorDlg::on_loaded(const LoadResult& result) {
    answered(result.id);
    if (result.request.kind == LoadRequest::Kind::by_date) {
        set_database_outcome(result.outcome);
        recent_->set_special_roles(read_special_roles());
        recent_->replace(result.records);
        shown_row_ = -1;
        set_control_text(ctl_record_count, record_count_text(recent_->size()));
        return;
    }
    if (result.id != reload_id_) {
        return;
    }
    reload_id_ = 0;
    set_database_outcome(result.outcome);
    if (result.outcome.kind == DbOutcome::Kind::failed) {
        // A statement that fails is the installer's to fix: say so once, with the cause (no
        // connection has its box already).
        deferred_->post(database_failed_text(database_failure_reason(result.outcome)));
    }
    std::vector<SwipeRecord> rows = result.records;
    const bool newer_swipes = !shown_since_reload_.empty();
    rows.insert(rows.end(), shown_since_reload_.begin(), shown_since_reload_.end());
    shown_since_reload_.clear();
    recent_->set_special_roles(read_special_roles());
    recent_->replace(std::move(rows));
    shown_row_ = -1;
    rebuild_list_view();
    set_control_text(ctl_record_count, record_count_text(recent_->size()));
    if (result.records.empty()) {
        set_control_text(ctl_status, status_empty_result());
    } else {
        set_control_text(ctl_status, status_records_found());
        set_control_text(ctl_status, status_showing_record());
        if (!newer_swipes && !details_held()) {
            // The newest record is in the list already: show it without appending it again.
            const SwipeRecord newest = result.records.back();
            display_record(newest, true);
        }
    }
    if (!details_held()) {
        // The details show the newest row (a swipe shown meanwhile is the last row).
        shown_row_ = static_cast<int>(recent_->size()) - 1;
        select_row(shown_row_);
    }
    update_marker();
    if (reload_again_) {
        reload_again_ = false;
        start_reload();
    }
}

// The window reports a request that has had no answer for longer than its bounds allow; the
// answer, should it come after all, is still taken.
void CVantorDlg::watch_deadline(std::uint64_t id, bool door) {
    unanswered_.insert(id);
    QTimer::singleShot(DeskWorker::deadline_ms(door), this, [this, id, door] {
        if (unanswered_.erase(id) == 0) {
            return;
        }
        const std::string text = door ? door_no_answer_text() : database_no_answer_text();
        log_write_entry("%s\n", text);
        if (door) {
            status_.door = DeskStatus::Door::no_answer;
        } else {
            status_.database = DeskStatus::Database::no_answer;
        }
        refresh_status();
        deferred_->post(text);
    });
}

void CVantorDlg::answered(std::uint64_t id) {
    unanswered_.erase(id);
}

// --- events ---------------------------------------------------------------------------------

void CVantorDlg::on_system_command(int id) {
    if ((id & ~0xF) == about_command) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CVantorDlg::on_list_double_clicked() {
    const int row = source_row(list_view()->currentIndex());
    if (row < 0) {
        return;
    }
    open_row_photo(recent_->record(row).id_number);
}

void CVantorDlg::paintEvent(QPaintEvent* event) {
    if (isMinimized()) {
        QPainter painter(this);
        painter.eraseRect(rect());
        const QPixmap icon = windowIcon().pixmap(32, 32);
        painter.drawPixmap((width() - icon.width()) / 2, (height() - icon.height()) / 2, icon);
        return;
    }
    QDialog::paintEvent(event);
    // The photo frame draws the photo after its own frame (PhotoFrame).
}

void CVantorDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!alert_) {
        lay_out();
        return;
    }
    RecordListView* view = list_view();
    if (view == nullptr || !isVisible()) {
        return;
    }
    // The outer rectangle in client coordinates: the frame reaches left of and above (0, 0).
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const int left = frame.x() - client.x();
    const int top = frame.y() - client.y();
    view->setGeometry(left + 20, top + 220, frame.width() - 40, frame.height() - 240);
    view->viewport()->update();
}

// The alert window keeps the dialog's keys: Enter presses its "确定", Esc closes it.  The main
// window is ended by its close box and Alt+F4 only: Enter does nothing there, and Esc brings
// the newest swipe back (a stray key once lost a typed memo and, while the monitor was closed,
// a fugitive's alert).
void CVantorDlg::keyPressEvent(QKeyEvent* event) {
    if (alert_) {
        QDialog::keyPressEvent(event);
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        return_to_newest();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        return;
    }
    QDialog::keyPressEvent(event);
}

void CVantorDlg::closeEvent(QCloseEvent* event) {
    if (memo_dirty() && !dialogs_.question(memo_unsaved_on_close_question())) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

int CVantorDlg::seconds_open() const {
    if (shown_at_ == std::chrono::steady_clock::time_point{}) {
        return 0;
    }
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - shown_at_)
                                .count());
}

std::string CVantorDlg::acknowledgement_note() const {
    const auto* note =
        findChild<QLineEdit*>(QStringLiteral("ack_note"), Qt::FindDirectChildrenOnly);
    return note == nullptr ? std::string() : program_text(note->text());
}

void CVantorDlg::showEvent(QShowEvent* event) {
    if (shown_at_ == std::chrono::steady_clock::time_point{}) {
        shown_at_ = std::chrono::steady_clock::now();
    }
    QDialog::showEvent(event);
    if (!alert_ && !event->spontaneous()) {
        // Keyboard first: the operator starts on the list.
        if (RecordListView* view = list_view()) {
            view->setFocus(Qt::OtherFocusReason);
        }
    }
}

// The memo box takes no line breaks: Enter there saves nothing and closes nothing.
bool CVantorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == search_box_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        clear_search();
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == control(ctl_memo)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (alert_) {
                keyPressEvent(key);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vantor
