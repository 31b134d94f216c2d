#pragma once
// The monitor's side of the message hand-off with the receive service, and the people count.
//
// The service writes one message line into ".\msg.txt"; the hand-off thread (app/handoff.h)
// moves it into the window's queue and the window reads it as a message: a text-mode read of at
// most 1024 bytes.  A verification result naming a special role raises the alert.  Paths are
// relative to the working directory (the program directory).  No Qt; nothing throws.

#include "record/message_line.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vantor {

struct PickedMessage {
    bool picked_up = false; // a message file was read (and is deleted now)
    std::string text;       // at most 1024 bytes, up to the first NUL, CR LF read as LF
};


// [data] special-role-strings of the program directory's config.ini: ";"-separated, empty
// items dropped, distinct, in ascending byte order.  Read afresh at every call.
std::set<std::string> read_special_roles();

// The first role, in the set's order, that occurs in `verify_result` (byte-wise).
std::optional<std::string> first_special_role(const std::set<std::string>& roles,
                                              std::string_view verify_result);

// Subdirectories of today's presence directory "stat\manIn-%Y%m%d" (local date of the program
// clock); 0 when it is missing.
int count_people_inside();

} // namespace vantor
