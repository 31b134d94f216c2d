#pragma once
// The numbers of the monitor window's controls and of its dialog templates.
//
// The window templates are .ui files; every control there carries the object name "ctl<number>"
// so that the window, its commands and the tests agree on the numbers.  No Qt here.

#include <string>

namespace vantor {

// Dialog templates.
inline constexpr int about_template = 100;
inline constexpr int monitor_template = 102;
inline constexpr int alert_template = 103;

// Window command that opens the About box (the system menu's entry on the desktop platform).
inline constexpr int about_command = 16;

enum Ctl : int {
    ctl_ok = 2,             // "确定" (alert window only)
    ctl_recent_list = 1000, // report-style list of recent records
    ctl_start_date = 1001,  // hidden date pickers: bounds of the history query
    ctl_end_date = 1002,
    ctl_query = 1003,        // hidden "查询" button
    ctl_record_count = 1004, // hidden static text: the record-count text of a load
    ctl_name = 1005,
    ctl_id_number = 1006,
    ctl_spare_1007 = 1007, // hidden, never read
    ctl_photo = 1008,
    ctl_export = 1009, // hidden edit; its number is the export command
    ctl_sex = 1010,
    ctl_nation = 1011,
    ctl_birthday = 1012,
    ctl_history = 1013, // "查询历史"
    ctl_address = 1014,
    ctl_authority = 1015,
    ctl_valid_from = 1016,
    ctl_valid_until = 1017,
    ctl_time_of_day = 1018,
    ctl_device = 1019,
    ctl_verify_result = 1020,
    ctl_spare_1021 = 1021,
    ctl_status = 1022,     // hidden status texts of the intake
    ctl_white_list = 1023, // "加入白名单"
    ctl_black_list = 1024, // "加入黑名单"
    ctl_memo = 1025,
    ctl_save_memo = 1026, // "保存备注"
    ctl_open_door = 1027, // "开门(&O)"
    ctl_door_state = 1028,
    ctl_clear_recent = 1029, // "清除最近记录"
    ctl_direction = 1030,
    ctl_assign_photo = 1031, // main: "指定新头像" button; alert: fugitive-category box
    ctl_fugitive_category = 1031,
    ctl_contact = 1032,
    ctl_spare_1033 = 1033, // main template only
};

// "ctl<number>", the object name of a control.
inline std::string control_name(int number) {
    return "ctl" + std::to_string(number);
}

} // namespace vantor
