/*
 * Polls the site's database for alert and acknowledgement rows past a resume number, running each
 * look on a Lane of its own and waking early when the PostgreSQL listener posts through a Mailbox.
 * start() builds the lane, the single-shot poll timer and the optional listener, then looks at
 * once; each answer reaches on_looked(), which passes the numbers through SiteCursor to keep only
 * unseen rows, emits heard() and handled(), forgets old acknowledgements and calls schedule() for
 * the next look. looking_ and again_ keep one look under way at a time, and a look asked for
 * meanwhile runs right after the answer. stop() drops the listener, cuts the link, stops the timer
 * and deletes the lane before writing the resume point.
 */
#include "app/desk/site_alerts.h"

#include "app/desk/desk_work.h"
#include "app/desk/journal.h"
#include "app/desk/mailbox.h"
#include "app/desk_status.h"
#include "db/pg_listen.h"
#include "db/pool.h"
#include "platform/codepage.h"
#include "utility/clock.h"
#include "utility/log.h"
#include "utility/text.h"

#include <QTimer>

#include <algorithm>
#include <charconv>
#include <limits>

namespace vantor {
namespace {

// The resume point is written at most this often while looks go on (and at the stop): a desk
// killed in between looks at a few rows a second time, which changes nothing.
constexpr auto resume_write_period = std::chrono::seconds(10);

// Gives -1 for any text that is not wholly an integer once blanks are trimmed ("12x", ""); "-5"
// still reads as -5, so callers also reject numbers that are not positive.
long long to_number(const std::string& text) {
    long long value = -1;
    const std::string trimmed = trim(text, blank_set);
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    return error == std::errc() && end == trimmed.data() + trimmed.size() ? value : -1;
}

} // namespace

// Moves the strings out of `texts`, so the caller's row holds moved-from strings afterwards,
// whether or not an event is returned.
std::optional<SiteEvent> site_event_from_row(std::vector<std::string>& texts) {
    if (texts.size() != site_event_columns) {
        return std::nullopt;
    }
    SiteEvent event;
    event.number = to_number(texts[0]);
    const std::string kind = trim(texts[1], blank_set);
    if (event.number <= 0 || (kind != "alert" && kind != "ack")) {
        return std::nullopt;
    }
    event.kind = kind == "alert" ? SiteEvent::Kind::alert : SiteEvent::Kind::ack;
    event.key = std::move(texts[2]);
    event.desk = std::move(texts[3]);
    event.operator_account = std::move(texts[4]);
    event.time = std::move(texts[5]);
    const long long seconds = to_number(texts[6]);
    // Anything outside 0..1e9 becomes -1, so the cast to int never overflows.
    event.seconds = seconds >= 0 && seconds <= 1'000'000'000 ? static_cast<int>(seconds) : -1;
    event.note = std::move(texts[7]);
    for (std::size_t i = 0; i < message_field_count; ++i) {
        message_field(event.record, i) = std::move(texts[8 + i]);
    }
    if (event.key.empty()) {
        return std::nullopt;
    }
    return event;
}

// --- SiteCursor ---------------------------------------------------------------------------------

bool SiteCursor::see(long long number, Clock::time_point now) {
    // Example: highest_ 100, number 104 gives gaps 101, 102 and 103 stamped `now`, and highest_
    // becomes 104. From 100 to 1000 the loop starts at max(101, 744), so only 744..999 are waited
    // for. A number at or below highest_ is new only when it is a gap still waited for.
    if (number > highest_) {
        for (long long missing = std::max(highest_ + 1, number - gap_span); missing < number;
             ++missing) {
            gaps_.emplace(missing, now);
        }
        highest_ = number;
        return true;
    }
    return gaps_.erase(number) != 0;
}

// Mutates the cursor: gaps older than gap_wait are dropped first. Example: gaps {101, 103},
// highest 104 gives 100, so the look reads 101..104 again and see() filters out 102 and 104.
long long SiteCursor::after(Clock::time_point now) {
    for (auto it = gaps_.begin(); it != gaps_.end();) {
        if (now - it->second >= gap_wait) {
            it = gaps_.erase(it); // a number given out and never committed (a rolled-back write)
        } else {
            ++it;
        }
    }
    return gaps_.empty() ? highest_ : gaps_.begin()->first - 1;
}

// --- SiteAlerts ---------------------------------------------------------------------------------

SiteAlerts::SiteAlerts(const SiteSettings& settings, const std::string& loadalerts,
                       const std::string& connection_string, long long after, QObject* parent)
    : QObject(parent), settings_(settings), loadalerts_(loadalerts),
      connection_string_(connection_string), cursor_(after) {
    // Without a loadalerts statement the status stays off and start() does nothing.
    status_.hearing = loadalerts_.empty() ? SiteStatus::Hearing::off : SiteStatus::Hearing::waiting;
    saved_resume_ = after;
}

SiteAlerts::~SiteAlerts() {
    stop();
}

void SiteAlerts::start() {
    // A second start() while running, or a start without a statement, does nothing.
    if (loadalerts_.empty() || !stopped_) {
        return;
    }
    stopped_ = false;
    lane_ = new Lane("site lane", this);
    // A look given up on keeps its connection: the pool lets go of it and logs on afresh.
    lane_->set_on_abandon([](long thread) { db_write_off_thread(thread); });
    // Read once: the bound reads config.ini, and a look comes several times a second.
    bound_ms_ = database_bound_ms();
    poll_ = new QTimer(this);
    poll_->setSingleShot(true);
    // Single-shot: schedule() arms it again only after an answer, so the timer never starts a look
    // over one under way.
    connect(poll_, &QTimer::timeout, this, [this] { look(); });
    if (settings_.listen) {
        if (const std::optional<PgLogon> logon = pg_logon_from_odbc(connection_string_)) {
            // The listener's thread reaches this one through a mailbox only.
            inbox_ = new Mailbox(this);
            inbox_link_ = std::make_shared<MailboxLink>(inbox_);
            PgListener::Events events;
            // These run on the listener's thread and touch nothing of this object but the link;
            // once stop() cuts it, their posts are dropped.
            events.notified = [this, link = inbox_link_] {
                link->post([this] { look_now(); });
            };
            events.state = [this, link = inbox_link_](bool listening, const std::string& reason) {
                link->post([this, listening, reason] { on_listener(listening, reason); });
            };
            listener_ = std::make_unique<PgListener>(*logon, site_channel, db_timeout_seconds(),
                                                     std::move(events));
        }
    }
    look();
}

void SiteAlerts::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    // No event of the listener runs once it is gone, and nothing it posted runs after this.
    listener_.reset();
    if (inbox_link_) {
        inbox_link_->cut();
    }
    if (poll_ != nullptr) {
        poll_->stop();
    }
    // on_looked() still checks stopped_, in case an answer comes after this.
    delete lane_; // a look under way is left to its thread
    lane_ = nullptr;
    looking_ = false;
    // true skips the ten-second write period, so the point is written unless it is unchanged.
    save_resume(true);
}

void SiteAlerts::look_now() {
    if (stopped_) {
        return;
    }
    // The request is kept in again_; schedule() runs it right after the answer instead of waiting
    // poll_ms.
    if (looking_) {
        again_ = true;
        return;
    }
    // Cancels the pending timer so it cannot start a second look right after this one.
    poll_->stop();
    look();
}

void SiteAlerts::open_here(const std::string& key, long long number) {
    open_[key] = number;
}

void SiteAlerts::closed_here(const std::string& key) {
    open_.erase(key);
}

void SiteAlerts::acknowledged_here(const std::string& key) {
    // Never forgotten in this run: its own row may lie above any look.
    acknowledged_.emplace(key, std::numeric_limits<long long>::max());
}

void SiteAlerts::look() {
    if (stopped_ || looking_) {
        return;
    }
    looking_ = true;
    again_ = false;
    // Computed here and captured by value with the statement and desk, so the work on the lane
    // reads nothing of this object.
    const long long after = cursor_.after(std::chrono::steady_clock::now());
    lane_->run<Found>(
        [statement = loadalerts_, after, desk = site_desk_input(settings_.desk)] {
            Found found;
            // Rows that cannot be read are dropped one by one; a failure of the statement itself
            // ends up in found.outcome.
            db_query_texts(
                statement, {std::to_string(after), desk}, site_event_columns, site_look_limit,
                [&found](std::vector<std::string>& texts) {
                    if (std::optional<SiteEvent> event = site_event_from_row(texts)) {
                        found.events.push_back(std::move(*event));
                    }
                },
                &found.outcome);
            return found;
        },
        bound_ms_, [this](std::optional<Found> found) { on_looked(found); });
}

void SiteAlerts::on_looked(const std::optional<Found>& found) {
    looking_ = false;
    if (stopped_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const SiteStatus::Hearing before = status_.hearing;
    // nullopt: the lane gave up after bound_ms_.
    if (!found || !found->outcome.ok()) {
        status_.hearing = SiteStatus::Hearing::not_heard;
        status_.reason = found ? database_failure_reason(found->outcome) : gbk("数据库没有应答");
        // Logged only on the change into not_heard, so a long outage writes one entry.
        if (before != SiteStatus::Hearing::not_heard) {
            log_write_entry("the site's alerts are not heard: %s\n", status_.reason);
        }
        emit status_changed();
        emit looked(found ? std::optional<DbOutcome>(found->outcome) : std::nullopt);
        schedule();
        return;
    }
    ++looks_;
    const SiteStatus was = status_;
    status_.hearing = SiteStatus::Hearing::heard;
    status_.reason.clear();
    status_.last_look = clock_now();
    if (before == SiteStatus::Hearing::not_heard) {
        log_write_entry("%s\n", "the site's alerts are heard again");
        // The database answers again while the listener is not listening: it is asked to try again
        // now.
        if (listener_ && !status_.notified) {
            listener_->retry_now();
        }
    }
    // The rows in number order; those seen before (looked at again below a gap) are skipped.
    std::vector<const SiteEvent*> fresh;
    // emplace keeps the first number stored for a key, so when acks for one key come as 7 and 9 in
    // one batch, 7 is kept and the second loop emits handled() for 7 only. An alert whose
    // acknowledgement is in the same batch is never emitted as heard(), and neither is this desk's
    // own alert.
    for (const SiteEvent& event : found->events) {
        if (!cursor_.see(event.number, now)) {
            continue;
        }
        fresh.push_back(&event);
        if (event.kind == SiteEvent::Kind::ack) {
            acknowledged_.emplace(event.key, event.number);
        }
    }
    for (const SiteEvent* event : fresh) {
        if (event->kind == SiteEvent::Kind::ack) {
            if (acknowledged_.at(event->key) == event->number) {
                emit handled(*event);
            }
        } else if (acknowledged_.count(event->key) == 0 &&
                   event->desk != site_desk_input(settings_.desk)) {
            emit heard(*event);
        }
    }
    // What can never be read again is forgotten.
    const long long after = cursor_.after(now);
    // A key is forgotten once its ack number is at or below where the next look begins; entries
    // from acknowledged_here() hold the maximum and stay.
    for (auto it = acknowledged_.begin(); it != acknowledged_.end();) {
        it = it->second <= after ? acknowledged_.erase(it) : std::next(it);
    }
    // (The status line shows the second of the last look: once a second is enough.)
    if (was.hearing != status_.hearing || was.last_look != status_.last_look) {
        emit status_changed();
    }
    emit looked(found->outcome);
    save_resume(false);
    // A full batch means rows may wait behind it: again_ makes the next look immediate.
    if (found->events.size() >= site_look_limit) {
        again_ = true; // more wait behind this batch
    }
    schedule();
}

void SiteAlerts::schedule() {
    if (stopped_) {
        return;
    }
    if (again_) {
        again_ = false;
        // Queued so the next look starts after this handler returns instead of nesting inside it.
        QMetaObject::invokeMethod(
            this, [this] { look(); }, Qt::QueuedConnection);
        return;
    }
    poll_->start(settings_.poll_ms);
}

void SiteAlerts::on_listener(bool listening, const std::string& reason) {
    // A repeated state is ignored; listener_told_ makes sure the first state is always logged even
    // when it matches the default.
    if (stopped_ || (listening == status_.notified && listener_told_)) {
        return;
    }
    listener_told_ = true;
    status_.notified = listening;
    if (listening) {
        log_write_entry("the site's alerts: PostgreSQL notifications heard (LISTEN %s)\n",
                        std::string(site_channel));
        // Catches up on whatever was committed while no notification could arrive.
        look_now(); // whatever came while no notification could
    } else {
        log_write_entry("%s\n", "the site's alerts: no PostgreSQL notification (" + reason +
                                    "); looking every " + std::to_string(settings_.poll_ms) +
                                    " ms");
    }
    emit status_changed();
}

void SiteAlerts::save_resume(bool now) {
    // An alert open here keeps the point below it: one numbered 50 holds the resume at 49 or
    // lower.
    long long resume = cursor_.after(std::chrono::steady_clock::now());
    for (const auto& [key, number] : open_) {
        resume = std::min(resume, number - 1);
    }
    const auto at = std::chrono::steady_clock::now();
    // saved_resume_ and saved_at_ change only when the write succeeds, so a failed write is tried
    // again at the next look.
    if (resume == saved_resume_ || (!now && at - saved_at_ < resume_write_period)) {
        return;
    }
    if (write_site_resume(resume)) {
        saved_resume_ = resume;
        saved_at_ = at;
    }
}

} // namespace vantor
