// A row of the record load as the database hands it over (anyone who can write the table writes
// its texts and its photo): the twelve row texts into a record, and the photo column, piece by
// piece, through the load's own photo step into ".\img\<id_number>.bmp" (".wlt" without
// parse-image).  The input gives what stands at the photo's name (nothing, an older photo, a link
// to a file outside, a directory, a link that leads nowhere), parse-image, the texts, the piece
// sizes and the photo's bytes.  Checked:
//  - the photo's name lies directly inside img\ or is refused (empty), and the photo store reads
//    the very file the load writes (photo_key_is_safe, photo_file);
//  - an accepted name ends up holding exactly the photo's bytes when nothing or a regular file
//    stood there; an empty photo leaves an older one as it was; a link or a directory is left
//    alone and the file outside untouched;
//  - nothing else appears in img\ (no side file of the write);
//  - whichever photo the window would show for the record lies directly inside img\.
#include "db/records.h"
#include "db/stream.h"
#include "fuzz/fuzz_support.h"
#include "photo/photo_store.h"
#include "platform/files.h"
#include "record/swipe_record.h"
#include "utility/log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using vantor::fuzz::require;
using vantor::fuzz::scratch;

// The photo column: `bytes` handed out in pieces whose sizes cycle through `sizes`.
class Pieces final : public vantor::DbPhotoSource {
public:
    Pieces(std::string_view bytes, std::string_view sizes) : rest_(bytes), sizes_(sizes) {}
    void next(vantor::DbChunk& chunk) override {
        std::size_t n = sizes_.empty()
                            ? rest_.size()
                            : 1 + static_cast<unsigned char>(sizes_[k_++ % sizes_.size()]);
        n = std::min({n, rest_.size(), chunk.capacity()});
        std::memcpy(chunk.data(), rest_.data(), n);
        chunk.set_length(n);
        rest_.remove_prefix(n);
        end_ = rest_.empty();
    }
    bool eof() const override { return end_; }

private:
    std::string_view rest_;
    std::string_view sizes_;
    std::size_t k_ = 0;
    bool end_ = false;
};

// A program path that names a file directly inside img\ of the working directory.
bool directly_in_store(const std::string& program_path) {
    const std::string native = vantor::native_path(program_path);
    for (const std::string_view store : {"./img/", "img/"}) {
        if (native.starts_with(store)) {
            const std::string_view name = std::string_view(native).substr(store.size());
            return !name.empty() && name != "." && name != ".." &&
                   name.find('/') == std::string_view::npos;
        }
    }
    return false;
}

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::fuzz::enter_scratch();
    vantor::set_durable_writes(false);
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    vantor::log_set_echo(quiet); // refusals are logged; the fuzzer's output stays readable
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const int planted = input.byte() % 5;
    const bool parse_image = input.byte() % 2 == 0;
    vantor::SwipeRecord record;
    for (std::size_t k = 0; k < 12; ++k) {
        // The ID number may run past the longest name a photo file takes.
        vantor::message_field(record, k) = input.piece(k == 6 ? 140 : 40);
    }
    const std::string_view sizes = input.piece(8);
    const std::string_view photo = input.rest();

    const vantor::fuzz::ScratchDir& dir = scratch();
    fs::create_directory("img");
    const std::string extension = parse_image ? "bmp" : "wlt";
    const std::string name = vantor::photo_file_name(record.id_number, extension.c_str());
    const std::string older = "older photo";
    const std::string outside = dir.file("outside");
    const fs::path at = vantor::native_path(name);
    if (!name.empty()) {
        require(directly_in_store(name) && vantor::photo_key_is_safe(record.id_number) &&
                vantor::photo_file(record.id_number, "." + extension) == name);
        using vantor::fuzz::Planted;
        const Planted plants[] = {Planted::nothing, Planted::file, Planted::link,
                                  Planted::directory, Planted::dangling_link};
        vantor::fuzz::plant(plants[planted], at.string(), older,
                            planted == 4 ? dir.file("nowhere") : outside);
    }

    Pieces source(photo, sizes);
    vantor::store_row_photo(record.id_number, parse_image, source);

    if (name.empty()) {
        require(fs::is_empty("img")); // nothing read, nothing written
    } else {
        require(entries("img") == (planted == 0 && photo.empty() ? 0u : 1u));
        switch (photo.empty() ? -1 : planted) {
        case -1: // an empty photo changes nothing
            require(planted != 1 || vantor::fuzz::read_file(at.string()) == older);
            break;
        case 0:
        case 1:
            require(fs::is_regular_file(fs::symlink_status(at)) &&
                    vantor::fuzz::read_file(at.string()) == photo);
            break;
        case 2:
            require(fs::is_symlink(at) && vantor::fuzz::read_file(outside) == older);
            break;
        case 3:
            require(fs::is_directory(fs::symlink_status(at)) && fs::is_empty(at));
            break;
        default:
            require(fs::is_symlink(at) && !fs::exists(dir.file("nowhere")));
            break;
        }
    }

    // The photo the window would show for this row, as the store stands now.
    const std::string shown = vantor::photo_path_on_disk(record);
    require(shown.empty() || directly_in_store(shown));
    if (parse_image && !name.empty() && !photo.empty() && planted <= 1) {
        require(shown == name);
    }
    dir.clear();
    return 0;
}
