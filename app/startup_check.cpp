#include "app/startup_check.h"

#include "platform/codepage.h"
#include "platform/files.h"

namespace vantor {
namespace {

// The directory as the operator knows it: the operating system's path, shown in GBK.
std::string shown_path(const std::string& path) {
    return utf8_to_gbk(native_path(path));
}

std::string joined(const std::string& directory, const char* name) {
    return directory + "\\" + name;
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
                gbk("\n监视工具无法公布窗口句柄，也无法接收刷卡消息 "
                    "msg.txt。请给操作员该目录的写权限（用 vantor-admin check 可查看全部问题）。"),
            true);
    }
    const std::string tmp = joined(directory, "tmp");
    if (writable && is_directory(tmp) && !directory_writable(tmp)) {
        add(gbk("临时目录不可写：") + shown_path(tmp) +
                gbk("\n监视工具无法接收刷卡消息。请给操作员该目录的写权限。"),
            true);
    }

    const std::string config = joined(directory, "config.ini");
    if (path_exists(config)) {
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

} // namespace vantor
