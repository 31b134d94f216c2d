#include "app/vantor_app.h"

#include "app/desk/desk.h"
#include "app/desk/lane.h"
#include "app/display.h"
#include "app/message_sinks.h"
#include "app/qt_dialogs.h"
#include "app/startup_check.h"
#include "app/vantor_dlg.h"
#include "platform/codepage.h"
#include "platform/notify.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace vantor {

bool install_chinese_translations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

CVantorApp::CVantorApp(int& argc, char** argv) : QApplication(argc, argv) {
    install_chinese_translations(*this);
    setApplicationName(QStringLiteral("vantor-monitor"));
    setApplicationVersion(QStringLiteral(VANTOR_VERSION));
    // The desktop platform's wizard named the settings key so; nothing is kept there, all
    // settings live in config.ini.
    setOrganizationName(QString::fromStdString(gbk_to_utf8(gbk("应用程序向导生成的本地应用程序"))));
    setWindowIcon(QIcon(QStringLiteral(":/vantor/icon128.png")));
}

int CVantorApp::run(const StartupCheck& startup) {
    QtDialogs dialogs;
    const MessageSinks sinks(dialogs);
    auto window = std::make_unique<CVantorDlg>(dialogs);
    show_startup_findings(window.get(), dialogs, startup);
    window->exec();
    window.reset();
    if (Lane::any_abandoned()) {
        // A driver call that never returned still runs on a lane's thread: static destructors
        // must not pull the driver and the pool away under it.
        std::fflush(stdout);
        std::_Exit(0);
    }
    return 0;
}

int CVantorApp::run() {
    return run(StartupCheck{});
}

int CVantorApp::refuse(const StartupCheck& startup) {
    QtDialogs dialogs;
    dialogs.warning(startup.text());
    return 1;
}

int CVantorApp::already_running(std::optional<int> holder) {
    if (holder) {
        post_window_message(*holder, raise_window_message);
    }
    QtDialogs dialogs;
    dialogs.message(already_running_text(holder));
    return 0;
}

void show_startup_findings(QObject* window, Dialogs& dialogs, const StartupCheck& startup) {
    if (startup.findings.empty()) {
        return;
    }
    // Queued: the box comes up over the running window, not before it.
    QTimer::singleShot(0, window, [&dialogs, text = startup.text(), warn = startup.any_problem()] {
        if (warn) {
            dialogs.warning(text);
        } else {
            dialogs.message(text);
        }
    });
}

} // namespace vantor
