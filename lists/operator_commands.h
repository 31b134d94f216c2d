#pragma once
// The operator commands that work on files and other programs: assigning a new photo, exporting
// the list of swipes with their photos, and starting the history query.  The window shows the
// dialogs and message boxes and resets the working directory around each file dialog
// (enter_program_directory); these functions do the rest and hand back what to show.
// Called from the user-interface thread; nothing here throws.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// Result of a command: whether it succeeded, and the GBK message to show (empty: show nothing).
struct CommandResult {
    bool ok = false;
    std::string message;
};

// --- assigning a new photo ("指定新头像") ---

// The refusal to show before any dialog: "证件号码或者卡号为空，不能指定头像！" when the shown ID
// number is empty; std::nullopt when the command may go on.
std::optional<std::string> assign_photo_refusal(const std::string& id_number);

// Copies the chosen file onto img(id_number, ".jpg"), replacing it (written aside and renamed;
// a link or anything else but a regular file at that name is refused).  ok with "操作成功！"
// when the copy succeeded (the window then makes `chosen_path` its current photo and repaints);
// a failed or refused copy (no ".\img\", an unsafe ID number, a planted link) is silent: not
// ok, no message.
CommandResult copy_assigned_photo(const std::string& id_number, const std::string& chosen_path);

// --- exporting the list ---

struct ExportRow {
    std::vector<std::string> cells; // the row's cells from column 0 on
    std::string photo_key;          // the id_number of the row's record; empty: no photo
};

struct ExportTable {
    std::vector<std::string> headers; // the column titles
    std::vector<ExportRow> rows;
};

// The export's photo folder: the chosen path with "-image" appended.
std::string export_image_folder(const std::string& output_path);

// The text as built in memory: the header line only when there are rows, then one line per row;
// cells joined by a tab, every line ended by "\n".  A row's cell never spans cells or lines (a
// tab, CR or LF in it becomes a blank) and never opens as a formula in a spreadsheet that
// imports the file (spreadsheet_cell: a leading "'" before '=', '+', '-' or '@').
std::string export_text(const ExportTable& table);

// Creates the photo folder G; when G is a folder of its own (not a link to one), for every row
// with a photo key K prepares img(K, ".bmp") and copies it onto G\K.bmp when it is a regular file
// of at most 16 MiB (a link at its name is not followed; failures ignored; an unsafe key is
// skipped); then writes the text to `output_path`, replacing it, with every line
// feed as CR LF.  Every file is written aside and renamed into place; a link or anything else
// but a regular file at a final name is refused.  ok with "操作成功！", or not ok with
// "打开输出文件失败！" when the file could not be written or was refused.
CommandResult export_list(const std::string& output_path, const ExportTable& table);

// --- the history query ("查询历史") ---

// What the history button starts.
struct HistoryLaunch {
    std::string file;       // "查询工具.exe" (GBK) or "data"
    std::string parameters; // the launch token, or empty
    bool create_folder = false;
};

// save_type not 0: the history query tool with the token of `now` as its one parameter;
// 0: the folder "data", created first, opened without parameters.
HistoryLaunch history_launch(int save_type, std::time_t now);

// [common] save-type of ".\config.ini" in the working directory, read at the first call and
// kept (this command's own copy).
int history_save_type();

// The click: history_launch(history_save_type(), clock_now()), carried out through
// launch_file.  Returns launch_file's code: 0 started, -1 the tool (or folder) is missing, -3
// nothing started (the tool is not executable or its exec failed; no opener for the folder).
int open_history_query();

// What the window says when open_history_query() returned -3 (GBK).
const std::string& history_not_started_text();

// Tests only: forgets the cached save-type value.
void reset_operator_commands_for_tests();

} // namespace vantor
