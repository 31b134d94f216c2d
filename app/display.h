#pragma once
// What the monitor window shows for a swipe, as plain values: the texts of the detail boxes, the
// time of day of control 1018, the list row texts, the sound category, the title and the status
// texts.  The window copies these into its controls; nothing here knows a widget.
// All texts are GBK.  Called from the user-interface thread.

#include "app/controls.h"
#include "lists/list_entry.h"
#include "record/swipe_record.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The members bound to the detail boxes (the window's field exchange).
struct DetailTexts {
    std::string name;              // 1005: name, or id_number when the name is empty
    std::string id_number;         // 1006
    std::string sex;               // 1010
    std::string nation;            // 1011
    std::string birthday;          // 1012
    std::string address;           // 1014
    std::string authority;         // 1015
    std::string valid_from;        // 1016
    std::string valid_until;       // 1017
    std::string device;            // 1019
    std::string verify_result;     // 1020
    std::string memo;              // 1025: the operator's; a swipe never touches it
    std::string door_state;        // 1028: door-state name
    std::string direction;         // 1030: direction name
    std::string fugitive_category; // 1031, alert window only
    std::string contact;           // 1032, alert window only
};

// One bound control: its number and the member it shows.
struct BoundControl {
    int control;
    std::string DetailTexts::*member;
    bool alert_only; // 1031 and 1032 are boxes only in the alert window
};
const std::vector<BoundControl>& bound_controls();

// The memo box takes at most this many characters.
inline constexpr int memo_limit = 255;

// Everything show_record derives from a record.
struct ShownRecord {
    std::string swipe_time;  // whole, for the door-state and memo updates
    std::string time_of_day; // control 1018
    int door_index = 0;
};

// Fills every detail text but the memo from `record` and returns the rest of what is shown.
ShownRecord apply_record(DetailTexts& texts, const SwipeRecord& record, std::string_view key_in,
                         std::string_view key_out);

// Control 1018: the eight characters from position 11 of a swipe_time of at least 19 characters
// ("HH:MM:SS" of "YYYY-MM-DD HH:MM:SS"), else empty.
std::string time_of_day_text(std::string_view swipe_time);

// The recent-records list: six columns, their captions and widths.
inline constexpr int list_column_count = 6;
struct ListColumn {
    const std::string& caption;
    int width;
};
const std::array<ListColumn, list_column_count>& list_columns();
// Column texts of one row: swipe_time, device, name (id_number when empty), sex, nation,
// verify_result.
std::string list_cell_text(const SwipeRecord& record, int column);

// Category sounds.  The first of "正常", "黑名单", "未知" that the verification text contains
// decides; none of them gives no sound.
enum class SoundCategory { none, normal, black, unknown };
SoundCategory sound_category(std::string_view verify_result);

// The category a row of the list is coloured by: the sound categories, and above them a
// special role (a word of [data] special-role-strings in the verification result).
enum class RowCategory { other, normal, unknown, black, special };
RowCategory row_category(std::string_view verify_result, const std::set<std::string>& roles);
// "正常", "未知人员", "黑名单", "重点人员", "其他" (GBK).
const std::string& row_category_name(RowCategory category);
// The background of a row of the category as 0xRRGGBB; -1 for the list's own background.
int row_background(RowCategory category);
// A stronger colour of the category for a stripe at the row's start, seen even on a selected
// row, 0xRRGGBB; -1 for none.
int row_stripe(RowCategory category);
// One line a category: its name and what it means, for the legend (GBK).
std::string row_legend();

// [data] normal-wave, black-wave, unknown-wave of ".\config.ini" in the working directory, read
// when a window is built.
struct WavePaths {
    std::string normal;
    std::string black;
    std::string unknown;
};
WavePaths read_wave_paths();
const std::string& wave_for(SoundCategory category, const WavePaths& waves);

// [data] enable-mon-sound of ".\config.ini" in the working directory, read at the first call in
// the process and kept.
bool monitor_sound_enabled();

// The category sound of a shown swipe: unless enable-mon-sound is 0, the wave of its category
// goes to play_sound_file (which applies enable-sound).  Returns the wave path handed over, or
// the empty text when nothing was.
std::string play_category_sound(std::string_view verify_result, const WavePaths& waves);

// Window titles.
const std::string& monitor_caption();       // "监视工具"
const std::string& alert_caption();         // "异常信息提示"
std::string people_inside_title(int count); // "监视工具-在内人数(%d)"

// Status texts of control 1022.
const std::string& status_message_found();  // "定时器检测到消息"
const std::string& status_no_message();     // "定时器没有检测到消息"
const std::string& status_empty_result();   // "记录为空"
const std::string& status_records_found();  // "查询到记录"
const std::string& status_showing_record(); // "显示记录"

// The questions asked before typing not saved in the memo box would be left behind.
const std::string& memo_unsaved_question();          // choosing another swipe
const std::string& memo_unsaved_on_close_question(); // closing the monitor

// The marker over the list: swipes waiting while the details are held, rows added below a list
// scrolled up, or an older swipe being looked at; empty when there is nothing to say.
std::string newest_marker_text(int waiting_swipes, int rows_out_of_sight, bool looking_back);

// The question asked before a list entry, or empty when there is none to ask: the person is
// on the black list and is to be white-listed, or already on the list to be added to.
std::string list_question(ListKind kind, const std::string& id_number);

// "操作记录没有保存：<reason>".
std::string audit_not_stored_text(const std::string& reason);

// "读取数据库记录失败：<reason>".
std::string database_failed_text(const std::string& reason);
// "备注没有保存：<reason>".
std::string memo_not_saved_text(const std::string& reason);
// The database did not take a memo now: it waits in the outbox and goes when it answers again.
std::string memo_waiting_text(const std::string& reason);
// The status line's count of the writes owed to the database: "待写入数据库：无", "…：3条".
std::string outbox_status_text(std::size_t waiting);
// The note of an evidence export in the operators' record: the manifest's digest first, so that
// the note's limit never cuts it, then the folder.
std::string evidence_note(const std::string& folder, const std::string& manifest_digest);
// The history query tool is not in the program directory.
const std::string& history_missing_text();

// A second monitor started on a program directory where one runs (process `holder`).
std::string already_running_text(std::optional<int> holder);

// F1: the keys of the main window.
const std::string& keys_help_text();

// What the desk says when a lane has not answered a request within its bounds.
const std::string& database_no_answer_text();
const std::string& door_no_answer_text();

// [common] key-in and key-out of ".\config.ini" in the working directory, read when a window is
// built.
struct DirectionKeys {
    std::string key_in;
    std::string key_out;
};
DirectionKeys read_direction_keys();

} // namespace vantor
