// The operator commands of the monitor window: the buttons that act on the shown swipe and the
// export command.  Each handler first reads the boxes back into the members (update_data(true)),
// so that what the operator typed is what it acts on.

#include "app/controls.h"
#include "app/vantor_dlg.h"

#include <QPushButton>

namespace vantor {

void CVantorDlg::set_up_commands() {
    const auto wire = [this](int number, void (CVantorDlg::*handler)()) {
        if (auto* button = qobject_cast<QPushButton*>(control(number))) {
            connect(button, &QPushButton::clicked, this, handler);
        }
    };
    wire(ctl_query, &CVantorDlg::query_by_date);
    wire(ctl_clear_recent, &CVantorDlg::clear_recent);
    wire(ctl_open_door, &CVantorDlg::on_open_door);
    wire(ctl_save_memo, &CVantorDlg::on_save_memo);
    wire(ctl_white_list, &CVantorDlg::on_white_list);
    wire(ctl_black_list, &CVantorDlg::on_black_list);
    wire(ctl_history, &CVantorDlg::on_history);
    if (!alert_) {
        wire(ctl_assign_photo, &CVantorDlg::on_assign_photo); // 1031 is a box in the alert
    }
}

// Not built yet: the door opening, the memo, the list entries, the new photo, the history tool
// and the export arrive with the operator commands.
void CVantorDlg::on_open_door() {}
void CVantorDlg::on_save_memo() {}
void CVantorDlg::on_white_list() {}
void CVantorDlg::on_black_list() {}
void CVantorDlg::on_assign_photo() {}
void CVantorDlg::on_history() {}
void CVantorDlg::on_export() {}

} // namespace vantor
