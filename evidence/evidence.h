#pragma once
// The evidence export: the listed (or filtered) swipes written into a folder of their own that a
// supervisor or the police can take away and check later:
//
//   records.csv   every field of every row, with memo, door-state name and photo (UTF-8, BOM,
//                 RFC 4180: CR LF line ends, fields with a comma, quote, CR or LF quoted); a
//                 field that a spreadsheet would take for a formula gets a leading "'"
//                 (spreadsheet_cell), the page keeps the exact texts
//   photos/       the photos of the rows, each once
//   index.html    the rows with their photos and who made the export, when, on which desk
//   SHA256SUMS    the SHA-256 of every other file, in sha256sum's format, so that
//                 `sha256sum -c SHA256SUMS` in the folder checks it as verify_evidence() does
//
// The folder is opened once, without following a link, and every file and the photo folder are
// written through its descriptor with the platform's write primitive (aside, then renamed): a
// folder swapped for a link while the export runs redirects nothing (the export then fails, and
// says where its files went).  Once written, the export is read-only: files 0440, folders 0550.
// A photo is read only
// from a regular file: a link at the photo's name is not followed (the photo store is writable by
// others; a planted link must not carry a private file into the export).
// The manifest shows that the files are the ones written with it; it is no signature: keep its
// own digest (EvidenceResult::manifest_digest) elsewhere, for instance in the operators' record.
// Nothing here throws or touches a window; call from one thread at a time.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "record/swipe_record.h"

namespace vantor {

inline constexpr const char* evidence_csv_name = "records.csv";
inline constexpr const char* evidence_html_name = "index.html";
inline constexpr const char* evidence_photo_folder = "photos";
inline constexpr const char* evidence_manifest_name = "SHA256SUMS";
// Largest photo taken into an export; a larger file is listed as missing.
inline constexpr std::size_t evidence_photo_limit = 16u << 20;

struct EvidenceRow {
    SwipeRecord record;     // every message-line field goes into the CSV
    std::string memo;       // GBK, the memo saved for the swipe (may be empty)
    std::string door_state; // GBK, the door-state name as shown
    std::string photo_path; // program path of the photo file to include; empty or missing: none
};

struct EvidenceInfo {
    std::string desk, operator_account, created, filter; // GBK texts
};

struct EvidenceResult {
    bool ok = false;
    std::string message; // GBK, for the operator
    std::string folder;
    int rows = 0;
    int photos = 0;              // photo files written
    int missing_photos = 0;      // rows whose photo could not be read (listed as missing)
    std::string manifest_digest; // SHA-256 of SHA256SUMS (64 hex digits) once ok
};

// Writes a new folder `folder` (GBK program path).  Refused when something already stands at
// the name that is not an empty directory (a file, a link, a folder with anything in it, such as
// an earlier export).  A
// photo that cannot be read (missing, a link, not a regular file, larger than the limit) is
// listed as missing in the CSV and the page; it is no failure.  A file that cannot be written
// fails the export: the message says which (what was written stays, without a manifest).
EvidenceResult export_evidence(const std::string& folder, const std::vector<EvidenceRow>& rows,
                               const EvidenceInfo& info);

struct EvidenceCheck {
    bool ok = false;
    int files = 0;                     // files of the manifest found with their digest
    std::vector<std::string> problems; // UTF-8, one a finding, each naming its file
};

// Checks an exported folder (a native path, as typed in a terminal; a link at its last component
// is not followed): every file the manifest names exists as a regular file and has its digest;
// every file, link or other entry under the folder that the manifest does not name is a problem
// too.  Everything under the folder is reached through its descriptor with no link followed on
// the way (a link planted as a folder of the export is reported, never read through).
EvidenceCheck verify_evidence(const std::string& native_folder);

// Tests only: called with "folder" once the export's folder is open and with "photos" once its
// photo folder is made, before anything is written into them; empty: none.
void set_evidence_step_hook(std::function<void(std::string_view step)> hook);

// --- the pieces, for the tests ----------------------------------------------------------------

// One CSV field of UTF-8 text: quoted (quotes doubled) when it holds a comma, a quote, CR or LF.
std::string csv_field(std::string_view utf8);
// UTF-8 text for HTML: &, <, >, " and ' as character references.
std::string html_escape(std::string_view utf8);

} // namespace vantor
