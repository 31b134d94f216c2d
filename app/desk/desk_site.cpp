// The desk's alerts and the site: an own special-role swipe's alert is told to the other desks,
// theirs are shown here, and an acknowledgement at any desk closes the alert at every desk, with
// who handled it, where and how in each desk's operators' record.

#include "app/desk/desk.h"
#include "app/desk/desk_work.h"
#include "app/desk/site_alerts.h"
#include "db/pool.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

#include <chrono>
#include <map>

namespace vantor {
namespace {

long long milliseconds_since_epoch() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The reason field of an acknowledgement's entry says how it was closed and, for another desk's
// alert, where it was raised; the entry's own desk and operator say where and by whom.
std::string acknowledged_here(AlertClose how, const DeskAlert& alert) {
    std::string reason = std::string("how=") + alert_close_name(how);
    if (!alert.from_desk.empty()) {
        reason += "; raised-at=" + alert.from_desk;
    }
    if (!alert.site_key.empty()) {
        reason += "; alert=" + alert.site_key;
    }
    return reason;
}

// ... and for an alert another desk handled: who, where and when.
std::string acknowledged_elsewhere(const SiteEvent& ack, const DeskAlert& alert) {
    std::string reason = "how=elsewhere; handled-at=" + ack.desk +
                         "; handled-by=" + ack.operator_account + "; handled-time=" + ack.time;
    if (!alert.from_desk.empty()) {
        reason += "; raised-at=" + alert.from_desk;
    }
    return reason + "; alert=" + alert.site_key;
}

} // namespace

const char* alert_close_name(AlertClose how) {
    switch (how) {
    case AlertClose::enter_key:
        return "enter-key";
    case AlertClose::escape_key:
        return "escape-key";
    case AlertClose::button:
        return "button";
    case AlertClose::space_key:
        return "space-key";
    case AlertClose::close_box:
        return "close-box";
    case AlertClose::elsewhere:
        return "elsewhere";
    }
    return "";
}

// [site] share-alerts: the keys of this run's alerts, the site lane's looks, and a line in the
// log for each part an empty statement turns off.
void Desk::start_site() {
    if (!site_settings_.share_alerts) {
        return;
    }
    site_run_ =
        site_desk_input(site_settings_.desk) + "/" + std::to_string(milliseconds_since_epoch());
    const std::map<std::string, const std::string*> statements = {
        {"insertalert", &statements_.insertalert},
        {"loadalerts", &statements_.loadalerts},
        {"ackalert", &statements_.ackalert}};
    for (const char* key : site_statement_keys) {
        if (statements.at(key)->empty()) {
            log_write_entry("%s\n", std::string("[site] share-alerts is 1 but ") + key +
                                        " is empty: " + site_statement_off(key));
        }
    }
    site_ =
        std::make_unique<SiteAlerts>(site_settings_, statements_.loadalerts,
                                     db_connection_string(database_index()), read_site_resume());
    // Acknowledgements a run before this one left in the outbox: those alerts are handled.
    for (const OwedWrite& write : outbox_.waiting()) {
        if (write.kind == OwedWrite::Kind::site_ack) {
            site_->acknowledged_here(write.site.key);
        }
    }
    connect(site_.get(), &SiteAlerts::heard, this,
            [this](const SiteEvent& alert) { on_site_heard(alert); });
    connect(site_.get(), &SiteAlerts::handled, this,
            [this](const SiteEvent& ack) { on_site_handled(ack); });
    connect(site_.get(), &SiteAlerts::status_changed, this, [this] {
        status_.site = site_->status();
        refresh_status();
    });
    // A look is a statement like any other: the first that gets through after looks that did not
    // (an outage) says the database answers again, and what waits in the outbox goes now; the
    // first that fails says it does not.  (Not every look: a write the database refuses while
    // it answers the looks would be sent again at every look.)
    connect(site_.get(), &SiteAlerts::looked, this,
            [this](const std::optional<DbOutcome>& outcome) {
                const bool answered = outcome && outcome->kind == DbOutcome::Kind::done;
                if (answered != site_answered_) {
                    site_answered_ = answered;
                    if (outcome) {
                        set_database_outcome(*outcome);
                    }
                }
            });
    status_.site = site_->status();
    site_->start();
}

// Another desk's alert that nobody has handled: an alert window here, naming where it came from.
void Desk::on_site_heard(const SiteEvent& event) {
    if (closed_ || alert_by_key_.count(event.key) != 0) {
        return;
    }
    const std::string when =
        event.record.swipe_time.size() >= 19 ? event.record.swipe_time : event.time;
    const AlertId id = raise_alert(no_record, event.record, when);
    DeskAlert& alert = alerts_[id];
    alert.from_desk = event.desk;
    alert.site_key = event.key;
    alert.site_number = event.number;
    alert_by_key_[event.key] = id;
    site_->open_here(event.key, event.number);
    log_write_entry("%s\n", "an alert raised at " + event.desk + " is shown (" +
                                event.record.id_number + ", swipe at " + when + ")");
}

// The first acknowledgement of an alert at another desk: its window here closes, and the record
// says who handled it and where.
void Desk::on_site_handled(const SiteEvent& ack) {
    if (ack.desk == site_desk_input(site_settings_.desk)) {
        return; // this desk's own, come back
    }
    const auto found = alert_by_key_.find(ack.key);
    if (found == alert_by_key_.end()) {
        return;
    }
    const AlertId id = found->second;
    alert_by_key_.erase(found);
    site_->closed_here(ack.key);
    const auto raised = alerts_.find(id);
    if (raised == alerts_.end() || raised->second.closed) {
        return;
    }
    DeskAlert& alert = raised->second;
    alert.closed = true;
    if (!alert.opened) {
        alerts_.erase(raised); // never shown here: its window will not open
        return;
    }
    const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::steady_clock::now() - alert.opened_at)
                                             .count());
    record_action(AuditAction::alert_acknowledged, alert.record.id_number, true,
                  acknowledged_elsewhere(ack, alert), ack.note, seconds);
    emit alert_withdrawn(id);
}

// The operator closed the alert: that is its acknowledgement, recorded with how it was given,
// and told to the site.  An alert another desk handled first was recorded then.
void Desk::alert_closed(AlertId id, AlertClose how, const std::string& note, int seconds) {
    const auto raised = alerts_.find(id);
    if (raised == alerts_.end()) {
        return;
    }
    const DeskAlert alert = raised->second;
    alerts_.erase(raised);
    if (alert.closed) {
        return;
    }
    if (!alert.site_key.empty()) {
        alert_by_key_.erase(alert.site_key);
        if (site_) {
            site_->closed_here(alert.site_key);
        }
    }
    record_action(AuditAction::alert_acknowledged, alert.record.id_number, true,
                  acknowledged_here(how, alert), note, seconds);
    if (!alert.site_key.empty() && site_settings_.share_alerts && !statements_.ackalert.empty()) {
        owe_site(OwedWrite::Kind::site_ack, alert, format_now("%Y-%m-%d %H:%M:%S"), seconds, note);
    }
}

void Desk::owe_site(OwedWrite::Kind kind, const DeskAlert& alert, const std::string& time,
                    int seconds, const std::string& note) {
    OwedWrite write;
    write.kind = kind;
    write.id_number = alert.record.id_number;
    write.swipe_time = alert.record.swipe_time;
    write.site.key = alert.site_key;
    write.site.desk = site_settings_.desk;
    write.site.operator_account = login_name();
    write.site.time = time;
    write.site.seconds = seconds;
    write.site.note = note;
    if (kind == OwedWrite::Kind::site_alert) {
        write.site.record = alert.record;
    }
    owe(std::move(write));
}

} // namespace vantor
