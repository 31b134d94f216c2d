/*
 * Derives the plain values the monitor window shows for a swipe: the detail texts, list cells, row
 * category and colours, category sound, and the fixed GBK captions, status texts and questions.
 * bound_controls pairs control numbers with DetailTexts members, and the window copies
 * apply_record's results into its boxes through those pairs. row_category and play_category_sound
 * both go through sound_category, so the same word test colours a row and chooses its wave.
 * Configuration comes from working_config_string and working_config_int; monitor_sound_enabled
 * reads its setting only once per process.
 */
#include "app/display.h"

#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"

namespace vantor {

const std::vector<BoundControl>& bound_controls() {
    // Built once at the first call. The memo is bound like the other members, but apply_record
    // never writes it. Only the last two pairs are marked alert_only.
    static const std::vector<BoundControl> controls = {
        {ctl_name, &DetailTexts::name, false},
        {ctl_id_number, &DetailTexts::id_number, false},
        {ctl_sex, &DetailTexts::sex, false},
        {ctl_nation, &DetailTexts::nation, false},
        {ctl_birthday, &DetailTexts::birthday, false},
        {ctl_address, &DetailTexts::address, false},
        {ctl_authority, &DetailTexts::authority, false},
        {ctl_valid_from, &DetailTexts::valid_from, false},
        {ctl_valid_until, &DetailTexts::valid_until, false},
        {ctl_device, &DetailTexts::device, false},
        {ctl_verify_result, &DetailTexts::verify_result, false},
        {ctl_memo, &DetailTexts::memo, false},
        {ctl_door_state, &DetailTexts::door_state, false},
        {ctl_direction, &DetailTexts::direction, false},
        {ctl_fugitive_category, &DetailTexts::fugitive_category, true},
        {ctl_contact, &DetailTexts::contact, true},
    };
    return controls;
}

ShownRecord apply_record(DetailTexts& texts, const SwipeRecord& record, std::string_view key_in,
                         std::string_view key_out) {
    // Every member but the memo is overwritten, so text the operator has typed in the memo
    // survives a new swipe. The name falls back to id_number, the same rule list column 2 uses.
    texts.name = record.name.empty() ? record.id_number : record.name;
    texts.id_number = record.id_number;
    texts.sex = record.sex;
    texts.nation = record.nation;
    texts.birthday = record.birthday;
    texts.address = record.address;
    texts.authority = record.authority;
    texts.valid_from = record.valid_from;
    texts.valid_until = record.valid_until;
    texts.device = record.device;
    texts.verify_result = record.verify_result;
    texts.door_state = door_state_name(record.door_state);
    texts.direction = direction_name(record, key_in, key_out);
    texts.fugitive_category = record.fugitive_category();
    texts.contact = record.contact();

    ShownRecord shown;
    shown.swipe_time = record.swipe_time;
    shown.time_of_day = time_of_day_text(record.swipe_time);
    shown.door_index = door_index(record);
    return shown;
}

std::string time_of_day_text(std::string_view swipe_time) {
    // A swipe_time shorter than 19 characters gives an empty text instead of a substr past the
    // end. From "YYYY-MM-DD 06:55:12" the substr at position 11 takes "06:55:12".
    if (swipe_time.size() < 19) {
        return {};
    }
    return std::string(swipe_time.substr(11, 8));
}

const std::array<ListColumn, list_column_count>& list_columns() {
    // The order of the columns must match the column numbers that list_cell_text switches on.
    static const std::array<ListColumn, list_column_count> columns = {{
        {gbk("时间"), 160},
        {gbk("设备信息"), 150},
        {gbk("姓名"), 60},
        {gbk("性别"), 40},
        {gbk("民族"), 40},
        {gbk("验证结果"), 160},
    }};
    return columns;
}

std::string list_cell_text(const SwipeRecord& record, int column) {
    switch (column) {
    case 0:
        return record.swipe_time;
    case 1:
        return record.device;
    case 2:
        return record.name.empty() ? record.id_number : record.name;
    case 3:
        return record.sex;
    case 4:
        return record.nation;
    case 5:
        return record.verify_result;
    // A column outside 0 to 5 gives an empty cell.
    default:
        return {};
    }
}

RowCategory row_category(std::string_view verify_result, const std::set<std::string>& roles) {
    // Role words are checked before the sound categories, so a result that holds both a role word
    // and "正常" is special. An empty role set goes straight to the sound categories, and
    // SoundCategory::none becomes other.
    for (const std::string& role : roles) {
        if (gbk_contains_word(verify_result, role)) {
            return RowCategory::special;
        }
    }
    switch (sound_category(verify_result)) {
    case SoundCategory::normal:
        return RowCategory::normal;
    case SoundCategory::black:
        return RowCategory::black;
    case SoundCategory::unknown:
        return RowCategory::unknown;
    case SoundCategory::none:
        break;
    }
    return RowCategory::other;
}

const std::string& row_category_name(RowCategory category) {
    switch (category) {
    case RowCategory::normal:
        return gbk("正常");
    case RowCategory::unknown:
        return gbk("未知人员");
    case RowCategory::black:
        return gbk("黑名单");
    case RowCategory::special:
        return gbk("重点人员");
    case RowCategory::other:
        break;
    }
    return gbk("其他");
}

// Light tints, so that black text stays readable and a selected row still stands out.
int row_background(RowCategory category) {
    // normal and other get -1, which leaves the list's own background. Only the three alert
    // categories are tinted.
    switch (category) {
    case RowCategory::unknown:
        return 0xFFF1B8;
    case RowCategory::black:
        return 0xFFC9C9;
    case RowCategory::special:
        return 0xE3D0FF;
    case RowCategory::normal:
    case RowCategory::other:
        break;
    }
    return -1;
}

int row_stripe(RowCategory category) {
    // Follows the same split as the background: a stripe only for unknown, black and special.
    switch (category) {
    case RowCategory::unknown:
        return 0xD89B00;
    case RowCategory::black:
        return 0xC62828;
    case RowCategory::special:
        return 0x7B3FD0;
    case RowCategory::normal:
    case RowCategory::other:
        break;
    }
    return -1;
}

std::string row_legend() {
    return gbk("行的颜色：白色 正常或其他；黄色 未知人员；红色 黑名单；紫色 重点人员（告警）");
}

SoundCategory sound_category(std::string_view verify_result) {
    // The tests run in order and the first match wins, so a result containing both "正常" and "黑名单"
    // counts as normal.
    if (gbk_contains_word(verify_result, gbk("正常"))) {
        return SoundCategory::normal;
    }
    if (gbk_contains_word(verify_result, gbk("黑名单"))) {
        return SoundCategory::black;
    }
    if (gbk_contains_word(verify_result, gbk("未知"))) {
        return SoundCategory::unknown;
    }
    return SoundCategory::none;
}

WavePaths read_wave_paths() {
    WavePaths waves;
    // Each key defaults to an empty path. A category without a configured wave therefore hands an
    // empty path on.
    waves.normal = working_config_string("data", "normal-wave", "");
    waves.black = working_config_string("data", "black-wave", "");
    waves.unknown = working_config_string("data", "unknown-wave", "");
    return waves;
}

const std::string& wave_for(SoundCategory category, const WavePaths& waves) {
    // A function-local static, so the reference returned for none stays valid after the call
    // returns.
    static const std::string none;
    switch (category) {
    case SoundCategory::normal:
        return waves.normal;
    case SoundCategory::black:
        return waves.black;
    case SoundCategory::unknown:
        return waves.unknown;
    case SoundCategory::none:
        break;
    }
    return none;
}

bool monitor_sound_enabled() {
    // Read once into a static: a later edit of config.ini has no effect until the process
    // restarts. When the key is missing, the default 1 leaves the sound on.
    static const bool enabled = working_config_int("data", "enable-mon-sound", 1) != 0;
    return enabled;
}

std::string play_category_sound(std::string_view verify_result, const WavePaths& waves) {
    // The empty text is returned both when sound is off and when the category is none. A category
    // whose wave is empty still reaches play_sound_file and also returns empty.
    if (!monitor_sound_enabled()) {
        return {};
    }
    const SoundCategory category = sound_category(verify_result);
    if (category == SoundCategory::none) {
        return {};
    }
    const std::string& wave = wave_for(category, waves);
    play_sound_file(wave);
    return wave;
}

const std::string& monitor_caption() {
    return gbk("监视工具");
}
const std::string& alert_caption() {
    return gbk("异常信息提示");
}

std::string people_inside_title(int count) {
    return format_text(gbk("监视工具-在内人数(%d)").c_str(), count);
}

const std::string& status_message_found() {
    return gbk("定时器检测到消息");
}
const std::string& status_no_message() {
    return gbk("定时器没有检测到消息");
}
const std::string& status_empty_result() {
    return gbk("记录为空");
}
const std::string& status_records_found() {
    return gbk("查询到记录");
}
const std::string& status_showing_record() {
    return gbk("显示记录");
}

const std::string& memo_unsaved_question() {
    return gbk("备注信息还没有保存，放弃它并查看另一条刷卡记录吗？");
}

const std::string& memo_unsaved_on_close_question() {
    return gbk("备注信息还没有保存，仍要退出监视工具吗？");
}

std::string newest_marker_text(int waiting_swipes, int rows_out_of_sight, bool looking_back) {
    // Precedence runs waiting swipes, then looking back, then rows out of sight. For example, (2,
    // 5, true) reports the 2 waiting swipes.
    if (waiting_swipes > 0) {
        return format_text(gbk("%d条新刷卡未显示 — 按Esc返回最新").c_str(), waiting_swipes);
    }
    if (looking_back) {
        return gbk("正在查看较早的记录 — 按Esc返回最新");
    }
    if (rows_out_of_sight > 0) {
        return format_text(gbk("下方有%d条新记录 — 按Esc查看").c_str(), rows_out_of_sight);
    }
    return {};
}

std::string list_question(ListKind kind, const std::string& id_number) {
    // Only a white-list request checks the black list first. Otherwise the question is about a
    // duplicate on the chosen list, and none is asked when the person is not on it.
    if (kind == ListKind::white && list_holds(ListKind::black, id_number)) {
        return gbk("此人在黑名单中。确定要把他加入白名单吗？");
    }
    if (list_holds(kind, id_number)) {
        return kind == ListKind::white ? gbk("此人已在白名单中。仍要再加入一次吗？")
                                       : gbk("此人已在黑名单中。仍要再加入一次吗？");
    }
    return {};
}

std::string audit_not_stored_text(const std::string& reason) {
    return gbk("操作记录没有保存：") + reason;
}

std::string database_failed_text(const std::string& reason) {
    return gbk("读取数据库记录失败：") + reason;
}

std::string memo_not_saved_text(const std::string& reason) {
    return gbk("备注没有保存：") + reason;
}

std::string memo_waiting_text(const std::string& reason) {
    return gbk("备注还没有保存到数据库：") + reason + "\n" +
           gbk("备注已记下，数据库恢复后自动保存；状态栏显示待写入的条数。");
}

std::string outbox_status_text(std::size_t waiting) {
    if (waiting == 0) {
        return gbk("待写入数据库：无");
    }
    // %zu matches the size_t count, and 0 has its own text.
    return format_text(gbk("待写入数据库：%zu条").c_str(), waiting);
}

std::string evidence_note(const std::string& folder, const std::string& manifest_digest) {
    return "SHA256SUMS " + manifest_digest + " " + folder;
}

const std::string& history_missing_text() {
    return gbk("找不到历史查询工具“查询工具.exe”：请把它放在监视工具的程序目录中。");
}

std::string already_running_text(std::optional<int> holder) {
    std::string text = gbk("监视工具已经在这个程序目录中运行");
    // The process number is added only when the holder is known.
    if (holder) {
        text += format_text(gbk("（进程 %d）").c_str(), *holder);
    }
    return text + gbk("，它的窗口已经提到前面。\n同一个程序目录只能运行一个监视工具：两个会把刷卡消"
                      "息分走。");
}

const std::string& keys_help_text() {
    return gbk("键盘操作\n\n"
               "F1\t本帮助\n"
               "Tab\t在列表、按钮和输入框之间移动\n"
               "↑ ↓ PgUp PgDn\t在列表中选择刷卡记录，详细信息随之显示\n"
               "Esc\t返回最新刷卡\n"
               "Alt+O\t开门\n"
               "Alt+S\t保存备注\n"
               "Alt+W\t加入白名单\n"
               "Alt+B\t加入黑名单\n"
               "Alt+P\t指定新头像\n"
               "Alt+H\t查询历史\n"
               "Alt+C\t清除最近记录\n"
               "Ctrl+Shift+E\t导出列表\n"
               "Alt+F4\t退出监视工具\n\n"
               "回车和Esc不会关闭监视工具。");
}

const std::string& database_no_answer_text() {
    return gbk("数据库没有应答，请检查数据库服务器和网络");
}

const std::string& door_no_answer_text() {
    return gbk("开门命令没有得到应答，请检查接收服务");
}

DirectionKeys read_direction_keys() {
    // Both keys default to empty when config.ini does not set them.
    return {working_config_string("common", "key-in", ""),
            working_config_string("common", "key-out", "")};
}

} // namespace vantor
