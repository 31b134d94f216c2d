#include "app/startup_check.h"

#include "link/contract.h"
#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "utility/environment.h"
#include "utility/site_access.h"
#include "utility/text.h"

namespace vantor {
namespace {

// The directory as the operator knows it: the operating system's path, shown in GBK.
std::string shown_path(const std::string& path) {
    return utf8_to_gbk(native_path(path));
}

std::string joined(const std::string& directory, const char* name) {
    return directory + "\\" + name;
}

// What the operator is to do about a folder the monitor cannot write: join the group that may
// write it, have the group given write access, or have the folder opened to the operators.  Never
// to run the monitor as root, which would trust what every member can change.
std::string write_advice(const std::string& path) {
    const SiteGroup group = site_group(path);
    const std::string name = utf8_to_gbk(group.name);
    switch (write_block(path)) {
    case WriteBlock::membership:
        return gbk("本账户不是组 ") + name +
               gbk(" 的成员。请管理员把本账户加入该组（sudo adduser ") + login_name() + " " + name +
               gbk("），然后注销并重新登录。");
    case WriteBlock::group_mode:
        return gbk("组 ") + name + gbk(" 没有该目录的写权限。请管理员执行 chmod g+w ") +
               shown_path(path) + gbk("。");
    case WriteBlock::other:
        break;
    }
    return gbk("请管理员给操作员（组 ") + name + gbk("）该目录的写权限。");
}

// A config.ini that holds nothing but the window handle: what a start that had no sample to lay
// out left behind when it published its handle.  It counts as missing, so that the next start
// lays the sample out.
bool holds_only_the_handle(const std::string& config) {
    const IniListing listing = ini_list(config);
    if (!listing.exists) {
        return false;
    }
    for (const IniLine& line : listing.lines) {
        const bool handle =
            line.kind == IniLine::Kind::section ||
            (line.kind == IniLine::Kind::key && to_lower_ascii(line.name) == contract::handle_key);
        if (!handle || to_lower_ascii(line.section) != contract::handle_section) {
            return false;
        }
    }
    return true;
}

} // namespace

bool StartupCheck::any_problem() const {
    for (const StartupFinding& finding : findings) {
        if (finding.problem) {
            return true;
        }
    }
    return false;
}

std::string StartupCheck::text() const {
    std::string out;
    for (const StartupFinding& finding : findings) {
        if (!out.empty()) {
            out += "\n\n";
        }
        out += finding.text;
    }
    return out;
}

StartupCheck check_program_directory(const std::string& directory, const std::string& sample) {
    StartupCheck check;
    const auto add = [&check](const std::string& text, bool problem) {
        check.findings.push_back({text, problem});
    };

    if (!is_directory(directory)) {
        check.can_run = false;
        add(gbk("程序目录不存在：") + shown_path(directory) +
                gbk("\n监视工具无法工作，即将退出。请检查启动参数 --home "
                    "或桌面启动项中的目录，或请管理员创建该目录。"),
            true);
        return check;
    }

    const bool writable = directory_writable(directory);
    if (!writable) {
        add(gbk("程序目录不可写：") + shown_path(directory) +
                gbk("\n监视工具无法公布窗口句柄，也无法接收刷卡消息 msg.txt。") +
                write_advice(directory) + gbk("（用 vantor-admin check 可查看全部问题）"),
            true);
    }
    if (!can_enter_directory(directory)) {
        return check; // nothing in it can be looked at before the advice is followed
    }
    const std::string tmp = joined(directory, "tmp");
    if (writable && is_directory(tmp) && !directory_writable(tmp)) {
        add(gbk("临时目录不可写：") + shown_path(tmp) + gbk("\n监视工具无法接收刷卡消息。") +
                write_advice(tmp),
            true);
    }
    if (open_to_other_accounts(directory)) {
        add(gbk("程序目录对本机其他账户开放：") + shown_path(directory) +
                gbk("\n不属于操作员组的账户也能读取其中的个人资料（照片、名单、操作记录、"
                    "数据库口令）。请管理员执行 chmod o-rwx ") +
                shown_path(directory) + gbk("。"),
            true);
    }

    const std::string config = joined(directory, "config.ini");
    if (path_exists(config) && !holds_only_the_handle(config)) {
        return check;
    }
    if (writable && !sample.empty() && file_size(sample) >= 0 &&
        copy_file_replace(sample, config)) {
        add(gbk("首次启动：已按样例建立 ") + shown_path(config) +
                gbk("\n请在其中设置数据库连接（[db] dbstr）、声音文件等，然后重新启动监视工具。用 "
                    "vantor-admin check 可检查设置。"),
            false);
        return check;
    }
    add(gbk("程序目录中没有 config.ini：") + shown_path(config) +
            gbk("\n所有设置均为默认值，没有配置数据库。请建立 config.ini（用 vantor-admin check "
                "可检查设置）。"),
        true);
    return check;
}

std::string root_refusal(const std::string& directory) {
    if (!acting_as_root()) {
        return {};
    }
    const auto writer = outside_writer(directory);
    if (!writer) {
        return {};
    }
    std::string why;
    switch (writer->how) {
    case OutsideWriter::How::owner:
        why = gbk("属于账户 ") + utf8_to_gbk(writer->who);
        break;
    case OutsideWriter::How::group:
        why = gbk("可被组 ") + utf8_to_gbk(writer->who) + gbk(" 写入");
        break;
    case OutsideWriter::How::others:
        why = gbk("可被所有账户写入");
        break;
    }
    const SiteGroup group = site_group(directory);
    return gbk("监视工具拒绝以 root 身份运行：") + utf8_to_gbk(writer->path) + why +
           gbk("。\n其中的设置会让 root 执行别的账户放入的程序。请以操作员组 ") +
           utf8_to_gbk(group.name) +
           gbk(" 成员的身份启动监视工具（把账户加入该组：sudo adduser "
               "账户名 ") +
           utf8_to_gbk(group.name) + gbk("，然后重新登录）。");
}

std::string autostart_refusal(const std::string& directory) {
    const SiteGroup group = site_group(directory);
    if (group.exists && group.member) {
        return {};
    }
    const std::string where = native_path(directory);
    if (!group.exists) {
        return "vantor-monitor: not started at logon: " + where + " cannot be looked at";
    }
    return "vantor-monitor: not started at logon: the account " + gbk_to_utf8(login_name()) +
           " is no member of the group " + group.name + " of " + where;
}

} // namespace vantor
