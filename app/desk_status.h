#pragma once
// The status line of the main window: how long ago the last message came, how the database
// and the door service answered last, and whether the program directory can be written.  The
// window keeps a DeskStatus and shows the texts made here.  All texts GBK.  No Qt.

#include "db/records.h"
#include "link/door_command.h"

#include <ctime>
#include <optional>
#include <string>

namespace vantor {

// The site's alerts as this desk hears them (app/desk/site_alerts.h).
struct SiteStatus {
    enum class Hearing {
        off,       // share-alerts 0, or loadalerts empty: this desk hears nobody
        waiting,   // no look has been answered yet
        heard,     // the last look was answered
        not_heard, // the last look failed or was given up
    };
    Hearing hearing = Hearing::off;
    std::string reason;                   // why not heard (GBK)
    std::optional<std::time_t> last_look; // when a look was last answered
    bool notified = false;                // a PostgreSQL notification wakes the looks
};

struct DeskStatus {
    std::optional<std::time_t> last_message; // when the last message was taken
    // When the last swipe taken from an earlier minute happened (a message a monitor that died
    // left behind), "%Y-%m-%d %H:%M:%S"; empty once a swipe of now came.
    std::string late_swipe;

    enum class Database { unused, ok, failing, no_answer };
    Database database = Database::unused;
    std::string database_reason; // why it is failing

    enum class Door { unused, taken, not_taken, no_answer };
    Door door = Door::unused;
    std::string door_reason;

    bool folder_writable = true;

    SiteStatus site;
};

// "最后消息：12秒前", "…：5分钟前", "…：3小时前", "…：无"; after a late swipe
// "…（补收 2026-12-13 06:55:12 的刷卡）".
std::string message_age_text(const DeskStatus& status, std::time_t now);
// "数据库：正常", "数据库：未使用", "数据库：失败（<reason>）", "数据库：没有应答".
std::string database_status_text(const DeskStatus& status);
// "开门服务：已接收", "开门服务：未使用", "开门服务：未接收（<reason>）", "开门服务：没有应答".
std::string door_status_text(const DeskStatus& status);
// "程序目录：可写", "程序目录：不可写".
std::string folder_status_text(const DeskStatus& status);

// Empty while the site's alerts are off; "全站告警：收听中（通知），最后查看 09:15:30",
// "全站告警：收听不到（<reason>），最后查看 09:15:30", "全站告警：正在查看".
std::string site_status_text(const DeskStatus& status);

// Why the pipe service did not take a door command (GBK), and what the operator is told.
std::string door_not_taken_reason(const DoorOpening& opening);
std::string door_not_taken_text(const std::string& reason);

// The short cause of a failed database operation: the driver's message of its exception
// report (the "MESSAGE:" line), or what kind of failure it was.
std::string database_failure_reason(const DbOutcome& outcome);

} // namespace vantor
