// vantor-admin check: the code the desk runs (the ODBC driver, the photo decoder, the history
// query tool), each with its owner and with who besides root can change it.

#include "admin/check.h"
#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cstdio>

namespace vantor::admin {
namespace {

// Reports on one file of code the desk runs: its path, where the path really leads, its owner,
// group and mode, and which accounts or groups besides root can change it. report_code_file builds
// the finding text from resolved_path, native_path and entry_status. It then asks who_can_change
// about the path. If nobody else can change it, it adds an ok finding; otherwise it adds a warning
// with the code's own fix. It returns whether only root can change the file. right_text and
// octal_mode turn one change right and one mode into the words the finding quotes.
std::string octal_mode(unsigned mode) {
    char text[8];
    // Only the permission bits plus setuid, setgid and sticky are kept, so a regular file's
    // 0100755 prints as "0755"; four octal digits and the terminator fit the eight bytes.
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// "the account nobody (owner of /x)", "the group vantor (/x is group-writable)", ...
std::string right_text(const ChangeRight& right) {
    const std::string where = native_path(right.path);
    switch (right.who) {
    case ChangeRight::Who::account:
        return "the account " + account_label(right.id) + " (owner of " + where + ")";
    case ChangeRight::Who::group:
        return "the group " + group_label(right.id) + " (" + where + " is group-writable)";
    case ChangeRight::Who::everyone:
        break;
    }
    // Reached for the everyone case, which breaks out of the switch.
    return "every account (" + where + " is world-writable)";
}

} // namespace

std::string ownership_text(const EntryStatus& status) {
    return "owner " + account_label(status.owner) + ":" + group_label(status.group) + ", mode " +
           octal_mode(status.mode);
}

bool report_code_file(Findings& findings, const CodeFile& code) {
    const std::string resolved = resolved_path(code.path);
    const std::string shown = native_path(code.path);
    // A path that does not resolve is looked up as written, so a missing file still gets a status
    // of kind missing.
    const std::string target = resolved.empty() ? code.path : resolved;
    const EntryStatus status = entry_status(target);
    std::string text = code.role + " " + shown;
    // The resolved target is shown only when it differs from the configured path, as it does for a
    // symbolic link.
    if (!resolved.empty() && native_path(resolved) != shown) {
        text += " (-> " + native_path(resolved) + ")";
    }
    // A missing entry has no owner or mode to quote.
    if (status.kind != EntryKind::missing) {
        text += ", " + ownership_text(status);
    }
    const std::vector<ChangeRight> rights = who_can_change(code.path);
    if (rights.empty()) {
        findings.add(Level::ok, code.finding, code.subject, text + ": only root can change it");
        return true;
    }
    std::string who;
    for (std::size_t i = 0; i < rights.size(); ++i) {
        // One right is quoted alone; more are joined by ", " and by " and " before the last, so
        // rights A, B and C read "A, B and C".
        who += (i == 0 ? "" : i + 1 == rights.size() ? " and " : ", ") + right_text(rights[i]);
    }
    findings.add(Level::warning, code.finding, code.subject,
                 text + ": the desk runs this code, and besides root " + who + " can change it",
                 code.fix);
    // False tells the caller that some account besides root can change the code.
    return false;
}

} // namespace vantor::admin
