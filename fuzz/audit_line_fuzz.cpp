// Any bytes as a line of audit.log (a file others can write beside the monitor).  Checked: a line
// that reads as a record comes back from its own JSON form as the same record, and that form is
// one line; every record field of an entry survives the JSON form whole.
#include "audit/audit.h"
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool same(const vantor::AuditRecord& a, const vantor::AuditRecord& b) {
    return vantor::audit_inputs(a) == vantor::audit_inputs(b);
}

void check_one_line(const std::string& json) {
    if (json.find('\n') != std::string::npos || json.find('\r') != std::string::npos) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const auto record = vantor::audit_record_from_json(line)) {
        const std::string json = vantor::audit_record_json(*record);
        check_one_line(json);
        const auto again = vantor::audit_record_from_json(json);
        if (!again || !same(*record, *again)) {
            std::abort();
        }
    }

    // The same bytes as the texts of an entry (GBK, anything in them).
    vantor::fuzz::Input input(data, size);
    vantor::AuditEntry entry;
    entry.time = std::string(input.piece(40));
    entry.desk = std::string(input.piece(100));
    entry.operator_account = std::string(input.piece(100));
    entry.action = static_cast<vantor::AuditAction>(input.byte() % 9);
    entry.id_number = std::string(input.piece(60));
    entry.done = input.byte() % 2 == 0;
    entry.reason = std::string(input.piece(1200));
    entry.note = std::string(input.rest());
    entry.seconds = static_cast<int>(input.byte()) - 1;
    const std::string json = vantor::audit_json_line(entry);
    check_one_line(json);
    const auto back = vantor::audit_record_from_json(json);
    // Without a time the line is no record; otherwise it reads back as the texts it was given,
    // each as GBK sees it after the trip through UTF-8.
    if (entry.time.empty() != !back) {
        std::abort();
    }
    if (back) {
        vantor::AuditRecord expected = vantor::audit_record(entry);
        for (std::string* text : {&expected.time, &expected.desk, &expected.operator_account,
                                  &expected.id_number, &expected.reason, &expected.note}) {
            *text = vantor::utf8_to_gbk(vantor::gbk_to_utf8(*text));
        }
        if (!same(expected, *back)) {
            std::abort();
        }
    }
    return 0;
}
