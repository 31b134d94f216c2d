// vantor-admin verify-export: checks a folder written by the evidence export against its
// SHA-256 manifest.

#include <cstdio>

#include "admin/admin_common.h"
#include "evidence/evidence.h"
#include "platform/console.h"

namespace vantor {
namespace {

constexpr const char* command = "verify-export";

int run_verify_export(Arguments& args) {
    if (!admin::only_positional(command, args, 1)) {
        return 2;
    }
    if (args.rest().empty()) {
        return admin::usage_error(command, "the folder to check is missing");
    }
    const std::string& folder = args.rest().front();
    const EvidenceCheck check = verify_evidence(folder);
    // The problems name the folder's files: whoever added one chose its name, escape sequences
    // and line breaks included.
    for (const std::string& problem : check.problems) {
        std::printf("problem: %s\n", terminal_safe(problem).c_str());
    }
    if (check.ok) {
        std::printf("verified: %d files of %s have the SHA-256 of %s, and nothing else is there\n",
                    check.files, terminal_safe(folder).c_str(), evidence_manifest_name);
        return 0;
    }
    std::printf("NOT verified: %zu problems (%d files match the manifest)\n", check.problems.size(),
                check.files);
    return 1;
}

const RegisterCommand registration{
    command, "verify-export DIR",
    "check a folder of the evidence export: every file its SHA256SUMS names is there with its "
    "SHA-256, and no other file is; exit 0 when it verifies, 1 otherwise",
    run_verify_export};

} // namespace
} // namespace vantor
