#pragma once
// The work the desk hands to its lanes, as plain functions: each runs on a lane's thread, waits
// on the outside world within its bounds, and returns what it found.  Nothing here touches the
// desk or a window; nothing throws.

#include "app/desk/journal.h"
#include "audit/audit.h"
#include "db/records.h"
#include "evidence/evidence.h"
#include "link/door_command.h"
#include "record/swipe_record.h"

#include <string>
#include <vector>

namespace vantor {

// A load of records: the recent ones (a reload) or those between two days (the query).
struct LoadAnswer {
    bool by_date = false;
    std::vector<SwipeRecord> records;
    DbOutcome outcome;
};
LoadAnswer load_records(const std::string& loadstr, const DbSpan& span, bool by_date);

// One write of the outbox sent to the database (the operators' record: to the database, or to
// audit.log when the database does not take it).
struct WriteAnswer {
    enum class Kind {
        confirmed, // stored: out of the outbox
        waiting,   // the database did not answer or take it now: sent again later
        refused,   // it can never be done (no row of that swipe, nothing configured): dropped
    };
    Kind kind = Kind::waiting;
    DbOutcome outcome;  // the statement's, for the status line
    std::string reason; // GBK, why it waits or was refused
};
WriteAnswer send_write(const OwedWrite& write, const DbStatements& statements);

// The inputs of insertalert (24: key, desk, operator, time, the message line's twenty fields) and
// of ackalert (6: key, desk, operator, time, seconds, note), each cut to the sample tables'
// columns at a character boundary; and the desk's name as loadalerts takes it.
std::vector<std::string> site_alert_inputs(const SiteWrite& alert);
std::vector<std::string> site_ack_inputs(const SiteWrite& ack);
std::string site_desk_input(const std::string& desk);
inline constexpr std::size_t site_key_limit = 128;
inline constexpr std::size_t site_name_limit = 64;
inline constexpr std::size_t site_field_limit = 250;
inline constexpr std::size_t site_note_limit = 500;

// A door command for a swipe shown on `device` (its door index `door_index`).
struct DoorAnswer {
    DoorOpening opening;
    // The swipe is shown and stored as opened by hand: the command went out and, on the pipe
    // route, the service took it (a datagram cannot tell).
    bool opened = false;
};
DoorAnswer send_door(const std::string& device, int door_index);

// The person's last swipes (at most person_history_limit) and list standing.
inline constexpr std::size_t person_history_limit = 10;
struct PersonAnswer {
    std::string id_number;
    std::vector<PersonSwipe> swipes;
    DbOutcome outcome;
    bool on_white_list = false;
    bool on_black_list = false;
};
PersonAnswer look_up_person(const std::string& personstr, const std::string& id_number);

// How long a lane lets a piece of work run before it gives up on it: for the database, the
// logon of each session of the pool and the statement, each within db-timeout; for a door
// command, the pipe's connect and reply; a little grace on top of each.
int database_bound_ms();
int door_bound_ms();
// Exports and copies: the files lane.
int files_bound_ms();

} // namespace vantor
