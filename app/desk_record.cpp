// The desk's record around the specified commands: the operators' record (who did what, with
// what result), the shown person's recent history and list standing on the photo's tooltip, and
// the evidence export.  The storage is audit/ and evidence/; the worker does the waiting.

#include "app/controls.h"
#include "app/dialogs.h"
#include "app/display.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/record_list_view.h"
#include "app/vantor_dlg.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/clock.h"
#include "utility/environment.h"
#include "utility/log.h"
#include "utility/text.h"

#include <QLineEdit>

namespace vantor {
namespace {

QString cell(const std::string& gbk_text) {
    return shown_text(gbk_text).toHtmlEscaped();
}

} // namespace

void CVantorDlg::record_action(AuditAction action, const std::string& id_number, bool done,
                               const std::string& reason, const std::string& note, int seconds) {
    DeskWorker* desk = worker();
    if (desk == nullptr) {
        return;
    }
    AuditEntry entry = audit_entry(action, id_number);
    entry.done = done;
    entry.reason = reason;
    entry.note = note;
    entry.seconds = seconds;
    desk->audit(entry);
}

// An entry that was not stored anywhere is a gap in the record: the operator is told (once a
// text while its box is open).  One that went to audit.log because the database did not take
// it is in the record all the same; the log says why.
void CVantorDlg::on_audited(const AuditEntry& /*entry*/, const AuditWrite& write) {
    if (!write.ok) {
        deferred_->post(audit_not_stored_text(write.reason));
    }
}

// The person on screen: the last swipes from the database (personstr) and the list standing,
// asked of the worker once per person shown; an answer for a person no longer shown asks again.
void CVantorDlg::request_person() {
    if (alert_ || worker() == nullptr) {
        return;
    }
    person_panel_.clear();
    if (QWidget* photo = control(ctl_photo)) {
        photo->setToolTip(QString());
    }
    if (texts_.id_number.empty() || person_id_ != 0) {
        return; // the answer under way asks again for the one shown then
    }
    person_id_ = worker()->person(PersonRequest{person_statement_, texts_.id_number});
}

void CVantorDlg::on_person_done(const PersonResult& result) {
    person_id_ = 0;
    if (result.request.id_number != texts_.id_number) {
        request_person();
        return;
    }
    if (result.outcome.kind == DbOutcome::Kind::done ||
        result.outcome.kind == DbOutcome::Kind::failed ||
        result.outcome.kind == DbOutcome::Kind::no_connection) {
        set_database_outcome(result.outcome);
    }
    QString html =
        QStringLiteral("<b>") + cell(result.request.id_number) + QStringLiteral("</b><br>");
    html += shown_text(gbk("白名单：")) +
            shown_text(result.on_white_list ? gbk("在名单中") : gbk("不在")) +
            QStringLiteral("&nbsp;&nbsp;") + shown_text(gbk("黑名单：")) +
            (result.on_black_list ? QStringLiteral("<b style='color:#b00000'>") +
                                        shown_text(gbk("在名单中")) + QStringLiteral("</b>")
                                  : shown_text(gbk("不在")));
    if (result.outcome.kind == DbOutcome::Kind::skipped) {
        html += QStringLiteral("<br>") + shown_text(gbk("（没有配置personstr，不显示历史记录）"));
    } else if (!result.outcome.ok()) {
        html += QStringLiteral("<br>") + shown_text(gbk("历史记录：")) +
                cell(database_failure_reason(result.outcome));
    } else if (result.swipes.empty()) {
        html += QStringLiteral("<br>") + shown_text(gbk("数据库中没有此人的记录"));
    } else {
        html += QStringLiteral("<br>") + shown_text(gbk("最近的刷卡：")) +
                QStringLiteral("<table cellspacing='4'>");
        for (const PersonSwipe& swipe : result.swipes) {
            html +=
                QStringLiteral("<tr><td>") + cell(swipe.swipe_time) + QStringLiteral("</td><td>") +
                cell(swipe.device) + QStringLiteral("</td><td>") + cell(swipe.verify_result) +
                QStringLiteral("</td><td>") +
                cell(swipe.door_state.empty() ? std::string() : door_state_name(swipe.door_state)) +
                QStringLiteral("</td><td>") + cell(swipe.memo) + QStringLiteral("</td></tr>");
        }
        html += QStringLiteral("</table>");
    }
    person_panel_ = html;
    if (QWidget* photo = control(ctl_photo)) {
        photo->setToolTip(person_panel_);
    }
}

QString CVantorDlg::person_panel() const {
    return person_panel_;
}

void CVantorDlg::export_report() {
    DeskWorker* desk = worker();
    if (desk == nullptr) {
        return;
    }
    enter_program_directory();
    const std::optional<std::string> chosen = dialogs_.save_file(gbk("报告文件夹(*)"), "");
    enter_program_directory();
    if (!chosen) {
        return;
    }
    ReportRequest request;
    request.folder = *chosen;
    const QAbstractItemModel* shown = list_view()->model();
    for (int view_row = 0; view_row < shown->rowCount(); ++view_row) {
        const int row = source_row(shown->index(view_row, 0));
        const SwipeRecord& record = recent_->record(row);
        request.rows.push_back(EvidenceRow{record, recent_->memo(row),
                                           door_state_name(record.door_state),
                                           photo_path_on_disk(record)});
    }
    request.info =
        EvidenceInfo{host_name(), login_name(), format_now("%Y-%m-%d %H:%M:%S"),
                     searching() ? utf8_to_gbk(search_box_->text().toStdString()) : std::string()};
    watch_deadline(desk->export_report(std::move(request)), false);
}

void CVantorDlg::on_report_done(const ReportResult& report) {
    answered(report.id);
    const EvidenceResult& result = report.result;
    record_action(AuditAction::report_exported, std::string(), result.ok,
                  result.ok ? std::string() : result.message,
                  "SHA256SUMS " + result.manifest_digest + " " + report.folder);
    if (result.ok) {
        dialogs_.message(result.message);
    } else {
        dialogs_.warning(result.message);
    }
}

} // namespace vantor
