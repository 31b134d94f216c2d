// evidence_export: what the evidence export, its check and the operators' record cost.
//
//   evidence_export [--rows N] [--people P] [--photo-kb K] [--appends A] [--dir PARENT]
//
// In a temporary program directory under PARENT (default /dev/shm when it exists): P people
// (default 500) with a photo of K KB each (default 30) in img/, and N listed swipes (default
// 10000) spread over them.  Times one export_evidence of the N rows into a new folder and one
// verify_evidence of it (milliseconds, with the folder's size), then A appends (default 1000)
// of the operators' record to audit.log (microseconds per entry, median of the appends).

#include "audit/audit.h"
#include "evidence/evidence.h"
#include "platform/codepage.h"
#include "utility/environment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::uintmax_t folder_bytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    long rows = 10000;
    long people = 500;
    long photo_kb = 30;
    long appends = 1000;
    std::string parent = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--rows") {
            rows = std::atol(value);
        } else if (option == "--people") {
            people = std::max(1L, std::atol(value));
        } else if (option == "--photo-kb") {
            photo_kb = std::atol(value);
        } else if (option == "--appends") {
            appends = std::atol(value);
        } else if (option == "--dir") {
            parent = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::string pattern = parent + "/vantor-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home = pattern;
    fs::create_directory(home / "img");
    fs::current_path(home);
    vantor::set_program_directory(home.string());
    std::ofstream(home / "config.ini") << "[db]\n";

    const std::string photo(static_cast<std::size_t>(photo_kb) * 1024, '\x5a');
    for (long p = 0; p < people; ++p) {
        std::ofstream(home / "img" / (std::to_string(110101199000000000 + p) + ".jpg"),
                      std::ios::binary)
            << photo;
    }
    std::vector<vantor::EvidenceRow> list(static_cast<std::size_t>(rows));
    for (long r = 0; r < rows; ++r) {
        vantor::EvidenceRow& row = list[static_cast<std::size_t>(r)];
        const std::string id = std::to_string(110101199000000000 + r % people);
        row.record.id_number = id;
        row.record.name = vantor::gbk("张三");
        row.record.address = vantor::gbk("北京市东城区某某街道一号, \"甲\"座");
        row.record.device = vantor::gbk("东门入口") + "-192.168.1.20:6000";
        row.record.verify_result = vantor::gbk("正常");
        row.memo = vantor::gbk("来访登记");
        row.door_state = vantor::gbk("手动开门");
        row.photo_path = ".\\img\\" + id + ".jpg";
    }
    const vantor::EvidenceInfo info{"desk", "operator", "2026-03-05 11:00:00", ""};

    auto start = Clock::now();
    const vantor::EvidenceResult result = vantor::export_evidence(".\\export", list, info);
    const double export_ms = ms_since(start);
    start = Clock::now();
    const vantor::EvidenceCheck check = vantor::verify_evidence((home / "export").string());
    const double verify_ms = ms_since(start);
    std::printf("export of %ld rows, %d photos of %ld KB: %.1f ms (%.1f MB written)%s\n", rows,
                result.photos, photo_kb, export_ms,
                static_cast<double>(folder_bytes(home / "export")) / 1048576.0,
                result.ok ? "" : " FAILED");
    std::printf("verify of %d files: %.1f ms%s\n", check.files, verify_ms,
                check.ok ? "" : " FAILED");

    std::vector<double> times;
    for (long a = 0; a < appends; ++a) {
        const vantor::AuditEntry entry =
            vantor::audit_entry(vantor::AuditAction::memo_saved, "110101199001011234");
        start = Clock::now();
        const vantor::AuditWrite written = vantor::write_audit(entry);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!written.ok) {
            std::printf("audit append FAILED\n");
            break;
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        std::printf("audit.log append (config.ini read, line written): median %.1f us, p99 %.1f "
                    "us over %zu entries\n",
                    times[times.size() / 2], times[times.size() * 99 / 100], times.size());
    }
    fs::current_path("/");
    fs::remove_all(home);
    return result.ok && check.ok ? 0 : 1;
}
