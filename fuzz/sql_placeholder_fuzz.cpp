// Any text as a statement of the statement layer: the placeholder scan and the query test.
// The input's first byte picks the long limit.  Checked: a valid scan's prepared text is never
// longer than the statement, holds a '?' for each variable besides the statement's own, and
// every variable has a name (':' and at least one name character), a
// known kind and a size within its bounds; an invalid scan names the declaration it stopped at,
// which is a piece of the statement.
#include "db/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::int32_t limits[] = {0, 1, 32760, 102400, INT32_MAX};
    const std::int32_t long_limit = limits[data[0] % 5];
    const std::string_view sql(reinterpret_cast<const char*>(data) + 1, size - 1);

    (void)vantor::db_is_query(sql);
    const vantor::DbPlaceholderScan scan = vantor::db_scan_placeholders(sql, long_limit);
    if (!scan.valid) {
        if (scan.bad_declaration.empty() || scan.bad_declaration.front() != ':' ||
            sql.find(scan.bad_declaration) == std::string_view::npos) {
            std::abort();
        }
        return 0;
    }
    if (scan.prepared.size() > sql.size()) {
        std::abort();
    }
    const auto questions = [](std::string_view text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '?'));
    };
    // One '?' for each variable, besides those of the text (a '?' inside a declaration goes
    // with it).
    const std::size_t marks = questions(scan.prepared);
    if (marks < scan.variables.size() || marks > questions(sql) + scan.variables.size()) {
        std::abort();
    }
    for (const vantor::DbVariable& variable : scan.variables) {
        if (variable.name.size() < 2 || variable.name.front() != ':' ||
            variable.kind == vantor::DbKind::unknown || variable.size < 1 ||
            (variable.kind == vantor::DbKind::char_text && variable.size < 2)) {
            std::abort();
        }
    }
    return 0;
}
