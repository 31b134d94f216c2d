// vantor-admin config: every setting with its effective value and where it came from.

#include "admin/admin_common.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace vantor {
namespace {

// Where one setting's value comes from.
struct Effective {
    // Converted to UTF-8 only when printed.
    std::string value;   // GBK; integers as decimal text
    // An empty section is what marks the row as a default (is_default).
    std::string section; // the section that gave it; empty for the default
    std::string note;    // why the default was used, when that is worth saying
};

// True when the key is in the file at all, even with an empty value: a present key reads the
// same whatever the default, an absent one gives back each default.
bool present(std::string_view section, std::string_view key, const std::string& path) {
    // An absent key returns each default, "\x01" then "\x02", so the two reads differ. A present
    // key, even "key=", returns the same text both times.
    return ini_read_string(section, key, "\x01", 2, path) ==
           ini_read_string(section, key, "\x02", 2, path);
}

// Only emptiness is tested, so the short length is enough.
bool non_empty(std::string_view section, std::string_view key, const std::string& path) {
    return !ini_read_string(section, key, "", 2, path).empty();
}

// A non-empty value credits the section even when it equals the default. For an empty or absent
// key the row counts as default, with a note when the key is present but empty: "pool-size=" in
// [app3] gives "empty value in [app3]".
Effective plain_int(const std::string& section, const ConfigKey& row, const std::string& path) {
    const int def = decimal_value(row.default_text);
    const int value = ini_read_int(section, row.key, def, path);
    if (non_empty(section, row.key, path)) {
        return {std::to_string(value), section, ""};
    }
    return {std::to_string(value), "",
            present(section, row.key, path) ? "empty value in [" + section + "]" : ""};
}

// Unlike plain_int, a present empty value counts as set, since empty text is a real value and is
// not the default.
Effective plain_text(const std::string& section, const ConfigKey& row, const std::string& path) {
    const std::string value = ini_read_string(section, row.key, row.default_text, row.size, path);
    return {value, present(section, row.key, path) ? section : "", ""};
}

// The db sections: the numbered one, else [db], as db_config_int and db_config_string read them.
Effective db_int(const std::string& section, const ConfigKey& row, const std::string& path) {
    // Order: a numbered value that differs from the default; else [db] if it differs or is
    // non-empty; else a numbered value explicitly equal to the default; else the default. For
    // example, with default 10, [db1] pool-size=10 and [db] pool-size=4, the result is 4 from
    // [db].
    const int def = decimal_value(row.default_text);
    const int numbered = ini_read_int(section, row.key, def, path);
    if (numbered != def) {
        return {std::to_string(numbered), section, ""};
    }
    const int fallback = ini_read_int("db", row.key, def, path);
    if (fallback != def || non_empty("db", row.key, path)) {
        return {std::to_string(fallback), "db", ""};
    }
    if (non_empty(section, row.key, path)) {
        return {std::to_string(numbered), section, ""};
    }
    return {std::to_string(def), "", ""};
}

// A non-empty numbered value wins; else [db] when the key is present there, even empty. Otherwise
// the value is empty, credited to the numbered section only when the key is present there.
Effective db_text(const std::string& section, const ConfigKey& row, const std::string& path) {
    const std::string numbered = ini_read_string(section, row.key, "", row.size, path);
    if (!numbered.empty()) {
        return {numbered, section, ""};
    }
    const std::string fallback = ini_read_string("db", row.key, "", row.size, path);
    if (present("db", row.key, path)) {
        return {fallback, "db", ""};
    }
    return {fallback, present(section, row.key, path) ? section : "", ""};
}

int run_config(Arguments& args) {
    // Read on a copy, so that args still holds --home for apply_home.
    Arguments peek = args;
    const bool home_given = peek.option("--home").has_value();
    admin::apply_home(args);
    const bool json = args.flag("--json");
    // Any positional argument ends with exit code 2.
    if (!admin::only_positional("config", args, 0)) {
        return 2;
    }
    // A non-zero refusal from open_site becomes the exit code.
    if (const int refused = admin::open_site("config", home_given, false)) {
        return refused;
    }

    // The monitor reads its working-directory keys after it has entered the program directory,
    // so one file holds every setting it uses.
    const std::string path = resolve_program_path(config_file_name);
    // Normalised native form, used only for display and JSON.
    const std::string file = std::filesystem::path(native_path(path)).lexically_normal().string();
    const int app_id = program_config_int("app", "appid", 0);
    const int db_index = program_config_int(format_text("app%d", app_id), "db", 0);

    // The code page decides how every non-ASCII value reads: say which one it was and why, so
    // that an installer sees a file taken the wrong way.
    const CodePageGuess code_page = ini_code_page(path);

    std::vector<admin::JsonObject> rows_json;
    std::string rows_text;
    for (const ConfigKey& row : config_keys()) {
        const std::string_view family = row.section;
        // A family such as "app*" names a numbered section. With app_id 3 it becomes "app3"; the
        // size test keeps a bare "*" literal.
        const bool numbered = family.size() > 1 && family.back() == '*';
        // Rows numbered by database_index use [appN] db; every other numbered row uses appid.
        const int number =
            row.numbered_by != nullptr && std::string_view(row.numbered_by) == "database_index"
                ? db_index
                : app_id;
        const std::string section =
            numbered ? std::string(family.substr(0, family.size() - 1)) + std::to_string(number)
                     : std::string(family);
        const bool is_int = std::string_view(row.type) == "int";
        // Only the "db*" family falls back to [db]; other numbered families are read plainly.
        const bool is_db = numbered && family == "db*";
        const Effective effective =
            is_db ? (is_int ? db_int(section, row, path) : db_text(section, row, path))
                  : (is_int ? plain_int(section, row, path) : plain_text(section, row, path));
        const std::string value = gbk_to_utf8(effective.value);
        const bool is_default = effective.section.empty();

        admin::JsonObject object;
        object.text("section", row.section).text("key", row.key).text("type", row.type);
        if (is_int) {
            // Integers go into JSON as numbers, re-read from their decimal text.
            object.number("value", decimal_value(effective.value));
        } else {
            object.text("value", value);
        }
        // List values are split on ';', with each entry converted. The whole text stays in "value"
        // as well.
        if (std::string_view(row.type) == "list") {
            std::vector<std::string> entries;
            for (const auto& word : split(effective.value, ";", false)) {
                entries.push_back(gbk_to_utf8(word));
            }
            object.texts("entries", entries);
        }
        // A default row names no file.
        object.boolean("default", is_default)
            .text("file", is_default ? "" : file)
            .text("from_section", effective.section)
            .text("located", row.located)
            .text("read", row.read);
        rows_json.push_back(object);

        // Integers print bare and text is quoted, so an empty or padded value stays visible.
        rows_text +=
            "[" + section + "] " + row.key + " = " + (is_int ? value : json_quote(value)) + "\n";
        if (is_default) {
            rows_text += "    default" +
                         (effective.note.empty() ? std::string() : " (" + effective.note + ")") +
                         "\n";
        } else {
            rows_text += "    from [" + effective.section + "] of " + terminal_safe(file) + "\n";
        }
    }

    // JSON mode prints one object with every row and returns 0, without the text report.
    if (json) {
        admin::JsonObject top;
        top.text("program_directory", gbk_to_utf8(program_directory()))
            .text("file", file)
            .boolean("file_exists", path_exists(path))
            .text("code_page", code_page_name(code_page.page))
            .text("code_page_reason", code_page.reason)
            .number("application_id", app_id)
            .number("database_index", db_index)
            .objects("keys", rows_json);
        std::printf("%s\n", top.str().c_str());
        return 0;
    }
    // A missing file is not an error: every row then shows its default.
    std::printf("settings file: %s%s\n", terminal_safe(file).c_str(),
                path_exists(path) ? "" : " (missing: every key has its default)");
    std::printf("code page: %s (%s)\n", code_page_name(code_page.page), code_page.reason);
    std::printf("application_id = %d, database_index = %d\n", app_id, db_index);
    std::printf("(keys read from the working directory are shown as the monitor reads them once "
                "it has entered the program directory)\n\n");
    std::fputs(rows_text.c_str(), stdout);
    return 0;
}

RegisterCommand config_command{
    "config", "config [--home DIR] [--json]",
    "every setting with its effective value, and the file and section it came from or that it is "
    "the default",
    run_config};

} // namespace
} // namespace vantor
