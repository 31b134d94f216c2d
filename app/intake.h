#pragma once
// The monitor's side of the message hand-off with the receive service, and the people count.
//
// The service writes one message line into ".\msg.txt"; every intake pass moves that file onto
// the window's private name ".\tmp\mon-win-<handle>.txt", reads it and deletes it, so that each
// message is taken exactly once.  Paths are relative to the working directory (the program
// directory).  No Qt; called from the user-interface thread; nothing throws.
//
// Two things differ from the hand-off as the service has always known it, both for safety:
//  - ".\tmp" is created when it is missing, so that no swipe is lost to a missing folder;
//  - a symbolic link is never followed.  A link planted as ".\msg.txt" is removed (the link,
//    never what it points to) and counts as no message: left in place, the service's next write
//    would go through it into whatever file it names.  A link found at the private name is
//    removed the same way.  Anything else that is not a regular file (a directory, a FIFO) is
//    left alone and never opened for reading.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vantor {

// ".\tmp\mon-win-<handle>.txt"
std::string private_message_path(long long handle);

struct PickedMessage {
    bool picked_up = false; // a private copy was opened (and is deleted now)
    std::string text;       // at most 1024 bytes, up to the first NUL, CR LF read as LF
};

// One hand-off: move ".\msg.txt" onto `private_path` (replacing it), then read and delete the
// private copy.  A copy left behind by an earlier pass is read when no new message came.
PickedMessage take_message(const std::string& private_path);

// What a text-mode read of `raw` gives: every CR LF becomes LF, reading stops after `limit`
// output bytes, and the text ends at the first NUL.
std::string text_mode_text(std::string_view raw, std::size_t limit);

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
