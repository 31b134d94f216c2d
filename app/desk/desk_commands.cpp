// The desk's commands: each acts on the swipe named by the id captured at the press, with the
// detail boxes as they stood then.  Writes owed to the database go through the outbox; the
// door has a lane of its own that never waits behind the database.

#include "app/command_settings.h"
#include "app/desk/desk.h"
#include "app/desk/desk_work.h"
#include "app/desk/lane.h"
#include "app/dialogs.h"
#include "app/message_sinks.h"
#include "lists/list_entry.h"
#include "lists/operator_commands.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

#include <QTimer>

namespace vantor {
namespace {

// After a failed send, the outbox tries again after this long (doubling to the longest), or
// as soon as any statement gets through.
constexpr int outbox_retry_first_ms = 5000;
constexpr int outbox_retry_longest_ms = 5 * 60 * 1000;

ShownPerson shown_person(const DetailTexts& texts) {
    return {texts.id_number, texts.name, texts.sex, texts.nation, texts.address, texts.birthday};
}

} // namespace

// The swipe a command was pressed for: its row, or the details' copy when a reload or a clear
// took the row away meanwhile.
std::optional<SwipeRecord> Desk::target(RecordId id) const {
    if (const ListedSwipe* row = records_.find(id)) {
        return row->swipe.record();
    }
    if (id != no_record && id == shown_.id) {
        return shown_record_;
    }
    return std::nullopt;
}

std::string Desk::door_key(const std::string& device, int door_index) const {
    return device_address(device) + "#" + std::to_string(door_index);
}

bool Desk::door_busy(RecordId id) const {
    const std::optional<SwipeRecord> record = target(id);
    if (!record) {
        return false;
    }
    const std::string device = id == shown_.id ? shown_.texts.device : record->device;
    return doors_busy_.count(door_key(device, door_index(*record))) != 0;
}

// "开门(&O)": the door lane sends the frame for the device of the swipe `id` (the device box as
// typed).  A press while that door's command is under way sends nothing more.  Once the
// service took it (the datagram cannot tell), the swipe is marked opened by hand and its door
// state is owed to the database.
void Desk::open_door(RecordId id, const DetailTexts& typed) {
    const std::optional<SwipeRecord> record = target(id);
    if (!record || door_lane_ == nullptr) {
        return;
    }
    const std::string device = typed.device;
    const int index = id == shown_.id ? shown_.shown.door_index : door_index(*record);
    const std::string key = door_key(device, index);
    open_enabled_ = program_config_int("common", "direct-open-enabled", 1) != 0;
    if (doors_busy_.count(key) != 0) {
        emit door_changed();
        return;
    }
    doors_busy_.insert(key);
    emit door_changed();
    const std::string id_number = typed.id_number;
    const std::string swipe_time = record->swipe_time;
    door_lane_->run<DoorAnswer>(
        [device, index] { return send_door(device, index); }, door_bound_ms(),
        [this, key, id_number, swipe_time](std::optional<DoorAnswer> answer) {
            doors_busy_.erase(key);
            emit door_changed();
            on_door(answer, id_number, swipe_time);
        });
}

void Desk::on_door(const std::optional<DoorAnswer>& answer, const std::string& id_number,
                   const std::string& swipe_time) {
    if (!answer) {
        record_action(AuditAction::door_opened, id_number, false, door_no_answer_text());
        no_answer(true);
        return;
    }
    const DoorOpening& opening = answer->opening;
    if (opening.not_taken_by_service()) {
        status_.door = DeskStatus::Door::not_taken;
        status_.door_reason = door_not_taken_reason(opening);
        refresh_status();
        record_action(AuditAction::door_opened, id_number, false, status_.door_reason);
        dialogs_.warning(door_not_taken_text(status_.door_reason));
        return;
    }
    record_action(AuditAction::door_opened, id_number, answer->opened,
                  answer->opened ? std::string() : gbk("刷卡设备没有地址，没有发送开门命令"));
    if (opening.address_present && opening.address_parsed) {
        status_.door = DeskStatus::Door::taken;
        status_.door_reason.clear();
    }
    refresh_status();
    if (!answer->opened) {
        return;
    }
    for (const RecordId marked : records_.ids_of(id_number, swipe_time)) {
        records_.mark(marked).door_opened = true;
        emit record_changed(marked);
    }
    if (shown_.texts.id_number == id_number && shown_.shown.swipe_time == swipe_time) {
        shown_.texts.door_state = door_state_name(manual_open_code);
        emit door_state_shown();
    }
    if (door_save_type() != 0) {
        OwedWrite write;
        write.kind = OwedWrite::Kind::door_state;
        write.id_number = id_number;
        write.swipe_time = swipe_time;
        write.value = manual_open_code;
        owe(std::move(write));
    }
}

// "保存备注": the memo for the swipe `id`, owed to the database through the outbox.  It counts
// as saved when the database confirmed it; until then the swipe's memo waits, and the operator
// is told so when the database does not take it at once.
void Desk::save_memo(RecordId id, const std::string& memo) {
    const std::optional<SwipeRecord> record = target(id);
    if (!record) {
        return;
    }
    for (const RecordId marked : records_.ids_of(record->id_number, record->swipe_time)) {
        SwipeMarks& marks = records_.mark(marked);
        marks.memo = memo;
        marks.memo_state = SwipeMarks::Memo::waiting;
        marks.reason.clear();
        emit record_changed(marked);
    }
    if (id == shown_.id) {
        shown_.texts.memo = memo;
        memo_typed_ = memo;
        emit view_changed();
    }
    OwedWrite write;
    write.kind = OwedWrite::Kind::memo;
    write.id_number = record->id_number;
    write.swipe_time = record->swipe_time;
    write.value = memo;
    owe(std::move(write));
}

// "加入白名单" / "加入黑名单": one entry for the person as the boxes showed them at the press.  A
// person already on the list, or a black-listed person about to be white-listed, is asked about
// first; the entry is the one asked about, whatever came while the question was open.
void Desk::add_to_list(RecordId /*id*/, ListKind kind, const DetailTexts& typed) {
    const ShownPerson person = shown_person(typed);
    if (const std::string question = list_question(kind, person.id_number);
        !question.empty() && !dialogs_.question(question)) {
        return;
    }
    const ListResult added = append_list_entry(kind, person);
    record_action(kind == ListKind::white ? AuditAction::white_list : AuditAction::black_list,
                  person.id_number, added.outcome == ListOutcome::added,
                  added.outcome == ListOutcome::added ? std::string() : added.message);
    dialogs_.message(added.message);
}

// "指定新头像": a JPEG chosen by the operator becomes the person's photo (img\<ID>.jpg), shown at
// once when the swipe is still the one in the details.  The ID number is the box's text as it
// stood at the press.
void Desk::assign_photo(RecordId id, const std::string& typed_id_number) {
    if (const auto refusal = assign_photo_refusal(typed_id_number)) {
        dialogs_.message(*refusal);
        return;
    }
    enter_program_directory();
    const std::optional<std::string> chosen = dialogs_.open_file("Jpeg Files(*.jpg)");
    enter_program_directory();
    if (!chosen) {
        return;
    }
    const CommandResult copied = copy_assigned_photo(typed_id_number, *chosen);
    record_action(AuditAction::photo_assigned, typed_id_number, copied.ok,
                  copied.ok ? std::string() : gbk("照片没有复制到照片目录"), *chosen);
    if (copied.ok) {
        dialogs_.message(copied.message);
        if (id == shown_.id) {
            shown_.photo_path = *chosen;
            emit photo_changed();
        }
    }
}

// "查询历史": the history query tool with the launch token, or the folder "data".  Done only once
// the tool's exec succeeded: a tool that is missing, not executable or fails to start is said,
// and recorded as not done.
void Desk::start_history(RecordId /*id*/, const std::string& typed_id_number) {
    const int code = open_history_query();
    const bool started = code == 0;
    const std::string& why = code == -1 ? history_missing_text() : history_not_started_text();
    record_action(AuditAction::history_launched, typed_id_number, started,
                  started ? std::string() : why);
    if (!started) {
        dialogs_.warning(why);
    }
}

void Desk::open_photo(RecordId id) {
    if (const ListedSwipe* row = records_.find(id)) {
        open_row_photo(std::string(row->swipe.id_number()));
    }
}

// Command 1009: the list's rows as text, one line a row, with their photos in the "-image"
// folder beside the chosen file.
void Desk::export_list() {
    enter_program_directory();
    const std::optional<std::string> chosen = dialogs_.save_file("Txt Files(*.txt)", "txt");
    enter_program_directory();
    if (!chosen) {
        return;
    }
    ExportTable table;
    for (const ListColumn& column : list_columns()) {
        table.headers.push_back(column.caption);
    }
    table.rows.reserve(records_.size());
    for (std::size_t k = 0; k < records_.size(); ++k) {
        const StoredSwipe& swipe = records_.at(k).swipe;
        ExportRow row;
        for (int column = 0; column < list_column_count; ++column) {
            row.cells.emplace_back(list_cell_view(swipe, column));
        }
        row.photo_key = std::string(swipe.id_number());
        table.rows.push_back(std::move(row));
    }
    const CommandResult exported = vantor::export_list(*chosen, table);
    record_action(AuditAction::exported, std::string(), exported.ok,
                  exported.ok ? std::string() : exported.message, *chosen);
    dialogs_.message(exported.message);
}

// "导出为报告": the rows `ids` into a new evidence folder, on the files lane.
void Desk::export_report(const std::vector<RecordId>& ids, const std::string& search_text) {
    if (files_lane_ == nullptr) {
        return;
    }
    enter_program_directory();
    const std::optional<std::string> chosen = dialogs_.save_file(gbk("报告文件夹(*)"), "");
    enter_program_directory();
    if (!chosen) {
        return;
    }
    std::vector<EvidenceRow> rows;
    rows.reserve(ids.size());
    for (const RecordId id : ids) {
        const ListedSwipe* row = records_.find(id);
        if (row == nullptr) {
            continue;
        }
        SwipeRecord record = row->swipe.record();
        const SwipeMarks* marks = records_.marks(id);
        if (marks != nullptr && marks->door_opened) {
            record.door_state = manual_open_code;
        }
        const std::string memo = marks != nullptr && marks->memo_state == SwipeMarks::Memo::saved
                                     ? marks->memo
                                     : std::string();
        const std::string state = door_state_name(record.door_state);
        const std::string photo = photo_path_on_disk(record);
        rows.push_back(EvidenceRow{std::move(record), memo, state, photo});
    }
    const EvidenceInfo info{host_name(), login_name(), format_now("%Y-%m-%d %H:%M:%S"),
                            search_text};
    const std::string folder = *chosen;
    files_lane_->run<EvidenceResult>(
        [folder, rows = std::move(rows), info] { return export_evidence(folder, rows, info); },
        files_bound_ms(),
        [this, folder](std::optional<EvidenceResult> result) {
            if (!result) {
                dialogs_.warning(gbk("导出没有完成：写入文件没有应答"));
                return;
            }
            record_action(AuditAction::report_exported, std::string(), result->ok,
                          result->ok ? std::string() : result->message,
                          evidence_note(folder, result->manifest_digest));
            if (result->ok) {
                dialogs_.message(result->message);
            } else {
                dialogs_.warning(result->message);
            }
        });
}

// --- the operators' record and the outbox
// ----------------------------------------------------------

void Desk::record_action(AuditAction action, const std::string& id_number, bool done,
                         const std::string& reason, const std::string& note, int seconds) {
    OwedWrite write;
    write.kind = OwedWrite::Kind::audit;
    write.audit = audit_entry(action, id_number);
    write.audit.done = done;
    write.audit.reason = reason;
    write.audit.note = note;
    write.audit.seconds = seconds;
    owe(std::move(write));
}

// Into the journal first (a close, a kill or an outage cannot lose it), then to the database in
// its turn.
void Desk::owe(OwedWrite write) {
    if (!outbox_.add(write) && !outbox_unwritable_told_) {
        outbox_unwritable_told_ = true;
        deferred_->post(gbk("待写入数据库的操作无法记入日志文件：") + outbox_.path() +
                        gbk("；程序关闭前请确认数据库正常"));
    }
    refresh_status();
    pump_outbox();
}

// The outbox sends one write at a time, oldest first, on the database lane.  A write the database
// does not take now pauses the sending (the status line counts what waits) until the retry timer
// or the next statement that gets through.
void Desk::pump_outbox() {
    if (outbox_sending_ || outbox_paused_ || outbox_.empty() || database_lane_ == nullptr) {
        return;
    }
    outbox_sending_ = true;
    const OwedWrite write = outbox_.waiting().front();
    database_lane_->run<WriteAnswer>(
        [write, statements = statements_] { return send_write(write, statements); },
        database_bound_ms(),
        [this, write](std::optional<WriteAnswer> answer) {
            outbox_sending_ = false;
            on_written(write, answer);
            pump_outbox();
        });
}

void Desk::on_written(const OwedWrite& write, const std::optional<WriteAnswer>& answer) {
    if (!answer) {
        // Given up at its bound: the database may yet have stored it.
        outbox_.mark_maybe_stored(write.number);
    }
    if (!answer || answer->kind == WriteAnswer::Kind::waiting) {
        if (!answer) {
            no_answer(false);
        } else if (answer->outcome.kind != DbOutcome::Kind::skipped) {
            set_database_outcome(answer->outcome);
        }
        const std::string reason = answer ? answer->reason : database_no_answer_text();
        if (write.kind == OwedWrite::Kind::memo) {
            for (const RecordId id : records_.ids_of(write.id_number, write.swipe_time)) {
                records_.mark(id).reason = reason;
                emit record_changed(id);
            }
            if (told_waiting_.insert(write.number).second) {
                deferred_->post(memo_waiting_text(reason));
            }
        } else if (write.kind == OwedWrite::Kind::audit && answer &&
                   told_waiting_.insert(write.number).second) {
            deferred_->post(audit_not_stored_text(reason));
        }
        outbox_paused_ = true;
        outbox_retry_->start(outbox_retry_ms_);
        outbox_retry_ms_ = std::min(outbox_retry_ms_ * 2, outbox_retry_longest_ms);
        refresh_status();
        return;
    }
    outbox_retry_ms_ = outbox_retry_first_ms;
    if (answer->outcome.kind != DbOutcome::Kind::skipped) {
        set_database_outcome(answer->outcome);
    }
    outbox_.done(write.number);
    told_waiting_.erase(write.number);
    const bool confirmed = answer->kind == WriteAnswer::Kind::confirmed;
    switch (write.kind) {
    case OwedWrite::Kind::memo:
        for (const RecordId id : records_.ids_of(write.id_number, write.swipe_time)) {
            SwipeMarks& marks = records_.mark(id);
            if (marks.memo == write.value) {
                marks.memo_state = confirmed ? SwipeMarks::Memo::saved : SwipeMarks::Memo::failed;
                marks.reason = confirmed ? std::string() : answer->reason;
            }
            emit record_changed(id);
        }
        record_action(AuditAction::memo_saved, write.id_number, confirmed,
                      confirmed ? std::string() : answer->reason, write.value);
        // (save-type 0 or no updatememo: the database is not used, by the installer's choice.)
        if (!confirmed && answer->outcome.kind != DbOutcome::Kind::skipped) {
            dialogs_.warning(memo_not_saved_text(answer->reason));
        }
        break;
    case OwedWrite::Kind::door_state:
        if (!confirmed && !answer->reason.empty()) {
            log_write_entry(gbk("开门状态没有保存：%s").c_str(), answer->reason);
        }
        break;
    case OwedWrite::Kind::audit:
        if (!answer->reason.empty()) {
            log_write_entry("%s\n", answer->reason);
        }
        break;
    case OwedWrite::Kind::site_alert:
    case OwedWrite::Kind::site_ack:
        if (!confirmed && !answer->reason.empty()) {
            log_write_entry("%s\n", answer->reason);
        }
        break;
    }
    refresh_status();
}

} // namespace vantor
