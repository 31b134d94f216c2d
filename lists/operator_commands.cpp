#include "lists/operator_commands.h"

#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"
#include "utility/token.h"

namespace vantor {

namespace {

std::optional<int> cached_save_type;

// Largest photo the list export takes along; a larger file is no photo that can be drawn.
constexpr std::size_t export_photo_limit = 16u << 20;

// `cell_text` makes each cell's text what the line holds.
void join_line(std::string& text, const std::vector<std::string>& cells,
               std::string (*cell_text)(const std::string&)) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            text += '\t';
        }
        text += cell_text(cells[i]);
    }
    text += '\n';
}

// One cell of one line: a tab or a line break inside would shift the columns or start a row of
// its own.
std::string one_cell(const std::string& cell) {
    std::string text = cell;
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

std::string as_titled(const std::string& title) {
    return one_cell(title);
}

// A row's cell from the message, the database or the operator: one cell of one line, and no
// formula for a spreadsheet that imports the file.
std::string as_data(const std::string& cell) {
    return spreadsheet_cell(one_cell(cell));
}

} // namespace

std::optional<std::string> assign_photo_refusal(const std::string& id_number) {
    if (id_number.empty()) {
        return gbk("证件号码或者卡号为空，不能指定头像！");
    }
    return std::nullopt;
}

CommandResult copy_assigned_photo(const std::string& id_number, const std::string& chosen_path) {
    if (id_number.empty() || !photo_key_is_safe(id_number)) {
        return {};
    }
    if (!copy_file_replace(chosen_path, photo_file(id_number, ".jpg"))) {
        return {};
    }
    return {true, gbk("操作成功！")};
}

std::string export_image_folder(const std::string& output_path) {
    return output_path + "-image";
}

std::string export_text(const ExportTable& table) {
    std::string text;
    if (!table.rows.empty()) {
        join_line(text, table.headers, as_titled);
    }
    for (const ExportRow& row : table.rows) {
        join_line(text, row.cells, as_data);
    }
    return text;
}

CommandResult export_list(const std::string& output_path, const ExportTable& table) {
    const std::string folder = export_image_folder(output_path);
    // The photos go only into a folder of its own: a link planted under the folder's name would
    // carry them elsewhere.  Without the folder they are not copied, as when a copy fails.
    const bool have_folder = create_plain_directory(folder);
    for (const ExportRow& row : table.rows) {
        const std::string& key = row.photo_key;
        if (key.empty() || !photo_key_is_safe(key)) {
            continue;
        }
        const std::string bmp = photo_file(key, ".bmp");
        prepare_photo(key, bmp);
        if (!have_folder) {
            continue;
        }
        // Only a regular file is taken along (the store is written by others): a link at its
        // name would carry a file the group cannot read into the export.
        if (const auto photo = read_regular_file(bmp, export_photo_limit + 1);
            photo && photo->size() <= export_photo_limit) {
            replace_file(folder + "\\" + key + ".bmp", *photo);
        }
    }
    if (replace_file(output_path, replace_all(export_text(table), "\n", "\r\n")) !=
        WriteResult::written) {
        return {false, gbk("打开输出文件失败！")};
    }
    return {true, gbk("操作成功！")};
}

HistoryLaunch history_launch(int save_type, std::time_t now) {
    if (save_type != 0) {
        return {gbk("查询工具.exe"), launch_token(now), false};
    }
    return {"data", "", true};
}

int history_save_type() {
    if (!cached_save_type) {
        cached_save_type = working_config_int("common", "save-type", 1);
    }
    return *cached_save_type;
}

int open_history_query() {
    const HistoryLaunch launch = history_launch(history_save_type(), clock_now());
    if (launch.create_folder) {
        create_directory(launch.file);
    }
    return launch_file(launch.file, "", launch.parameters);
}

const std::string& history_not_started_text() {
    return gbk("历史查询没有启动：“查询工具.exe”不是可以运行的程序，或者桌面没有打开文件夹的程序"
               "（xdg-open）。");
}

void reset_operator_commands_for_tests() {
    cached_save_type.reset();
}

} // namespace vantor
