// vantor-admin audit: the operators' record, from the database (loadaudit) when the monitor
// stores it there (insertaudit set), else from audit.log in the program directory, whose chain
// of SHA-256 links is checked line by line.  Database waits are bounded by [options] db-timeout
// and a margin, as in the other database commands.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admin/admin_common.h"
#include "admin/check.h"
#include "audit/audit.h"
#include "db/pool.h"
#include "db/records.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "utility/config.h"
#include "utility/environment.h"

namespace vantor {
namespace {

constexpr const char* command = "audit";

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (digits where the pattern has them).
bool is_time_text(const std::string& text) {
    // Digits go where the pattern has '0', and every other character must match exactly. A
    // 10-character text is compared with the pattern's first 10, "0000-00-00", so the date-only
    // form passes; run_audit later pads it to the full 19.
    const std::string pattern = "0000-00-00 00:00:00";
    if (text.size() != 10 && text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '0' ? !digit : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// Columns a terminal gives a UTF-8 text: two for East Asian wide characters, one otherwise.
std::size_t display_width(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        std::size_t length = 1;
        // The lead byte picks the sequence length and its payload bits, and each continuation byte
        // adds six more. For E4 B8 AD, (0x4 << 12) | (0x38 << 6) | 0x2D = 0x4E2D, which lies
        // inside 0x2E80..0xA4CF, so it counts 2. A lead byte whose sequence would run past the
        // end, and any other byte, counts as one column on its own.
        if (c >= 0xF0 && i + 3 < utf8.size()) {
            code = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) |
                   ((utf8[i + 2] & 0x3Fu) << 6) | (utf8[i + 3] & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            code = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            code = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            length = 2;
        }
        const bool wide =
            (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
            (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
            (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
        i += length;
    }
    return width;
}

// A GBK text for one table cell: UTF-8, control characters written out (the record holds what
// operators typed and what the database returned).
std::string cell(const std::string& gbk_text) {
    return terminal_safe(gbk_to_utf8(gbk_text));
}

// A path of the program directory as the terminal shows it.
std::string shown(const std::string& path) {
    return terminal_safe(native_path(path));
}

// With json, each record is one JSON line and no count follows; otherwise a header row and one row
// per record are laid out in columns.
void print_records(const std::vector<AuditRecord>& records, bool json) {
    if (json) {
        for (const AuditRecord& record : records) {
            std::printf("%s\n", audit_record_json(record).c_str());
        }
        return;
    }
    std::vector<std::vector<std::string>> rows;
    rows.push_back(
        {"time", "desk", "operator", "action", "id_number", "result", "seconds", "reason / note"});
    for (const AuditRecord& r : records) {
        // The reason and the note share the last column and are joined by " / " only when both are
        // present; a record with only a note shows just the note.
        std::string detail = cell(r.reason);
        if (!r.note.empty()) {
            detail += (detail.empty() ? "" : " / ") + cell(r.note);
        }
        rows.push_back({cell(r.time), cell(r.desk), cell(r.operator_account), cell(r.action),
                        cell(r.id_number), cell(r.result), cell(r.seconds), detail});
    }
    // The widths include the header row. The last column is left out because nothing follows it
    // and it is never padded.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t k = 0; k + 1 < row.size(); ++k) {
            widths[k] = std::max(widths[k], display_width(row[k]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t k = 0; k < row.size(); ++k) {
            line += row[k];
            if (k + 1 < row.size()) {
                // Each cell is padded to its column's width plus two spaces: the 4-column "time"
                // header in a 19-column time column gets 17 spaces.
                line += std::string(widths[k] - display_width(row[k]) + 2, ' ');
            }
        }
        // Trailing blanks remain when the last cells are empty; they are trimmed so that no line
        // ends in spaces.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("(%zu records)\n", records.size());
}

// The records of the database.  Exit code; the process ends here when the database hangs.
int from_database(const std::string& loadaudit, const std::string& since, bool json) {
    // The state lives in a shared_ptr that the worker lambda holds, because run_bounded may leave
    // the worker running after the wait ends.
    struct State {
        std::mutex mutex;
        std::vector<AuditRecord> records;
        DbOutcome outcome;
    };
    auto state = std::make_shared<State>();
    const bool finished = admin::run_bounded(
        [state, loadaudit, since] {
            DbOutcome outcome;
            load_audit(
                loadaudit, since,
                [&state](const AuditRecord& record) {
                    std::lock_guard lock(state->mutex);
                    state->records.push_back(record);
                },
                &outcome);
            db_close(-1);
            std::lock_guard lock(state->mutex);
            // The outcome is stored only after load_audit has returned and db_close has run.
            state->outcome = outcome;
        },
        admin::database_wait_limit());
    // On timeout the process ends here with 1 and never returns, so the worker's half-filled state
    // is never read.
    if (!finished) {
        std::printf("ERROR: the database did not answer within %d s (+%d s)\n",
                    db_timeout_seconds(), admin::database_wait_margin_seconds);
        admin::end_process_now(1);
    }
    std::lock_guard lock(state->mutex);
    // A missing connection and a failed statement each give 1, and no record is printed; otherwise
    // every collected record is printed and 0 is returned.
    if (state->outcome.kind == DbOutcome::Kind::no_connection) {
        std::fprintf(stderr,
                     "vantor-admin %s: no connection to database %d: check dbstr (vantor-admin "
                     "check shows why)\n",
                     command, database_index());
        return 1;
    }
    if (state->outcome.kind == DbOutcome::Kind::failed) {
        std::fprintf(stderr, "vantor-admin %s: loadaudit failed:\n%s", command,
                     terminal_safe(gbk_to_utf8(state->outcome.reason), true).c_str());
        return 1;
    }
    print_records(state->records, json);
    return 0;
}

// What the chain of audit.log says, on standard error; true when it holds.
bool report_chain(const std::string& shown_path, const AuditFileRead& read) {
    if (read.unchained_lines > 0) {
        const std::string which = read.first_chained_line > 0
                                      ? "the " + std::to_string(read.unchained_lines) +
                                            " records before line " +
                                            std::to_string(read.first_chained_line)
                                      : "its " + std::to_string(read.unchained_lines) + " records";
        std::fprintf(stderr,
                     "vantor-admin %s: %s: %s are unchained lines, without prev_sha256 (written "
                     "by a version before the chain): a change to them cannot be shown\n",
                     command, shown_path.c_str(), which.c_str());
    }
    // Each break gets one message: an unchained line among chained ones, a first line whose link
    // does not open a record, or a link that does not match the line before it.
    for (const AuditChainBreak& at : read.breaks) {
        if (at.unchained) {
            std::fprintf(stderr,
                         "vantor-admin %s: %s line %zu: the chain breaks here: the line has no "
                         "prev_sha256, while the record is chained from line %zu on (the line was "
                         "not written by the monitor)\n",
                         command, shown_path.c_str(), at.line, read.first_chained_line);
        } else if (at.line == 1) {
            std::fprintf(stderr,
                         "vantor-admin %s: %s line 1: the chain breaks here: its prev_sha256 is "
                         "not the start of a record (lines before it were removed)\n",
                         command, shown_path.c_str());
        } else {
            std::fprintf(stderr,
                         "vantor-admin %s: %s line %zu: the chain breaks here: its prev_sha256 is "
                         "not the SHA-256 of line %zu (line %zu was changed, or lines were removed "
                         "or inserted before line %zu)\n",
                         command, shown_path.c_str(), at.line, at.line - 1, at.line - 1, at.line);
        }
    }
    return read.breaks.empty();
}

int from_file(const std::string& since, bool json) {
    const std::string path = audit_file_path();
    const AuditFileRead read = read_audit_file(path, since);
    // A missing file counts as success with an empty listing. A file that is not regular, or
    // cannot be read, gives 1 with nothing listed.
    switch (read.status) {
    case AuditFileRead::Status::missing:
        std::fprintf(stderr, "vantor-admin %s: no %s yet: no action has been recorded there\n",
                     command, shown(path).c_str());
        print_records({}, json);
        return 0;
    case AuditFileRead::Status::refused:
        std::fprintf(stderr,
                     "vantor-admin %s: %s is not a regular file (a link is not followed): "
                     "not read\n",
                     command, shown(path).c_str());
        return 1;
    case AuditFileRead::Status::failed:
        std::fprintf(stderr, "vantor-admin %s: %s cannot be read\n", command, shown(path).c_str());
        return 1;
    case AuditFileRead::Status::read:
        break;
    }
    // Unreadable lines are reported one by one, then the chain. The records that were read are
    // still printed, and either problem makes the exit code 1.
    for (const std::size_t line : read.unreadable_lines) {
        std::fprintf(stderr, "vantor-admin %s: %s line %zu: not a record of the monitor\n", command,
                     shown(path).c_str(), line);
    }
    const bool chain_holds = report_chain(native_path(path), read);
    print_records(read.records, json);
    return read.unreadable_lines.empty() && chain_holds ? 0 : 1;
}

int run_audit(Arguments& args) {
    // Every option is taken before only_positional looks for leftovers, so none of them is
    // reported as unknown.
    const auto home = args.option("--home");
    std::string since = args.option("--since").value_or("");
    const bool json = args.flag("--json");
    const bool local = args.flag("--local");
    if (!admin::only_positional(command, args, 0)) {
        return 2;
    }
    if (!since.empty() && !is_time_text(since)) {
        return admin::usage_error(command,
                                  "--since takes \"YYYY-MM-DD HH:MM:SS\" or \"YYYY-MM-DD\"");
    }
    // A date-only value is widened to midnight, so since reaches the loaders either empty or 19
    // characters long.
    if (since.size() == 10) {
        since += " 00:00:00";
    }
    // --home was already taken out of args, so it is handed to apply_home in an Arguments object
    // of its own.
    if (home) {
        Arguments again({"--home", *home});
        admin::apply_home(again);
    }
    // open_site runs before the working directory changes and before config.ini is read, so
    // nothing in a refused site is read.
    if (const int refused = admin::open_site(command, home.has_value(), true)) {
        return refused;
    }
    enter_program_directory(); // .\config.ini and the pool's keys are read from there
    init_process_values();

    const std::string insertaudit = db_config_string(application_id(), "insertaudit");
    // Without insertaudit, or with --local, only audit.log is consulted and the database is never
    // contacted.
    if (insertaudit.empty() || local) {
        return from_file(since, json);
    }
    const std::string loadaudit = db_config_string(application_id(), "loadaudit");
    // insertaudit without loadaudit is reported as a configuration error with exit 1; the command
    // does not fall back to the file.
    if (loadaudit.empty()) {
        std::fprintf(stderr,
                     "vantor-admin %s: insertaudit is set in [db%d] or [db] of config.ini, so "
                     "the records are in the database, but loadaudit is empty: add loadaudit "
                     "(the sample statements.ini of sql/ has one), or give --local for the "
                     "records in audit.log\n",
                     command, application_id());
        return 1;
    }
    const int status = from_database(loadaudit, since, json);
    // Entries the database did not take went to the file: say so, so none is overlooked.
    const AuditFileRead kept = read_audit_file(audit_file_path(), since);
    if (!kept.records.empty()) {
        std::fprintf(stderr,
                     "vantor-admin %s: %zu more records are in %s (kept there while the "
                     "database did not take them): vantor-admin audit --local shows them\n",
                     command, kept.records.size(), shown(audit_file_path()).c_str());
    }
    // A broken chain in the file turns the result into 1, whatever the database gave.
    if (!kept.breaks.empty()) {
        std::fprintf(stderr,
                     "vantor-admin %s: the chain of %s is broken: vantor-admin audit --local "
                     "says where\n",
                     command, native_path(audit_file_path()).c_str());
        return 1;
    }
    return status;
}

// This is a namespace-scope object built during static initialization. It pairs the usage line and
// the description with run_audit.
const RegisterCommand registration{
    command, "audit [--home DIR] [--since \"YYYY-MM-DD HH:MM:SS\"] [--json] [--local]",
    "the operators' record (doors opened by hand, memos, list entries, photos, exports, history, "
    "alert acknowledgements): from the database through loadaudit when insertaudit is set, else "
    "(or with --local) from audit.log in the program directory; a table, or JSON lines",
    run_audit};

} // namespace
} // namespace vantor
