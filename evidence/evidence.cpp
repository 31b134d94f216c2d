/*
 * Writes an export folder for a list of rows: it creates the folder or takes an existing empty
 * one, copies each distinct photo once into the photo subfolder, writes a CSV table and an HTML
 * page in UTF-8, then a SHA-256 manifest of every file written, and makes files and folders
 * read-only. Row and label texts are GBK and are converted to UTF-8 for the files, while photo
 * file names stay GBK on disk. Every file is written through the handle of its folder, and the
 * export is refused at the end if the chosen names no longer lead to those folders. Any refusal
 * returns ok false with a GBK message and leaves whatever was already written in place.
 */
#include "evidence/evidence.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/text.h"

namespace vantor {
namespace {

// An export, once written, is read-only; verify-export and sha256sum only read.
constexpr unsigned sealed_file_mode = 0440;
// Folders keep the execute bit so they can still be entered and listed; files get read permission
// only, for owner and group.
constexpr unsigned sealed_folder_mode = 0550;

// Empty unless set_evidence_step_hook installs one; shared by every export in the process.
std::function<void(std::string_view)> step_hook;

// Reports the stages "folder" and "photos" once each is done, so a caller can act between stages;
// a no-op without a hook.
void step(std::string_view name) {
    if (step_hook) {
        step_hook(name);
    }
}

// One file of the export and its digest, for the manifest.  `name` is UTF-8, relative, '/'.
struct ManifestItem {
    // UTF-8 path relative to the export folder, e.g. "photos/a.jpg"; the manifest is sorted on
    // these bytes.
    std::string name;
    std::string digest;
};

// What became of a row's photo.
struct PhotoState {
    // Rows without a photo path keep the default: empty name and missing false.
    std::string name; // GBK file name in photos/, empty when not included
    bool missing = false;
};

std::string utf8(const std::string& gbk_text) {
    return gbk_to_utf8(gbk_text);
}

// A Chinese label of the system (written as UTF-8 literal, kept as GBK), as UTF-8 for the files.
std::string label(std::string_view utf8_literal) {
    // The literal goes to GBK and back, so the files show only what GBK can hold.
    return gbk_to_utf8(gbk(utf8_literal));
}

// The labels of the message-line fields on the page, in line order.
std::string field_label(std::size_t k) {
    // Indices 13 and 15 and any above 18 fall to the default.
    switch (k) {
    case 0:
        return label("刷卡时间");
    case 1:
        return label("姓名");
    case 2:
        return label("性别");
    case 3:
        return label("民族");
    case 4:
        return label("出生日期");
    case 5:
        return label("住址");
    case 6:
        return label("身份证号");
    case 7:
        return label("签发机关");
    case 8:
        return label("有效期起");
    case 9:
        return label("有效期止");
    case 10:
        return label("设备");
    case 11:
        return label("验证结果");
    case 12:
        return label("门状态代码");
    case 14:
        return label("方向代码");
    case 16:
        return label("门号");
    case 17:
        return label("逃犯类别");
    case 18:
        return label("联系人");
    default:
        return message_field_name(k); // the spare fields keep their names
    }
}

// The base name of a program path, as GBK, or empty when it is no fit name for the folder.
std::string fit_base_name(const std::string& program_path) {
    // Rejects empty names, names starting with '.', names over 200 bytes, and names holding a
    // backslash or a control byte; e.g. ".x.jpg" gives an empty result.
    const std::string native = native_path(program_path);
    const std::size_t slash = native.rfind('/');
    const std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
    if (base.empty() || base.front() == '.' || base.size() > 200 ||
        base.find('\\') != std::string::npos) {
        return {};
    }
    for (const unsigned char c : base) {
        if (c < 0x20 || c == 0x7f) {
            return {};
        }
    }
    const std::string name = utf8_to_gbk(base);
    // Characters GBK cannot hold come back as '?': such a name would not be the file's own.
    return gbk_to_utf8(name) == base ? name : std::string();
}

// A name in photos/ not yet taken: the photo's own, else "photo-<n>"; "-2", "-3"... before the
// extension when two photos share a name.
std::string photo_name(const std::string& program_path, std::size_t index,
                       std::set<std::string>& taken) {
    // Fallback numbers from 1: the row at index 0 gives "photo-1".
    std::string name = fit_base_name(program_path);
    if (name.empty()) {
        name = "photo-" + std::to_string(index + 1);
    }
    // A leading dot counts as no extension, so ".x" would grow into ".x-2".
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    // "a.jpg" taken twice becomes "a-2.jpg", then "a-3.jpg"; "scan" becomes "scan-2". Adding the
    // result to taken keeps later photos off it.
    for (int n = 2; taken.count(name) != 0; ++n) {
        name = stem + "-" + std::to_string(n) + extension;
    }
    taken.insert(name);
    return name;
}

// The photo's bytes, read only from a regular file (no link followed) within the limit.
std::optional<std::string> read_photo(const std::string& path) {
    // Anything that is not a regular file, including a missing path, yields nullopt and the row
    // counts as missing.
    if (entry_kind(path) != EntryKind::regular) {
        return std::nullopt;
    }
    // Asks for one byte more than the limit, so a longer result marks an oversized file; a file of
    // exactly the limit passes.
    std::optional<std::string> bytes = read_regular_file(path, evidence_photo_limit + 1);
    if (bytes && bytes->size() > evidence_photo_limit) {
        return std::nullopt;
    }
    return bytes;
}

// "photos/<name>" in a URL: every byte but the unreserved ones percent-encoded.
std::string url_path(const std::string& utf8_relative) {
    // '/' stays literal so the path keeps its folders; each byte of a multibyte UTF-8 character is
    // encoded on its own, e.g. a space becomes "%20".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : utf8_relative) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

// "missing" means a path was given but no file was copied; "none" means the row named no photo.
std::string photo_status(const EvidenceRow& row, const PhotoState& photo) {
    if (!photo.name.empty()) {
        return "included";
    }
    return row.photo_path.empty() ? "none" : "missing";
}

std::string csv_text(const std::vector<EvidenceRow>& rows, const std::vector<PhotoState>& photos) {
    std::string out = "\xEF\xBB\xBF"; // the byte-order mark that tells spreadsheets it is UTF-8
    const auto line = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            out += (i > 0 ? "," : "") + csv_field(cells[i]);
        }
        // Rows end in CRLF; csv_field quotes only cells that need it.
        out += "\r\n";
    };
    std::vector<std::string> cells;
    // The header row is the message field names plus four extra columns, matching the cells pushed
    // per data row below.
    for (std::size_t k = 0; k < message_field_count; ++k) {
        cells.push_back(message_field_name(k));
    }
    for (const char* extra : {"memo", "door_state_name", "photo", "photo_status"}) {
        cells.push_back(extra);
    }
    line(cells);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        cells.clear();
        // The texts come from the message, the database and the operator: none may become a
        // formula in the spreadsheet that opens the file.
        for (std::size_t k = 0; k < message_field_count; ++k) {
            cells.push_back(spreadsheet_cell(utf8(message_field(rows[r].record, k))));
        }
        cells.push_back(spreadsheet_cell(utf8(rows[r].memo)));
        cells.push_back(spreadsheet_cell(utf8(rows[r].door_state)));
        // The photo cell holds the UTF-8 path inside the export, e.g. "photos/a.jpg", or stays
        // empty.
        cells.push_back(photos[r].name.empty()
                            ? std::string()
                            : std::string(evidence_photo_folder) + "/" + utf8(photos[r].name));
        cells.push_back(photo_status(rows[r], photos[r]));
        line(cells);
    }
    return out;
}

std::string html_text(const std::vector<EvidenceRow>& rows, const std::vector<PhotoState>& photos,
                      const EvidenceInfo& info, int photo_count) {
    // e converts GBK to UTF-8 and then escapes; info_row escapes the name but expects an already
    // escaped value, so counts go in as plain digits.
    const auto e = [](const std::string& gbk_text) { return html_escape(gbk_to_utf8(gbk_text)); };
    const auto info_row = [](const std::string& name, const std::string& escaped_value) {
        return "<tr><th>" + html_escape(name) + "</th><td>" + escaped_value + "</td></tr>\n";
    };
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        html_escape(label("刷卡记录")) + " " + e(info.created) + " " + e(info.desk) +
        "</title>\n<style>\n"
        "body { font-family: sans-serif; margin: 1.5em; }\n"
        "table { border-collapse: collapse; }\n"
        "th, td { border: 1px solid #999; padding: 0.2em 0.5em; text-align: left; "
        "vertical-align: top; }\n"
        "section { display: flex; gap: 1em; margin: 1em 0; padding-top: 1em; "
        "border-top: 2px solid #444; page-break-inside: avoid; }\n"
        "section img { max-width: 240px; max-height: 320px; }\n"
        ".no-photo { width: 240px; color: #a00; }\n"
        "</style>\n</head>\n<body>\n<h1>" +
        html_escape(label("刷卡记录导出")) + "</h1>\n<table>\n";
    out += info_row(label("工作站"), e(info.desk));
    out += info_row(label("操作员"), e(info.operator_account));
    out += info_row(label("导出时间"), e(info.created));
    out += info_row(label("筛选条件"), e(info.filter));
    out += info_row(label("记录数"), std::to_string(rows.size()));
    out += info_row(label("照片数"), std::to_string(photo_count));
    // Explains on the page how to check the manifest with sha256sum and why CSV cells may carry a
    // leading quote.
    out += "</table>\n<p>" +
           html_escape(label("本目录中每个文件的 SHA-256 摘要记在 ") + evidence_manifest_name +
                       label(" 中；在本目录运行 sha256sum -c ") + evidence_manifest_name +
                       label(" 可以检查文件是否被改动。")) +
           "</p>\n<p>" +
           html_escape(std::string(evidence_csv_name) +
                       label(" 中以 =、+、-、@、制表符或回车开头的单元格前加了一个单引号（'），"
                             "以免电子表格把它当作公式；本页显示的是原文。")) +
           "</p>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const EvidenceRow& row = rows[r];
        // Section ids and the '#' cell number rows from 1, e.g. "row-1".
        out += "<section id=\"row-" + std::to_string(r + 1) + "\">\n";
        if (!photos[r].name.empty()) {
            // The link is percent-encoded first, then HTML-escaped for the attribute.
            const std::string src =
                std::string(evidence_photo_folder) + "/" + gbk_to_utf8(photos[r].name);
            out += "<img src=\"" + html_escape(url_path(src)) + "\" alt=\"" +
                   html_escape(label("照片")) + " " + e(row.record.id_number) + "\">\n";
        } else {
            out += "<div class=\"no-photo\">" +
                   html_escape(row.photo_path.empty() ? label("无照片") : label("照片缺失")) +
                   "</div>\n";
        }
        out += "<table>\n<tr><th>#</th><td>" + std::to_string(r + 1) + "</td></tr>\n";
        for (std::size_t k = 0; k < message_field_count; ++k) {
            out += info_row(field_label(k), e(message_field(row.record, k)));
        }
        out += info_row(label("门状态"), e(row.door_state));
        out += info_row(label("备注"), e(row.memo));
        out += "</table>\n</section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

// Takes the result by value so the folder and counts already set stay in the refusal.
EvidenceResult refuse(EvidenceResult result, const std::string& gbk_message) {
    result.ok = false;
    result.message = gbk_message;
    return result;
}

} // namespace

// Text without a comma, quote, CR or LF is returned as is; a"b,c becomes "a""b,c" inside quotes.
std::string csv_field(std::string_view utf8_text) {
    if (utf8_text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(utf8_text);
    }
    std::string out = "\"";
    for (const char c : utf8_text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Escapes the five characters that matter in HTML text and attributes; all other bytes, UTF-8
// sequences included, pass unchanged.
std::string html_escape(std::string_view utf8_text) {
    std::string out;
    out.reserve(utf8_text.size());
    for (const char c : utf8_text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

EvidenceResult export_evidence(const std::string& folder, const std::vector<EvidenceRow>& rows,
                               const EvidenceInfo& info) {
    EvidenceResult result;
    result.folder = folder;
    std::optional<PlainFolder> top;
    // Only a missing path or an empty, readable directory is accepted, so an export never mixes
    // with earlier contents; files and links are refused.
    switch (entry_kind(folder)) {
    case EntryKind::missing:
        top = PlainFolder::make(folder);
        if (!top) {
            return refuse(result, gbk("无法创建导出目录：") + folder);
        }
        break;
    case EntryKind::directory: {
        top = PlainFolder::open(folder);
        // Null when the folder could not be opened or listed.
        const auto entries = top ? top->entries() : std::nullopt;
        if (!entries) {
            return refuse(result, gbk("无法读取导出目录：") + folder);
        }
        if (!entries->empty()) {
            return refuse(result, gbk("导出目录已存在且不是空目录，请选择新的目录：") + folder);
        }
        break;
    }
    default:
        return refuse(result, gbk("导出位置上已有文件或链接，请选择新的目录：") + folder);
    }
    step("folder");
    // The backslash path is used only in messages and in the final location check.
    const std::string photo_folder = folder + "\\" + evidence_photo_folder;
    std::optional<PlainFolder> photos = top->make_folder(evidence_photo_folder);
    if (!photos) {
        return refuse(result, gbk("无法创建照片目录：") + photo_folder);
    }
    step("photos");

    // Every file is written through the descriptor of its folder, and is read-only once there.
    std::vector<ManifestItem> manifest;
    // Writes the file under its last name part into folder in; the manifest gets the full relative
    // UTF-8 path only when the commit reports written, so a failed file is never listed.
    const auto write = [&manifest](const PlainFolder& in, const std::string& relative_gbk,
                                   std::string_view bytes) {
        const std::size_t slash = relative_gbk.rfind('/');
        ReplacingFile file(in, slash == std::string::npos ? relative_gbk
                                                          : relative_gbk.substr(slash + 1));
        // The read-only mode is set before the commit.
        file.set_mode(sealed_file_mode);
        if (!file.write(bytes) || file.commit() != WriteResult::written) {
            return false;
        }
        manifest.push_back({gbk_to_utf8(relative_gbk), sha256_hex(bytes)});
        return true;
    };

    // The photos: each source once, under a name of its own.
    std::vector<PhotoState> photo_states(rows.size());
    // Keyed by the exact path text: rows naming the same photo share one copy and one state, and a
    // source that failed is not read again.
    std::map<std::string, PhotoState> by_source;
    std::set<std::string> taken;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string& source = rows[r].photo_path;
        if (source.empty()) {
            continue;
        }
        if (const auto known = by_source.find(source); known != by_source.end()) {
            photo_states[r] = known->second;
        } else {
            PhotoState state;
            if (const std::optional<std::string> bytes = read_photo(source)) {
                // The fallback name uses the index of the first row that names this source.
                state.name = photo_name(source, r, taken);
                const std::string relative = std::string(evidence_photo_folder) + "/" + state.name;
                if (!write(*photos, relative, *bytes)) {
                    return refuse(result,
                                  gbk("照片无法写入导出目录：") + photo_folder + "\\" + state.name);
                }
                // Counts distinct files copied, not rows.
                ++result.photos;
            } else {
                state.missing = true;
            }
            by_source.emplace(source, state);
            photo_states[r] = state;
        }
        // Counts rows, so two rows naming one unreadable photo count 2.
        result.missing_photos += photo_states[r].missing ? 1 : 0;
    }

    // The CSV and page come after the photos because they need every photo state.
    if (!write(*top, evidence_csv_name, csv_text(rows, photo_states))) {
        return refuse(result, gbk("无法写入：") + folder + "\\" + evidence_csv_name);
    }
    if (!write(*top, evidence_html_name, html_text(rows, photo_states, info, result.photos))) {
        return refuse(result, gbk("无法写入：") + folder + "\\" + evidence_html_name);
    }
    // Sorting by name makes the manifest order independent of row order.
    std::sort(manifest.begin(), manifest.end(),
              [](const ManifestItem& a, const ManifestItem& b) { return a.name < b.name; });
    std::string sums;
    for (const ManifestItem& item : manifest) {
        // Two spaces between digest and name form the sha256sum check format; the manifest does
        // not list itself.
        sums += item.digest + "  " + item.name + "\n";
    }
    // The photo folder is complete here and can be sealed; the top folder waits until the manifest
    // is inside it.
    const bool photos_sealed = photos->set_mode(sealed_folder_mode);
    if (!write(*top, evidence_manifest_name, sums)) {
        return refuse(result, gbk("无法写入：") + folder + "\\" + evidence_manifest_name);
    }
    // An existing empty folder of another account cannot be given its mode: said below.
    const bool sealed = top->set_mode(sealed_folder_mode) && photos_sealed;
    // The files went where the descriptors led; if the names no longer lead there, the operator
    // must not take the folder at the name for the export.
    if (!top->is_at(folder) || !photos->is_at(photo_folder)) {
        return refuse(result,
                      gbk("导出过程中导出目录被移走或替换，导出的文件不在所选位置：") + folder);
    }
    result.ok = true;
    result.rows = static_cast<int>(rows.size());
    // The digest of the manifest bytes, so the manifest itself can be checked later.
    result.manifest_digest = sha256_hex(sums);
    // Row and photo counts, a missing-photo note only when some are missing, the folder, then a
    // note when it could not be made read-only.
    result.message =
        format_text(gbk("已导出%d条记录、%d张照片").c_str(), result.rows, result.photos) +
        (result.missing_photos > 0
             ? format_text(gbk("（%d条记录的照片缺失）").c_str(), result.missing_photos)
             : std::string()) +
        gbk("：") + folder + (sealed ? std::string() : gbk("（导出目录无法设为只读）"));
    return result;
}

void set_evidence_step_hook(std::function<void(std::string_view step)> hook) {
    // Replaces any earlier hook; an empty function turns reporting off.
    step_hook = std::move(hook);
}

} // namespace vantor
