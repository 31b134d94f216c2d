// vantor-admin keys: every key an installer may set in config.ini, from the program's own table
// of keys (utility/config.h).  The README's table of settings is this command's --markdown output,
// and a test holds the two together.

#include "admin/admin_common.h"
#include "utility/config.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace vantor {
namespace {

constexpr const char* command = "keys";

// The section as an installer writes it.
std::string section_text(const ConfigKey& row) {
    // A family section is one ending in '*' with at least one letter before it. The star is
    // replaced by D when the row is numbered by database_index, otherwise by A. For example "db*"
    // by database_index gives "dbD, else db", and "app*" with no numbered_by gives "appA". A lone
    // "*" or a plain section is returned unchanged.
    const std::string_view family = row.section;
    if (family.size() < 2 || family.back() != '*') {
        return std::string(family);
    }
    const std::string word(family.substr(0, family.size() - 1));
    const std::string number =
        std::string_view(row.numbered_by == nullptr ? "" : row.numbered_by) == "database_index"
            ? "D"
            : "A";
    return word == "db" ? word + number + ", else db" : word + number;
}

// Turns the table's moment of reading into the installer's wording. Any value not matched here,
// "each use" included, is printed as it stands.
std::string read_text(std::string_view read) {
    if (read == "process start") {
        return "at start";
    }
    if (read == "dialog creation") {
        return "at start, from the folder the monitor is started in";
    }
    if (read == "dialog opening") {
        return "when the window opens";
    }
    if (read == "first use") {
        return "at first use (restart to change)";
    }
    if (read == "pool set-up") {
        return "at the first database use";
    }
    return std::string(read); // "each use"
}

// Escapes each '|' as "\|" so that a pipe inside a key, default or meaning does not split the
// Markdown row into extra cells.
std::string cell(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|') {
            out += "\\|";
        } else {
            out += c;
        }
    }
    return out;
}

std::string markdown() {
    std::string out = "| section | key | type | default | read | meaning |\n"
                      "|---|---|---|---|---|---|\n";
    for (const ConfigKey& row : config_keys()) {
        // The size suffix shows size minus one, so a text row of size 65 reads "text (64 bytes)".
        // Int rows, and rows of size 0, get no suffix.
        const std::string type =
            std::string(row.type) + (row.size > 0 && std::string_view(row.type) != "int"
                                         ? " (" + std::to_string(row.size - 1) + " bytes)"
                                         : "");
        // An empty default prints as "(empty)" so the cell is never blank. Other defaults are set
        // in backticks.
        const std::string def = *row.default_text == '\0'
                                    ? std::string("(empty)")
                                    : "`" + std::string(row.default_text) + "`";
        out += "| " + cell(section_text(row)) + " | `" + cell(row.key) + "` | " + cell(type) +
               " | " + cell(def) + " | " + cell(read_text(row.read)) + " | " + cell(row.meaning) +
               " |\n";
    }
    // The footnote explains the A and D letters that section_text puts into family sections.
    out += "\nA is `[app] appid` and D is `[appA] db`: the statements come from section dbA, the "
           "connection from section dbD, each falling back to section db.  The monitor writes one "
           "key itself, `[mon] handle`, for the receive service; do not set it.\n";
    return out;
}

int run_keys(Arguments& args) {
    // Both flags are taken before the positional check. When both are given, --markdown wins and
    // --json is ignored.
    const bool as_markdown = args.flag("--markdown");
    const bool json = args.flag("--json");
    if (!admin::only_positional(command, args, 0)) {
        return 2;
    }
    if (as_markdown) {
        std::fputs(markdown().c_str(), stdout);
        return 0;
    }
    std::string rows;
    std::vector<admin::JsonObject> objects;
    for (const ConfigKey& row : config_keys()) {
        if (json) {
            objects.push_back(admin::JsonObject()
                                  .text("section", section_text(row))
                                  .text("key", row.key)
                                  .text("type", row.type)
                                  .text("default", row.default_text)
                                  .text("read", read_text(row.read))
                                  .text("meaning", row.meaning));
        } else {
            // The plain listing writes one header line per key and the meaning indented on the
            // next line. An empty default reads "empty" here, while JSON gives the raw, possibly
            // empty, default text.
            rows += "[" + section_text(row) + "] " + row.key + " (" + row.type + ", default " +
                    (*row.default_text == '\0' ? std::string("empty") : row.default_text) +
                    "; read " + read_text(row.read) + ")\n    " + row.meaning + "\n";
        }
    }
    if (json) {
        // The per-key objects are wrapped in a single object under "keys", printed on one line.
        std::printf("%s\n", admin::JsonObject().objects("keys", objects).str().c_str());
    } else {
        std::fputs(rows.c_str(), stdout);
    }
    return 0;
}

const RegisterCommand registration{
    command, "keys [--markdown] [--json]",
    "every key an installer may set in config.ini: section, type, default, when the monitor reads "
    "it and what it means (--markdown: the table of the README)",
    run_keys};

} // namespace
} // namespace vantor
