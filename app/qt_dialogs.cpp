/*
 * Shows the Dialogs interface as Qt modal boxes and file dialogs. Texts arrive in GBK and are
 * converted to UTF-8 for Qt, and chosen paths are converted back to GBK. Each box or dialog is
 * parented to the active modal widget, else to the active window, so it opens over whatever is
 * already up.
 */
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

// A modal box already open comes first, so a new box is not hidden behind it; with neither, the
// owner is null and the box is a top-level window.
QWidget* owner() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

// QFileDialog reports a cancel as an empty path, so that maps to no choice.
std::optional<std::string> chosen(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return utf8_to_gbk(path.toStdString());
}

// A box with the program's caption, as the desktop platform's boxes had.  Its text is shown as
// written: texts from a message, the database or a file name never become markup.
QMessageBox::StandardButton ask_box(QMessageBox::Icon icon, const std::string& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, shown(monitor_caption()), shown(text), buttons, owner());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void QtDialogs::message(const std::string& text) {
    ask_box(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::warning(const std::string& text) {
    ask_box(QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::question(const std::string& text) {
    // No is the default button, so pressing Enter without choosing answers false.
    return ask_box(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::open_file(const std::string& filter) {
    return chosen(QFileDialog::getOpenFileName(owner(), QString(), QString(), shown(filter)));
}

std::optional<std::string> QtDialogs::save_file(const std::string& filter,
                                                const std::string& default_suffix) {
    QFileDialog dialog(owner(), QString(), QString(), shown(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(shown(default_suffix));
    // A cancelled dialog, or one accepted with no file selected, gives no choice; the default
    // suffix is added only when the typed name has none.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return chosen(dialog.selectedFiles().front());
}

} // namespace vantor
