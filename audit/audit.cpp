/*
 * Builds the operators' record entries and stores them. audit_entry stamps an entry, and
 * audit_record cuts its texts to the limits and lays it out as nine texts. write_audit sends those
 * texts to insertaudit when that statement is set, and otherwise, or when the database refuses,
 * appends a chained line to audit.log; the system log gets a copy either way. audit_already_stored
 * looks for the same nine texts through loadaudit and in the file, from the entry's time on, so a
 * resent write is not stored twice. read_audit_file rereads the file and checks each line's
 * prev_sha256 against the hash of the raw line before it.
 */
#include "audit/audit.h"

#include <array>
#include <utility>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

namespace vantor {
namespace {

// Used in both directions, name from action and action from name, so a stored name always reads
// back as the same action.
constexpr std::array<std::pair<AuditAction, const char*>, 9> action_names = {{
    {AuditAction::door_opened, "door-opened"},
    {AuditAction::memo_saved, "memo-saved"},
    {AuditAction::white_list, "white-list"},
    {AuditAction::black_list, "black-list"},
    {AuditAction::photo_assigned, "photo-assigned"},
    {AuditAction::exported, "export"},
    {AuditAction::report_exported, "export-report"},
    {AuditAction::history_launched, "history"},
    {AuditAction::alert_acknowledged, "alert-ack"},
}};

void log_failure(const std::string& text) {
    log_write_entry(gbk("错误：%s").c_str(), text);
}

} // namespace

const char* audit_action_name(AuditAction action) {
    for (const auto& [value, name] : action_names) {
        if (value == action) {
            return name;
        }
    }
    // An action missing from the table is stored with an empty action name; reading such a line
    // back yields no entry, because action is required.
    return "";
}

std::optional<AuditAction> audit_action_from_name(std::string_view name) {
    for (const auto& [value, text] : action_names) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

AuditEntry audit_entry(AuditAction action, const std::string& id_number) {
    AuditEntry entry;
    entry.time = format_time("%Y-%m-%d %H:%M:%S", local_time(clock_now()));
    entry.desk = desk_name();
    entry.operator_account = login_name();
    entry.action = action;
    entry.id_number = id_number;
    return entry;
}

AuditRecord audit_record(const AuditEntry& entry) {
    AuditRecord record;
    record.time = entry.time;
    record.desk = std::string(gbk_prefix(entry.desk, audit_name_limit));
    record.operator_account = std::string(gbk_prefix(entry.operator_account, audit_name_limit));
    record.action = audit_action_name(entry.action);
    record.id_number = std::string(gbk_prefix(entry.id_number, audit_id_limit));
    record.result = entry.done ? "done" : "failed";
    record.reason = std::string(gbk_prefix(entry.reason, audit_reason_limit));
    record.note = std::string(gbk_prefix(entry.note, audit_note_limit));
    // Any negative value, -1 included, becomes the empty ninth input and a JSON null; 12 becomes
    // "12".
    record.seconds = entry.seconds >= 0 ? std::to_string(entry.seconds) : std::string();
    return record;
}

std::vector<std::string> audit_inputs(const AuditRecord& record) {
    return {record.time,   record.desk,      record.operator_account,
            record.action, record.id_number, record.result,
            record.reason, record.note,      record.seconds};
}

std::string audit_json_line(const AuditEntry& entry) {
    return audit_record_json(audit_record(entry));
}

std::string audit_file_path() {
    return program_file_path(audit_file_name);
}

AuditWrite write_audit(const AuditEntry& entry) {
    AuditWrite result;
    const AuditRecord record = audit_record(entry);
    // Read again at each write, so a change to config.ini applies to the next entry.
    const std::string insertaudit = db_config_string(application_id(), "insertaudit");
    if (!insertaudit.empty()) {
        const DbOutcome outcome = db_run_statement(insertaudit, audit_inputs(record));
        if (outcome.kind == DbOutcome::Kind::done) {
            system_log_notice(audit_record_json(record));
            result.ok = true;
            result.to_database = true;
            return result;
        }
        // Kept in the local file rather than lost; the caller hears why.
        result.fell_back = true;
        // Kept so that if the file write fails too, both reasons reach the caller and the log,
        // joined by the separator further down.
        result.reason =
            gbk("操作记录没有写入数据库：") + (outcome.kind == DbOutcome::Kind::no_connection
                                                   ? gbk("打开数据库失败或者连接已用完！")
                                                   : outcome.reason);
    }
    const std::string path = audit_file_path();
    std::string line;
    // The last line is handed over under the file's lock, so the link is computed inside the
    // callback and not beforehand; `line` keeps the exact chained text for the system log.
    const WriteResult written =
        append_file_locked(path, [&record, &line](std::optional<std::string_view> last) {
            // The SHA-256 of the empty last line of an empty file is audit_chain_genesis.  A last
            // line too long to read gets an empty link: the chain shows the break there.
            line = audit_chained_line(record, last ? sha256_hex(*last) : std::string());
            return line + "\n";
        });
    // The system's copy, whatever became of the file's.
    system_log_notice(written == WriteResult::written ? line : audit_record_json(record));
    if (written == WriteResult::written) {
        result.ok = true;
        if (result.fell_back) {
            result.reason += gbk("；已写入本机的操作记录文件 ") + path;
        }
        return result;
    }
    // refused means something other than a regular file stands at the path; any other failure
    // means the append itself did not happen.
    const std::string why = written == WriteResult::refused
                                ? gbk("操作记录文件不是普通文件（可能是链接），拒绝写入：") + path
                                : gbk("操作记录文件无法写入：") + path;
    result.reason = result.reason.empty() ? why : result.reason + gbk("；") + why;
    log_failure(result.reason);
    return result;
}

namespace {

bool same_record(const AuditRecord& a, const AuditRecord& b) {
    return a.time == b.time && a.desk == b.desk && a.operator_account == b.operator_account &&
           a.action == b.action && a.id_number == b.id_number && a.result == b.result &&
           a.reason == b.reason && a.note == b.note && a.seconds == b.seconds;
}

} // namespace

bool audit_already_stored(const AuditEntry& entry) {
    const AuditRecord wanted = audit_record(entry);
    const std::string insertaudit = db_config_string(application_id(), "insertaudit");
    const std::string loadaudit = db_config_string(application_id(), "loadaudit");
    if (!insertaudit.empty() && !loadaudit.empty()) {
        bool found = false;
        // Scans every row and keeps the first match. No outcome is asked for, so a failed query
        // simply counts as not found and the file is checked next.
        load_audit(loadaudit, wanted.time,
                   [&](const AuditRecord& row) { found = found || same_record(row, wanted); });
        if (found) {
            return true;
        }
    }
    // Checked even when the database statements are set, because an entry that fell back lives
    // only in the file.
    const AuditFileRead read = read_audit_file(audit_file_path(), wanted.time);
    for (const AuditRecord& row : read.records) {
        if (same_record(row, wanted)) {
            return true;
        }
    }
    return false;
}

AuditFileRead read_audit_file(const std::string& path, const std::string& since) {
    AuditFileRead read;
    switch (entry_kind(path)) {
    case EntryKind::missing:
        read.status = AuditFileRead::Status::missing;
        return read;
    case EntryKind::regular:
        break;
    default:
        read.status = AuditFileRead::Status::refused;
        return read;
    }
    // The size limit is the largest size_t, so the whole file is read however long it grows.
    const std::optional<std::string> bytes = read_regular_file(path, static_cast<std::size_t>(-1));
    if (!bytes) {
        read.status = AuditFileRead::Status::failed;
        return read;
    }
    read.status = AuditFileRead::Status::read;
    std::size_t number = 0;
    std::size_t start = 0;
    std::string_view previous; // the line before, as the chain hashes it (without its line feed)
    while (start < bytes->size()) {
        std::size_t end = bytes->find('\n', start);
        if (end == std::string::npos) {
            end = bytes->size();
        }
        ++number;
        const std::string_view raw(bytes->data() + start, end - start);
        // `previous` advances on every physical line, blank and unreadable ones included, and
        // keeps any '\r', because the writer hashed the last line exactly as it stood.
        const std::string_view before = previous;
        previous = raw;
        start = end + 1;
        std::string_view line = raw;
        // The '\r' is dropped only for parsing; the hash above still covers it.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines are skipped but still counted, so the numbers in unreadable_lines and breaks
        // match the file's lines.
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        std::optional<AuditLine> entry = audit_line_from_json(line);
        if (!entry) {
            read.unreadable_lines.push_back(number);
            continue;
        }
        if (entry->prev_sha256) {
            if (read.first_chained_line == 0) {
                read.first_chained_line = number;
            }
            if (*entry->prev_sha256 != sha256_hex(before)) {
                read.breaks.push_back({number, false});
            }
        } else if (read.first_chained_line == 0) {
            ++read.unchained_lines;
        } else {
            read.breaks.push_back({number, true});
        }
        // A plain text comparison: the fixed-width "%Y-%m-%d %H:%M:%S" stamps of audit_entry sort
        // in time order, and an empty `since` keeps every entry.
        if (entry->record.time >= since) {
            read.records.push_back(std::move(entry->record));
        }
    }
    return read;
}

void load_audit(const std::string& loadaudit, const std::string& since,
                const std::function<void(const AuditRecord&)>& row, DbOutcome* outcome) {
    db_query_texts(
        loadaudit, {since}, 9, static_cast<std::size_t>(-1),
        [&row](std::vector<std::string>& texts) {
            // The nine columns go into the record in the order of audit_inputs, so same_record
            // compares them field by field with a record built from an entry.
            AuditRecord record{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]),
                               std::move(texts[3]), std::move(texts[4]), std::move(texts[5]),
                               std::move(texts[6]), std::move(texts[7]), std::move(texts[8])};
            row(record);
        },
        outcome);
}

} // namespace vantor
