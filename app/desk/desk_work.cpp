/*
 * Builds the work that the desk's lanes run away from the window, and how long each lane waits for
 * it. send_write turns each owed write into its statement and folds the outcome into a
 * WriteAnswer: confirmed, refused or waiting. The outbox drops a write on the first two and keeps
 * it, paused, on waiting. load_records, look_up_person and send_door gather a lane's result into
 * one answer object. The site inputs shorten each text to its limit before insertalert or ackalert
 * gets it.
 */
#include "app/desk/desk_work.h"

#include "app/command_settings.h"
#include "app/desk_status.h"
#include "db/pool.h"
#include "lists/list_entry.h"
#include "platform/codepage.h"
#include "utility/config.h"
#include "utility/text.h"

#include <algorithm>

namespace vantor {
namespace {

constexpr int grace_ms = 1000;
constexpr int pipe_bound_ms = 10000; // connect plus reply
constexpr int datagram_bound_ms = 2000;
constexpr int export_bound_ms = 10 * 60 * 1000;

std::string cut(const std::string& text, std::size_t limit) {
    return std::string(gbk_prefix(text, limit));
}

// What the database said to a write.  An update that changed no row (the swipe is not in the
// database) is refused with that reason; a site write that changed no row was stored before, by
// a run that did not hear the answer (recognised by its key and left as it was), and is done.
WriteAnswer write_answer(const DbOutcome& outcome, const char* no_statement,
                         bool no_row_is_done = false) {
    WriteAnswer answer;
    answer.outcome = outcome;
    switch (outcome.kind) {
    case DbOutcome::Kind::done:
        // A memo update that matched no row (rows 0) is refused with a reason, so the outbox drops
        // it and the memo shows failed. A site write of a key already stored passes no_row_is_done
        // as true, so the same 0 is confirmed.
        if (outcome.rows == 0 && !no_row_is_done) {
            answer.kind = WriteAnswer::Kind::refused;
            answer.reason = gbk("数据库中没有这条刷卡记录，没有保存");
        } else {
            answer.kind = WriteAnswer::Kind::confirmed;
        }
        break;
    // No statement configured: refused rather than waiting, so the write leaves the outbox instead
    // of being retried at every timer.
    case DbOutcome::Kind::skipped:
        answer.kind = WriteAnswer::Kind::refused;
        answer.reason = gbk(no_statement);
        break;
    // Both become waiting, which keeps the write first in the outbox and pauses sending until the
    // retry timer or a look that gets through.
    case DbOutcome::Kind::no_connection:
    case DbOutcome::Kind::failed:
        answer.kind = WriteAnswer::Kind::waiting;
        answer.reason = database_failure_reason(outcome);
        break;
    }
    return answer;
}

WriteAnswer site_answer(const DbOutcome& outcome) {
    return write_answer(outcome, "没有配置insertalert或ackalert，没有告知其他桌", true);
}

} // namespace

LoadAnswer load_records(const std::string& loadstr, const DbSpan& span, bool by_date) {
    LoadAnswer answer;
    answer.by_date = by_date;
    db_load_records(loadstr, answer.records, span.start, span.end, "", "", &answer.outcome);
    return answer;
}

WriteAnswer send_write(const OwedWrite& write, const DbStatements& statements) {
    switch (write.kind) {
    case OwedWrite::Kind::memo: {
        DbOutcome outcome;
        db_save_memo(statements.updatememo, write.value, write.id_number, write.swipe_time,
                     &outcome);
        if (outcome.kind == DbOutcome::Kind::done && outcome.rows < 0) {
            outcome.rows = 1; // a driver that cannot count: taken as done
        }
        return write_answer(outcome, "没有保存：没有配置updatememo或save-type为0");
    }
    case OwedWrite::Kind::door_state: {
        DbOutcome outcome;
        // Save-type 0 yields refused with an empty reason, which on_written neither logs nor warns
        // about.
        if (door_save_type() == 0) {
            return write_answer(DbOutcome{DbOutcome::Kind::skipped, {}, -1}, "");
        }
        db_exec_update(statements.updatestate, write.value, write.id_number, write.swipe_time,
                       &outcome);
        if (outcome.kind == DbOutcome::Kind::done && outcome.rows < 0) {
            outcome.rows = 1;
        }
        return write_answer(outcome, "没有保存：没有配置updatestate");
    }
    case OwedWrite::Kind::audit: {
        // The memo and the door state set a value: sent twice, no harm.  An entry of the record
        // sent again is stored only when the record does not hold it already.
        if (write.maybe_stored && audit_already_stored(write.audit)) {
            WriteAnswer answer;
            answer.kind = WriteAnswer::Kind::confirmed;
            answer.outcome.kind = DbOutcome::Kind::skipped;
            return answer;
        }
        const AuditWrite stored = write_audit(write.audit);
        WriteAnswer answer;
        // An entry not meant for the database reports skipped, so on_written leaves the status
        // line's database outcome as it was.
        answer.outcome.kind = stored.to_database ? DbOutcome::Kind::done : DbOutcome::Kind::skipped;
        // A failed audit write waits like a database outage, holding every later write behind it.
        answer.kind = stored.ok ? WriteAnswer::Kind::confirmed : WriteAnswer::Kind::waiting;
        answer.reason = stored.reason;
        return answer;
    }
    case OwedWrite::Kind::site_alert:
        return site_answer(db_run_statement(statements.insertalert, site_alert_inputs(write.site)));
    case OwedWrite::Kind::site_ack:
        return site_answer(db_run_statement(statements.ackalert, site_ack_inputs(write.site)));
    }
    return {};
}

std::vector<std::string> site_alert_inputs(const SiteWrite& alert) {
    std::vector<std::string> inputs = {cut(alert.key, site_key_limit), site_desk_input(alert.desk),
                                       cut(alert.operator_account, site_name_limit), alert.time};
    // The record's message fields follow the four leading inputs in field order, each shortened to
    // site_field_limit.
    for (std::size_t i = 0; i < message_field_count; ++i) {
        inputs.push_back(cut(message_field(alert.record, i), site_field_limit));
    }
    return inputs;
}

std::vector<std::string> site_ack_inputs(const SiteWrite& ack) {
    return {cut(ack.key, site_key_limit),
            site_desk_input(ack.desk),
            cut(ack.operator_account, site_name_limit),
            ack.time,
            ack.seconds < 0 ? std::string() : std::to_string(ack.seconds),
            cut(ack.note, site_note_limit)};
}

std::string site_desk_input(const std::string& desk) {
    return cut(desk, site_name_limit);
}

DoorAnswer send_door(const std::string& device, int door_index) {
    DoorAnswer answer;
    answer.opening = open_door(device, door_index);
    // Opened needs both an address and the service not refusing. A datagram route cannot confirm
    // more than that it was sent.
    answer.opened = answer.opening.address_present && !answer.opening.not_taken_by_service();
    return answer;
}

PersonAnswer look_up_person(const std::string& personstr, const std::string& id_number) {
    PersonAnswer answer;
    answer.id_number = id_number;
    db_load_person(personstr, id_number, person_history_limit, answer.swipes, &answer.outcome);
    answer.on_white_list = list_holds(ListKind::white, id_number);
    answer.on_black_list = list_holds(ListKind::black, id_number);
    return answer;
}

int database_bound_ms() {
    const int sessions =
        std::clamp(db_config_int(database_index(), "pool-size", db_default_pool_size), 1, 64);
    // The pool size is held to 1..64. With pool-size 4 and a 5 second timeout the bound is
    // (4+1)*5*1000+1000 = 26000 ms.
    return (sessions + 1) * db_timeout_seconds() * 1000 + grace_ms;
}

int door_bound_ms() {
    const DoorSettings settings = read_door_settings();
    // A pipe route gets 10000+1000 = 11000 ms for connect and reply; any other route gets
    // 2000+1000 = 3000 ms.
    return (door_route(settings.dev_version) == ChannelMode::Pipe ? pipe_bound_ms
                                                                  : datagram_bound_ms) +
           grace_ms;
}

int files_bound_ms() {
    // The files lane allows ten minutes, as an evidence export copies every row's photo.
    return export_bound_ms;
}

} // namespace vantor
