// Checking an exported folder against its manifest.

#include "evidence/evidence.h"

#include <map>
#include <optional>
#include <set>

#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/text.h"

namespace vantor {
namespace {

// Largest file checked (the CSV of a long day); a larger one is reported, not read.
constexpr std::size_t file_limit = std::size_t{1} << 30;
// Deepest folder looked into; the export makes one level.
constexpr int depth_limit = 8;

// Either letter case is accepted here; check_file is given the lowered digest to compare.
bool is_hex64(std::string_view text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// A relative name that stays inside the folder: no leading '/', no empty, "." or ".." parts,
// no backslash, no control bytes.
bool is_inside_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) {
        return false;
    }
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    // A part of ".." or "." is refused wherever it stands, so "photos/../x" fails even though it
    // would land back inside the folder.
    for (const std::string& part : split(name, "/", true)) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

// Works in a fixed order: read_manifest fills named_ before walk runs, because walk treats every
// regular file missing from named_ as a problem. Findings accumulate in check_, so each Checker
// runs once.
class Checker {
public:
    explicit Checker(std::string folder) : folder_(std::move(folder)) {}

    EvidenceCheck run() {
        switch (entry_kind(folder_)) {
        case EntryKind::directory:
            break;
        case EntryKind::symlink:
            return fail(shown(folder_) + ": a symbolic link, not followed; give the folder itself");
        case EntryKind::missing:
            return fail(shown(folder_) + ": no such folder");
        default:
            return fail(shown(folder_) + ": not a folder");
        }
        bool was_link = false;
        // The folder is opened again without following a link even though entry_kind said
        // directory, because it may be swapped for a link between the two calls; was_link tells
        // which failure happened.
        root_ = PlainFolder::open(folder_, &was_link);
        if (!root_) {
            return fail(shown(folder_) + (was_link ? ": a symbolic link, not followed; give the "
                                                     "folder itself"
                                                   : ": cannot be read"));
        }
        // A missing manifest is only a finding: the walk still runs, and every file then shows up
        // as not in the manifest.
        const std::optional<std::string> sums =
            root_->read_file(evidence_manifest_name, file_limit, &was_link);
        if (!sums) {
            problem(std::string(evidence_manifest_name) +
                    (was_link ? ": a symbolic link, not followed" : ": missing"));
        } else {
            read_manifest(*sums);
        }
        walk("", 0);
        check_.ok = check_.problems.empty();
        return check_;
    }

private:
    static std::string shown(const std::string& gbk_path) { return gbk_to_utf8(gbk_path); }

    EvidenceCheck fail(const std::string& text) {
        problem(text);
        return check_;
    }

    void problem(const std::string& utf8_text) { check_.problems.push_back(utf8_text); }

    void read_manifest(const std::string& text) {
        std::size_t number = 0;
        for (std::string line : split(text, "\n", true)) {
            ++number;
            // Stripping a trailing CR lets a manifest with CR LF line ends read the same as one
            // with LF.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.empty()) {
                continue;
            }
            const std::string where =
                std::string(evidence_manifest_name) + " line " + std::to_string(number);
            // "<digest>  <name>" (text mode) or "<digest> *<name>" (binary mode).
            if (line.size() < 67 || !is_hex64(std::string_view(line).substr(0, 64)) ||
                line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
                problem(where + ": not a line of sha256sum");
                continue;
            }
            const std::string name = line.substr(66);
            // The file is opened by its GBK name. A name that does not come back unchanged from
            // UTF-8 to GBK and back would be checked under a different file, so it is refused
            // instead.
            if (!is_inside_name(name) || !is_valid_utf8(name) ||
                gbk_to_utf8(utf8_to_gbk(name)) != name) {
                problem(where + ": the name " + name + " is not one of this folder");
                continue;
            }
            // The manifest cannot list itself. For a repeated name the first line wins: only that
            // line's digest is stored and checked, and the repeat is reported.
            if (name == evidence_manifest_name ||
                !named_.emplace(name, line.substr(0, 64)).second) {
                problem(where + ": " + name + " is named twice");
                continue;
            }
            check_file(name, to_lower_ascii(line.substr(0, 64)));
        }
        if (named_.empty()) {
            problem(std::string(evidence_manifest_name) + ": names no file");
        }
    }

    void check_file(const std::string& name, const std::string& digest) {
        bool was_link = false;
        const std::optional<std::string> bytes =
            root_->read_file(utf8_to_gbk(name), file_limit, &was_link);
        if (!bytes) {
            problem(name + (was_link ? ": a symbolic link, not followed" : ": missing"));
        } else if (bytes->size() >= file_limit) {
            problem(name + ": too large to check here");
        } else if (sha256_hex(*bytes) != digest) {
            problem(name + ": changed (its SHA-256 is not the one of the manifest)");
        } else {
            ++check_.files;
        }
    }

    // Every entry under the folder that the manifest does not name.
    void walk(const std::string& relative, int depth) {
        // The top level is listed through root_ itself. A subfolder is opened through root_ by its
        // relative name, so the whole walk stays under the one opened descriptor.
        const std::optional<PlainFolder> below =
            relative.empty() ? std::nullopt : root_->open_folder(utf8_to_gbk(relative));
        const auto entries = relative.empty() ? root_->entries()
                             : below          ? below->entries()
                                              : std::nullopt;
        if (!entries) {
            problem((relative.empty() ? shown(folder_) : relative) + ": cannot be read");
            return;
        }
        for (const FolderEntry& entry : *entries) {
            const std::string name =
                (relative.empty() ? "" : relative + "/") + gbk_to_utf8(entry.name);
            switch (entry.kind) {
            case EntryKind::directory:
                // The root is depth 0 and "photos" is depth 1. A folder that would reach depth 8
                // is reported and not entered.
                if (depth + 1 >= depth_limit) {
                    problem(name + ": a folder too deep to look into");
                } else {
                    walk(name, depth + 1);
                }
                break;
            case EntryKind::regular:
                // The manifest is exempt only at the top level, so a file named SHA256SUMS inside
                // a subfolder is still reported.
                if (named_.count(name) == 0 &&
                    !(relative.empty() && name == evidence_manifest_name)) {
                    problem(name + ": not in the manifest");
                }
                break;
            case EntryKind::symlink:
                if (named_.count(name) == 0) { // a named one is reported already
                    problem(name + ": a symbolic link, not in the manifest");
                }
                break;
            default:
                problem(name + ": not a regular file");
            }
        }
    }

    std::string folder_; // GBK program path
    std::optional<PlainFolder> root_;
    // Manifest name (UTF-8) to its digest as written. read_manifest fills it and walk reads it.
    std::map<std::string, std::string> named_;
    EvidenceCheck check_;
};

} // namespace

EvidenceCheck verify_evidence(const std::string& native_folder) {
    // The platform takes program path texts (GBK); a folder whose name GBK cannot hold is said
    // rather than checked under another name.
    std::string folder = utf8_to_gbk(native_folder);
    // Trailing slashes are cut from both texts so that "out/" and "out" compare equal. A lone "/"
    // is kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::string trimmed = native_folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // The GBK form must turn back into exactly the typed path. Otherwise a different folder would
    // be checked under this name.
    if (native_folder.empty() || native_path(folder) != trimmed) {
        EvidenceCheck check;
        check.problems.push_back(native_folder + ": a folder name this program cannot handle");
        return check;
    }
    return Checker(folder).run();
}

} // namespace vantor
