#pragma once
// CVantorApp, the application object: one per process.  run() builds the main monitor window,
// runs it modally and returns when it closes; the program then ends.  Qt Widgets.

#include <QApplication>

#include <optional>

namespace vantor {

class Dialogs;
struct StartupCheck;

// The lock file of the one monitor of a program directory.
inline constexpr const char* monitor_lock_name = "monitor.lock";

// Qt's own texts (message-box buttons, file dialogs, the edit boxes' menus) in the window's
// language: loads Qt's Chinese translation (qtbase_zh_CN, Debian's qt6-translations-l10n) into
// `app`.  False when it is not installed (Qt's texts then stay English).
bool install_chinese_translations(QCoreApplication& app);

class CVantorApp final : public QApplication {
    Q_OBJECT
public:
    CVantorApp(int& argc, char** argv);
    // Runs the main window until it closes; the process's exit code.  The start-up findings are
    // shown once, in one message box over the window as soon as it runs.
    int run(const StartupCheck& startup);
    // The same without start-up findings.
    int run();
    // A start that cannot go on: the findings in a message box, then exit code 1.
    int refuse(const StartupCheck& startup);
    // Another monitor (process `holder`, when known) runs on this program directory: it is asked
    // to come to the front, the operator is told why this one ends, and the exit code is 0.
    int already_running(std::optional<int> holder);
};

// The one hook between the start-up check and the window: queues one message box with every
// finding (a warning when any is a problem), shown through `dialogs` once `window`'s event loop
// runs.  Nothing is queued when there are no findings.
void show_startup_findings(QObject* window, Dialogs& dialogs, const StartupCheck& startup);

} // namespace vantor
