/*
 * Turns a DeskStatus, a DoorOpening or a DbOutcome into the GBK texts of the main window's status
 * line and its messages. Each status function maps one enum value to a fixed text and appends the
 * stored reason where that state carries one. database_failure_reason and shortened produce the
 * short causes that are shown inside parentheses.
 */
#include "app/desk_status.h"

#include "platform/codepage.h"
#include "utility/clock.h"
#include "utility/text.h"

namespace vantor {
namespace {

// A cause short enough for the status line and a message box.
constexpr std::size_t reason_limit = 160;

// Trims spaces, tabs, line ends and semicolons, then cuts any text longer than reason_limit bytes
// to the prefix that gbk_prefix gives and adds "...", so a 300-byte driver message comes back no
// longer than about 163 bytes.
std::string shortened(std::string text) {
    text = trim(text, " \t\r\n;");
    if (text.size() > reason_limit) {
        text = std::string(gbk_prefix(text, reason_limit)) + "...";
    }
    return text;
}

} // namespace

namespace {

std::string age_text(const DeskStatus& status, std::time_t now) {
    if (!status.last_message) {
        return gbk("最后消息：无");
    }
    // A last_message later than now, as when the clock is set back, counts as 0 seconds instead of
    // a negative age. Integer division truncates: 59 gives seconds, 60 gives 1 minute, 3599 gives
    // 59 minutes and 7200 gives 2 hours.
    const long long age = std::max<long long>(0, now - *status.last_message);
    if (age < 60) {
        return format_text(gbk("最后消息：%d秒前").c_str(), static_cast<int>(age));
    }
    if (age < 3600) {
        return format_text(gbk("最后消息：%d分钟前").c_str(), static_cast<int>(age / 60));
    }
    return format_text(gbk("最后消息：%d小时前").c_str(), static_cast<int>(age / 3600));
}

} // namespace

std::string message_age_text(const DeskStatus& status, std::time_t now) {
    std::string text = age_text(status, now);
    // The late swipe's time is appended to every age text, including "无", for as long as the field
    // is not empty.
    if (!status.late_swipe.empty()) {
        text += gbk("（补收 ") + status.late_swipe + gbk(" 的刷卡）");
    }
    return text;
}

std::string database_status_text(const DeskStatus& status) {
    // Only failing carries a reason. unused leaves the switch and shares the final return with any
    // value outside the enum.
    switch (status.database) {
    case DeskStatus::Database::ok:
        return gbk("数据库：正常");
    case DeskStatus::Database::failing:
        return gbk("数据库：失败（") + status.database_reason + gbk("）");
    case DeskStatus::Database::no_answer:
        return gbk("数据库：没有应答");
    case DeskStatus::Database::unused:
        break;
    }
    return gbk("数据库：未使用");
}

std::string door_status_text(const DeskStatus& status) {
    // Only not_taken appends door_reason. unused and any value outside the enum fall through to
    // "未使用".
    switch (status.door) {
    case DeskStatus::Door::taken:
        return gbk("开门服务：已接收");
    case DeskStatus::Door::not_taken:
        return gbk("开门服务：未接收（") + status.door_reason + gbk("）");
    case DeskStatus::Door::no_answer:
        return gbk("开门服务：没有应答");
    case DeskStatus::Door::unused:
        break;
    }
    return gbk("开门服务：未使用");
}

std::string folder_status_text(const DeskStatus& status) {
    return status.folder_writable ? gbk("程序目录：可写") : gbk("程序目录：不可写");
}

std::string site_status_text(const DeskStatus& status) {
    const SiteStatus& site = status.site;
    // The local HH:MM:SS of the last answered look is built once and appended only to the heard
    // and not_heard texts.
    const std::string last =
        site.last_look ? gbk("，最后查看 ") + format_time("%H:%M:%S", local_time(*site.last_look))
                       : std::string();
    switch (site.hearing) {
    case SiteStatus::Hearing::off:
        break;
    case SiteStatus::Hearing::waiting:
        return gbk("全站告警：正在查看");
    case SiteStatus::Hearing::heard:
        return gbk("全站告警：收听中") + (site.notified ? gbk("（通知）") : std::string()) + last;
    case SiteStatus::Hearing::not_heard:
        return gbk("全站告警：收听不到（") + site.reason + gbk("）") + last;
    }
    // off returns an empty text, which the header describes as the sign that the site's alerts are
    // off.
    return {};
}

// The checks run in order of precedence: no address, then an address too long, then a send that
// was never made. Every other result is reported as the service not running or not answering.
std::string door_not_taken_reason(const DoorOpening& opening) {
    if (!opening.address_parsed) {
        return gbk("刷卡设备没有可用的地址");
    }
    if (!opening.address_fits) {
        return gbk("刷卡设备的地址太长，接收服务的开门命令最多容纳23个字符；没有发送开门命令");
    }
    if (opening.result == SendResult::not_sent) {
        return gbk("管道发送已关闭（enable-pipe=0）");
    }
    return gbk("接收服务没有运行或没有应答");
}

std::string door_not_taken_text(const std::string& reason) {
    return gbk("服务未接收开门命令！") + "\n" + reason;
}

std::string database_failure_reason(const DbOutcome& outcome) {
    switch (outcome.kind) {
    case DbOutcome::Kind::no_connection:
        return gbk("无法连接数据库");
    case DbOutcome::Kind::failed: {
        // The cause is the text after the 8 characters of "MESSAGE:", up to the next newline or
        // the end. For "ERROR\nMESSAGE: table gone\nDETAIL…" this gives " table gone", and
        // shortened strips the leading space.
        const std::size_t at = outcome.reason.find("MESSAGE:");
        if (at != std::string::npos) {
            const std::size_t start = at + 8;
            const std::size_t end = outcome.reason.find('\n', start);
            return shortened(outcome.reason.substr(
                start, end == std::string::npos ? std::string::npos : end - start));
        }
        return shortened(outcome.reason);
    }
    // A completed or skipped operation has no cause, so it yields the empty text.
    case DbOutcome::Kind::done:
    case DbOutcome::Kind::skipped:
        break;
    }
    return {};
}

} // namespace vantor
