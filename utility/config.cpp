/*
 * Reads the program's settings from two INI files and keeps the few values that are fixed at
 * start. The program_config functions read config_file_name resolved against the program
 * directory; the working_config functions pass config_file_name as it stands, which config_keys
 * lists as the working directory's file. The db helpers try a numbered section such as db3 before
 * the shared db section. init_process_values must run once at process start: it stores the values
 * that application_id and database_index return afterwards, and sets up the log.
 */
#include "utility/config.h"

#include "platform/ini.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace vantor {
namespace {

// Set once at process start by init_process_values(), read-only afterwards.
int the_application_id = 0;
int the_database_index = 0;

constexpr std::uint64_t bytes_per_megabyte = 1048576;
constexpr int default_log_megabytes = 15360;

std::string program_config_path() {
    return resolve_program_path(config_file_name);
}

std::string db_section(int n) {
    return format_text("db%d", n);
}

} // namespace

// A path counts as absolute when it starts with '/', or has ':' at index 1 with something after
// it. "C:\\x.ini" and "/etc/x.ini" pass unchanged, while "logs/a.log" and a bare "C:" go through
// program_file_path. An empty path stays empty instead of naming the program directory.
std::string resolve_program_path(std::string_view path) {
    if (path.empty()) {
        return std::string();
    }
    if ((path.size() > 2 && path[1] == ':') || path.front() == '/') {
        return std::string(path);
    }
    return program_file_path(path);
}

int program_config_int(std::string_view section, std::string_view key, int default_value) {
    return ini_read_int(section, key, default_value, program_config_path());
}

std::string program_config_string(std::string_view section, std::string_view key,
                                  std::string_view default_value, std::size_t size) {
    return ini_read_string(section, key, default_value, size, program_config_path());
}

// out is cleared first, so it holds this key's entries only. Being a set, it drops repeats, so
// "a;b;a" gives two entries and the count returned is of distinct words.
std::size_t program_config_list(std::string_view file_name, std::string_view section,
                                std::string_view key, std::set<std::string>& out) {
    out.clear();
    const std::string text =
        ini_read_string(section, key, "", setting_buffer_size, resolve_program_path(file_name));
    for (auto& piece : split(text, ";", false)) {
        out.insert(std::move(piece));
    }
    return out.size();
}

int working_config_int(std::string_view section, std::string_view key, int default_value) {
    return ini_read_int(section, key, default_value, config_file_name);
}

std::string working_config_string(std::string_view section, std::string_view key,
                                  std::string_view default_value, std::size_t size) {
    return ini_read_string(section, key, default_value, size, config_file_name);
}

// An empty value means not set, so db3 falls back to db whenever its own entry is missing or
// empty; an empty dbN entry cannot blank out a shared one.
std::string db_config_string(int n, std::string_view key) {
    std::string value = working_config_string(db_section(n), key, "");
    if (value.empty()) {
        value = working_config_string("db", key, "");
    }
    return value;
}

// The default doubles as the not-set marker: with default 3, db3 pool-size=3 and db pool-size=5
// give 5, because a numbered value equal to the default looks like a missing one.
int db_config_int(int n, std::string_view key, int default_value) {
    const int value = working_config_int(db_section(n), key, default_value);
    if (value != default_value) {
        return value;
    }
    return working_config_int("db", key, default_value);
}

int application_id() {
    return the_application_id;
}
int database_index() {
    return the_database_index;
}

// appid is read first because the section that holds the database index is named from it: appid 2
// reads db from [app2].
void init_process_values() {
    the_application_id = program_config_int("app", "appid", 0);
    the_database_index = program_config_int(format_text("app%d", the_application_id), "db", 0);

    // The default of 15360 megabytes gives a limit of 15360 × 1048576 = 16106127360 bytes; the
    // limit is set before the file below is opened.
    const int megabytes = program_config_int("options", "log-file-max-size", default_log_megabytes);
    // A negative size has no meaning as a limit: such a log is never rolled over.
    log_set_limit(megabytes < 0 ? UINT64_MAX
                                : static_cast<std::uint64_t>(megabytes) * bytes_per_megabyte);

    // A relative log name lies in the program directory, like config.ini itself; resolved once
    // here so that a roll-over after the working directory has changed finds the same file.
    const std::string log_file = program_config_string("options", "log-file", "");
    // Without a log-file setting no file is opened and the log stays on standard output.
    if (log_file.empty()) {
        return;
    }
    const std::string path = resolve_program_path(log_file);
    // The operators' record must stay apart from a log that is rolled over at its limit, so no log
    // file is opened and the refusal is written to the log instead.
    if (is_audit_file_path(path)) {
        log_write_entry("log file not opened: %s is the operators' record, which is never rolled "
                        "over; choose another [options] log-file",
                        path);
        return;
    }
    log_open_file(path);
}

// Both sides are resolved against the program directory and put in lexical normal form, so
// spellings such as "./x" or "d/../x" of the audit file's path compare equal to it. An empty path
// never matches.
bool is_audit_file_path(std::string_view program_path) {
    // Byte-wise safe on GBK: neither '/' nor '.' is ever the second byte of a GBK character.
    const auto lexical = [](std::string_view path) {
        return std::filesystem::path(normalize_path(path)).lexically_normal().string();
    };
    return !program_path.empty() && lexical(resolve_program_path(program_path)) ==
                                        lexical(program_file_path(audit_file_name));
}

// Spaces and tabs around the configured name are dropped, so a name made only of blanks falls back
// to the host name like a missing one.
std::string desk_name() {
    const std::string configured = trim(program_config_string("site", "desk", ""), " \t");
    return configured.empty() ? host_name() : configured;
}

// An alert-poll below site_least_poll_ms is raised to it; share-alerts and alert-listen count as
// on for any nonzero value.
SiteSettings read_site_settings() {
    SiteSettings settings;
    settings.desk = desk_name();
    settings.share_alerts = program_config_int("site", "share-alerts", 0) != 0;
    settings.poll_ms = std::max(site_least_poll_ms,
                                program_config_int("site", "alert-poll", site_default_poll_ms));
    settings.listen = program_config_int("site", "alert-listen", 1) != 0;
    return settings;
}

// For each statement key whose empty value turns off part of alert sharing, gives the sentence
// that explains the effect; any other key gets the empty string.
const char* site_statement_off(std::string_view key) {
    if (key == "insertalert") {
        return "the other desks do not hear this desk's alerts";
    }
    if (key == "loadalerts") {
        return "this desk hears no other desk's alert";
    }
    if (key == "ackalert") {
        return "an acknowledgement here closes the alert here only";
    }
    return "";
}

// Zero or a negative value falls back to the default rather than meaning no limit: db-timeout 0 or
// -3 gives db_default_timeout_seconds.
int db_timeout_seconds() {
    const int seconds = working_config_int("options", "db-timeout", db_default_timeout_seconds);
    return seconds < 1 ? db_default_timeout_seconds : seconds;
}

// Builds the table once, on the first call, and returns the same vector afterwards. Each row gives
// section, key, type, default, file, when it is read, its meaning, a buffer size (0 for integers)
// and which process value numbers a starred section.
const std::vector<ConfigKey>& config_keys() {
    static constexpr const char* program = "program directory";
    static constexpr const char* working = "working directory";
    // The statement rows of db* are numbered by application_id and the connection rows by
    // database_index, as the rows below choose.
    static constexpr const char* by_app = "application_id";
    static constexpr const char* by_db = "database_index";
    // Text keys carry the buffer size they are read with; the pipe keys use the separate pipe
    // size.
    static constexpr std::size_t text = setting_buffer_size;
    static constexpr std::size_t pipe_text = pipe_setting_buffer_size;
    static const std::vector<ConfigKey> keys = {
        {"app", "appid", "int", "0", program, "process start",
         "application_id: names the app section of database_index and the db sections of the "
         "statements",
         0, nullptr},
        {"app*", "db", "int", "0", program, "process start",
         "database_index: the database every record query uses", 0, by_app},
        {"db*", "loadstr", "text", "", working, "dialog opening",
         "statement that loads the recent records", text, by_app},
        {"db*", "updatememo", "text", "", working, "dialog opening",
         "statement that stores the operator's memo; empty disables the save-memo button", text,
         by_app},
        {"db*", "updatestate", "text", "", working, "dialog opening",
         "statement that stores the door state after an opening", text, by_app},
        {"db*", "personstr", "text", "", working, "dialog opening",
         "statement that loads the person's last swipes (input: id_number); empty: no history "
         "from the database",
         text, by_app},
        {"db*", "insertaudit", "text", "", working, "each use",
         "statement that stores the record of each operator action (nine inputs); empty: the "
         "records are appended to audit.log in the program directory",
         text, by_app},
        {"db*", "loadaudit", "text", "", working, "each use",
         "statement that reads the operator actions back since a time (vantor-admin audit); "
         "needed when insertaudit is set",
         text, by_app},
        {"db*", "insertalert", "text", "", working, "dialog opening",
         "statement that stores a special-role alert raised at this desk for the site (24 "
         "inputs: alert key, desk, operator, time, the message's 20 fields); empty: the site "
         "does not hear this desk's alerts",
         text, by_app},
        {"db*", "loadalerts", "text", "", working, "dialog opening",
         "statement that reads the site's alerts and acknowledgements after the last id this "
         "desk saw (inputs: that id, this desk's name; 28 text columns); empty: this desk hears "
         "no other desk",
         text, by_app},
        {"db*", "ackalert", "text", "", working, "dialog opening",
         "statement that stores an acknowledgement for the site (inputs: alert key, desk, "
         "operator, time, seconds, note); empty: an acknowledgement here closes the alert here "
         "only",
         text, by_app},
        {"db*", "dbstr", "text", "", working, "pool set-up", "connection string of the database",
         text, by_db},
        {"db*", "dbstr-crypt", "text", "", working, "pool set-up",
         "scrambled connection string; when not empty it replaces dbstr", text, by_db},
        {"db*", "pool-size", "int", "3", working, "pool set-up",
         "number of connections in the pool", 0, by_db},
        {"common", "save-type", "int", "1", working, "first use",
         "0: the database is not used; otherwise swipes are stored in the database", 0, nullptr},
        {"common", "direct-open-enabled", "int", "1", program, "dialog opening",
         "enables the open-door button (read again after each door opening)", 0, nullptr},
        {"common", "open-delay", "int", "3000", working, "each use",
         "milliseconds the door is held open", 0, nullptr},
        {"common", "dev-version", "int", "3000", working, "each use",
         "0: door command as a datagram to the device; otherwise a pipe frame through the service",
         0, nullptr},
        {"common", "key-in", "text", "", working, "dialog creation",
         "text that marks an entry reader in the device name", text, nullptr},
        {"common", "key-out", "text", "", working, "dialog creation",
         "text that marks an exit reader in the device name; wins over key-in", text, nullptr},
        {"net", "dev-admin-port", "int", "65534", program, "each use",
         "destination port of the datagram frame", 0, nullptr},
        {"net", "enable-pipe", "int", "1", program, "each use",
         "0: pipe frames are not sent at all", 0, nullptr},
        {"net", "pipe-server", "text", "127.0.0.1", program, "each use",
         "host part of the pipe name", pipe_text, nullptr},
        {"net", "pipe-name", "text", "brevon-q2", program, "each use", "name of the pipe",
         pipe_text, nullptr},
        {"data", "parse-image", "int", "1", working, "first use",
         "photos stored as bitmaps (.bmp); 0: as the card's compressed form (.wlt), decoded", 0,
         nullptr},
        {"data", "normal-wave", "text", "", working, "dialog creation",
         "sound file of a normal swipe", text, nullptr},
        {"data", "black-wave", "text", "", working, "dialog creation",
         "sound file of a blacklisted person", text, nullptr},
        {"data", "unknown-wave", "text", "", working, "dialog creation",
         "sound file of an unknown person", text, nullptr},
        {"data", "enable-mon-sound", "int", "1", working, "first use",
         "0: the monitor plays no category sound", 0, nullptr},
        {"data", "enable-sound", "int", "1", working, "first use",
         "0: no category sound is played (the alert's looping sound still is)", 0, nullptr},
        {"data", "special-role-strings", "list", "", program, "each use",
         "';'-separated words; a verification result containing one raises the alert", text,
         nullptr},
        {"site", "desk", "text", "", program, "dialog opening",
         "this desk's name in the site's alerts and the operators' record; empty: the host name",
         text, nullptr},
        {"site", "share-alerts", "int", "0", program, "dialog opening",
         "1: special-role alerts are shared with the site's other desks through the database "
         "(insertalert, loadalerts, ackalert); 0: this desk alone, as always",
         0, nullptr},
        {"site", "alert-poll", "int", "500", program, "dialog opening",
         "milliseconds between two looks at the site's alerts (at least 50)", 0, nullptr},
        {"site", "alert-listen", "int", "1", program, "dialog opening",
         "1: on PostgreSQL, a notification (LISTEN) makes the desk look at once; 0: it only looks "
         "every alert-poll",
         0, nullptr},
        {"options", "log-file-max-size", "int", "15360", program, "process start",
         "size limit of the log file in megabytes", 0, nullptr},
        {"options", "log-file", "text", "", program, "process start",
         "log file opened at start (relative: in the program directory); empty: standard output "
         "only",
         text, nullptr},
        {"options", "db-timeout", "int", "5", working, "pool set-up",
         "seconds a database logon or statement may take before it fails (below 1: 5)", 0, nullptr},
        {"options", "super-or-legend", "int", "1", working, "first use",
         "door command builder switch; nothing that is sent depends on it", 0, nullptr},
    };
    return keys;
}

} // namespace vantor
