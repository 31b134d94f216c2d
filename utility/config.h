#pragma once
// Settings from config.ini.
//
// There is no settings object: each place reads the key it needs, where it needs it, with the
// default written there.  Two ways of locating the file:
//   - working directory: ".\config.ini" as it stands (working_config_*, db_config_*);
//   - program directory: resolve_program_path(".\config.ini") (program_config_*).
// String values are cut to their buffer size less one byte (10240 for every key but pipe-server
// and pipe-name, which use 128).  config_keys() is the full table of keys.
// Readers take no lock and never throw; a missing file, section or key gives the default.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

inline constexpr std::size_t setting_buffer_size = 10240;
inline constexpr std::size_t pipe_setting_buffer_size = 128;
inline constexpr const char* config_file_name = ".\\config.ini";
// The operators' record when no database takes it: in the program directory, appended to only.
inline constexpr const char* audit_file_name = "audit.log";

// Absent path -> empty; "X:..." (drive letter) or "/..." -> unchanged; else program_file_path.
std::string resolve_program_path(std::string_view path);

int program_config_int(std::string_view section, std::string_view key, int default_value);
std::string program_config_string(std::string_view section, std::string_view key,
                                  std::string_view default_value,
                                  std::size_t size = setting_buffer_size);

// Reads a ";"-list from `file_name` (resolved with resolve_program_path), drops empty pieces,
// keeps blanks, fills the ordered set; returns its size.
std::size_t program_config_list(std::string_view file_name, std::string_view section,
                                std::string_view key, std::set<std::string>& out);

// ".\config.ini" in the working directory.
int working_config_int(std::string_view section, std::string_view key, int default_value);
std::string working_config_string(std::string_view section, std::string_view key,
                                  std::string_view default_value,
                                  std::size_t size = setting_buffer_size);

// Section "db<n>", falling back to "db" when the text read is empty.
std::string db_config_string(int n, std::string_view key);
// Section "db<n>", falling back to "db" when the value read equals the default.
int db_config_int(int n, std::string_view key, int default_value);

// Process-start values, read from the program directory by init_process_values():
// application_id = [app] appid; database_index = [app<application_id>] db.
int application_id();
int database_index();
// Reads application_id, then database_index, then sets up the log (limit and [options] log-file).
// A log-file that names the operators' record (audit.log of the program directory) is not opened:
// the log is rolled over at its limit, the record never is.
void init_process_values();

// True when the program path names audit_file_name in the program directory (compared as
// written, "." and ".." resolved; links are not looked at).
bool is_audit_file_path(std::string_view program_path);

// [options] db-timeout of ".\config.ini" (working directory), read at each call: the seconds a
// database logon or statement may take before it counts as failed.  A value below 1 (which ODBC
// would read as "wait for ever") gives the default.
inline constexpr int db_default_timeout_seconds = 5;
int db_timeout_seconds();

// The site's alerts ([site] of config.ini in the program directory, read when the desk starts).
struct SiteSettings {
    std::string desk;          // this desk's name (GBK): [site] desk, else the host name
    bool share_alerts = false; // [site] share-alerts, 0 by default
    int poll_ms = 500;         // [site] alert-poll: milliseconds between two looks (at least 50)
    bool listen = true;        // [site] alert-listen: wait for a PostgreSQL notification too
};
inline constexpr int site_default_poll_ms = 500;
inline constexpr int site_least_poll_ms = 50;
SiteSettings read_site_settings();
// The statements of the site's alerts, and what each turns off when it is empty (for the log and
// vantor-admin check).
inline constexpr const char* site_statement_keys[] = {"insertalert", "loadalerts", "ackalert"};
const char* site_statement_off(std::string_view key);
// This desk's name: [site] desk of the program directory's config.ini, else host_name().
std::string desk_name();

// One row of the key table.
struct ConfigKey {
    const char* section; // "db*" / "app*" for numbered sections
    const char* key;
    const char* type; // "int", "text", "list"
    const char* default_text;
    const char* located; // "program directory" or "working directory"
    // "process start", "dialog creation", "dialog opening", "first use", "each use", "pool set-up"
    const char* read;
    const char* meaning;
    // Buffer size of text and list keys (0 for integers).
    std::size_t size = 0;
    // Numbered sections: "application_id" or "database_index", the value that names the section;
    // the "db*" sections fall back to section "db".
    const char* numbered_by = nullptr;
};
const std::vector<ConfigKey>& config_keys();

} // namespace vantor
