// One desk of bench_site: a desk core without a window on the home given, until a file "stop"
// appears in the home.
// Every alert opens at once, as a window opens it; its own alert is acknowledged (a click on
// "确定") after ACK-AFTER-MS.  On standard output, one line an event, microseconds of the
// system clock (the same clock in every process of the machine):
//   READY                      the site's alerts are heard (and notified, when it listens)
//   R <key> <us>               this desk raised an alert (asked for its insertalert)
//   S <key> <us>               another desk's alert was shown here
//   E <looks> <cpu-us>         at the end: the looks answered and the process's CPU time

#include "app/desk/desk.h"
#include "app/desk/site_alerts.h"
#include "app/dialogs.h"
#include "platform/codepage.h"
#include "utility/environment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The process's CPU time, all its threads.
long long cpu_us() {
    return static_cast<long long>(std::clock()) * 1'000'000LL / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_site_desk HOME ACK-AFTER-MS\n");
        return 2;
    }
    const int acknowledge_after = std::atoi(argv[2]);
    const QString stop = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/stop");
    vantor::set_program_directory(vantor::utf8_to_gbk(argv[1]));
    vantor::ScriptedDialogs dialogs;
    vantor::Desk desk(dialogs);
    QObject::connect(
        &desk, &vantor::Desk::alert_raised, &desk,
        [&desk, acknowledge_after](vantor::AlertId id, const vantor::SwipeRecord&,
                                   const std::string&) {
            const vantor::DeskAlert* alert = desk.alert(id);
            if (alert != nullptr && !alert->from_desk.empty()) {
                std::printf("S %s %lld\n", alert->site_key.c_str(), now_us());
                std::fflush(stdout);
                return;
            }
            QTimer::singleShot(0, &desk, [&desk, id, acknowledge_after] {
                desk.alert_opened(id);
                if (const vantor::DeskAlert* own = desk.alert(id)) {
                    std::printf("R %s %lld\n", own->site_key.c_str(), now_us());
                    std::fflush(stdout);
                }
                QTimer::singleShot(acknowledge_after, &desk, [&desk, id, acknowledge_after] {
                    desk.alert_closed(id, vantor::AlertClose::button, {}, acknowledge_after / 1000);
                });
            });
        });
    QObject::connect(&desk, &vantor::Desk::alert_withdrawn, &desk, [&desk](vantor::AlertId id) {
        desk.alert_closed(id, vantor::AlertClose::elsewhere, {}, 0);
    });
    bool ready = false;
    QObject::connect(&desk, &vantor::Desk::status_changed, &desk, [&] {
        const vantor::SiteStatus& site = desk.status().site;
        if (!ready && site.hearing == vantor::SiteStatus::Hearing::heard &&
            (site.notified || !desk.site_settings().listen)) {
            ready = true;
            std::printf("READY\n");
            std::fflush(stdout);
        }
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (!QFileInfo::exists(stop)) {
            return;
        }
        watch.stop();
        const std::uint64_t looks = desk.site() != nullptr ? desk.site()->looks() : 0;
        std::printf("E %llu %lld\n", static_cast<unsigned long long>(looks), cpu_us());
        std::fflush(stdout);
        desk.close(2000);
        app.quit();
    });
    watch.start(250);
    desk.start(QCoreApplication::applicationPid());
    return app.exec();
}
