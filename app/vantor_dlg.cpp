#include "app/vantor_dlg.h"

#include "app/about_dlg.h"
#include "app/command_settings.h"
#include "app/dialogs.h"
#include "app/intake.h"
#include "app/recent_model.h"
#include "app/record_list_view.h"
#include "photo/photo_drawing.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "record/message_line.h"
#include "ui_alert_dialog.h"
#include "ui_monitor_dialog.h"
#include "utility/clock.h"
#include "utility/environment.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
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
#include <QTimer>

// Q_INIT_RESOURCE declares its function in the namespace it is used in: keep it global.
static void init_window_resources() {
    Q_INIT_RESOURCE(monitor);
}

namespace vantor {
namespace {

constexpr int count_period_ms = 3000;
// How long a closing main window lets the desk's lanes answer and its outbox send.
constexpr int close_wait_ms = 3000;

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

QString cell(const std::string& gbk_text) {
    return shown_text(gbk_text).toHtmlEscaped();
}

// The panel on the photo: the person's last swipes and list standing (UTF-8 HTML, every text
// from the database escaped).
QString person_html(const PersonView& person) {
    if (!person.answered) {
        return {};
    }
    QString html = QStringLiteral("<b>") + cell(person.id_number) + QStringLiteral("</b><br>");
    html += shown_text(gbk("白名单：")) +
            shown_text(person.on_white_list ? gbk("在名单中") : gbk("不在")) +
            QStringLiteral("&nbsp;&nbsp;") + shown_text(gbk("黑名单：")) +
            (person.on_black_list ? QStringLiteral("<b style='color:#b00000'>") +
                                        shown_text(gbk("在名单中")) + QStringLiteral("</b>")
                                  : shown_text(gbk("不在")));
    if (person.outcome.kind == DbOutcome::Kind::skipped) {
        html += QStringLiteral("<br>") + shown_text(gbk("（没有配置personstr，不显示历史记录）"));
    } else if (!person.outcome.ok()) {
        html += QStringLiteral("<br>") + shown_text(gbk("历史记录：")) +
                cell(database_failure_reason(person.outcome));
    } else if (person.swipes.empty()) {
        html += QStringLiteral("<br>") + shown_text(gbk("数据库中没有此人的记录"));
    } else {
        html += QStringLiteral("<br>") + shown_text(gbk("最近的刷卡：")) +
                QStringLiteral("<table cellspacing='4'>");
        for (const PersonSwipe& swipe : person.swipes) {
            html +=
                QStringLiteral("<tr><td>") + cell(swipe.swipe_time) + QStringLiteral("</td><td>") +
                cell(swipe.device) + QStringLiteral("</td><td>") + cell(swipe.verify_result) +
                QStringLiteral("</td><td>") +
                cell(swipe.door_state.empty() ? std::string() : door_state_name(swipe.door_state)) +
                QStringLiteral("</td><td>") + cell(swipe.memo) + QStringLiteral("</td></tr>");
        }
        html += QStringLiteral("</table>");
    }
    return html;
}

// While an alert window is not armed, the keys and clicks meant for it or its controls go
// nowhere: an operator typing into another program when the alert took the focus acknowledges
// nothing.  An application-wide filter, because a key goes to the focused control first.
class AlertInputGuard final : public QObject {
public:
    explicit AlertInputGuard(CVantorDlg* alert) : QObject(alert), alert_(alert) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AlertInputGuard() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        if (alert_->acknowledgement_armed()) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget != nullptr && (widget == alert_ || alert_->isAncestorOf(widget));
    }

private:
    CVantorDlg* alert_;
};

} // namespace

QString shown_text(const std::string& gbk_text) {
    return QString::fromStdString(gbk_to_utf8(gbk_text));
}

CVantorDlg::CVantorDlg(Dialogs& dialogs, QWidget* parent)
    : CVantorDlg(Mode::monitor, SwipeRecord(), dialogs, parent) {}

CVantorDlg::CVantorDlg(Mode mode, const SwipeRecord& own, Dialogs& dialogs, QWidget* parent,
                       const std::string& late_time, const std::string& from_desk)
    : QDialog(parent), alert_(mode == Mode::alert), own_(own), dialogs_(dialogs) {
    register_resources();
    setWindowIcon(application_icon());
    if (!alert_) {
        // The desk reads the waves and the direction keys from the folder the monitor is started
        // in, then works in the program directory.
        desk_ = std::make_unique<Desk>(dialogs_);
    }
    enter_program_directory();
    build_controls();
    set_up_about();
    set_up_list();
    set_up_commands();
    if (alert_) {
        const DirectionKeys keys = read_direction_keys();
        DetailTexts texts;
        const ShownRecord shown = apply_record(texts, own_, keys.key_in, keys.key_out);
        show_details(texts, late_time.empty() ? shown.time_of_day : late_time);
        set_photo_path(photo_path_for(own_));
        // Another desk's alert names where it was raised and when its swipe happened.
        if (auto* origin = findChild<QLabel*>(QStringLiteral("site_origin"))) {
            origin->setTextFormat(Qt::PlainText);
            if (!from_desk.empty()) {
                origin->setText(shown_text(gbk("来自 ") + from_desk + gbk(" 的告警，刷卡时间 ") +
                                           (late_time.empty() ? own_.swipe_time : late_time)));
                origin->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
                origin->show();
            }
        }
        arm_guard();
        guard_ = new AlertInputGuard(this);
        const WavePaths waves = desk() != nullptr ? desk()->waves() : read_wave_paths();
        sound_play(waves.black, true);
        count_timer_ = new QTimer(this);
        connect(count_timer_, &QTimer::timeout, this, [this] { count_people_inside(); });
        count_timer_->start(count_period_ms);
        return;
    }
    set_up_desk();
    wire_desk();
    desk_->start(static_cast<long long>(process_id()));
    enable_control(ctl_save_memo, desk_->save_memo_enabled());
    enable_control(ctl_open_door, desk_->open_door_enabled());
}

CVantorDlg::~CVantorDlg() {
    if (desk_) {
        desk_->close(0);
    }
    if (alert_) {
        sound_stop_all();
    }
}

Desk* CVantorDlg::desk() const {
    if (desk_) {
        return desk_.get();
    }
    if (const auto* main = qobject_cast<const CVantorDlg*>(parent())) {
        return main->desk();
    }
    return nullptr;
}

void CVantorDlg::build_controls() {
    if (alert_) {
        alert_ui_ = std::make_unique<Ui::AlertDialog>();
        alert_ui_->setupUi(this);
        alert_ui_->ctl2->setDefault(true);
        alert_ui_->ctl2->installEventFilter(this);
        connect(alert_ui_->ctl2, &QPushButton::clicked, this, [this] {
            // Enter reaches "确定" as the default button: the key said how already.
            if (close_how_ == AlertClose::close_box) {
                close_how_ = space_pressed_ ? AlertClose::space_key : AlertClose::button;
            }
            accept();
        });
        alert_ui_->ctl1008->set_painter(photo_painter(photo_path_));
        // The alert keeps its template's size; its list is hidden.
        setFixedSize(size());
        setWindowFlag(Qt::WindowMinimizeButtonHint, false);
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    } else {
        main_ui_ = std::make_unique<Ui::MonitorDialog>();
        main_ui_->setupUi(this);
        main_ui_->ctl1008->set_painter(photo_painter(photo_path_));
        // The main window is sized by the operator (app/window_layout.h): every control
        // remembers where the template put it.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect at = child->geometry();
            template_rects_.push_back({child, LayoutRect{at.x(), at.y(), at.width(), at.height()}});
        }
        setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
        auto* start = qobject_cast<QDateEdit*>(control(ctl_start_date));
        auto* end = qobject_cast<QDateEdit*>(control(ctl_end_date));
        if (start != nullptr && end != nullptr) {
            start->setDate(today());
            end->setDate(today());
        }
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control(ctl_memo))) {
        memo->installEventFilter(this);
        connect(memo, &QPlainTextEdit::textChanged, this, &CVantorDlg::limit_memo);
        connect(memo, &QPlainTextEdit::textChanged, this, &CVantorDlg::on_memo_changed);
    }
}

void CVantorDlg::set_up_list() {
    if (alert_) {
        alert_records_ = std::make_unique<DayRecords>();
        alert_records_->append(own_, RowCategory::special);
        recent_ = new RecentRecordsModel(*alert_records_, this);
    } else {
        recent_ = new RecentRecordsModel(desk_->records(), this);
    }
    RecordListView* view = list_view();
    view->setModel(recent_);
    QHeaderView* header = view->horizontalHeader();
    for (int column = 0; column < list_column_count; ++column) {
        header->resizeSection(column, list_columns()[static_cast<std::size_t>(column)].width);
    }
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int row = source_row(index);
        if (row >= 0 && desk() != nullptr && !alert_) {
            desk()->open_photo(recent_->id(row));
        }
    });
    watch_selection();
}

void CVantorDlg::set_up_about() {
    const std::string& entry = gbk("关于 身份证门禁出入记录查询工具(&A)...");
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    about_action_ = new QAction(shown_text(entry), this);
    connect(about_action_, &QAction::triggered, this, [this] { on_system_command(about_command); });
    addAction(about_action_);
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

// The buttons: each hands the desk the id of the swipe shown at the press, and the boxes as the
// operator left them.
void CVantorDlg::set_up_commands() {
    const auto wire = [this](int number, std::function<void()> run) {
        if (auto* button = qobject_cast<QPushButton*>(control(number))) {
            connect(button, &QPushButton::clicked, this, std::move(run));
        }
    };
    if (alert_) {
        return; // the alert's buttons of the main window are hidden
    }
    wire(ctl_query, [this] {
        const auto* start = qobject_cast<QDateEdit*>(control(ctl_start_date));
        const auto* end = qobject_cast<QDateEdit*>(control(ctl_end_date));
        desk_->query_by_date(calendar_day(start->date()), calendar_day(end->date()));
    });
    wire(ctl_clear_recent, [this] { desk_->clear_recent(); });
    wire(ctl_open_door, [this] { desk_->open_door(desk_->shown().id, typed()); });
    wire(ctl_save_memo, [this] { desk_->save_memo(desk_->shown().id, control_text(ctl_memo)); });
    wire(ctl_white_list,
         [this] { desk_->add_to_list(desk_->shown().id, ListKind::white, typed()); });
    wire(ctl_black_list,
         [this] { desk_->add_to_list(desk_->shown().id, ListKind::black, typed()); });
    wire(ctl_history,
         [this] { desk_->start_history(desk_->shown().id, control_text(ctl_id_number)); });
    wire(ctl_assign_photo,
         [this] { desk_->assign_photo(desk_->shown().id, control_text(ctl_id_number)); });

    // No control sends the export command: the operator reaches it through the window's context
    // menu (ahead of the About entry) and Ctrl+Shift+E.  Not Ctrl+E: on X11 a text box takes that
    // for the end of its line, and the operator's focus is often in one.
    const QList<QAction*> present = actions();
    QAction* const first = present.isEmpty() ? nullptr : present.front();
    add_window_command(gbk("导出列表(&E)..."), QStringLiteral("export"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), first,
                       [this] { on_command(export_command); });
    // Beside it, the evidence export: a folder with every field, the photos, a page and a
    // SHA-256 manifest (Ctrl+Shift+R).
    add_window_command(gbk("导出为报告(&R)..."), QStringLiteral("export-report"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), first,
                       [this] { export_report(); });
}

void CVantorDlg::wire_desk() {
    Desk* d = desk_.get();
    connect(d, &Desk::record_added, this, &CVantorDlg::on_record_added);
    connect(d, &Desk::records_reset, this, &CVantorDlg::on_records_reset);
    connect(d, &Desk::record_changed, recent_, &RecentRecordsModel::row_changed);
    connect(d, &Desk::shown_changed, this, &CVantorDlg::on_shown_changed);
    connect(d, &Desk::view_changed, this, &CVantorDlg::on_view_changed);
    connect(d, &Desk::door_state_shown, this,
            [this] { set_control_text(ctl_door_state, desk_->shown().texts.door_state); });
    connect(d, &Desk::photo_changed, this, [this] { set_photo_path(desk_->shown().photo_path); });
    connect(d, &Desk::status_changed, this, &CVantorDlg::refresh_status);
    connect(d, &Desk::intake_status_changed, this,
            [this] { set_control_text(ctl_status, desk_->intake_status()); });
    connect(d, &Desk::title_changed, this, [this] { setWindowTitle(shown_text(desk_->title())); });
    connect(d, &Desk::person_changed, this, &CVantorDlg::on_person_changed);
    connect(d, &Desk::door_changed, this, &CVantorDlg::on_door_changed);
    connect(d, &Desk::alert_raised, this, &CVantorDlg::open_alert);
    connect(d, &Desk::alert_withdrawn, this, [this](AlertId id) {
        const auto open = alert_windows_.find(id);
        if (open != alert_windows_.end()) {
            open->second->withdraw();
        }
    });
    connect(d, &Desk::raise_requested, this, &CVantorDlg::come_to_front);
}

// --- what the desk did -------------------------------------------------------------------------

void CVantorDlg::on_record_added() {
    // Whether the list follows is decided by what was in sight before the row came.
    const bool follow = list_follows();
    recent_->row_appended();
    if (searching()) {
        // While a search narrows the list, the list stays where the operator keeps it.
    } else if (follow) {
        scroll_to_newest();
    } else {
        ++rows_out_of_sight_;
    }
    update_marker();
}

void CVantorDlg::on_records_reset() {
    recent_->rows_reset();
    rows_out_of_sight_ = 0;
    set_control_text(ctl_record_count, desk_->record_count_text());
    select_shown_row();
    scroll_to_newest();
    update_marker();
}

void CVantorDlg::on_shown_changed() {
    const ShownSwipe& shown = desk_->shown();
    show_details(shown.texts, shown.shown.time_of_day);
    set_photo_path(shown.photo_path);
    on_door_changed();
    select_shown_row();
    update_marker();
}

void CVantorDlg::on_view_changed() {
    select_shown_row();
    update_marker();
}

void CVantorDlg::on_door_changed() {
    auto* button = qobject_cast<QPushButton*>(control(ctl_open_door));
    if (button == nullptr || !desk_) {
        return;
    }
    const bool busy = desk_->door_busy(desk_->shown().id);
    const QString text = shown_text(busy ? gbk("正在开门...") : gbk("开门(&O)"));
    if (button->text() != text) {
        button->setText(text);
    }
    button->setEnabled(!busy && desk_->open_door_enabled());
}

void CVantorDlg::on_person_changed() {
    if (QWidget* photo = control(ctl_photo)) {
        photo->setToolTip(person_panel());
    }
}

QString CVantorDlg::person_panel() const {
    return desk() != nullptr && !alert_ ? person_html(desk()->person()) : QString();
}

// The alert runs its modal loop from the desk's queued call: the intake goes on inside it, and a
// further special-role swipe opens a further alert on top.
void CVantorDlg::open_alert(AlertId id, const SwipeRecord& record, const std::string& late_time) {
    const DeskAlert* raised = desk_->alert(id);
    CVantorDlg alert(Mode::alert, record, dialogs_, this, late_time,
                     raised != nullptr ? raised->from_desk : std::string());
    // Stacked alerts open offset from each other, so that each can be told apart.
    const QPoint step(28, 28);
    const QRect over = geometry();
    alert.move(over.center() - QPoint(alert.width() / 2, alert.height() / 2) +
               step * (open_alerts_ % 8));
    ++open_alerts_;
    // Open once its loop runs: only then may the message file go.
    QTimer::singleShot(0, &alert, [this, id] { desk_->alert_opened(id); });
    alert_windows_[id] = &alert;
    alert.exec();
    alert_windows_.erase(id);
    --open_alerts_;
    desk_->alert_closed(id, alert.close_how(), alert.acknowledgement_note(), alert.seconds_open());
}

void CVantorDlg::come_to_front() {
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

// --- controls ----------------------------------------------------------------------------------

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
        label->setTextFormat(Qt::PlainText);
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

DetailTexts CVantorDlg::typed() const {
    DetailTexts texts;
    for (const BoundControl& bound : bound_controls()) {
        if (bound.alert_only && !alert_) {
            continue; // in the main window 1031 is a button and 1032 a spare box
        }
        texts.*bound.member = control_text(bound.control);
    }
    return texts;
}

void CVantorDlg::show_details(const DetailTexts& texts, const std::string& time_of_day) {
    showing_ = true;
    for (const BoundControl& bound : bound_controls()) {
        if (bound.alert_only && !alert_) {
            continue;
        }
        set_control_text(bound.control, texts.*bound.member);
    }
    set_control_text(ctl_time_of_day, time_of_day);
    showing_ = false;
}

void CVantorDlg::set_photo_path(const std::string& path) {
    photo_path_ = path;
    if (QWidget* photo = control(ctl_photo)) {
        photo->update();
    }
    update();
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

void CVantorDlg::on_memo_changed() {
    if (desk_) {
        desk_->memo_typed(control_text(ctl_memo));
    }
}

std::vector<std::string> CVantorDlg::status_texts() const {
    return desk() != nullptr ? desk()->status_texts() : std::vector<std::string>{};
}

// --- the list ----------------------------------------------------------------------------------

// The view makes a new selection model with every model it is given (the search swaps them).
void CVantorDlg::watch_selection() {
    connect(list_view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!selecting_ && current.isValid()) {
                    on_row_chosen(source_row(current));
                }
            });
}

// The operator chose a row: its swipe goes into the details, and the commands act on it, unless
// the operator keeps the memo typed for the swipe shown.
void CVantorDlg::on_row_chosen(int row) {
    if (alert_ || row < 0) {
        return;
    }
    desk_->choose(recent_->id(row));
    select_shown_row();
    update_marker();
}

// The row of the swipe in the details, selected without reacting to it (none when it is not
// listed).
void CVantorDlg::select_shown_row() {
    RecordListView* view = list_view();
    if (view == nullptr || !desk_) {
        return;
    }
    const int row = recent_->row_of(desk_->shown().id);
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

// True while the newest row is in sight, so that the list follows the swipes: an operator who
// has scrolled up to read is left where he is, and the marker offers the way back.
bool CVantorDlg::list_follows() const {
    const RecordListView* view = list_view();
    return view == nullptr || !view->isVisible() || (!searching() && view->last_row_visible());
}

void CVantorDlg::scroll_to_newest() {
    if (recent_->size() > 0 && !searching()) {
        list_view()->scroll_to_last_row();
    }
    rows_out_of_sight_ = 0;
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
            select_shown_row();
            scroll_to_newest();
        }
        return;
    }
    if (filter_model_ == nullptr) {
        filter_model_ = new RecordFilterModel(desk_->records(), recent_, this);
    }
    filter_model_->set_pattern(gbk_text);
    if (!searching()) {
        view->setModel(filter_model_);
        watch_selection();
        select_shown_row();
    }
}

void CVantorDlg::export_report() {
    if (!desk_) {
        return;
    }
    std::vector<RecordId> ids;
    const QAbstractItemModel* shown = list_view()->model();
    ids.reserve(static_cast<std::size_t>(shown->rowCount()));
    for (int view_row = 0; view_row < shown->rowCount(); ++view_row) {
        ids.push_back(recent_->id(source_row(shown->index(view_row, 0))));
    }
    desk_->export_report(ids, searching() ? program_text(search_box_->text()) : std::string());
}

// --- events ------------------------------------------------------------------------------------

void CVantorDlg::on_system_command(int id) {
    if ((id & ~0xF) == about_command) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CVantorDlg::on_command(int id) {
    if (id == export_command && desk_) {
        desk_->export_list();
    }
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
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            close_how_ = AlertClose::enter_key;
        } else if (event->key() == Qt::Key_Escape) {
            close_how_ = AlertClose::escape_key;
        }
        QDialog::keyPressEvent(event);
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        clear_search();
        desk_->return_to_newest();
        scroll_to_newest();
        update_marker();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        return;
    }
    QDialog::keyPressEvent(event);
}

void CVantorDlg::closeEvent(QCloseEvent* event) {
    if (alert_ && !acknowledgement_armed()) {
        event->ignore(); // the close box in the alert's first second: no acknowledgement
        return;
    }
    if (desk_ && !desk_->may_close()) {
        event->ignore();
        return;
    }
    if (desk_) {
        desk_->close(close_wait_ms);
    }
    QDialog::closeEvent(event);
}

void CVantorDlg::count_people_inside() {
    if (desk_) {
        desk_->count_people_inside(); // the title comes back through the desk
        return;
    }
    setWindowTitle(shown_text(people_inside_title(vantor::count_people_inside())));
}

int CVantorDlg::seconds_open() const {
    if (shown_at_ == std::chrono::steady_clock::time_point{}) {
        return 0;
    }
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - shown_at_)
                                .count());
}

void CVantorDlg::arm_guard() {
    armed_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(alert_guard_ms);
}

bool CVantorDlg::acknowledgement_armed() const {
    return !alert_ || std::chrono::steady_clock::now() >= armed_at_;
}

void CVantorDlg::withdraw() {
    if (!alert_ || !isVisible()) {
        return;
    }
    close_how_ = AlertClose::elsewhere;
    done(QDialog::Rejected);
}

std::string CVantorDlg::origin_text() const {
    const auto* origin = findChild<QLabel*>(QStringLiteral("site_origin"));
    return origin != nullptr && origin->isVisibleTo(this) ? program_text(origin->text())
                                                          : std::string();
}

// An alert that comes to the front again (the operator was elsewhere) waits its second anew.
void CVantorDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (alert_ && event->type() == QEvent::ActivationChange && isActiveWindow()) {
        arm_guard();
    }
}

std::string CVantorDlg::acknowledgement_note() const {
    const auto* note =
        findChild<QLineEdit*>(QStringLiteral("ack_note"), Qt::FindDirectChildrenOnly);
    return note == nullptr ? std::string() : program_text(note->text());
}

void CVantorDlg::showEvent(QShowEvent* event) {
    if (shown_at_ == std::chrono::steady_clock::time_point{}) {
        shown_at_ = std::chrono::steady_clock::now();
        if (alert_) {
            arm_guard();
        }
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
    if (alert_ && alert_ui_ && watched == alert_ui_->ctl2) {
        // Space on "确定" clicks it on its release, Enter at once: remembered for the record.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            space_pressed_ = key == Qt::Key_Space;
            if (event->type() == QEvent::KeyPress &&
                (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                close_how_ = AlertClose::enter_key;
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            space_pressed_ = false;
        }
        return QDialog::eventFilter(watched, event);
    }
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
