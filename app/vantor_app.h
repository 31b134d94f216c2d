#pragma once
// CVantorApp, the application object: one per process.  run() builds the main monitor window,
// runs it modally and returns when it closes; the program then ends.  Qt Widgets.

#include <QApplication>

namespace vantor {

// Qt's own texts (message-box buttons, file dialogs, the edit boxes' menus) in the window's
// language: loads Qt's Chinese translation (qtbase_zh_CN, Debian's qt6-translations-l10n) into
// `app`.  False when it is not installed (Qt's texts then stay English).
bool install_chinese_translations(QCoreApplication& app);

class CVantorApp final : public QApplication {
    Q_OBJECT
public:
    CVantorApp(int& argc, char** argv);
    // Runs the main window until it closes; the process's exit code.
    int run();
};

} // namespace vantor
