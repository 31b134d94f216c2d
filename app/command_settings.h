#pragma once
// The values the window's operator commands read once per process and keep, and the window
// command that has no control of its own.  The commands themselves are CVantorDlg members
// (app/commands.cpp).  No Qt.

namespace vantor {

// The window command that exports the list (a command identifier, like a control number: the
// hidden box 1009 carries it, no control sends it).  The window reaches it through its context
// menu and Ctrl+Shift+E.
inline constexpr int export_command = 1009;

// [common] save-type of ".\config.ini" in the working directory, read at the first door opening
// and kept: not 0 stores the door state "2" in the database as well.  Read on the worker.  The memo
// and the history commands keep their own copies (db/records.h, lists/operator_commands.h).
int door_save_type();

namespace command_testing {
// Forgets the door command's save-type, so one test process can try several.
void forget_first_use_values();
} // namespace command_testing

} // namespace vantor
