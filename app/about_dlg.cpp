/*
 * Builds the About box from its form, fixes the window at the form's size and closes it with
 * accept on OK.
 */
#include "app/about_dlg.h"

#include "ui_about_dialog.h"

#include <QPushButton>

namespace vantor {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
    ui_->setupUi(this);
    setFixedSize(size());
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;

} // namespace vantor
