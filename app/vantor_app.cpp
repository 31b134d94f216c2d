#include "app/vantor_app.h"

#include "app/message_sinks.h"
#include "app/qt_dialogs.h"
#include "app/vantor_dlg.h"
#include "platform/codepage.h"

#include <QIcon>

namespace vantor {

CVantorApp::CVantorApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("vantor-monitor"));
    setApplicationVersion(QStringLiteral(VANTOR_VERSION));
    // The desktop platform's wizard named the settings key so; nothing is kept there, all
    // settings live in config.ini.
    setOrganizationName(QString::fromStdString(gbk_to_utf8(gbk("应用程序向导生成的本地应用程序"))));
    setWindowIcon(QIcon(QStringLiteral(":/vantor/icon128.png")));
}

int CVantorApp::run() {
    QtDialogs dialogs;
    const MessageSinks sinks(dialogs);
    auto window = std::make_unique<CVantorDlg>(dialogs);
    window->exec();
    window.reset();
    return 0;
}

} // namespace vantor
