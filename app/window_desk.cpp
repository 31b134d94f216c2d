// The main window's frame around the specified controls: its layout at any size, the status
// line, the marker over the list, the keys (tab order, F1).  The arrangement is worked out by
// app/window_layout.h and the texts by app/desk_status.h and app/display.h.

#include "app/controls.h"
#include "app/dialogs.h"
#include "app/recent_model.h"
#include "app/record_list_view.h"
#include "app/vantor_dlg.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/clock.h"
#include "utility/environment.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace vantor {
namespace {

QRect to_rect(const LayoutRect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

} // namespace

void CVantorDlg::set_up_desk() {
    // The status line under the list: one label a field.
    status_line_ = new QFrame(this);
    status_line_->setObjectName(QStringLiteral("status-line"));
    auto* row = new QHBoxLayout(status_line_);
    row->setContentsMargins(8, 0, 8, 2);
    row->setSpacing(16);
    for (const char* name : {"status-message", "status-database", "status-door", "status-folder",
                             "status-outbox", "status-site"}) {
        auto* label = new QLabel(status_line_);
        label->setObjectName(QString::fromLatin1(name));
        // Texts from the database and the messages: never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        status_labels_.push_back(label);
        row->addWidget(label, name == std::string("status-database") ? 1 : 0);
    }

    // The marker over the list's lower right corner: new swipes wait, or lie below.
    newest_marker_ = new QPushButton(this);
    newest_marker_->setObjectName(QStringLiteral("newest-marker"));
    newest_marker_->setFocusPolicy(Qt::NoFocus);
    newest_marker_->setStyleSheet(
        QStringLiteral("QPushButton { background: #1f5fbf; color: white; border-radius: 4px; "
                       "padding: 3px 10px; font-weight: bold; }"));
    newest_marker_->hide();
    connect(newest_marker_, &QPushButton::clicked, this, [this] {
        clear_search();
        desk_->return_to_newest();
        scroll_to_newest();
        update_marker();
    });
    connect(list_view()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Scrolled down to the newest row by hand: nothing waits below any more.
        if (rows_out_of_sight_ > 0 && list_view()->last_row_visible()) {
            rows_out_of_sight_ = 0;
            update_marker();
        }
    });

    // The vertical scroll bar takes room from the columns when it appears.
    connect(list_view()->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { fit_columns(); });

    // The search of the list: Ctrl+F opens a box above the list; Esc there puts it away.
    search_label_ = new QLabel(shown_text(gbk("查找(&F)：")), this);
    search_label_->setObjectName(QStringLiteral("search-label"));
    search_box_ = new QLineEdit(this);
    search_box_->setObjectName(QStringLiteral("search"));
    search_box_->setPlaceholderText(shown_text(gbk("姓名、证件号码、设备或验证信息")));
    search_box_->setClearButtonEnabled(true);
    search_label_->setBuddy(search_box_);
    search_label_->hide();
    search_box_->hide();
    search_box_->installEventFilter(this);
    connect(search_box_, &QLineEdit::textChanged, this,
            [this](const QString& text) { set_search(utf8_to_gbk(text.toStdString())); });
    // In the context menu after the export.
    const QList<QAction*> before_find = actions();
    add_window_command(gbk("查找(&F)..."), QStringLiteral("find"), QKeySequence(QKeySequence::Find),
                       before_find.size() > 1 ? before_find[1] : nullptr,
                       [this] { open_search(); });

    details_frame_ = findChild<QGroupBox*>(QStringLiteral("details"), Qt::FindDirectChildrenOnly);

    // F1: the keys; the About box stays in the context menu.
    // In the context menu after the export, before the About entry and its separator.
    const QList<QAction*> present = actions();
    const qsizetype about = present.indexOf(about_action_);
    add_window_command(gbk("键盘操作(&K)..."), QStringLiteral("keys"), QKeySequence(Qt::Key_F1),
                       about > 0 ? present[about - 1] : nullptr, [this] { show_keys(); });

    set_tab_order();
    setMinimumSize(minimum_window_width, minimum_window_height);
    // The template's size, as far as the screen allows (a high scale factor on a small screen).
    QSize first(initial_window_width, initial_window_height);
    if (const QScreen* screen = this->screen()) {
        const QSize room = screen->availableGeometry().size() - QSize(0, 40);
        first = first.boundedTo(room).expandedTo(minimumSize());
    }
    resize(first);
    lay_out();
    refresh_status();
}

// Every control where app/window_layout.h puts it for the current size.
void CVantorDlg::lay_out() {
    if (template_rects_.empty() || status_line_ == nullptr) {
        return;
    }
    const WindowLayout layout(width(), height());
    RecordListView* view = list_view();
    for (const auto& [widget, at] : template_rects_) {
        if (widget == view) {
            widget->setGeometry(to_rect(layout.list()));
        } else if (widget == details_frame_) {
            widget->setGeometry(to_rect(layout.details_frame()));
        } else {
            widget->setGeometry(to_rect(layout.detail(at)));
        }
    }
    status_line_->setGeometry(to_rect(layout.status_line()));
    if (search_box_ != nullptr && search_box_->isVisible()) {
        // The search box takes a row off the top of the list.
        QRect list = view->geometry();
        const int row = search_box_->sizeHint().height();
        const int label = search_label_->sizeHint().width();
        search_label_->setGeometry(list.x(), list.y(), label, row);
        search_box_->setGeometry(list.x() + label + 4, list.y(), list.width() - label - 4, row);
        list.setTop(list.top() + row + 4);
        view->setGeometry(list);
    }
    fit_columns();
    update_marker();
}

// The columns keep the template's widths; a list wider than all of them together (a large
// window) shares the extra width out in the same proportions, so no blank strip is left.
void CVantorDlg::fit_columns() {
    RecordListView* view = list_view();
    QHeaderView* header = view->horizontalHeader();
    int total = 0;
    for (const ListColumn& column : list_columns()) {
        total += column.width;
    }
    const int room =
        view->width() - 2 * view->frameWidth() -
        (view->verticalScrollBar()->isVisible() ? view->verticalScrollBar()->width() : 0);
    int used = 0;
    for (int column = 0; column < list_column_count; ++column) {
        const int width = list_columns()[static_cast<std::size_t>(column)].width;
        int size = width;
        if (room > total) {
            size = column + 1 == list_column_count ? room - used : width * room / total;
        }
        header->resizeSection(column, size);
        used += size;
    }
}

// The marker shows what waits; it sits over the list's lower right corner.
void CVantorDlg::update_marker() {
    if (newest_marker_ == nullptr) {
        return;
    }
    const std::string text =
        newest_marker_text(desk_->waiting_swipes(), rows_out_of_sight_, desk_->looking_back());
    if (text.empty()) {
        newest_marker_->hide();
        return;
    }
    newest_marker_->setText(shown_text(text));
    newest_marker_->adjustSize();
    const RecordListView* view = list_view();
    const QRect list = view->geometry();
    const int right = list.x() + view->viewport()->geometry().right();
    const int bottom = list.y() + view->viewport()->geometry().bottom();
    newest_marker_->move(right - newest_marker_->width() - 6,
                         bottom - newest_marker_->height() - 6);
    newest_marker_->show();
    newest_marker_->raise();
}

void CVantorDlg::open_search() {
    if (search_box_ == nullptr) {
        return;
    }
    if (!search_box_->isVisible()) {
        search_label_->show();
        search_box_->show();
        lay_out();
    }
    search_box_->setFocus(Qt::ShortcutFocusReason);
    search_box_->selectAll();
}

void CVantorDlg::clear_search() {
    if (search_box_ == nullptr || !search_box_->isVisible()) {
        return;
    }
    const bool had_focus = search_box_->hasFocus();
    search_box_->clear(); // the whole list again
    search_label_->hide();
    search_box_->hide();
    lay_out();
    if (had_focus) {
        list_view()->setFocus(Qt::OtherFocusReason);
    }
}

void CVantorDlg::refresh_status() {
    if (status_labels_.empty() || !desk_) {
        return;
    }
    const DeskStatus& status = desk_->status();
    const bool database = status.database == DeskStatus::Database::failing ||
                          status.database == DeskStatus::Database::no_answer;
    const bool door =
        status.door == DeskStatus::Door::not_taken || status.door == DeskStatus::Door::no_answer;
    const bool trouble[] = {!status.late_swipe.empty(), database, door, !status.folder_writable,
                            desk_->writes_waiting() > 0,
                            status.site.hearing == SiteStatus::Hearing::not_heard};
    const std::vector<std::string> texts = desk_->status_texts();
    for (std::size_t i = 0; i < status_labels_.size(); ++i) {
        // Only what changed: the status is told of several times a swipe, and a style sheet
        // set again polishes the label anew.  The site's alerts have a field only while they
        // are shared.
        QLabel* label = status_labels_[i];
        if (label->isVisibleTo(this) != (i < texts.size())) {
            label->setVisible(i < texts.size());
        }
        const QString text = i < texts.size() ? shown_text(texts[i]) : QString();
        if (label->text() != text) {
            label->setText(text);
        }
        const QString style = i < texts.size() && trouble[i]
                                  ? QStringLiteral("color: #b00000; font-weight: bold;")
                                  : QString();
        if (label->styleSheet() != style) {
            label->setStyleSheet(style);
        }
    }
}

void CVantorDlg::show_keys() {
    dialogs_.message(keys_help_text());
}

// The list first, then the door and the memo, the other commands, and the detail boxes last:
// the keys an operator needs most are a Tab or two away.
void CVantorDlg::set_tab_order() {
    const int order[] = {ctl_recent_list,  ctl_open_door,  ctl_memo,         ctl_save_memo,
                         ctl_white_list,   ctl_black_list, ctl_assign_photo, ctl_history,
                         ctl_clear_recent, ctl_name,       ctl_sex,          ctl_nation,
                         ctl_birthday,     ctl_id_number,  ctl_direction,    ctl_address,
                         ctl_authority,    ctl_door_state, ctl_valid_from,   ctl_valid_until,
                         ctl_time_of_day,  ctl_device,     ctl_verify_result};
    QWidget* previous = nullptr;
    for (const int number : order) {
        QWidget* widget = control(number);
        if (widget == nullptr) {
            continue;
        }
        if (previous != nullptr) {
            setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

} // namespace vantor
