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
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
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

QString shown_text(const std::string& gbk_text) {
    return QString::fromStdString(gbk_to_utf8(gbk_text));
}

std::string program_text(const QString& text) {
    return utf8_to_gbk(text.toStdString());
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

    if (alert_) {
        show_record(own_);
        sound_play(waves_.black, true);
    } else {
        const DbStatements statements = read_db_statements();
        load_statement_ = statements.loadstr;
        memo_statement_ = statements.updatememo;
        state_statement_ = statements.updatestate;
        enable_control(ctl_save_memo, !memo_statement_.empty());
        handle_ = static_cast<long long>(::getpid());
        ini_write_string(contract::handle_section, contract::handle_key, int_to_string(handle_),
                         config_file_name);
        worker_ = std::make_unique<DeskWorker>();
        connect(worker_.get(), &DeskWorker::loaded, this, &CVantorDlg::on_loaded);
        connect(worker_.get(), &DeskWorker::updated, this, &CVantorDlg::on_updated);
        connect(worker_.get(), &DeskWorker::door_done, this, &CVantorDlg::on_door_done);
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
        alert_ui_->ctl1008->set_painter([this](QPainter& painter, const QRect& inner) {
            paint_photo(photo_path_, painter, inner);
        });
    } else {
        main_ui_ = std::make_unique<Ui::MonitorDialog>();
        main_ui_->setupUi(this);
        main_ui_->ctl1008->set_painter([this](QPainter& painter, const QRect& inner) {
            paint_photo(photo_path_, painter, inner);
        });
    }
    setFixedSize(size());
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control(ctl_memo))) {
        memo->installEventFilter(this);
        connect(memo, &QPlainTextEdit::textChanged, this, &CVantorDlg::limit_memo);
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
    about_action_->setShortcut(QKeySequence(Qt::Key_F1));
    about_action_->setShortcutContext(Qt::WindowShortcut);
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
    recent_->append(record);
    if (reload_running()) {
        shown_since_reload_.push_back(record);
    }
    display_record(record);
}

void CVantorDlg::display_record(const SwipeRecord& record) {
    // The memo box keeps what the operator has typed from one swipe to the next: take it into
    // the member before the members are written back into the boxes.
    texts_.memo = control_text(ctl_memo);
    shown_ = apply_record(texts_, record, keys_.key_in, keys_.key_out);
    set_photo_path(photo_path_for(record));
    last_category_wave_ = play_category_sound(record.verify_result, waves_);
    update_data(false);
    set_control_text(ctl_time_of_day, shown_.time_of_day);
    rebuild_list_view();
}

void CVantorDlg::set_photo_path(const std::string& path) {
    photo_path_ = path;
    if (QWidget* photo = control(ctl_photo)) {
        photo->update();
    }
    update();
}

void CVantorDlg::rebuild_list_view() {
    if (recent_->size() > 0) {
        list_view()->scroll_to_last_row();
    }
}

void CVantorDlg::clear_recent() {
    recent_->clear();
    rebuild_list_view();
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
    if (record.has_swipe()) {
        show_record(record);
        enable_control(ctl_open_door, true);
        if (first_special_role(read_special_roles(), record.verify_result)) {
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
            alert.exec();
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
        recent_->replace(result.records);
        set_control_text(ctl_record_count, record_count_text(recent_->size()));
        return;
    }
    if (result.id != reload_id_) {
        return;
    }
    reload_id_ = 0;
    std::vector<SwipeRecord> rows = result.records;
    const bool newer_swipes = !shown_since_reload_.empty();
    rows.insert(rows.end(), shown_since_reload_.begin(), shown_since_reload_.end());
    shown_since_reload_.clear();
    recent_->replace(std::move(rows));
    rebuild_list_view();
    set_control_text(ctl_record_count, record_count_text(recent_->size()));
    if (result.records.empty()) {
        set_control_text(ctl_status, status_empty_result());
    } else {
        set_control_text(ctl_status, status_records_found());
        set_control_text(ctl_status, status_showing_record());
        if (!newer_swipes) {
            // The newest record is in the list already: show it without appending it again.
            const SwipeRecord newest = result.records.back();
            display_record(newest);
        }
    }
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
    const QModelIndex current = list_view()->currentIndex();
    if (!current.isValid()) {
        return;
    }
    open_row_photo(recent_->record(current.row()).id_number);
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

// Enter is the dialog's OK: it presses a visible default button when there is one (the alert's
// "确定") and otherwise closes the window, as it always has.
void CVantorDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        for (QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            if (button->isDefault() && button->isVisible()) {
                QDialog::keyPressEvent(event);
                return;
            }
        }
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The memo box does not take line breaks: Enter there is the dialog's Enter.
bool CVantorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == control(ctl_memo)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vantor
