#pragma once
// The operators' record: one entry for every action an operator takes at the desk (a door opened
// by hand, a memo saved, a list entry, an assigned photo, an export, the history started, an
// alert acknowledged), with the time, the desk, the operator's account, the person's ID number
// and whether it was done.
//
// Where it goes: the statement [db<application_id>] insertaudit (else [db]) of .\config.ini in
// the working directory, read at each write, when it is not empty; otherwise, and whenever the
// database does not take an entry, one line appended to audit.log in the program directory
// (UTF-8, one JSON object a line).  That file is only ever appended to, through the platform's
// locked append (a link or anything but a plain regular file at its name is refused, never
// followed); nothing of the program truncates it or rolls it over.  Every entry, wherever it is
// stored, is also sent to the system log (platform/system_log.h) as its JSON line.
//
// The lines of audit.log form a chain: each carries, as "prev_sha256", the SHA-256 of the line
// before it (its bytes without the line feed), and the first line of the file the SHA-256 of
// nothing (audit_chain_genesis).  The previous line is read and the new one appended under one
// exclusive lock on the file, so monitors and admin commands that write at once keep the chain.
// What that shows: a line changed, removed or inserted anywhere but at the end breaks the chain
// at the line after it.  What it cannot show: lines cut from the end, or a file rewritten whole
// with a new chain; the system log's copy (and a database role that may only insert) is what
// stands against those.
//
// Texts are GBK inside the program.  Nothing here throws, and nothing touches a window:
// write_audit runs on the window's worker thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace vantor {

enum class AuditAction {
    door_opened,
    memo_saved,
    white_list,
    black_list,
    photo_assigned,
    exported,
    report_exported,
    history_launched,
    alert_acknowledged,
};

// "door-opened", "memo-saved", "white-list", "black-list", "photo-assigned", "export",
// "export-report", "history", "alert-ack".
const char* audit_action_name(AuditAction action);
std::optional<AuditAction> audit_action_from_name(std::string_view name);

struct AuditEntry {
    std::string time;             // "%Y-%m-%d %H:%M:%S", local time of the program clock
    std::string desk;             // this desk's name: [site] desk, else the host name (GBK)
    std::string operator_account; // the operator's login name (GBK)
    AuditAction action = AuditAction::door_opened;
    std::string id_number; // GBK, may be empty
    bool done = true;
    std::string reason; // GBK: why it failed; empty when done
    std::string note;   // GBK: the note of an alert acknowledgement
    int seconds = -1;   // alert acknowledgement: seconds from the alert's opening; -1 none
};

// An entry of `action` for `id_number`, stamped now (clock_now), with this desk's host name and
// the login name of the account the program runs as.
AuditEntry audit_entry(AuditAction action, const std::string& id_number);

// Longest texts an entry keeps, in bytes (the sample tables' columns hold them); a longer text
// is cut at a character boundary, in the database and in the file alike.
inline constexpr std::size_t audit_name_limit = 64;     // desk, operator account
inline constexpr std::size_t audit_id_limit = 40;       // id_number
inline constexpr std::size_t audit_reason_limit = 1000; // reason
inline constexpr std::size_t audit_note_limit = 500;    // note

struct AuditWrite {
    bool ok = false;          // the entry is stored (in the database or in audit.log)
    bool to_database = false; // ... and it is in the database
    bool fell_back = false;   // insertaudit is set, but the database did not take the entry:
                              // it went to audit.log instead (`reason` says why)
    std::string reason;       // GBK; empty when the entry went where it was meant to go
};

// Stores one entry.  With insertaudit set: run through the pool (quietly: no message box) with
// nine text inputs in this order: time, desk, operator, action name, id_number, result ("done"
// or "failed"), reason, note, seconds (decimal, empty when -1).  A failed or refused write is
// written to the log as well.  May wait on the database (up to [options] db-timeout) and on the
// lock of audit.log (up to append_lock_wait_ms): call it from the window's worker.
AuditWrite write_audit(const AuditEntry& entry);

// Whether the record already holds `entry` (the same nine texts at the same time): in the
// database through loadaudit when insertaudit is set, and in audit.log.  For a write sent again
// whose first sending may have been stored before its answer was lost (a kill, a call given up
// on): it is not stored a second time.  Waits on the database like write_audit.
bool audit_already_stored(const AuditEntry& entry);

// The program directory's audit.log (a GBK program path).
std::string audit_file_path();

// The entry as a JSON object on one line: UTF-8, members time, desk, operator, action, id_number,
// result, reason, note (strings) and seconds (a number, or null for -1).  Control bytes are
// escaped, so a line break never stands inside.  A line of audit.log is this object with the
// chain's member added (audit_chained_line).
std::string audit_json_line(const AuditEntry& entry);

// The SHA-256 of nothing: the "prev_sha256" of the first line of audit.log.
inline constexpr const char* audit_chain_genesis =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// --- reading the record back ------------------------------------------------------------------

// One stored entry as texts (GBK), whatever desk or version wrote it.
struct AuditRecord {
    std::string time, desk, operator_account, action, id_number, result, reason, note, seconds;
};

// The nine statement inputs of an entry, in the order of insertaudit (the texts cut to the
// limits above); also the nine columns loadaudit returns.
AuditRecord audit_record(const AuditEntry& entry);
std::vector<std::string> audit_inputs(const AuditRecord& record);

// A line of audit.log read back (UTF-8 in, GBK out); nullopt when it is not an entry (not a JSON
// object of plain members each named once, or without time, action or result).
std::optional<AuditRecord> audit_record_from_json(std::string_view line);
// The same, with the line's link to the one before it: nullopt when the line has no
// "prev_sha256" (a version that did not chain its lines wrote it).
struct AuditLine {
    AuditRecord record;
    std::optional<std::string> prev_sha256;
};
std::optional<AuditLine> audit_line_from_json(std::string_view line);
// The record as a JSON object on one line (the same members as audit_json_line).
std::string audit_record_json(const AuditRecord& record);
// The record as a line of audit.log that follows a line whose SHA-256 is `prev_sha256`.
std::string audit_chained_line(const AuditRecord& record, const std::string& prev_sha256);

// A place where the chain of audit.log does not hold.
struct AuditChainBreak {
    std::size_t line = 0; // 1-based
    // false: the line's prev_sha256 is not the SHA-256 of the line before it (that line was
    // changed, or lines were removed or inserted there); true: the line has no prev_sha256
    // although the chain began before it (a line added by another hand).
    bool unchained = false;
};

struct AuditFileRead {
    enum class Status { read, missing, refused, failed };
    Status status = Status::missing;  // refused: a link or something other than a regular file
    std::vector<AuditRecord> records; // in file order, those at or after `since`
    std::vector<std::size_t> unreadable_lines; // 1-based numbers of lines that are no entry
    // Entries before the first chained line, written by a version that did not chain them: no
    // change to them can be shown (the first chained line's link covers the last of them only).
    std::size_t unchained_lines = 0;
    std::size_t first_chained_line = 0; // 0: no line is chained
    std::vector<AuditChainBreak> breaks;
};
// Reads audit.log (the file itself, a link at its name is not followed) and checks its chain,
// every line of it.  `since` (a time text, may be empty) keeps the entries whose time is not
// before it.
AuditFileRead read_audit_file(const std::string& path, const std::string& since);

// Runs `loadaudit` (one input: `since`) and hands each row, its nine columns as a record, to
// `row`, oldest first as the statement orders them.  Empty statement: outcome skipped.
void load_audit(const std::string& loadaudit, const std::string& since,
                const std::function<void(const AuditRecord&)>& row, DbOutcome* outcome = nullptr);

} // namespace vantor
