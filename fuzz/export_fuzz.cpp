// The exports of the listed swipes, whose texts come from messages and the database: the
// evidence export (records.csv, index.html, photos/, SHA256SUMS) and the list export (the tab
// text and its "-image" folder).  The input gives one to three rows (every message field, the
// memo, the door-state name and what stands at the row's photo: nothing, a missing file, a
// photo, a link to a private file outside the store) and the export's own texts.  Checked:
//  - csv_field and html_escape on their own: the field reads back as the text by RFC 4180, the
//    escaped text holds no markup character and reads back as the text;
//  - the evidence export succeeds and checks out; records.csv reads back, by RFC 4180, as one
//    line per row of every text (a cell a spreadsheet would take for a formula may carry a
//    leading quote); index.html has one section per row, a picture only for a photo taken, and
//    every text escaped; a link at a photo's name is never followed;
//  - the list export's text reads back as one line per row, each cell in its column, and its
//    photo folder holds exactly the regular photos of the rows' safe keys, byte for byte.
#include "evidence/evidence.h"
#include "fuzz/fuzz_support.h"
#include "lists/operator_commands.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "record/swipe_record.h"
#include "utility/text.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto npos = std::string_view::npos;

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

using vantor::fuzz::scratch;
// What the private file outside the store holds: longer than any photo of the input.
constexpr std::string_view private_bytes = "a file of the operator that the group cannot read";

using vantor::fuzz::require;

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// RFC 4180: fields separated by ',', records ended by CR LF, a quoted field holding anything
// with its quotes doubled.  nullopt for text that is not such a file.
std::optional<Table> read_csv(std::string_view text) {
    Table rows;
    std::vector<std::string> row;
    std::string field;
    while (!text.empty()) {
        if (text.front() == '"') {
            text.remove_prefix(1);
            for (;;) {
                const std::size_t quote = text.find('"');
                if (quote == std::string_view::npos) {
                    return std::nullopt;
                }
                field += text.substr(0, quote);
                text.remove_prefix(quote + 1);
                if (!text.starts_with('"')) {
                    break;
                }
                field += '"';
                text.remove_prefix(1);
            }
        } else {
            const std::size_t end = text.find_first_of(",\r\n\"");
            field += text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        }
        row.push_back(std::move(field));
        field.clear();
        if (text.starts_with(',')) {
            text.remove_prefix(1);
        } else if (text.starts_with("\r\n")) {
            text.remove_prefix(2);
            rows.push_back(std::move(row));
            row.clear();
        } else {
            return std::nullopt; // a stray quote, CR or LF, or no line end at the end
        }
    }
    return row.empty() ? std::optional<Table>(rows) : std::nullopt;
}

// A cell as it stands for `text`: the text itself, or with a leading quote where a spreadsheet
// would take the text for a formula.
bool csv_cell_is(const std::string& cell, const std::string& text) {
    return cell == text ||
           (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string::npos &&
            cell == "'" + text);
}

std::optional<std::string> html_unescape(std::string_view text) {
    static const std::map<std::string_view, char> entities = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    while (!text.empty()) {
        if (text.front() != '&') {
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        bool known = false;
        for (const auto& [entity, c] : entities) {
            if (text.starts_with(entity)) {
                out += c;
                text.remove_prefix(entity.size());
                known = true;
                break;
            }
        }
        if (!known) {
            return std::nullopt;
        }
    }
    return out;
}

void check_pieces(const std::string& utf8) {
    const std::optional<Table> field = read_csv(vantor::csv_field(utf8) + "\r\n");
    require(field && field->size() == 1 && field->front().size() == 1 &&
            csv_cell_is(field->front().front(), utf8));
    const std::string escaped = vantor::html_escape(utf8);
    require(escaped.find_first_of("<>\"'") == std::string::npos && html_unescape(escaped) == utf8);
}

// Whatever the export left read-only becomes removable again.
void make_removable(const fs::path& folder) {
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
}

struct Row {
    vantor::EvidenceRow evidence;
    int photo = 0; // 0 none, 1 missing, 2 a photo, 3 a link to a private file
};

void plant(const std::string& program_path, int kind, std::string_view bytes) {
    const std::string native = vantor::native_path(program_path);
    if (fs::exists(fs::symlink_status(native))) {
        return; // a row before this one planted it
    }
    if (kind == 2) {
        vantor::fuzz::write_file(native, bytes);
    } else if (kind == 3) {
        fs::create_symlink(scratch().file("private"), native);
    }
}

void check_evidence(const std::vector<Row>& rows, const vantor::EvidenceInfo& info) {
    std::vector<vantor::EvidenceRow> evidence;
    for (const Row& row : rows) {
        evidence.push_back(row.evidence);
    }
    const vantor::EvidenceResult result = vantor::export_evidence("ev", evidence, info);
    require(result.ok && result.rows == static_cast<int>(rows.size()));
    const vantor::EvidenceCheck check = vantor::verify_evidence(scratch().file("ev"));
    require(check.ok && check.files == 2 + result.photos);

    const std::string csv = vantor::fuzz::read_file(scratch().file("ev/records.csv"));
    require(csv.starts_with("\xEF\xBB\xBF"));
    const std::optional<Table> table = read_csv(std::string_view(csv).substr(3));
    require(table && table->size() == rows.size() + 1);
    std::size_t included = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string>& cells = (*table)[r + 1];
        const vantor::EvidenceRow& row = rows[r].evidence;
        require(cells.size() == vantor::message_field_count + 4);
        for (std::size_t k = 0; k < vantor::message_field_count; ++k) {
            require(
                csv_cell_is(cells[k], vantor::gbk_to_utf8(vantor::message_field(row.record, k))));
        }
        require(csv_cell_is(cells[20], vantor::gbk_to_utf8(row.memo)) &&
                csv_cell_is(cells[21], vantor::gbk_to_utf8(row.door_state)));
        const char* status = rows[r].photo == 0   ? "none"
                             : rows[r].photo == 2 ? "included"
                                                  : "missing";
        require(cells[23] == status && cells[22].empty() == (rows[r].photo != 2));
        included += rows[r].photo == 2 ? 1 : 0;
    }

    const std::string html = vantor::fuzz::read_file(scratch().file("ev/index.html"));
    require(count(html, "<section") == rows.size() && count(html, "<img ") == included &&
            count(html, "<table") == rows.size() + 1 && count(html, "<script") == 0);
    for (const Row& row : rows) {
        for (std::size_t k = 0; k < vantor::message_field_count; ++k) {
            require(html.find(vantor::html_escape(vantor::gbk_to_utf8(
                        vantor::message_field(row.evidence.record, k)))) != std::string::npos);
        }
    }
    // The private file is in no photo of the export.
    for (const auto& entry : fs::recursive_directory_iterator(scratch().file("ev"))) {
        require(!entry.is_regular_file() ||
                vantor::fuzz::read_file(entry.path().string()) != private_bytes);
    }
}

void check_list_export(const std::vector<Row>& rows, const std::vector<std::string>& headers) {
    vantor::ExportTable table;
    table.headers = headers;
    std::map<std::string, std::string> expected_photos; // native name in the folder: bytes
    for (const Row& row : rows) {
        const vantor::SwipeRecord& r = row.evidence.record;
        table.rows.push_back(
            {{r.swipe_time, r.device, r.name, r.sex, r.nation, r.verify_result}, r.id_number});
        const std::string& key = r.id_number;
        if (!key.empty() && vantor::photo_key_is_safe(key)) {
            const std::string bmp = vantor::photo_file(key, ".bmp");
            if (vantor::entry_kind(bmp) == vantor::EntryKind::regular) {
                expected_photos[vantor::native_path(key + ".bmp")] =
                    vantor::fuzz::read_file(vantor::native_path(bmp));
            }
        }
    }
    const vantor::CommandResult result = vantor::export_list("out.txt", table);
    const std::string text = vantor::export_text(table);
    require(result.ok &&
            vantor::fuzz::read_file("out.txt") == vantor::replace_all(text, "\n", "\r\n"));

    // One line per row (and the header), each cell in its column.
    std::vector<std::vector<std::string>> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        require(end != std::string_view::npos);
        lines.push_back(vantor::split(rest.substr(0, end), "\t", true));
        rest.remove_prefix(end + 1);
    }
    require(lines.size() == rows.size() + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string>& cells = i == 0 ? table.headers : table.rows[i - 1].cells;
        require(lines[i].size() == cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            std::string plain = cells[c];
            for (char& ch : plain) {
                ch = ch == '\t' || ch == '\r' || ch == '\n' ? ' ' : ch;
            }
            // A row's cell that a spreadsheet would take for a formula starts with a quote.
            if (i > 0 && !plain.empty() && std::string_view("=+-@").find(plain[0]) != npos) {
                plain = "'" + plain;
            }
            require(lines[i][c] == plain);
        }
    }

    std::map<std::string, std::string> photos;
    for (const auto& entry : fs::directory_iterator("out.txt-image")) {
        require(entry.is_regular_file() && !entry.is_symlink());
        photos[entry.path().filename().string()] = vantor::fuzz::read_file(entry.path().string());
    }
    require(photos == expected_photos);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::fuzz::enter_scratch();
    vantor::set_durable_writes(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const vantor::fuzz::ScratchDir& dir = scratch();
    fs::create_directory("img");
    vantor::fuzz::write_file(dir.file("private"), private_bytes);

    std::vector<Row> rows(1 + input.byte() % 3);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Row& row = rows[r];
        for (std::size_t k = 0; k < vantor::message_field_count; ++k) {
            vantor::message_field(row.evidence.record, k) = input.piece(24);
        }
        row.evidence.memo = input.piece(24);
        row.evidence.door_state = input.piece(12);
        row.photo = input.byte() % 4;
        const std::string_view bytes = input.piece(32);
        if (row.photo != 0) {
            row.evidence.photo_path = ".\\img\\p" + std::to_string(r) + ".jpg";
            plant(row.evidence.photo_path, row.photo, bytes);
        }
        const std::string& key = row.evidence.record.id_number;
        if (!key.empty() && vantor::photo_key_is_safe(key)) {
            plant(vantor::photo_file(key, ".bmp"), row.photo, bytes);
        }
    }
    // A photo planted by an earlier row under the same name is the one taken.
    for (Row& row : rows) {
        if (row.photo == 2 &&
            vantor::entry_kind(row.evidence.photo_path) != vantor::EntryKind::regular) {
            row.photo = 1;
        }
    }
    vantor::EvidenceInfo info;
    info.desk = input.piece(24);
    info.operator_account = input.piece(24);
    info.created = input.piece(24);
    info.filter = input.piece(24);
    std::vector<std::string> headers = {"time", "device", "name", "sex", "nation"};
    headers.emplace_back(input.piece(24));

    for (const std::string* text : {&info.desk, &info.operator_account, &info.created, &info.filter,
                                    &rows.front().evidence.memo}) {
        check_pieces(vantor::gbk_to_utf8(*text));
    }
    check_evidence(rows, info);
    check_list_export(rows, headers);

    make_removable(dir.path());
    dir.clear();
    return 0;
}
