/*
 * Keeps the desk's journals as text files of escaped, TAB-separated lines: the outbox of writes
 * owed to the database, the resume point for the site's alerts, and the swipes listed today. An
 * owed write becomes a "W" line of fields and is read back from one, and a "D" line closes a write
 * by its number. Opening either journal reads the file whole, replays its lines to find what still
 * counts, and rewrites the file with only that. After that, Outbox appends one line for each add
 * and each done, while ListedJournal keeps an append stream open, flushes every line, and deletes
 * the file at a normal close.
 */
#include "app/desk/journal.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/reading.h"
#include "record/message_line.h"
#include "utility/log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

namespace vantor {
namespace {

// A journal larger than this is not read whole (a day of swipes stays far below it).
constexpr std::size_t journal_read_limit = std::size_t{1} << 30;

// from_chars leaves `value` at 0 when the text does not start with digits, and it stops at the
// first non-digit, so "12x" gives 12 and "x" gives 0.
std::uint64_t to_number(const std::string& text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// These names are what write_from matches in the third field: renaming one makes lines already in
// a journal unreadable.
const char* kind_name(OwedWrite::Kind kind) {
    switch (kind) {
    case OwedWrite::Kind::memo:
        return "memo";
    case OwedWrite::Kind::door_state:
        return "door";
    case OwedWrite::Kind::audit:
        return "audit";
    case OwedWrite::Kind::site_alert:
        return "site-alert";
    case OwedWrite::Kind::site_ack:
        return "site-ack";
    }
    return "";
}

// Layout: six fields every write has ("W", number, kind, id_number, swipe_time, value). An audit
// write then adds nine fields (6 to 14). A site write adds six (6 to 11), and a site alert then
// adds the swipe's message_field_count fields from 12 on. maybe_stored is not written.
std::vector<std::string> write_fields(const OwedWrite& write) {
    std::vector<std::string> fields = {"W",
                                       std::to_string(write.number),
                                       kind_name(write.kind),
                                       write.id_number,
                                       write.swipe_time,
                                       write.value};
    if (write.kind == OwedWrite::Kind::audit) {
        const AuditEntry& a = write.audit;
        for (const std::string& text :
             {a.time, a.desk, a.operator_account, std::string(audit_action_name(a.action)),
              a.id_number, std::string(a.done ? "1" : "0"), a.reason, a.note,
              std::to_string(a.seconds)}) {
            fields.push_back(text);
        }
    } else if (write.kind == OwedWrite::Kind::site_alert ||
               write.kind == OwedWrite::Kind::site_ack) {
        const SiteWrite& site = write.site;
        for (const std::string& text : {site.key, site.desk, site.operator_account, site.time,
                                        std::to_string(site.seconds), site.note}) {
            fields.push_back(text);
        }
        if (write.kind == OwedWrite::Kind::site_alert) {
            for (std::size_t i = 0; i < message_field_count; ++i) {
                fields.push_back(message_field(site.record, i));
            }
        }
    }
    return fields;
}

// The fields of a site write after the six every write has; false when they are not all there.
bool site_from(const std::vector<std::string>& fields, OwedWrite& write) {
    const bool alert = write.kind == OwedWrite::Kind::site_alert;
    // An acknowledgement needs at least 12 fields. An alert needs 12 plus one for each message
    // field, the same layout write_fields produces.
    if (fields.size() < 12 + (alert ? message_field_count : 0)) {
        return false;
    }
    SiteWrite& site = write.site;
    site.key = fields[6];
    site.desk = fields[7];
    site.operator_account = fields[8];
    site.time = fields[9];
    // An unreadable seconds field leaves site.seconds at its default.
    std::from_chars(fields[10].data(), fields[10].data() + fields[10].size(), site.seconds);
    site.note = fields[11];
    if (alert) {
        for (std::size_t i = 0; i < message_field_count; ++i) {
            message_field(site.record, i) = fields[12 + i];
        }
    }
    // A site write without a key is rejected, because the key is what lets a write sent twice be
    // stored once.
    return !site.key.empty();
}

std::optional<OwedWrite> write_from(const std::vector<std::string>& fields) {
    if (fields.size() < 6) {
        return std::nullopt;
    }
    OwedWrite write;
    write.number = to_number(fields[1]);
    if (fields[2] == "memo") {
        write.kind = OwedWrite::Kind::memo;
    } else if (fields[2] == "door") {
        write.kind = OwedWrite::Kind::door_state;
    } else if (fields[2] == "audit" && fields.size() >= 15) {
        write.kind = OwedWrite::Kind::audit;
        const auto action = audit_action_from_name(fields[9]);
        // An action name that audit_action_from_name does not know drops the line.
        if (!action) {
            return std::nullopt;
        }
        AuditEntry& a = write.audit;
        a.time = fields[6];
        a.desk = fields[7];
        a.operator_account = fields[8];
        a.action = *action;
        a.id_number = fields[10];
        a.done = fields[11] == "1";
        a.reason = fields[12];
        a.note = fields[13];
        // Stays -1 when field 14 is not a number.
        int seconds = -1;
        std::from_chars(fields[14].data(), fields[14].data() + fields[14].size(), seconds);
        a.seconds = seconds;
    } else if (fields[2] == "site-alert" || fields[2] == "site-ack") {
        write.kind =
            fields[2] == "site-alert" ? OwedWrite::Kind::site_alert : OwedWrite::Kind::site_ack;
        if (!site_from(fields, write)) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // The shared fields are filled after the kind's own. Memo and door lines take only these and
    // ignore any extra fields.
    write.id_number = fields[3];
    write.swipe_time = fields[4];
    write.value = fields[5];
    // Numbers start from 1, and to_number gives 0 for an unreadable field, so a line with a broken
    // number is dropped.
    if (write.number == 0) {
        return std::nullopt;
    }
    return write;
}

// The whole journal, read without following a link at its name; empty when there is none.
std::optional<std::string> read_journal(const std::string& path, std::string* problem) {
    const FileRead read = read_file_at(path, journal_read_limit);
    switch (read.status) {
    case FileRead::Status::read:
        return read.bytes;
    case FileRead::Status::missing:
        // A missing journal reads as empty, so a first start goes the same way as an empty
        // journal.
        return std::string();
    case FileRead::Status::link:
    case FileRead::Status::not_regular:
        // A link or non-regular file is refused rather than read; the caller gets nullopt and the
        // GBK problem text.
        if (problem != nullptr) {
            *problem = gbk("日志文件不是普通文件，没有读取：") + path;
        }
        return std::nullopt;
    case FileRead::Status::failed:
        if (problem != nullptr) {
            *problem = gbk("日志文件无法读取：") + path + " (" + read.reason + ")";
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Called before every write or rewrite of a journal file.
bool ensure_folder() {
    return create_plain_directory(journal_folder());
}

} // namespace

const std::string& journal_folder() {
    // Built once, on the first call.
    static const std::string folder = ".\\journal";
    return folder;
}

// The backslash is doubled so unescaping is unambiguous. For example, a field holding a, TAB, b
// becomes the five characters a, backslash, t, b; no TAB or line break is left to split the line.
std::string journal_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string journal_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text is kept as it is. After any other backslash, an unknown
        // letter stands for itself, which is how "\\\\" turns back into one backslash.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        switch (text[++i]) {
        case 't':
            out.push_back('\t');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '0':
            out.push_back('\0');
            break;
        default:
            out.push_back(text[i]);
        }
    }
    return out;
}

// For example, {"D", "7"} gives "D\t7\n".
std::string journal_line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line.push_back('\t');
        }
        line += journal_escape(fields[i]);
    }
    line.push_back('\n');
    return line;
}

// Only lines ended by '\n' are returned: bytes after the last line break (a line a kill cut short)
// are ignored. An empty line gives one empty field.
std::vector<std::vector<std::string>> journal_lines(std::string_view bytes) {
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
         start = end + 1, end = bytes.find('\n', start)) {
        std::vector<std::string> fields;
        const std::string_view line = bytes.substr(start, end - start);
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', from);
            // When no TAB is left, tab is npos and substr clamps the length, so the last field
            // takes the rest of the line.
            fields.push_back(journal_unescape(line.substr(from, tab - from)));
            if (tab == std::string_view::npos) {
                break;
            }
            from = tab + 1;
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

// --- Outbox
// ----------------------------------------------------------------------------------------

Outbox::Outbox() : Outbox(journal_folder() + "\\outbox.txt") {}

Outbox::Outbox(std::string path) : path_(std::move(path)) {}

bool Outbox::open(std::string* problem) {
    // Reading and rewriting both replace the queue, so open is meant to run before any add.
    waiting_.clear();
    const std::optional<std::string> bytes = read_journal(path_, problem);
    if (!bytes) {
        // From here on add keeps writes in memory only; open does not set writable_ back.
        writable_ = false;
        return false;
    }
    // Replays the journal: a W line opens a write under its number (a later W of the same number
    // replaces it) and a D line closes it. The ordered map keeps the survivors in number order.
    std::map<std::uint64_t, OwedWrite> open;
    for (const std::vector<std::string>& fields : journal_lines(*bytes)) {
        if (fields.size() >= 2 && fields[0] == "D") {
            open.erase(to_number(fields[1]));
        } else if (fields.size() >= 2 && fields[0] == "W") {
            if (auto write = write_from(fields)) {
                open[write->number] = std::move(*write);
            }
        }
    }
    std::string rewritten;
    for (auto& [number, write] : open) {
        // Every write read back is marked, since any of them may have reached the database before
        // the kill or close.
        write.maybe_stored = true; // sent before the journal was last closed, perhaps
        // New numbers continue above the highest open one. For example, open writes 3 and 8 make
        // the next add number 9.
        next_number_ = std::max(next_number_, number + 1);
        rewritten += journal_line(write_fields(write));
        waiting_.push_back(std::move(write));
    }
    // Nothing to rewrite: a missing or empty journal with nothing owed is left alone.
    if (bytes->empty() && waiting_.empty()) {
        return true;
    }
    // A failed rewrite also stops later appends, because a journal only partly rewritten could not
    // be replayed correctly.
    if (!ensure_folder() || replace_file(path_, rewritten, true) != WriteResult::written) {
        writable_ = false;
        if (problem != nullptr) {
            *problem = gbk("日志文件无法写入：") + path_;
        }
        return false;
    }
    return true;
}

bool Outbox::add(OwedWrite& write) {
    // The number is taken and the write queued before the disk is tried, so the write stays owed
    // in memory even when the append fails.
    write.number = next_number_++;
    waiting_.push_back(write);
    if (!writable_) {
        return false;
    }
    if (!ensure_folder() ||
        append_file(path_, journal_line(write_fields(write)), true) != WriteResult::written) {
        log_write_entry("the outbox journal %s cannot be written: a write owed to the database is "
                        "kept in memory only\n",
                        path_);
        return false;
    }
    return true;
}

// Memory only: maybe_stored is never written to the journal, and every write read back at open
// gets it anyway.
void Outbox::mark_maybe_stored(std::uint64_t number) {
    for (OwedWrite& write : waiting_) {
        if (write.number == number) {
            write.maybe_stored = true;
        }
    }
}

void Outbox::done(std::uint64_t number) {
    // Removes only the first write with that number; an unknown number leaves the queue as it was.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->number == number) {
            waiting_.erase(it);
            break;
        }
    }
    if (!writable_) {
        return;
    }
    // Emptying the file instead of appending "D" keeps the journal from growing while writes keep
    // being confirmed.
    if (waiting_.empty()) {
        // Nothing owed: the journal starts afresh, so that it never grows without bound.
        replace_file(path_, std::string(), true);
        return;
    }
    // A failed append is not reported: at the next open the write reappears and is sent again,
    // which owed writes are built to bear.
    append_file(path_, journal_line({"D", std::to_string(number)}), true);
}

// --- The site's resume point
// ---------------------------------------------------------------------------------------

long long read_site_resume() {
    // A missing or unreadable file and a file without an "S" line all give 0; the first "S" line
    // wins.
    const std::vector<std::vector<std::string>> lines = journal_lines(
        read_journal(journal_folder() + "\\site.txt", nullptr).value_or(std::string()));
    for (const std::vector<std::string>& fields : lines) {
        if (fields.size() >= 2 && fields[0] == "S") {
            return static_cast<long long>(to_number(fields[1]));
        }
    }
    return 0;
}

// Negative values are stored as 0: -5 is written as "S\t0".
bool write_site_resume(long long after) {
    return ensure_folder() &&
           replace_file(journal_folder() + "\\site.txt",
                        journal_line({"S", std::to_string(std::max(0LL, after))})) ==
               WriteResult::written;
}

// --- ListedJournal
// ---------------------------------------------------------------------------------

ListedJournal::ListedJournal() : ListedJournal(journal_folder() + "\\listed.txt") {}

ListedJournal::ListedJournal(std::string path) : path_(std::move(path)) {}

std::vector<ListedJournal::Entry> ListedJournal::open(const std::string& day) {
    // Closes the append stream before the file is read and rewritten under it.
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    keys_.clear();
    std::string problem;
    const std::optional<std::string> bytes = read_journal(path_, &problem);
    if (!bytes) {
        log_write_entry("%s\n", problem);
        // After a failed read, every later write is skipped and close leaves the file on the disk.
        failed_ = true;
        return {};
    }
    std::vector<Entry> entries;
    std::map<std::string, std::size_t> position;
    for (const std::vector<std::string>& fields : journal_lines(*bytes)) {
        if (fields.size() >= 2 && fields[0] == "C") {
            // Only a clearing of today empties the list; a "C" of another day is ignored.
            if (fields[1] == day) {
                entries.clear();
                position.clear();
            }
        } else if (fields.size() >= 2 && fields[0] == "A") {
            const auto found = position.find(fields[1]);
            if (found != position.end()) {
                // An "A" line counts only after the "L" line of its key for today.
                entries[found->second].alert_open = true;
            }
        } else if (fields.size() == 4 + message_field_count && fields[0] == "L") {
            // Keys of every day go into keys_, but the rewrite below keeps only today's lines, so
            // older keys last for this run alone.
            keys_.insert(fields[2]);
            if (fields[1] != day) {
                continue;
            }
            Entry entry;
            entry.key = fields[2];
            entry.taken_ns = static_cast<long long>(to_number(fields[3]));
            for (std::size_t i = 0; i < message_field_count; ++i) {
                message_field(entry.record, i) = fields[4 + i];
            }
            // A key listed twice stays in the list twice; position points at the later entry, so a
            // following "A" marks only that one.
            position[entry.key] = entries.size();
            entries.push_back(std::move(entry));
        }
    }
    // Rewrites today's entries in their order, each followed by an "A" line if its alert was open,
    // so a second open reads the same list.
    std::string rewritten;
    for (const Entry& entry : entries) {
        std::vector<std::string> fields = {"L", day, entry.key, std::to_string(entry.taken_ns)};
        for (std::size_t i = 0; i < message_field_count; ++i) {
            fields.push_back(message_field(entry.record, i));
        }
        rewritten += journal_line(fields);
        if (entry.alert_open) {
            rewritten += journal_line({"A", entry.key});
        }
    }
    // A failed rewrite is only logged: the entries read are still returned, and the old file stays
    // as it was.
    if (!bytes->empty() &&
        (!ensure_folder() || replace_file(path_, rewritten) != WriteResult::written)) {
        log_write_entry("the journal of listed swipes %s cannot be rewritten\n", path_);
    }
    return entries;
}

ListedJournal::~ListedJournal() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
    }
}

// The journal stays open while the desk runs: a swipe costs one write (the stream is flushed
// at once, so a kill loses nothing that was listed).
void ListedJournal::write(const std::vector<std::string>& fields) {
    // Once failed_ is set nothing more is written for the run; open does not clear it.
    if (failed_) {
        return;
    }
    // The stream is opened at the first write and kept until open or close.
    if (stream_ == nullptr && ensure_folder()) {
        stream_ = open_append_stream(path_);
    }
    const std::string line = journal_line(fields);
    // A short write or a failed flush counts as failure; the stream stays open but is no longer
    // used.
    if (stream_ == nullptr || std::fwrite(line.data(), 1, line.size(), stream_) != line.size() ||
        std::fflush(stream_) != 0) {
        failed_ = true;
        log_write_entry("the journal of listed swipes %s cannot be written: a monitor killed from "
                        "now on may list a swipe again at its restart\n",
                        path_);
    }
}

void ListedJournal::listed(const std::string& day, const std::string& key,
                           const SwipeRecord& record, long long taken_ns) {
    // Same layout open reads back: it takes exactly 4 + message_field_count fields for an "L"
    // line.
    std::vector<std::string> fields = {"L", day, key, std::to_string(taken_ns)};
    for (std::size_t i = 0; i < message_field_count; ++i) {
        fields.push_back(message_field(record, i));
    }
    write(fields);
}

void ListedJournal::alert_open(const std::string& key) {
    write({"A", key});
}

void ListedJournal::cleared(const std::string& day) {
    write({"C", day});
}

void ListedJournal::close() {
    // Closed first, so the file is not held open when it is deleted.
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    // A journal that failed to take a line is kept, so the next start still gets what was written
    // before the failure.
    if (!failed_) {
        delete_file(path_);
    }
}

} // namespace vantor
