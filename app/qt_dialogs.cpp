#include "app/qt_dialogs.h"

#include "app/display.h"
#include "platform/codepage.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace vantor {
namespace {

QString shown(const std::string& gbk_text) {
    return QString::fromStdString(gbk_to_utf8(gbk_text));
}

QWidget* owner() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

std::optional<std::string> chosen(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return utf8_to_gbk(path.toStdString());
}

} // namespace

void QtDialogs::message(const std::string& text) {
    // The message box carries the program's caption, as the desktop platform's boxes did.
    QMessageBox::information(owner(), shown(monitor_caption()), shown(text), QMessageBox::Ok);
}

void QtDialogs::warning(const std::string& text) {
    QMessageBox::warning(owner(), shown(monitor_caption()), shown(text), QMessageBox::Ok);
}

std::optional<std::string> QtDialogs::open_file(const std::string& filter) {
    return chosen(QFileDialog::getOpenFileName(owner(), QString(), QString(), shown(filter)));
}

std::optional<std::string> QtDialogs::save_file(const std::string& filter,
                                                const std::string& default_suffix) {
    QFileDialog dialog(owner(), QString(), QString(), shown(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(shown(default_suffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return chosen(dialog.selectedFiles().front());
}

} // namespace vantor
