#pragma once
// Adding the person on screen to the receive service's white or black list.
//
// The lists are the service's text files "白名单.txt" and "黑名单.txt" in the working directory.
// This program only appends: one entry per click, never read back or checked for duplicates.
// An entry is a line break, the ID number, '=', 21 fields joined by '#', a tab, ';' and the
// local time "%Y-%m-%d %H:%M:%S":
//
//     <CR LF>ID=NAME#ID#SEX#NATION#ID#ADDRESS#BIRTHDAY######ID########<TAB>;2024-05-01 08:00:00
//
// The line break reaches the file as CR LF (the service reads text files of the desktop
// platform) and the entry itself ends without one, so a new file begins with an empty line.
// The entry is cut at 1023 bytes, never inside a two-byte GBK character.  CR and LF inside a
// value become blanks, so that a value can never start a forged entry of its own.
// Called from the user-interface thread; nothing here throws.

#include <cstddef>
#include <string>

namespace vantor {

enum class ListKind { white, black };

// The values the window shows (GBK), read back from its controls.
struct ShownPerson {
    std::string id_number; // 1006
    std::string name;      // 1005: the name, or the ID number when the record has no name
    std::string sex;       // 1010
    std::string nation;    // 1011
    std::string address;   // 1014
    std::string birthday;  // 1012
};

inline constexpr std::size_t list_entry_limit = 1023;

// The list file's name (GBK, relative to the working directory).
const std::string& list_file_name(ListKind kind);

// The entry text as built in memory: a leading "\n" (not yet CR LF), at most 1023 bytes.
std::string list_entry(const ShownPerson& person, const std::string& time_text);

enum class ListOutcome {
    no_id_number, // nothing was touched
    file_failed,  // the file could not be opened or written, or something other than a regular
                  // file stands at its name (a symbolic link is never followed)
    added,
};

struct ListResult {
    ListOutcome outcome;
    std::string message; // GBK text for the window's message box
};

// The click on "加入白名单" / "加入黑名单": appends the entry stamped with the program clock's
// local time, creating the file when it is missing.  Returns the outcome and its message.
ListResult append_list_entry(ListKind kind, const ShownPerson& person);

// Whether the list file holds an entry for `id_number` (a line that starts with "ID=").  The
// window asks before a person is added twice, or white-listed while black-listed.  Reads at
// most the first 16 MiB of a regular file (never through a link); false when there is none or
// the ID number is empty.
bool list_holds(ListKind kind, const std::string& id_number);

} // namespace vantor
