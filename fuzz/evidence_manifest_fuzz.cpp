// Any bytes as the SHA256SUMS of an evidence folder that holds records.csv and photos/p.jpg (a
// folder handed back from elsewhere may hold anything).  Checked: the check verifies only when
// the manifest names exactly those two files with their digests, and it changes nothing.
#include "evidence/evidence.h"
#include "fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const vantor::fuzz::ScratchDir& scratch() {
    const vantor::fuzz::ScratchDir& dir = vantor::fuzz::scratch();
    static const bool laid_out = [&dir] {
        std::filesystem::create_directory(dir.path() / "photos");
        vantor::fuzz::write_file(dir.file("records.csv"), "a");
        vantor::fuzz::write_file(dir.file("photos/p.jpg"), "b");
        return true;
    }();
    (void)laid_out;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vantor::fuzz::ScratchDir& dir = scratch();
    const std::string manifest(reinterpret_cast<const char*>(data), size);
    vantor::fuzz::write_file(dir.file("SHA256SUMS"), manifest);
    const vantor::EvidenceCheck check = vantor::verify_evidence(dir.path().string());
    if (check.ok != check.problems.empty() || (check.ok && check.files != 2)) {
        std::abort();
    }
    if (vantor::fuzz::read_file(dir.file("records.csv")) != "a" ||
        vantor::fuzz::read_file(dir.file("photos/p.jpg")) != "b" ||
        std::distance(std::filesystem::directory_iterator(dir.path()), {}) != 3) {
        std::abort();
    }
    return 0;
}
