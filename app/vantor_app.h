#pragma once
// CVantorApp, the application object: one per process.  run() builds the main monitor window,
// runs it modally and returns when it closes; the program then ends.  Qt Widgets.

#include <QApplication>

namespace vantor {

class CVantorApp final : public QApplication {
    Q_OBJECT
public:
    CVantorApp(int& argc, char** argv);
    // Runs the main window until it closes; the process's exit code.
    int run();
};

} // namespace vantor
