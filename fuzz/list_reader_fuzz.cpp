// The white and black lists as the window reads them before it adds a person (files the service
// and every member write): any bytes as the list, and any ID number asked for.  The input gives
// the list, what stands at its name (the file, a link to a file outside holding the bytes, a
// FIFO, a directory, nothing) and the ID number; the rest is the file's bytes.  Checked:
//  - list_holds answers as a plain reading of the format does: some line, its leading CRs
//    dropped, begins with the ID number and '=' (never for the empty ID number);
//  - nothing but a regular file at the name is read: a link is not followed, a FIFO does not
//    hold the reader;
//  - an entry the window appends is found again whatever the file held before it, unless the
//    ID number holds a line break (which the entry turns into a blank).
#include "fuzz/fuzz_support.h"
#include "lists/list_entry.h"
#include "platform/files.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using vantor::fuzz::require;
using vantor::fuzz::scratch;

// The format read the plain way.
bool holds(std::string_view text, const std::string& id_number) {
    if (id_number.empty()) {
        return false;
    }
    const std::string key = id_number + "=";
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (line.starts_with('\r')) {
            line.remove_prefix(1);
        }
        if (line.starts_with(key)) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::fuzz::enter_scratch();
    vantor::set_durable_writes(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const vantor::ListKind kind =
        input.byte() % 2 == 0 ? vantor::ListKind::white : vantor::ListKind::black;
    const int planted = input.byte() % 5;
    const std::string id_number(input.piece(64));
    const std::string_view bytes = input.rest();

    const vantor::fuzz::ScratchDir& dir = scratch();
    const std::string list = vantor::native_path(vantor::list_file_name(kind));
    const std::string outside = dir.file("outside.txt");
    using vantor::fuzz::Planted;
    const Planted plants[] = {Planted::file, Planted::link, Planted::fifo, Planted::directory,
                              Planted::nothing};
    vantor::fuzz::plant(plants[planted], list, bytes, outside);

    const bool held = vantor::list_holds(kind, id_number);
    require(held == (planted == 0 && holds(bytes, id_number)));

    if (planted == 0 || planted == 4) {
        vantor::ShownPerson person;
        person.id_number = id_number;
        person.name = std::string(bytes.substr(0, 40));
        const vantor::ListResult added = vantor::append_list_entry(kind, person);
        require(added.outcome == (id_number.empty() ? vantor::ListOutcome::no_id_number
                                                    : vantor::ListOutcome::added));
        if (id_number.find_first_of("\r\n") == std::string::npos) {
            require(vantor::list_holds(kind, id_number) == !id_number.empty());
        }
        // What was there is still found.
        require(!held || vantor::list_holds(kind, id_number));
    }
    dir.clear();
    return 0;
}
