// White- and black-list entries from any record texts, built and appended to the list file as
// the buttons do.  The input gives the six shown values and the time text (up to 600 bytes
// each, so that the 1023-byte cut is reached) and what stands at the list's name (nothing, a
// list already there, a link to a file outside, a directory).  Checked: an entry is one line
// (its leading line break the only one), the list format's entry cut to its longest prefix of
// whole GBK characters within 1023 bytes; the file grows by exactly the entry with CR LF;
// a link or a directory at the name is refused with the open-failure message and the file
// outside is untouched.
#include "fuzz/fuzz_support.h"
#include "lists/list_entry.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/clock.h"
#include "utility/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using vantor::fuzz::scratch;

bool is_gbk_pair(const std::string& text, std::size_t i) {
    if (i + 1 >= text.size()) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The entry as the list format writes it, uncut: the oracle the built entry is held to.
std::string full_entry(const vantor::ShownPerson& p, const std::string& time_text) {
    const std::string id = one_line(p.id_number);
    return "\n" + id + "=" + one_line(p.name) + "#" + id + "#" + one_line(p.sex) + "#" +
           one_line(p.nation) + "#" + id + "#" + one_line(p.address) + "#" + one_line(p.birthday) +
           "######" + id + "########\t;" + one_line(time_text);
}

void check_entry(const vantor::ShownPerson& person, const std::string& time_text) {
    const std::string entry = vantor::list_entry(person, time_text);
    const std::string full = full_entry(person, time_text);
    if (entry.size() > vantor::list_entry_limit ||
        entry.find_first_of("\r\n", 1) != std::string::npos ||
        full.compare(0, entry.size(), entry) != 0) {
        std::abort();
    }
    // The cut is the longest whole-character prefix of at most 1023 bytes.
    std::size_t boundary = 0;
    while (boundary < full.size()) {
        const std::size_t width = is_gbk_pair(full, boundary) ? 2 : 1;
        if (boundary + width > vantor::list_entry_limit) {
            break;
        }
        boundary += width;
    }
    if (entry.size() != boundary) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::fuzz::enter_scratch();
    vantor::clock_freeze(1714550400);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const int planted = input.byte() % 4;
    const vantor::ListKind kind =
        input.byte() % 2 == 0 ? vantor::ListKind::white : vantor::ListKind::black;
    vantor::ShownPerson person;
    person.id_number = input.piece(600);
    person.name = input.piece(600);
    person.sex = input.piece(600);
    person.nation = input.piece(600);
    person.address = input.piece(600);
    person.birthday = input.piece(600);
    const std::string time_text(input.piece(600));
    check_entry(person, time_text);

    const vantor::fuzz::ScratchDir& dir = scratch();
    const std::string list = vantor::native_path(vantor::list_file_name(kind));
    const std::string outside = dir.file("outside.txt");
    const std::string before = "\r\nold entry";
    using vantor::fuzz::Planted;
    const Planted plants[] = {Planted::nothing, Planted::file, Planted::link, Planted::directory};
    vantor::fuzz::plant(plants[planted], list, before, outside);

    const vantor::ListResult result = vantor::append_list_entry(kind, person);
    if (person.id_number.empty()) {
        if (result.outcome != vantor::ListOutcome::no_id_number) {
            std::abort();
        }
    } else if (planted >= 2) {
        const std::string& failure = kind == vantor::ListKind::white
                                         ? vantor::gbk("打开白名单文件失败！")
                                         : vantor::gbk("打开黑名单文件失败！");
        if (result.outcome != vantor::ListOutcome::file_failed || result.message != failure ||
            (planted == 2 && vantor::fuzz::read_file(outside) != before)) {
            std::abort();
        }
    } else {
        const std::string entry =
            vantor::list_entry(person, vantor::format_now("%Y-%m-%d %H:%M:%S"));
        const std::string expected =
            (planted == 1 ? before : std::string()) + vantor::replace_all(entry, "\n", "\r\n");
        if (result.outcome != vantor::ListOutcome::added ||
            vantor::fuzz::read_file(list) != expected) {
            std::abort();
        }
    }
    dir.clear();
    return 0;
}
