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
#include "app/worker.h"
#include "db/records.h"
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

// The door-state code of a door opened by hand ("手动开门").
constexpr const char* opened_by_hand = "2";

ShownPerson shown_person(const DetailTexts& texts) {
    return {texts.id_number, texts.name, texts.sex, texts.nation, texts.address, texts.birthday};
}

} // namespace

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
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CVantorDlg::on_command(int id) {
    if (id == export_command && !alert_) {
        on_export();
    }
}

// "开门(&O)": the worker sends the door frame for the shown swipe's device and, once the command
// went out, stores the door state "2" for that swipe unless save-type is 0.  The swipe is marked
// as opened by hand on screen when the answer comes, if it is still the one shown; only a device
// text without an address sends and marks nothing.
void CVantorDlg::on_open_door() {
    update_data(true);
    if (DeskWorker* desk = worker()) {
        const DoorRequest request{texts_.device, shown_.door_index, state_statement_,
                                  texts_.id_number, shown_.swipe_time};
        watch_deadline(desk->open_door(request), true);
    }
    enable_control(ctl_open_door, program_config_int("common", "direct-open-enabled", 1) != 0);
}

void CVantorDlg::on_door_done(const DoorResult& result) {
    answered(result.id);
    if (result.opening.not_taken_by_service()) {
        status_.door = DeskStatus::Door::not_taken;
        status_.door_reason = door_not_taken_reason(result.opening);
        refresh_status();
        record_action(AuditAction::door_opened, result.request.id_number, false,
                      status_.door_reason);
        dialogs_.warning(door_not_taken_text(status_.door_reason));
        return;
    }
    record_action(AuditAction::door_opened, result.request.id_number, result.opened,
                  result.opened ? std::string() : gbk("刷卡设备没有地址，没有发送开门命令"));
    if (result.opening.address_present && result.opening.address_parsed) {
        status_.door = DeskStatus::Door::taken;
        status_.door_reason.clear();
    }
    if (result.opened) {
        set_database_outcome(result.state_outcome);
        recent_->note_door_opened(result.request.id_number, result.request.swipe_time);
    }
    refresh_status();
    if (!result.opened) {
        return;
    }
    // Only the door state box changes: the operator may have typed since the button was pressed.
    if (texts_.id_number == result.request.id_number &&
        shown_.swipe_time == result.request.swipe_time) {
        texts_.door_state = door_state_name(opened_by_hand);
        set_control_text(ctl_door_state, texts_.door_state);
    }
}

// "保存备注": the memo box (at most 255 characters) for the shown swipe, saved by the worker.
// The typing counts as saved once asked for; a save that fails says so with its cause.
void CVantorDlg::on_save_memo() {
    update_data(true);
    memo_baseline_ = texts_.memo;
    update_marker();
    if (DeskWorker* desk = worker()) {
        const UpdateRequest request{UpdateRequest::Kind::memo, memo_statement_, texts_.memo,
                                    texts_.id_number, shown_.swipe_time};
        watch_deadline(desk->update(request), false);
    }
}

void CVantorDlg::on_updated(const UpdateResult& result) {
    answered(result.id);
    set_database_outcome(result.outcome);
    const bool saved = result.outcome.kind == DbOutcome::Kind::done;
    record_action(AuditAction::memo_saved, result.request.id_number, saved,
                  saved ? std::string()
                  : result.outcome.kind == DbOutcome::Kind::skipped
                      ? gbk("没有保存：没有配置updatememo或save-type为0")
                      : database_failure_reason(result.outcome),
                  result.request.value);
    if (result.outcome.kind == DbOutcome::Kind::done) {
        recent_->note_memo(result.request.id_number, result.request.swipe_time,
                           result.request.value);
    }
    // No connection has its own box already ("打开数据库失败或者连接已用完！").
    if (result.outcome.kind == DbOutcome::Kind::failed) {
        dialogs_.warning(memo_not_saved_text(database_failure_reason(result.outcome)));
    }
}

void CVantorDlg::on_white_list() {
    add_to_list(ListKind::white);
}

void CVantorDlg::on_black_list() {
    add_to_list(ListKind::black);
}

// "加入白名单" / "加入黑名单": one entry for the shown person.  A person already on the list, or
// a black-listed person about to be white-listed, is asked about first.
void CVantorDlg::add_to_list(ListKind kind) {
    update_data(true);
    if (const auto question = list_question(kind, texts_.id_number);
        !question.empty() && !dialogs_.question(question)) {
        return;
    }
    const ListResult added = append_list_entry(kind, shown_person(texts_));
    record_action(kind == ListKind::white ? AuditAction::white_list : AuditAction::black_list,
                  texts_.id_number, added.outcome == ListOutcome::added,
                  added.outcome == ListOutcome::added ? std::string() : added.message);
    dialogs_.message(added.message);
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
    record_action(AuditAction::photo_assigned, id_number, copied.ok,
                  copied.ok ? std::string() : gbk("照片没有复制到照片目录"), *chosen);
    if (copied.ok) {
        dialogs_.message(copied.message);
        set_photo_path(*chosen);
    }
}

// "查询历史": the history query tool with the launch token, or the folder "data".  A tool that
// is not there is said so, with where it is looked for.
void CVantorDlg::on_history() {
    // Done only once the tool's exec succeeded: a tool that is missing, not executable or fails
    // to start is said, and recorded as not done.
    const int code = open_history_query();
    const bool started = code == 0;
    const std::string& why = code == -1 ? history_missing_text() : history_not_started_text();
    record_action(AuditAction::history_launched, texts_.id_number, started,
                  started ? std::string() : why);
    if (!started) {
        dialogs_.warning(why);
    }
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
    const CommandResult exported = export_list(*chosen, table);
    record_action(AuditAction::exported, std::string(), exported.ok,
                  exported.ok ? std::string() : exported.message, *chosen);
    dialogs_.message(exported.message);
}

} // namespace vantor
