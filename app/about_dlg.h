#pragma once
// CAboutDlg, the About box (template 100): icon, program name and version, "确定".

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDialog;
} // namespace Ui

namespace vantor {

class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

private:
    std::unique_ptr<Ui::AboutDialog> ui_;
};

} // namespace vantor
