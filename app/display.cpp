#include "app/display.h"

#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/text.h"

namespace vantor {

const std::vector<BoundControl>& bound_controls() {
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
    if (swipe_time.size() < 19) {
        return {};
    }
    return std::string(swipe_time.substr(11, 8));
}

const std::array<ListColumn, list_column_count>& list_columns() {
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
    default:
        return {};
    }
}

SoundCategory sound_category(std::string_view verify_result) {
    if (contains(verify_result, gbk("正常"))) {
        return SoundCategory::normal;
    }
    if (contains(verify_result, gbk("黑名单"))) {
        return SoundCategory::black;
    }
    if (contains(verify_result, gbk("未知"))) {
        return SoundCategory::unknown;
    }
    return SoundCategory::none;
}

WavePaths read_wave_paths() {
    WavePaths waves;
    waves.normal = working_config_string("data", "normal-wave", "");
    waves.black = working_config_string("data", "black-wave", "");
    waves.unknown = working_config_string("data", "unknown-wave", "");
    return waves;
}

const std::string& wave_for(SoundCategory category, const WavePaths& waves) {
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
    static const bool enabled = working_config_int("data", "enable-mon-sound", 1) != 0;
    return enabled;
}

std::string play_category_sound(std::string_view verify_result, const WavePaths& waves) {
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

const std::string& database_no_answer_text() {
    return gbk("数据库没有应答，请检查数据库服务器和网络");
}

const std::string& door_no_answer_text() {
    return gbk("开门命令没有得到应答，请检查接收服务");
}

DirectionKeys read_direction_keys() {
    return {working_config_string("common", "key-in", ""),
            working_config_string("common", "key-out", "")};
}

} // namespace vantor
