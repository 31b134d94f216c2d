// vantor-admin check, first part: the program directory and config.ini as the monitor reads
// them.

#include "admin/check.h"
#include "link/contract.h"
#include "lists/operator_commands.h"
#include "photo/photo_decoder.h"
#include "platform/codepage.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace vantor::admin {
namespace {

// A path as the installer types it (the operating system's form, UTF-8).
std::string shown(const std::string& program_path) {
    return native_path(program_path);
}

// Settings are held as GBK bytes while every finding's text is UTF-8, so each section, key and
// value quoted in a message passes through here first.
std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

// Builds a finding's subject such as "[db0] loadstr" from the raw GBK section and key, keeping
// their case as written in the file.
std::string subject(const std::string& section, const std::string& key) {
    return "[" + utf8(section) + "] " + utf8(key);
}

// What stands at a name that should hold a regular file, for a finding's text.
std::string kind_text(EntryKind kind) {
    // Callers pass only kinds that are neither missing nor regular, so they never reach the text
    // after the switch; missing and regular share it so that the switch names every enumerator.
    switch (kind) {
    case EntryKind::symlink:
        return "a symbolic link";
    case EntryKind::directory:
        return "a folder";
    case EntryKind::other:
        return "neither a file nor a folder (a FIFO or a device)";
    case EntryKind::missing:
    case EntryKind::regular:
        break;
    }
    return "a regular file";
}

// --- sections and keys ---------------------------------------------------------------------

// The kind of a section: its name, or "app#" / "db#" for a numbered one; empty when unknown.
std::string section_kind(const std::string& lower) {
    // Takes a name that is already lower-cased. The eight fixed names must match exactly; anything
    // else is tried as a numbered app or db section. Examples: "db" gives "db", "app3" and "app-3"
    // give "app#", while "app-", "appx" and "db3a" give an empty kind.
    static const std::set<std::string> plain = {"app",  "db",      "common", "net",
                                                "data", "options", "mon",    "site"};
    if (plain.count(lower) != 0) {
        return lower;
    }
    for (const char* word : {"app", "db"}) {
        const std::string_view w(word);
        // The size test leaves at least one character after the word, so front() below never reads
        // an empty view; a bare "app" or "db" was already matched by the fixed names.
        if (lower.size() > w.size() && lower.compare(0, w.size(), w) == 0) {
            std::string_view rest = std::string_view(lower).substr(w.size());
            // Only one hyphen is skipped. When nothing follows it, rest becomes empty and the
            // emptiness test below rejects the name.
            if (rest.front() == '-') {
                rest.remove_prefix(1);
            }
            if (!rest.empty() && std::all_of(rest.begin(), rest.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
                return std::string(word) + "#";
            }
        }
    }
    return {};
}

// The known keys of each kind of section, from the program's table.
const std::map<std::string, std::vector<const ConfigKey*>>& keys_by_kind() {
    // Built once, on first use, from config_keys(). It holds pointers to the rows config_keys()
    // yields, not copies of them, and it is keyed by section kind as section_kind produces it.
    static const std::map<std::string, std::vector<const ConfigKey*>> table = [] {
        std::map<std::string, std::vector<const ConfigKey*>> out;
        for (const ConfigKey& row : config_keys()) {
            const std::string_view section = row.section;
            // An app* row is valid only in numbered [appN] sections. A db* row is valid both in
            // plain [db] and in each [dbN], so it is listed under both kinds. Every other row uses
            // its literal section name as the kind.
            if (section == "app*") {
                out["app#"].push_back(&row);
            } else if (section == "db*") {
                out["db"].push_back(&row);
                out["db#"].push_back(&row);
            } else {
                out[std::string(section)].push_back(&row);
            }
        }
        return out;
    }();
    return table;
}

// A linear search through the keys of one kind that compares the lower-cased key exactly with
// row->key. It returns null for an unknown kind or key. When a kind lists a key twice the first
// row wins, and nearest_key compares this returned address with its own row.
const ConfigKey* find_key(const std::string& kind, const std::string& lower_key) {
    const auto& table = keys_by_kind();
    const auto it = table.find(kind);
    if (it == table.end()) {
        return nullptr;
    }
    for (const ConfigKey* row : it->second) {
        if (lower_key == row->key) {
            return row;
        }
    }
    return nullptr;
}

// Where a known key belongs, as an installer writes the section.
std::string home_section(const ConfigKey& row) {
    // Matches keys_by_kind: each wildcard section is named by a header the installer would write,
    // app0 for app* and plain db for db*, so a hint points at a real section.
    const std::string_view section = row.section;
    if (section == "app*") {
        return "app0";
    }
    if (section == "db*") {
        return "db";
    }
    return std::string(section);
}

// The result of nearest_key. section is empty when the suggested key already belongs to the kind
// being checked, which makes the hint a rename rather than a move. distance starts at SIZE_MAX, so
// the first real candidate always replaces it.
struct Nearest {
    std::string key;
    std::string section; // where that key belongs
    std::size_t distance = SIZE_MAX;
};

// The known key nearest to `lower_key`: keys of the same section first, on a tie.
Nearest nearest_key(const std::string& kind, const std::string& lower_key) {
    // Scans every row of the table, not only the rows of this kind. A strictly smaller distance
    // always wins. On an equal distance a row of the current kind replaces the earlier one, so the
    // local key is suggested. Among equally close rows of other kinds, the first one found stays.
    Nearest best;
    for (const ConfigKey& row : config_keys()) {
        const std::size_t d = name_distance(lower_key, row.key);
        // True only when this very row is what find_key returns for the current kind, that is,
        // when the key is valid in the section being checked.
        const bool same = find_key(kind, row.key) == &row;
        if (d < best.distance || (d == best.distance && same)) {
            best = {row.key, same ? std::string() : home_section(row), d};
        }
    }
    // The one key the monitor writes itself is no row of the table.
    const std::size_t d = name_distance(lower_key, "handle");
    // Compared after the table with a strict test, so handle is suggested only when it is closer
    // than every key in the table. Outside [mon] the hint also names [mon] as the section where
    // handle belongs.
    if (d < best.distance) {
        best = {"handle", kind == "mon" ? "" : "mon", d};
    }
    return best;
}

// Suggests a header for an unknown section: the closest name in a fixed list by name_distance,
// with the earlier name kept on a tie. The list offers app0 and db0 as samples of numbered
// sections and leaves out mon, so [mon] is never suggested.
std::string nearest_section(const std::string& lower) {
    std::string best;
    std::size_t distance = SIZE_MAX;
    for (const char* name :
         {"app", "app0", "db", "db0", "common", "net", "data", "options", "site"}) {
        const std::size_t d = name_distance(lower, name);
        if (d < distance) {
            distance = d;
            best = name;
        }
    }
    return best;
}

// --- numbers -------------------------------------------------------------------------------

bool is_whole_number(std::string_view text) {
    // Accepts one optional sign followed by at least one ASCII digit and nothing else. "+7" and
    // "-0" pass, while "", "+", " 7" and "7.0" fail.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    return i < text.size() && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
}

// What a value that is out of its range does, and the fix; nullopt when in range.
struct RangeProblem {
    Level level;
    std::string text;
    std::string fix;
};
// Holds one fixed range per key it knows; a key with no rule here is never out of range. For
// example, 70000 for dev-admin-port is an error. For log-file-max-size, 0 gives the "started
// afresh at every entry" text and -5 gives the "never started afresh" text.
std::optional<RangeProblem> out_of_range(std::string_view key, long long value) {
    if (key == "pool-size" && value < 1) {
        return RangeProblem{Level::error,
                            "no database connection is made: every load and update "
                            "fails",
                            "set 1 or more (default 3)"};
    }
    if (key == "dev-admin-port" && (value < 1 || value > 65535)) {
        return RangeProblem{Level::error, "not a UDP port: the datagram goes to its low 16 bits",
                            "set a port from 1 to 65535 (default 65534)"};
    }
    // Per the message, the frame holds 0 to 655350 ms in units of 10 ms: 655350 passes and 655351
    // fails.
    if (key == "open-delay" && (value < 0 || value > 655350)) {
        return RangeProblem{Level::error, "the door frame holds 0 to 655350 ms (in units of 10 ms)",
                            "set a time from 0 to 655350 ms (default 3000)"};
    }
    if (key == "db-timeout" && value < 1) {
        return RangeProblem{Level::warning, "below 1 second: the monitor waits 5 seconds",
                            "set the seconds a logon or statement may take (default 5)"};
    }
    if (key == "log-file-max-size" && value < 1) {
        return RangeProblem{Level::warning,
                            value < 0 ? "negative: the log file is never started afresh"
                                      : "0: the log file is started afresh at every entry",
                            "set the limit in megabytes (default 15360)"};
    }
    return std::nullopt;
}

// Called only for keys whose table type is int. It stops at the first problem it meets, in this
// order: an empty value, a value that is not a whole number, then a value out of range. So one
// line gives at most one finding.
void check_number(Findings& findings, const std::string& section, const IniLine& line,
                  const ConfigKey& row) {
    const std::string value = line.value;
    const std::string where = subject(section, line.name);
    // An empty value is only a warning, because the finding says the monitor falls back to
    // row.default_text.
    if (value.empty()) {
        findings.add(Level::warning, "empty-number", where,
                     "line " + std::to_string(line.number) +
                         ": empty, so the monitor uses the "
                         "default " +
                         row.default_text,
                     "write the number, or remove the line");
        return;
    }
    // The integer read of the INI reader: the leading optionally-signed digits, else 0.
    const int read = decimal_value(value);
    // The finding quotes read so the installer sees the value that actually takes effect: "3x" is
    // reported as read as 3, and "x3" as read as 0.
    if (!is_whole_number(value)) {
        std::string consequence = "the monitor reads it as " + std::to_string(read);
        // The consequence for door commands is added only for dev-version, and only when the value
        // reads as 0.
        if (std::string_view(row.key) == "dev-version" && read == 0) {
            consequence += ", so door commands go as datagrams straight to the devices instead of "
                           "through the receive service's pipe";
        }
        findings.add(Level::error, "not-a-number", where,
                     "line " + std::to_string(line.number) + ": \"" + utf8(value) +
                         "\" is not a whole number; " + consequence,
                     std::string("write a whole number (default ") + row.default_text + ")");
        return;
    }
    // Reached only for whole numbers, so read is the value as written. For example, pool-size=0
    // gives an error with the fix "set 1 or more".
    if (const auto problem = out_of_range(row.key, read)) {
        findings.add(problem->level, "out-of-range", where,
                     "line " + std::to_string(line.number) + ": " + utf8(value) + " is " +
                         problem->text,
                     problem->fix);
    }
}

// --- the file ------------------------------------------------------------------------------

void check_file(Findings& findings, const std::string& config) {
    // ini_list returns every line with its number, kind, section, name and value, and listing.utf8
    // tells whether the text was taken as UTF-8.
    const IniListing listing = ini_list(config);
    if (listing.utf8) {
        findings.add(Level::ok, "code-page", "config.ini",
                     "read as UTF-8; the monitor hands its values out as GBK");
    } else {
        // For a GBK read, every section, name and value is converted and searched for a fixed byte
        // sequence. One hit anywhere is enough, and once bad is set the || skips converting the
        // remaining texts.
        bool bad = false;
        for (const IniLine& line : listing.lines) {
            for (const std::string* text : {&line.section, &line.name, &line.value}) {
                bad = bad || gbk_to_utf8(*text).find("\xEF\xBF\xBD") != std::string::npos;
            }
        }
        if (bad) {
            findings.add(Level::warning, "code-page", "config.ini",
                         "read as GBK, but it holds bytes that are neither GBK nor UTF-8: some "
                         "texts read garbled",
                         "save config.ini in UTF-8 (or GBK)");
        } else {
            findings.add(Level::ok, "code-page", "config.ini", "read as GBK");
        }
    }

    // Both maps are keyed by lower-cased names, so [App0] and [app0], or Dbstr and dbstr, count as
    // the same header or key.
    std::map<std::string, int> sections_seen;                     // lower name -> first line
    std::map<std::pair<std::string, std::string>, int> keys_seen; // lower section, key -> line
    std::string current;      // lower name of the current section
    std::string current_kind; // its kind; empty when unknown
    bool current_read = true; // false below a repeated header: the reader never gets there
    // Lines are handled in file order. A section line changes the current state, and every other
    // line is judged against the section opened most recently.
    for (const IniLine& line : listing.lines) {
        const std::string where_line = "line " + std::to_string(line.number);
        if (line.kind == IniLine::Kind::section) {
            current = to_lower_ascii(line.section);
            current_kind = section_kind(current);
            // emplace keeps the line number of the first header and returns inserted=false for a
            // repeat. That result both raises the duplicate finding and switches off the checks of
            // the keys that follow.
            const auto [first, inserted] = sections_seen.emplace(current, line.number);
            current_read = inserted;
            // A repeated header is reported as a duplicate even when its name is unknown. An
            // unknown name is reported only where it first appears.
            if (!inserted) {
                findings.add(Level::error, "duplicate-section", "[" + utf8(line.section) + "]",
                             where_line +
                                 " opens the section a second time; the monitor reads "
                                 "only the first one (line " +
                                 std::to_string(first->second) + "), so the keys below line " +
                                 std::to_string(line.number) + " are not read",
                             "move these keys into the first [" + utf8(line.section) + "]");
            } else if (current_kind.empty()) {
                // The hint always names some section, the nearest one in the fixed list, however
                // far away it is.
                findings.add(Level::error, "unknown-section", "[" + utf8(line.section) + "]",
                             where_line + ": not a section of the monitor; its keys are not read",
                             "did you mean [" + nearest_section(current) + "]?");
            }
            continue;
        }
        // A line the reader can't place is quoted from its value field.
        if (line.kind == IniLine::Kind::ignored) {
            findings.add(Level::warning, "ignored-line", where_line,
                         "\"" + utf8(line.value) +
                             "\" is neither a section, a key=value line nor a comment; it is "
                             "not read",
                         "write key=value, or start a comment with ';'");
            continue;
        }
        const std::string key = to_lower_ascii(line.name);
        // A key above the first header has an empty section in the listing. This test comes before
        // the skip below, which would otherwise drop such a key without a word because
        // current_kind is still empty.
        if (line.section.empty()) {
            findings.add(Level::error, "outside-section", utf8(line.name),
                         where_line + ": a key before the first section is not read",
                         "move it into its section");
            continue;
        }
        if (current_kind.empty() || !current_read) {
            continue; // said once for the whole section
        }
        // Keyed by the lower-cased current section and key, so a repeat is caught whatever its
        // case. The later line is reported and not checked further.
        const auto [first, inserted] = keys_seen.emplace(std::make_pair(current, key), line.number);
        if (!inserted) {
            findings.add(Level::warning, "duplicate-key", subject(line.section, line.name),
                         where_line + " repeats the key; the monitor reads line " +
                             std::to_string(first->second),
                         "keep one of them");
            continue;
        }
        const ConfigKey* row = find_key(current_kind, key);
        // handle in [mon] has no table row but is accepted. row stays null for it, so it also
        // skips the number check below.
        if (row == nullptr && !(current_kind == "mon" && key == "handle")) {
            const Nearest near = nearest_key(current_kind, key);
            // A close miss counts as a typo and becomes an error. The allowed distance grows with
            // the key's length: a 9-character key allows 9/4=2 edits, a 12-character key allows 3,
            // and any key shorter than 12 allows 2. So "pool-szie", two edits from pool-size, is
            // an error, while an unrelated name is only a warning.
            const bool typo = near.distance <= std::max<std::size_t>(2, key.size() / 4);
            // When the suggested key belongs to another section, the message names it, for example
            // " of [mon]" for handle.
            const std::string there = near.section.empty() ? "" : " of [" + near.section + "]";
            findings.add(typo ? Level::error : Level::warning, "unknown-key",
                         subject(line.section, line.name),
                         where_line + ": not a key of the monitor; the nearest known key is " +
                             near.key + there,
                         near.section.empty() ? "rename it to " + near.key
                                              : "write " + near.key + " in [" + near.section + "]");
            continue;
        }
        // Only keys typed int in the table get their value checked; values of other types are not
        // inspected here.
        if (row != nullptr && std::string_view(row->type) == "int") {
            check_number(findings, line.section, line, *row);
        }
    }
}

// --- what the settings point at --------------------------------------------------------------

void check_waves(Findings& findings) {
    // Each wave key stops at its first finding, tested in this order: empty, missing, a symbolic
    // link, no WAV header, and otherwise ok.
    for (const char* key : {"normal-wave", "black-wave", "unknown-wave"}) {
        const std::string path = working_config_string("data", key, "");
        const std::string where = std::string("[data] ") + key;
        if (path.empty()) {
            findings.add(Level::info, "no-sound", where, "empty: no sound for these swipes");
            continue;
        }
        const FileProbe probe = probe_file(path);
        if (probe.kind == EntryKind::missing) {
            findings.add(Level::error, "wave-missing", where,
                         "\"" + utf8(path) + "\" does not exist (" +
                             shown(program_file_path(path)) + ")",
                         "put the wave file there, or correct the path (relative to the program "
                         "directory)");
            continue;
        }
        // A link is reported and not followed, so the check never reads the file it points to.
        if (probe.kind == EntryKind::symlink) {
            findings.add(Level::warning, "wave-link", where,
                         "\"" + utf8(path) +
                             "\" is a symbolic link: the check does not read "
                             "through links",
                         "put the wave file itself there");
            continue;
        }
        // Reads at most the first 12 bytes, and a failed read becomes an empty string that the
        // size test turns into not-a-wave. A RIFF WAV file has RIFF at offset 0 and WAVE at offset
        // 8.
        const std::string header = read_regular_file(path, 12).value_or("");
        if (header.size() < 12 || header.compare(0, 4, "RIFF") != 0 ||
            header.compare(8, 4, "WAVE") != 0) {
            findings.add(Level::warning, "not-a-wave", where,
                         "\"" + utf8(path) + "\" is not a WAV file: nothing is heard",
                         "use a WAV file");
            continue;
        }
        findings.add(Level::ok, "wave", where, "\"" + utf8(path) + "\" is a WAV file");
    }
    // Either switch at 0 is enough for the info finding; both read as 1 when they are absent.
    if (working_config_int("data", "enable-sound", 1) == 0 ||
        working_config_int("data", "enable-mon-sound", 1) == 0) {
        findings.add(Level::info, "sound-off", "[data] enable-sound, enable-mon-sound",
                     "0: the monitor plays no category sound");
    }
}

void check_decoder(Findings& findings) {
    // Any nonzero parse-image, not only 1, means photos arrive already decoded, and the rest of
    // the check is skipped.
    if (working_config_int("data", "parse-image", 1) != 0) {
        findings.add(Level::ok, "decoder", "[data] parse-image",
                     "photos arrive as pictures; the decoder library is not needed");
        return;
    }
    // The monitor loads the one in the program directory first, then the one the library
    // search finds (photo/photo_decoder.cpp).
    const std::string beside = program_file_path(photo_decoder_library);
    const std::string missing_fix =
        "put " + std::string(photo_decoder_library) + " into " + shown(beside) +
        "'s folder or the library search path, or set [data] parse-image=1 when photos arrive as "
        "pictures";
    // Anything that stands at the program-directory name, even a folder, is chosen over the
    // library search. Only when nothing is there does the search result, converted to GBK, become
    // the file. An empty result means neither place produced a path.
    const std::string file = entry_kind(beside) != EntryKind::missing
                                 ? beside
                                 : utf8_to_gbk(find_library_file(photo_decoder_library));
    if (file.empty()) {
        findings.add(Level::error, "decoder-missing", photo_decoder_library,
                     "parse-image=0 (photos arrive in the card's compressed form), but no decoder "
                     "library is in the program directory or the library search path",
                     missing_fix);
        return;
    }
    // report_code_file receives the findings and this file's description. It returns whether only
    // root can change the file, and that answer decides below whether the library is loaded or
    // only inspected.
    const bool root_only = report_code_file(
        findings, {file, "the photo decoder", "decoder-file", photo_decoder_library,
                   "keep the decoder where only root can change it: install it into a system "
                   "library folder (such as /usr/local/lib, then run ldconfig), owned by root and "
                   "writable by root alone, and remove it from the program directory"});
    // Copied into a std::string so it can be joined into the messages below.
    const std::string export_name = photo_decoder_export;
    if (root_only) {
        // Nobody but root chose this code: loading it shows whether it loads at all.
        DynamicLibrary library;
        // A library that fails to open and one without the export are both decoder-missing errors,
        // differing only in text and fix. library.last_error() supplies the reason for a failed
        // open.
        if (!library.open(native_path(file))) {
            findings.add(Level::error, "decoder-missing", photo_decoder_library,
                         "parse-image=0 (photos arrive in the card's compressed form), but the "
                         "decoder library does not load: " +
                             library.last_error(),
                         missing_fix);
        } else if (library.symbol(photo_decoder_export) == nullptr) {
            findings.add(Level::error, "decoder-missing", photo_decoder_library,
                         "the library loads but has no " + export_name,
                         "install the card reader maker's decoder library");
        } else {
            findings.add(Level::ok, "decoder", photo_decoder_library, "loads, with " + export_name);
        }
        return;
    }
    // Code that another account can change is never run by the check: its symbols are read
    // from the file instead.
    const std::string resolved = resolved_path(file);
    // Symbols are read from the link's target when resolved_path yields one, otherwise from the
    // path as found. Each of the three outcomes adds exactly one finding.
    switch (library_file_defines(native_path(resolved.empty() ? file : resolved), export_name)) {
    case SymbolLookup::defined:
        findings.add(Level::ok, "decoder", photo_decoder_library,
                     "defines " + export_name + " (read from the file; not loaded by the check)");
        break;
    case SymbolLookup::missing:
        findings.add(Level::error, "decoder-missing", photo_decoder_library,
                     "the library has no " + export_name,
                     "install the card reader maker's decoder library");
        break;
    case SymbolLookup::unreadable:
        findings.add(Level::warning, "decoder-unread", photo_decoder_library,
                     "not a 64-bit ELF library whose symbols the check can read; it is not loaded "
                     "to find out more",
                     "install the card reader maker's decoder library for this machine");
        break;
    }
}

// The history query tool the history button runs (lists/operator_commands.h): the file is
// looked at, never run.
void check_history_tool(Findings& findings) {
    // save-type (default 1) selects what the history button launches. When the button only opens a
    // folder, no tool file is involved.
    const HistoryLaunch launch = history_launch(working_config_int("common", "save-type", 1), 0);
    if (launch.create_folder) {
        return; // the button opens a folder, which runs nothing
    }
    // The tool's name is taken through program_file_path, like the other files of the program
    // directory.
    const std::string path = program_file_path(launch.file);
    const std::string subject = utf8(launch.file);
    const EntryKind kind = entry_kind(path);
    if (kind == EntryKind::missing) {
        findings.add(Level::info, "no-history-tool", subject,
                     shown(path) + " does not exist: the history button says the tool is missing");
        return;
    }
    // A symbolic link passes here and is judged below through its target. A folder, FIFO or device
    // stops here with an error.
    if (kind != EntryKind::regular && kind != EntryKind::symlink) {
        findings.add(Level::error, "history-tool", subject,
                     shown(path) + " is " + kind_text(kind) + ": the history button runs nothing",
                     "put the history query tool there");
        return;
    }
    // The returned root-only answer is not used here, because the check never runs the tool; only
    // who can change it is reported.
    report_code_file(findings,
                     {path, "the history query tool", "history-tool-file", subject,
                      "any account named here can replace what the history button runs: keep the "
                      "group " VANTOR_SITE_GROUP " to the desk's operators and its receive "
                      "service, and never run the monitor as root"});
    // The executable test follows the link when it resolves, otherwise it uses the path itself.
    // 0111 matches any of the owner, group or other execute bits, so mode 0640 gets the warning
    // and 0750 does not.
    const std::string resolved = resolved_path(path);
    const EntryStatus status = entry_status(resolved.empty() ? path : resolved);
    if (status.kind != EntryKind::regular || (status.mode & 0111) == 0) {
        findings.add(Level::warning, "history-not-executable", subject,
                     shown(path) + " is not an executable file: the history button runs nothing "
                                   "(it never hands the file to another program)",
                     "chmod 0750 " + shown(path));
    }
}

// needed_when_missing decides whether an absent folder is a warning or passes without a word. A
// folder that exists is always checked for writing. check_settings calls this only when the
// program directory itself can be written.
void check_folder(Findings& findings, const std::string& name, bool needed_when_missing,
                  const std::string& missing_text) {
    const std::string path = program_file_path(name);
    if (!is_directory(path)) {
        if (needed_when_missing) {
            // Mode 2770 sets the set-group-ID bit, so files made inside take the folder's group.
            // It gives owner and group full access and others none.
            findings.add(Level::warning, "folder-missing", name + "/",
                         shown(path) + " does not exist: " + missing_text,
                         "mkdir -m 2770 " + shown(path));
        }
        return;
    }
    if (!directory_writable(path)) {
        findings.add(Level::error, "not-writable", name + "/", shown(path) + " cannot be written",
                     group_access_fix(path));
        return;
    }
    findings.add(Level::ok, "writable", name + "/", shown(path) + " can be written");
}

// The files the monitor appends to are probed, never opened for writing: what stands at the
// name (a link, a FIFO or a device is not opened at all) and whether its rights let us write.
void check_files_written(Findings& findings) {
    // Both list files sit in the program directory, and their GBK names come from the contract
    // constants.
    for (const char* name : {contract::white_list_file, contract::black_list_file}) {
        const std::string path = program_file_path(gbk(name));
        const FileProbe probe = probe_file(path);
        if (probe.kind == EntryKind::missing) {
            continue; // made at the first entry, in the program directory (said above)
        }
        // Only a regular file counts. A regular file that can't be written is a separate error
        // with the group-access fix.
        if (probe.kind != EntryKind::regular) {
            findings.add(Level::error, "not-regular", name,
                         shown(path) + " is " + kind_text(probe.kind) +
                             ": the monitor neither reads nor appends to it, so list entries "
                             "are lost",
                         "remove it; the monitor makes the list file at the first entry");
        } else if (!probe.writable) {
            findings.add(Level::error, "not-writable", name,
                         shown(path) + " cannot be written: list entries are lost",
                         group_access_fix(path));
        }
    }
    // The log file is checked only when it is set, and it is resolved with resolve_program_path
    // before it is probed.
    const std::string log_file = program_config_string("options", "log-file", "");
    // The audit test comes first, so naming the operators' record as the log gives only the
    // log-is-audit error and no writability finding.
    if (!log_file.empty() && is_audit_file_path(log_file)) {
        findings.add(Level::error, "log-is-audit", "[options] log-file",
                     shown(resolve_program_path(log_file)) +
                         " is the operators' record: the monitor does not open it as its log "
                         "(the log is rolled over at its size limit, the record never is), so "
                         "the log goes to standard output only",
                     "choose another file, such as monitor.log");
    } else if (!log_file.empty()) {
        const std::string path = resolve_program_path(log_file);
        // The parent folder is where a new log file would have to be made.
        const std::string dir = parent_directory(path);
        const FileProbe probe = probe_file(path);
        if (probe.kind != EntryKind::missing && probe.kind != EntryKind::regular) {
            findings.add(Level::error, "not-regular", "[options] log-file",
                         shown(path) + " is " + kind_text(probe.kind) +
                             ": the monitor does not open it, and the log goes to standard "
                             "output only",
                         "name a regular file, such as monitor.log in the program directory");
            return;
        }
        // An existing file must be writable itself. A missing one can be made only when its folder
        // is writable, and an empty parent is tested as ".".
        const bool ok = probe.kind == EntryKind::regular
                            ? probe.writable
                            : directory_writable(dir.empty() ? std::string(".") : dir);
        if (ok) {
            findings.add(Level::ok, "log-file", "[options] log-file",
                         shown(path) + " can be written");
        } else {
            findings.add(Level::error, "not-writable", "[options] log-file",
                         shown(path) + " cannot be written: the log goes to standard output only",
                         "give the operators write access to it, or choose another file");
        }
    }
}

// The operators' record: where it goes, and that it can be read back and written.
void check_audit(Findings& findings, int app_id) {
    // The subject names both the numbered section and plain [db], the same form the statement
    // findings use.
    const std::string section = "[db" + std::to_string(app_id) + "] / [db] ";
    // A set insertaudit means the record goes to the database. Then only the statement that reads
    // it back is checked, and the file checks below are skipped.
    if (!db_config_string(app_id, "insertaudit").empty()) {
        if (db_config_string(app_id, "loadaudit").empty()) {
            findings.add(Level::warning, "no-statement", section + "loadaudit",
                         "empty while insertaudit is set: vantor-admin audit cannot read the "
                         "operators' record back from the database",
                         "copy loadaudit of the sample (sql/*/statements.ini) into [db]");
        }
        return;
    }
    const std::string path = program_file_path(audit_file_name);
    // A missing record file raises nothing. Only an entry that isn't a regular file, or a regular
    // file that can't be written, is reported.
    const EntryKind kind = entry_kind(path);
    if (kind != EntryKind::missing && kind != EntryKind::regular) {
        findings.add(Level::error, "audit-log", audit_file_name,
                     shown(path) + " is not a regular file (a link or a folder): the operators' "
                                   "record is not written",
                     "remove it; the monitor creates the file at the first action");
    } else if (kind == EntryKind::regular && !probe_file(path).writable) {
        findings.add(Level::error, "not-writable", audit_file_name,
                     shown(path) + " cannot be written: the operators' actions are not recorded",
                     group_access_fix(path));
    }
}

// Statements are looked up by app_id, while the connection string uses db_index, the database
// number that the app section names. Each empty statement gets its own level, by how much stops
// working without it.
void check_statements_and_connection(Findings& findings, int app_id, int db_index) {
    const char* statement_keys[] = {"loadstr", "updatememo", "updatestate"};
    for (const char* key : statement_keys) {
        if (!db_config_string(app_id, key).empty()) {
            continue;
        }
        const std::string where = "[db" + std::to_string(app_id) + "] / [db] " + key;
        if (std::string_view(key) == "loadstr") {
            findings.add(Level::error, "no-statement", where,
                         "empty: the window loads no records from the database",
                         "copy the statements of the sample (sql/*/statements.ini) into [db]");
        } else if (std::string_view(key) == "updatememo") {
            findings.add(Level::info, "no-statement", where,
                         "empty: the save-memo button is disabled");
        } else {
            findings.add(Level::warning, "no-statement", where,
                         "empty: a door opening is not stored in the database",
                         "copy updatestate of the sample into [db]");
        }
    }
    // Independent of the statement checks above, which still run and report when save-type is 0.
    if (working_config_int("common", "save-type", 1) == 0) {
        findings.add(Level::info, "save-type", "[common] save-type",
                     "0: swipes, memos and door states are not stored in the database");
    }
    const std::string crypt = db_config_string(db_index, "dbstr-crypt");
    const std::string plain = db_config_string(db_index, "dbstr");
    const std::string where = "[db" + std::to_string(db_index) + "] / [db] dbstr";
    // A dbstr-crypt that descrambles to nothing is an error even when a plain dbstr is set. The
    // plain dbstr matters only when dbstr-crypt is empty.
    if (!crypt.empty() && descramble_hex(crypt).empty()) {
        findings.add(Level::error, "bad-dbstr-crypt",
                     "[db" + std::to_string(db_index) + "] / [db] dbstr-crypt",
                     "holds no connection string (not the hex text vantor-admin scramble makes)",
                     "make it with: vantor-admin scramble 'Driver=...'");
    } else if (crypt.empty() && plain.empty()) {
        findings.add(Level::error, "no-connection-string", where,
                     "empty (and no dbstr-crypt): the monitor reaches no database",
                     "set dbstr, for example as in the sample statements.ini");
    }
}

} // namespace

// Runs every settings check in a fixed order and returns what it learned about the program
// directory and config.ini. A missing program directory stops everything else, and the facts it
// returns then have only home_exists assigned.
SettingsFacts check_settings(Findings& findings) {
    SettingsFacts facts;
    const std::string home = program_directory();
    facts.home_exists = is_directory(home);
    if (!facts.home_exists) {
        findings.add(Level::error, "program-directory-missing", "program directory",
                     shown(home) + " does not exist",
                     std::string("give the right --home, or create it (the package makes ") +
                         VANTOR_SITE_HOME + ")");
        return facts;
    }
    // The result is kept: the tmp and img folders are checked further down only when this
    // directory can be written.
    const bool writable = directory_writable(home);
    if (writable) {
        findings.add(Level::ok, "writable", "program directory", shown(home) + " can be written");
    } else {
        findings.add(Level::error, "not-writable", "program directory",
                     shown(home) + " cannot be written: the monitor can neither publish its "
                                   "handle nor take msg.txt",
                     group_access_fix(home));
    }

    const std::string config = resolve_program_path(config_file_name);
    const EntryKind config_kind = entry_kind(config);
    // config_exists is true only for a regular file. A link, folder or other entry counts as
    // absent and is reported without being read.
    facts.config_exists = config_kind == EntryKind::regular;
    if (config_kind != EntryKind::missing && !facts.config_exists) {
        // Not read through: a link here could hand the check any file of the machine to quote.
        findings.add(Level::error, "config-not-regular", "config.ini",
                     shown(config) + " is " + kind_text(config_kind) +
                         ": neither the monitor nor vantor-admin reads it, so every setting is "
                         "its default and no database is configured",
                     "put the settings file itself there");
    } else if (!facts.config_exists) {
        const std::string sample = installed_data_path("config.ini.sample");
        findings.add(Level::error, "config-missing", "config.ini",
                     shown(config) + " does not exist: every setting is its default and no "
                                     "database is configured",
                     "cp " + shown(sample) + " " + shown(config) +
                         " (the monitor's first start does this when it can write there)");
    } else {
        // The line-by-line check runs only on a regular config.ini. The checks after it run in
        // every case and read the settings through the config helpers.
        check_file(findings, config);
    }

    // appid in [app] (default 0) names the [appN] section, and its db key (default 0) picks the
    // database number. For example, appid=2 with db=1 in [app2] checks the statements under 2 and
    // the connection string under 1.
    const int app_id = program_config_int("app", "appid", 0);
    const int db_index = program_config_int(format_text("app%d", app_id), "db", 0);
    check_statements_and_connection(findings, app_id, db_index);
    check_audit(findings, app_id);
    check_waves(findings);
    check_decoder(findings);
    check_history_tool(findings);
    if (writable) {
        // tmp is checked only if it exists; img is also reported when it is missing.
        check_folder(findings, "tmp", false, "");
        check_folder(findings, "img", true,
                     "photos that come with the database records are not saved");
    }
    // Only the placeholder's absence is reported, and only as info.
    if (entry_kind(contract::placeholder_photo) == EntryKind::missing) {
        findings.add(Level::info, "no-placeholder", "none.bmp",
                     "no placeholder picture: people without a photo show an empty frame");
    }
    check_files_written(findings);

    const std::string key_in = working_config_string("common", "key-in", "");
    const std::string key_out = working_config_string("common", "key-out", "");
    // Only both empty is reported, since either word alone marks some swipes with a direction.
    if (key_in.empty() && key_out.empty()) {
        findings.add(Level::warning, "no-direction-words", "[common] key-in, key-out",
                     "both empty: the direction of every swipe is unknown",
                     "set the words that mark an entrance and an exit in the readers' names");
    }
    std::set<std::string> roles;
    // The list is read into a set, so a repeated role is reported once. An empty entry is skipped,
    // and only a blank at either edge is flagged; a blank inside a role is allowed.
    program_config_list(config_file_name, "data", "special-role-strings", roles);
    for (const std::string& role : roles) {
        if (!role.empty() && (role.front() == ' ' || role.back() == ' ')) {
            findings.add(Level::warning, "blank-in-word", "[data] special-role-strings",
                         "\"" + utf8(role) +
                             "\" has a blank at its edge, which is part of the "
                             "word",
                         "remove the blanks around the ';'");
        }
    }
    return facts;
}

// Level::error shares the text after the switch, so any value outside the four enumerators also
// prints as "error".
const char* level_name(Level level) {
    switch (level) {
    case Level::ok:
        return "ok";
    case Level::info:
        return "info";
    case Level::warning:
        return "warning";
    case Level::error:
        break;
    }
    return "error";
}

void Findings::add(Level level, std::string code, std::string subject, std::string text,
                   std::string fix) {
    // The mutex lets checks add findings from several threads. Findings keep the order in which
    // add calls took the lock.
    std::lock_guard lock(mutex_);
    items_.push_back({level, std::move(code), std::move(subject), std::move(text), std::move(fix)});
}

// Returns a copy taken under the lock, so the caller can read it while other threads go on adding.
std::vector<Finding> Findings::all() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// A case-insensitive edit distance: the fewest single-character insertions, deletions or
// substitutions that turn a into b. Only one row of the table is kept. Example: "kitten" to
// "sitting" is 3, two substitutions and one insertion.
std::size_t name_distance(const std::string& a, const std::string& b) {
    const std::string x = to_lower_ascii(a);
    const std::string y = to_lower_ascii(b);
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= x.size(); ++i) {
        // diagonal carries the previous row's value at j-1 before that cell is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            // The three choices are deleting, inserting, or keeping or substituting a character. A
            // matching character adds 0 through the bool conversion.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] != y[j - 1])});
            diagonal = above;
        }
    }
    // When a is empty the loop never runs and the result is the length of b; when b is empty the
    // result is the length of a.
    return row[y.size()];
}

} // namespace vantor::admin
