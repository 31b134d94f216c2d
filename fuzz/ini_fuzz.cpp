// config.ini as the private-profile reader and writer see it.
//
// The input gives what stands at the file's name (the bytes as a regular file, a link to a file
// outside holding them, a link that leads nowhere, a directory, nothing), a section, a key and a
// value of up to 24 bytes each (so every refusal of a text that would break the file is
// reached), and the rest is the file's bytes.  Checked: reads never fail and respect their
// buffer size; a write never follows a link or replaces anything but a regular file, and
// leaves no side file; a written ASCII value reads back as written whenever the file is still
// read in the same code page.  Each input's files are removed after it; writes are not flushed
// to the disk (that is the disk's cost, not the code's).
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ini.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using vantor::fuzz::scratch;

bool ascii(std::string_view text) {
    return !vantor::has_non_ascii(text);
}

// A value the reader gives back unchanged: no blanks at its ends (they are dropped), no NUL.
bool reads_back(std::string_view section, std::string_view key, std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return ascii(section) && ascii(key) && ascii(value) &&
           (value.empty() || (!blank(value.front()) && !blank(value.back())));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::set_durable_writes(false);
    (void)scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const int planted = input.byte() % 5;
    const std::string section(input.piece(24));
    const std::string key(input.piece(24));
    const std::string value(input.piece(24));
    const std::string_view bytes = input.rest();

    const vantor::fuzz::ScratchDir& dir = scratch();
    const std::string path = dir.file("config.ini");
    const std::string outside = dir.file("outside.ini");
    // With nothing at the name, the write creates the file.
    using vantor::fuzz::Planted;
    const Planted plants[] = {Planted::file, Planted::link, Planted::dangling_link,
                              Planted::directory, Planted::nothing};
    vantor::fuzz::plant(plants[planted], path, bytes,
                        planted == 2 ? dir.file("nowhere.ini") : outside);

    (void)vantor::ini_read_int("common", "open-delay", 3000, path);
    if (vantor::ini_read_string("db", "loadstr", "", 128, path).size() > 127 ||
        !vantor::ini_read_string(section, key, "x", 0, path).empty()) {
        std::abort();
    }
    (void)vantor::ini_read_string("data", "special-role-strings", "x", 10240, path);
    const vantor::CodePage before = vantor::ini_code_page(path).page;

    const bool written = vantor::ini_write_string(section, key, value, path);
    if (planted == 1 || planted == 2 || planted == 3) {
        // Never through a link, never over a directory.
        if (written || (planted == 1 && vantor::fuzz::read_file(outside) != bytes) ||
            fs::exists(dir.file("nowhere.ini"))) {
            std::abort();
        }
    } else if (written && reads_back(section, key, value) &&
               vantor::ini_code_page(path).page == before &&
               vantor::ini_read_string(section, key, "", value.size() + 1, path) != value) {
        std::abort();
    }

    // Nothing beside the file: no side file of the write is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    if (entries != (planted == 4 ? (written ? 1u : 0u) : planted == 1 ? 2u : 1u)) {
        std::abort();
    }
    dir.clear();
    return 0;
}
