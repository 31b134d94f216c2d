// What vantor-admin prints of names and texts that come from files, messages and the database
// reaches the terminal with every control character written out: a file name cannot move the
// cursor, erase a line, or forge one.

#include "audit/audit.h"
#include "evidence/evidence.h"
#include "platform/codepage.h"
#include "tests/admin/admin_run.h"
#include "tests/support/temp_dir.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace vantor {
namespace {

using test::TempDir;

// The first thing in `out` that a terminal would obey rather than show (C0 but the line feed,
// DEL, C1, a byte that is no UTF-8), described; empty when there is none.
std::string obeyed(const std::string& out) {
    for (std::size_t i = 0; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        const std::size_t length = utf8_sequence_length(std::string_view(out).substr(i));
        const bool control =
            (c < 0x20 && c != '\n') || c == 0x7F ||
            (length == 2 && c == 0xC2 && static_cast<unsigned char>(out[i + 1]) <= 0x9F);
        if (control || length == 0) {
            std::ostringstream where;
            where << "byte 0x" << std::hex << static_cast<int>(c) << " at " << std::dec << i
                  << ": ..." << out.substr(i > 40 ? i - 40 : 0, 80);
            return where.str();
        }
        i += length;
    }
    return {};
}

// An export folder whose one file matches its manifest.
void write_export(const TempDir& folder) {
    const std::string csv = "id,name\r\n1,a\r\n";
    folder.write("records.csv", csv);
    folder.write(evidence_manifest_name, sha256_hex(csv) + "  records.csv\n");
}

TEST(AdminTerminalOutput, ControlCharactersFromFilesAndRecordsAreWrittenOut) {
    // Moves up a line, erases it and writes a verdict of its own; then hides what follows.
    const std::string forged = "\x1B[1A\x1B[2K\rverified: 1 files\n\x1B[8m";
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> arrange; // the tool's arguments
        const char* shows;                                  // the escaped form, in the output
    };
    const Case cases[] = {
        {"verify-export: a file added to an export, named to forge the verdict",
         [&](const TempDir& dir) {
             write_export(dir);
             dir.write(forged, "");
             return "verify-export " + test::shell_quoted(dir.path().string());
         },
         "\\x1B[1A\\x1B[2K\\x0Dverified: 1 files\\x0A\\x1B[8m: not in the manifest"},
        {"verify-export: a folder named with a C1 control sequence",
         [&](const TempDir& dir) {
             const std::string folder = dir.path().string() + "/out\xC2\x9B"
                                                              "2J";
             std::filesystem::create_directory(folder);
             return "verify-export " + test::shell_quoted(folder);
         },
         "out\\u009B2J"},
        {"check: a line of config.ini that is no setting",
         [&](const TempDir& dir) {
             dir.write("config.ini", "[data]\n\x1B]0;owned\x07\x1B[2J line\n");
             return "check --home " + test::shell_quoted(dir.path().string());
         },
         "\\x1B]0;owned\\x07\\x1B[2J line"},
        {"check: a home named with an escape sequence",
         [&](const TempDir& dir) {
             const std::string home = dir.path().string() + "/site\x1B[2J";
             std::filesystem::create_directory(home);
             return "check --home " + test::shell_quoted(home);
         },
         "site\\x1B[2J"},
        {"config: a value and the home with control characters",
         [&](const TempDir& dir) {
             dir.write("site\x1B[2J/config.ini", "[common]\nkey-in=in\x7F\x1B[2J\n");
             return "config --home " + test::shell_quoted(dir.path().string() + "/site\x1B[2J");
         },
         "in\\u007f\\u001b[2J"},
        {"parse-line: a message field with DEL and an escape sequence",
         [&](const TempDir& dir) {
             const std::string file =
                 dir.write("msg.txt", "2026-12-12 10:00:00\tname\x7F\x1B[2J\t\t\t\t\t110\r\n");
             return "parse-line " + test::shell_quoted(file) + " --home " +
                    test::shell_quoted(dir.path().string());
         },
         "name\\u007f\\u001b[2J"},
        {"audit: a recorded note with an escape sequence",
         [&](const TempDir& dir) {
             set_program_directory(dir.path().string());
             AuditEntry entry = audit_entry(AuditAction::memo_saved, "110\x1B[2J");
             entry.note = "note\x1B]0;owned\x07\x7F";
             EXPECT_TRUE(write_audit(entry).ok);
             set_program_directory("");
             return "audit --home " + test::shell_quoted(dir.path().string());
         },
         "note\\x1B]0;owned\\x07\\x7F"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const test::AdminResult run = test::run_admin(c.arrange(dir) + " 2>&1");
        EXPECT_EQ(obeyed(run.out), "") << c.what;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.what << "\n" << run.out;
        if (std::string_view(c.what).rfind("verify-export", 0) == 0) {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_NE(run.out.find("\nNOT verified: "), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("\nverified"), std::string::npos) << run.out;
        }
    }
}

} // namespace
} // namespace vantor
