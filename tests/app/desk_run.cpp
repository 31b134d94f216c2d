// A desk without a window, on the home given as the first argument, until it is killed: what
// the desk tests start and kill to see what a monitor killed mid-way leaves and takes again.
// Each alert is taken as opened at once, as a window opens it.

#include "app/desk/desk.h"
#include "app/dialogs.h"
#include "platform/codepage.h"
#include "utility/environment.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: desk_run HOME\n");
        return 2;
    }
    vantor::set_program_directory(vantor::utf8_to_gbk(argv[1]));
    vantor::ScriptedDialogs dialogs;
    vantor::Desk desk(dialogs);
    QObject::connect(&desk, &vantor::Desk::alert_raised, &desk,
                     [&desk](vantor::RecordId id, const vantor::SwipeRecord&, const std::string&) {
                         QTimer::singleShot(0, &desk, [&desk, id] { desk.alert_opened(id); });
                     });
    desk.start(::getpid());
    return app.exec();
}
