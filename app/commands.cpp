// The operator commands of the monitor window: the buttons that act on the shown swipe, the
// history query and the export.  Each handler that uses the details first reads the boxes back
// into the members (update_data(true)), so that what the operator typed is what it acts on.
// The work itself lives below the window (link/, db/, lists/, photo/); the handlers show its
// messages through the window's Dialogs.

#include "app/command_settings.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/display.h"
#include "app/recent_model.h"
#include "app/vantor_dlg.h"
#include "db/records.h"
#include "link/door_command.h"
#include "lists/list_entry.h"
#include "lists/operator_commands.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/config.h"
#include "utility/environment.h"

#include <QAction>
#include <QPushButton>

#include <optional>

namespace vantor {
namespace {

std::optional<int> cached_door_save_type;

// The door-state code of a door opened by hand ("手动开门").
constexpr const char* opened_by_hand = "2";

ShownPerson shown_person(const DetailTexts& texts) {
    return {texts.id_number, texts.name, texts.sex, texts.nation, texts.address, texts.birthday};
}

} // namespace

int door_save_type() {
    if (!cached_door_save_type) {
        cached_door_save_type = working_config_int("common", "save-type", 1);
    }
    return *cached_door_save_type;
}

void command_testing::forget_first_use_values() {
    cached_door_save_type.reset();
}

void CVantorDlg::set_up_commands() {
    const auto wire = [this](int number, void (CVantorDlg::*handler)()) {
        if (auto* button = qobject_cast<QPushButton*>(control(number))) {
            connect(button, &QPushButton::clicked, this, handler);
        }
    };
    wire(ctl_query, &CVantorDlg::query_by_date);
    wire(ctl_clear_recent, &CVantorDlg::clear_recent);
    wire(ctl_open_door, &CVantorDlg::on_open_door);
    wire(ctl_save_memo, &CVantorDlg::on_save_memo);
    wire(ctl_white_list, &CVantorDlg::on_white_list);
    wire(ctl_black_list, &CVantorDlg::on_black_list);
    wire(ctl_history, &CVantorDlg::on_history);
    if (alert_) {
        return; // 1031 is a box in the alert, which has no list to export either
    }
    wire(ctl_assign_photo, &CVantorDlg::on_assign_photo);

    // No control sends the export command: the operator reaches it through the window's context
    // menu (ahead of the About entry) and Ctrl+Shift+E.  Not Ctrl+E: on X11 a text box takes that
    // for the end of its line, and the operator's focus is often in one.
    auto* export_action =
        new QAction(QString::fromStdString(gbk_to_utf8(gbk("导出列表(&E)..."))), this);
    export_action->setObjectName(QStringLiteral("export"));
    export_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    export_action->setShortcutContext(Qt::WindowShortcut);
    connect(export_action, &QAction::triggered, this, [this] { on_command(export_command); });
    const QList<QAction*> present = actions();
    insertAction(present.isEmpty() ? nullptr : present.front(), export_action);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CVantorDlg::on_command(int id) {
    if (id == export_command && !alert_) {
        on_export();
    }
}

// "开门(&O)": sends the door frame for the shown swipe's device, then marks the swipe as opened
// by hand on screen and, unless save-type is 0, in the database.  On the pipe route the swipe is
// marked only when the service took the command; otherwise it stays as it was and the operator
// is told.  The datagram route cannot know, and marks.  A device text without an address skips
// the send and the marking.
void CVantorDlg::on_open_door() {
    update_data(true);
    const DoorOpening opening = open_door(texts_.device, shown_.door_index);
    if (opening.not_taken_by_service()) {
        dialogs_.message(gbk("服务未接收开门命令！"));
    } else if (opening.address_present) {
        if (door_save_type() != 0) {
            db_exec_update(state_statement_, opened_by_hand, texts_.id_number, shown_.swipe_time);
        }
        texts_.door_state = door_state_name(opened_by_hand);
        update_data(false);
    }
    enable_control(ctl_open_door, program_config_int("common", "direct-open-enabled", 1) != 0);
}

// "保存备注": the memo box (at most 255 characters) for the shown swipe; silent either way.
void CVantorDlg::on_save_memo() {
    update_data(true);
    db_save_memo(memo_statement_, texts_.memo, texts_.id_number, shown_.swipe_time);
}

void CVantorDlg::on_white_list() {
    update_data(true);
    dialogs_.message(append_list_entry(ListKind::white, shown_person(texts_)).message);
}

void CVantorDlg::on_black_list() {
    update_data(true);
    dialogs_.message(append_list_entry(ListKind::black, shown_person(texts_)).message);
}

// "指定新头像": copies a JPEG chosen by the operator onto img(id_number, ".jpg"), which is
// preferred for this person from then on, and shows the chosen file at once.  The ID number is
// the box's text as it stands.
void CVantorDlg::on_assign_photo() {
    const std::string id_number = control_text(ctl_id_number);
    if (const auto refusal = assign_photo_refusal(id_number)) {
        dialogs_.message(*refusal);
        return;
    }
    enter_program_directory();
    const std::optional<std::string> chosen = dialogs_.open_file("Jpeg Files(*.jpg)");
    if (!chosen) {
        return;
    }
    const CommandResult copied = copy_assigned_photo(id_number, *chosen);
    enter_program_directory();
    if (copied.ok) {
        dialogs_.message(copied.message);
        set_photo_path(*chosen);
    }
}

// "查询历史": the history query tool with the launch token, or the folder "data".
void CVantorDlg::on_history() {
    open_history_query();
}

// Command 1009: the list's rows as text, one line per row, with the rows' photos in the
// "-image" folder beside the chosen file.  A row's photo key is its record's id_number.
void CVantorDlg::on_export() {
    enter_program_directory();
    const std::optional<std::string> chosen = dialogs_.save_file("Txt Files(*.txt)", "txt");
    if (!chosen) {
        return;
    }
    enter_program_directory();

    ExportTable table;
    for (const ListColumn& column : list_columns()) {
        table.headers.push_back(column.caption);
    }
    for (const SwipeRecord& record : recent_->records()) {
        ExportRow row;
        for (int column = 0; column < list_column_count; ++column) {
            row.cells.push_back(list_cell_text(record, column));
        }
        row.photo_key = record.id_number;
        table.rows.push_back(std::move(row));
    }
    dialogs_.message(export_list(*chosen, table).message);
}

} // namespace vantor
