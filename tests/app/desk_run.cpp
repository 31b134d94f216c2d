// A desk without a window, on the home given as the first argument, until it is killed: what
// the desk tests start and kill to see what a monitor killed mid-way leaves and takes again, and
// the other desk of the site's alerts.  Each alert is taken as opened at once, as a window opens
// it; with a second argument, each alert heard from another desk of the site is acknowledged
// (Enter, note "handled by desk_run") that many milliseconds after it opened (its own stay open),
// and one another desk handled first is closed as a window closes it.

#include "app/desk/desk.h"
#include "app/dialogs.h"
#include "platform/codepage.h"
#include "utility/environment.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: desk_run HOME [ACKNOWLEDGE-AFTER-MS]\n");
        return 2;
    }
    const int acknowledge_after = argc > 2 ? std::atoi(argv[2]) : -1;
    vantor::set_program_directory(vantor::utf8_to_gbk(argv[1]));
    vantor::ScriptedDialogs dialogs;
    vantor::Desk desk(dialogs);
    QObject::connect(
        &desk, &vantor::Desk::alert_raised, &desk,
        [&desk, acknowledge_after](vantor::AlertId id, const vantor::SwipeRecord&,
                                   const std::string&) {
            QTimer::singleShot(0, &desk, [&desk, id] { desk.alert_opened(id); });
            const vantor::DeskAlert* alert = desk.alert(id);
            if (acknowledge_after >= 0 && alert != nullptr && !alert->from_desk.empty()) {
                QTimer::singleShot(acknowledge_after, &desk, [&desk, id, acknowledge_after] {
                    desk.alert_closed(id, vantor::AlertClose::enter_key, "handled by desk_run",
                                      acknowledge_after / 1000);
                });
            }
        });
    QObject::connect(&desk, &vantor::Desk::alert_withdrawn, &desk, [&desk](vantor::AlertId id) {
        desk.alert_closed(id, vantor::AlertClose::elsewhere, {}, 0);
    });
    desk.start(::getpid());
    return app.exec();
}
