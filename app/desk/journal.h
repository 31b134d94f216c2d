#pragma once
// The desk's journals in the program directory: what it owes the database (the outbox) and the
// swipes it listed today (so that a monitor killed mid-way lists each swipe once).
//
// A journal is a text file of lines, appended to and never edited in place: each line is a
// kind and TAB-separated fields, every field escaped so that no TAB or line break stands inside
// ("\\", "\t", "\n", "\r", "\0").  A last line without its line break is one a kill cut short:
// it is not read.  The journals are rewritten whole (aside, then renamed) when they are opened,
// keeping only what still counts.  Texts are GBK; no Qt; the desk's thread only.

#include "audit/audit.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The folder of the journals, ".\journal".
const std::string& journal_folder();

std::string journal_escape(std::string_view text);
std::string journal_unescape(std::string_view text);
// One line: the fields escaped and joined by TAB, ending in a line break.
std::string journal_line(const std::vector<std::string>& fields);
// The complete lines of a journal's bytes, each split into its unescaped fields.
std::vector<std::vector<std::string>> journal_lines(std::string_view bytes);

// --- The outbox ---------------------------------------------------------------------------------

// What the site is told of an alert: raised at this desk (insertalert), or acknowledged here
// (ackalert).  The key is the alert's own, unique per desk and run, so a write sent twice is
// recognised and stored once.
struct SiteWrite {
    std::string key;
    std::string desk;
    std::string operator_account;
    std::string time;   // "%Y-%m-%d %H:%M:%S": when it was raised, or acknowledged
    int seconds = -1;   // an acknowledgement: seconds the alert stood open here
    std::string note;   // an acknowledgement: the operator's note
    SwipeRecord record; // a raised alert: the swipe
};

// A write the desk owes the database.  Sent again after a failure, a close or a kill until the
// database confirms it, so each must do no harm twice: the memo and the door state set a value,
// an entry of the operators' record that may have been stored already is looked for in the
// record before it is stored again, and the site's alert and acknowledgement carry the alert's
// key.
struct OwedWrite {
    enum class Kind { memo, door_state, audit, site_alert, site_ack };
    std::uint64_t number = 0; // its place in the journal, from 1
    Kind kind = Kind::memo;
    std::string id_number;
    std::string swipe_time;
    std::string value; // the memo; the door-state code
    AuditEntry audit;  // Kind::audit
    SiteWrite site;    // Kind::site_alert, Kind::site_ack
    // It may have been stored already, its answer lost: read back from the journal at a start,
    // or sent once to a database that gave no answer.  Not written to the journal.
    bool maybe_stored = false;
};

class Outbox {
public:
    // ".\journal\outbox.txt".
    Outbox();
    explicit Outbox(std::string path);

    // Reads the writes the journal holds that were never confirmed, in order, and rewrites the
    // journal with only those.  False (with `problem`, GBK) when the journal cannot be read or
    // made: writes are then held in memory only.
    bool open(std::string* problem = nullptr);

    // Writes `write` into the journal (on the disk before this returns) and queues it; its
    // number is set.  False when the journal could not be written: the write is queued all the
    // same, in memory only.
    bool add(OwedWrite& write);
    // The database confirmed it (or it can never be done): out of the queue and the journal.
    void done(std::uint64_t number);
    // It was sent and no answer says whether it was stored.
    void mark_maybe_stored(std::uint64_t number);

    const std::deque<OwedWrite>& waiting() const { return waiting_; }
    bool empty() const { return waiting_.empty(); }
    std::size_t size() const { return waiting_.size(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::deque<OwedWrite> waiting_;
    std::uint64_t next_number_ = 1;
    bool writable_ = true;
};

// --- Where the look at the site's alerts resumes
// ---------------------------------------------------

// ".\journal\site.txt": the number after which the next start looks at the site's alerts
// (those at or below it were seen and need no second look).  0 when there is none.
long long read_site_resume();
// Writes it aside and renames it into place; false when it could not be written.
bool write_site_resume(long long after);

// --- The swipes listed today --------------------------------------------------------------------

// Every swipe the desk lists from a message, under the name of the message's file (its key),
// with the marks that tell a restart what was done: listed, its alert open, the list cleared.
// A restart after a kill lists again what the killed run listed (its list is gone with it), once,
// and takes a message file that is still there without listing it a second time.  A run that
// ends normally removes the journal: the next start begins with an empty list, as always.
class ListedJournal {
public:
    // ".\journal\listed.txt".
    ListedJournal();
    explicit ListedJournal(std::string path);
    ~ListedJournal();
    ListedJournal(const ListedJournal&) = delete;
    ListedJournal& operator=(const ListedJournal&) = delete;

    struct Entry {
        std::string key;
        SwipeRecord record;
        long long taken_ns = 0; // when the message was written (its file's time)
        bool alert_open = false;
    };
    // What the journal holds for today (`day`, "%Y%m%d"), after its last clearing: the swipes in
    // the order they were listed.  The journal is rewritten with those alone.
    std::vector<Entry> open(const std::string& day);
    // Every key the journal held when opened, any day (a message file of such a key was listed).
    bool knows(const std::string& key) const { return keys_.count(key) != 0; }

    void listed(const std::string& day, const std::string& key, const SwipeRecord& record,
                long long taken_ns);
    void alert_open(const std::string& key);
    void cleared(const std::string& day);
    // The run ends normally: the journal goes.
    void close();

    const std::string& path() const { return path_; }

private:
    void write(const std::vector<std::string>& fields);

    std::string path_;
    std::set<std::string> keys_;
    bool failed_ = false;
    std::FILE* stream_ = nullptr; // kept open from the first entry on
};

} // namespace vantor
