#pragma once
// The site's alerts: what this desk hears of the other desks' special-role alerts and of every
// acknowledgement, through the site's database.
//
// A desk stores the alert it raises (insertalert) and the acknowledgement of any alert it closes
// (ackalert) as writes of its outbox; this part only looks.  It runs loadalerts on a lane of its
// own (the site lane: never the window's thread, never behind a door command or the database
// lane's work) every alert-poll ms, and at once when a PostgreSQL notification says something
// came (a libpq session LISTENs beside the ODBC connections, app/desk/../db/pg_listen.h).  Each
// look reads the rows after the last number it saw: other desks' alerts and the
// acknowledgements of any desk, oldest first.  What it found goes to the desk as heard() and
// handled(); the desk decides what it means.
//
// Numbers come from the database's sequence.  PostgreSQL hands them out when a row is written
// and makes them visible when it is committed, so a row may become visible after a higher one:
// a number missing below the highest seen is looked at again for a while (SiteCursor) rather
// than skipped for good.
//
// Threads: the desk's.  The looks run on the site lane; the listener on a thread of its own;
// both answer through a mailbox (app/desk/mailbox.h).  Texts GBK.  Nothing throws.

#include "app/desk/lane.h"
#include "app/desk_status.h"
#include "db/records.h"
#include "record/swipe_record.h"
#include "utility/config.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace vantor {

class Mailbox;
class MailboxLink;
class PgListener;

// One row of loadalerts: an alert raised at a desk, or an acknowledgement at a desk.
struct SiteEvent {
    enum class Kind { alert, ack };
    long long number = 0;
    Kind kind = Kind::alert;
    std::string key;
    std::string desk;             // where it was raised, or acknowledged
    std::string operator_account; // who was at that desk
    std::string time;             // when ("%Y-%m-%d %H:%M:%S", that desk's clock)
    int seconds = -1;             // an acknowledgement: how long the alert stood open there
    std::string note;             // an acknowledgement: the operator's note
    SwipeRecord record;           // an alert: the swipe
};

// loadalerts returns these columns, all texts: the number, the kind ("alert" or "ack"), the key,
// the desk, the operator's account, the time, the seconds, the note, then the message line's
// twenty fields (empty for an acknowledgement).
inline constexpr std::size_t site_event_columns = 8 + message_field_count;
// A look reads at most this many rows; one that got them all looks again at once.
inline constexpr std::size_t site_look_limit = 500;
// The channel the sample PostgreSQL schema's trigger notifies.
inline constexpr const char* site_channel = "vantor_site_alert";

// A row read back; nullopt when its number or kind cannot be read.
std::optional<SiteEvent> site_event_from_row(std::vector<std::string>& texts);

// Where the next look begins, and which rows a look found are new.  Rows come in the order of
// their numbers; a number skipped below the highest seen is a gap that a later commit may still
// fill: the next looks begin below the oldest gap until it is filled or older than gap_wait.
class SiteCursor {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds gap_wait{10};
    // Gaps more than this far below a new highest number are not waited for (a jump of the
    // sequence, as after a server's crash).
    static constexpr long long gap_span = 256;

    explicit SiteCursor(long long after = 0) : highest_(after) {}

    // True when the row numbered `number` was not seen before.
    bool see(long long number, Clock::time_point now);
    // The number after which the next look begins.
    long long after(Clock::time_point now);
    long long highest() const { return highest_; }
    std::size_t gaps() const { return gaps_.size(); }

private:
    long long highest_ = 0;
    std::map<long long, Clock::time_point> gaps_; // number -> when it was found missing
};

class SiteAlerts final : public QObject {
    Q_OBJECT
public:
    // `connection_string`: the database's (for the notification's own logon; empty: none).
    // `after`: the number the first look begins after (the journal's resume point).
    SiteAlerts(const SiteSettings& settings, const std::string& loadalerts,
               const std::string& connection_string, long long after, QObject* parent = nullptr);
    ~SiteAlerts() override;
    SiteAlerts(const SiteAlerts&) = delete;
    SiteAlerts& operator=(const SiteAlerts&) = delete;

    // The first look now, then one every alert-poll; the listener starts.
    void start();
    // No look after this one; the listener stops; the resume point is written.
    void stop();
    // A look as soon as the lane is free (a notification, the database answering again).
    void look_now();
    const SiteStatus& status() const { return status_; }
    // Alerts heard here and not yet acknowledged anywhere keep the resume point below them, so a
    // desk killed while they stood open shows them again at its next start.
    void open_here(const std::string& key, long long number);
    void closed_here(const std::string& key);
    // An acknowledgement this desk owes the site (left in the outbox by an earlier run): its
    // alert is handled, and is not shown again.
    void acknowledged_here(const std::string& key);
    // Looks answered so far (for the benches), and the lane's threads given up on.
    std::uint64_t looks() const { return looks_; }

signals:
    // Another desk's alert that no desk has acknowledged (as far as this look saw).
    void heard(const vantor::SiteEvent& alert);
    // The first acknowledgement of an alert, at any desk (this one's included).
    void handled(const vantor::SiteEvent& ack);
    // A look was answered (`outcome`: the statement's), or given up on (nullopt).
    void looked(const std::optional<vantor::DbOutcome>& outcome);
    void status_changed();

private:
    struct Found {
        std::vector<SiteEvent> events;
        DbOutcome outcome;
    };
    void look();
    void on_looked(const std::optional<Found>& found);
    void schedule();
    void on_listener(bool listening, const std::string& reason);
    void save_resume(bool now);

    SiteSettings settings_;
    std::string loadalerts_;
    std::string connection_string_;
    SiteCursor cursor_;
    SiteStatus status_;
    // Keys this desk knows the first acknowledgement of (numbers kept to forget them once the
    // looks begin above them), and alerts heard and open here.
    std::map<std::string, long long> acknowledged_;
    std::map<std::string, long long> open_;
    Lane* lane_ = nullptr;
    QTimer* poll_ = nullptr;
    std::unique_ptr<PgListener> listener_;
    Mailbox* inbox_ = nullptr; // the listener's calls (a child)
    std::shared_ptr<MailboxLink> inbox_link_;
    int bound_ms_ = 0; // how long the lane waits for a look
    bool looking_ = false;
    bool again_ = false;
    bool stopped_ = true;
    bool listener_told_ = false; // the listener's first state was logged
    std::uint64_t looks_ = 0;
    long long saved_resume_ = -1;
    std::chrono::steady_clock::time_point saved_at_{};
};

} // namespace vantor
