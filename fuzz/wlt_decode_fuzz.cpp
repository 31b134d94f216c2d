// Raw card photos (".wlt", a file others can write into img\), built from the input so that most
// pass the format's length and checksum checks and reach the decoding itself, then handed to the
// program's decoder binding (decode_photo) with the stand-in decoder library's entry, as the
// photo store does.
//
// The input gives a flaw (none for most inputs; a length one byte off, an index outside the
// palette, a wrong checksum, a set unused half byte, or the input's own bytes as the file, tried
// as they are and once more with a correct checksum), what stands at the raw photo's name (the
// file, a link to it, a FIFO), the header's sizes (folded into their ranges unless the flaw is
// the raw bytes), the palette and the cells.  Checked:
//  - a well-formed file decodes into a picture of the header's size whose every channel lies
//    between the palette's extremes (bilinear between cell centres), each pixel exactly its
//    cell's colour when the grid is as large as the picture; its BMP is the size its header says;
//  - a flawed file is refused;
//  - decode_photo leaves the stand-in's BMP beside a well-formed regular file, a copy of a
//    refused regular file of more than 1024 bytes, and nothing for a link or a FIFO.
#include "fuzz/fuzz_support.h"
#include "photo/photo_decoder.h"
#include "photo/photo_store.h"
#include "platform/files.h"
#include "tools/wltrs-standin/wlt_format.h"
#include "utility/log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" int GetBmp(const char* wlt_path, int mode); // the stand-in, linked in

namespace {

namespace fs = std::filesystem;
namespace wlt = vantor::wlt;

using vantor::fuzz::require;
using vantor::fuzz::scratch;

enum Flaw { none, length, index, checksum, half_byte, raw, flaw_count };

struct Built {
    std::vector<std::uint8_t> bytes;
    bool well_formed = false;
    int width = 0, height = 0, grid_width = 0, grid_height = 0, palette_size = 0;
};

void put_u16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void seal(std::vector<std::uint8_t>& bytes) {
    const std::uint32_t sum = wlt::checksum(bytes.data(), bytes.size());
    for (std::size_t i = 0; i < wlt::checksum_size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    }
}

// A file of the format from the input, with the flaw asked for.
Built build(vantor::fuzz::Input& input, Flaw flaw) {
    Built b;
    const auto u16 = [&input] { return input.byte() | input.byte() << 8; };
    // Sizes kept small enough that a decode costs little: the checks are the same.
    b.width = 1 + u16() % 128;
    b.height = 1 + u16() % 128;
    b.grid_width = 1 + input.byte() % std::min(b.width, wlt::max_grid_side);
    b.grid_height = 1 + input.byte() % std::min(b.height, wlt::max_grid_side);
    b.palette_size = 1 + input.byte() % wlt::max_palette;
    b.bytes.assign(wlt::magic, wlt::magic + 4);
    b.bytes.push_back(wlt::version);
    put_u16(b.bytes, b.width);
    put_u16(b.bytes, b.height);
    b.bytes.push_back(static_cast<std::uint8_t>(b.grid_width));
    b.bytes.push_back(static_cast<std::uint8_t>(b.grid_height));
    b.bytes.push_back(static_cast<std::uint8_t>(b.palette_size));
    for (int i = 0; i < 3 * b.palette_size; ++i) {
        b.bytes.push_back(input.byte());
    }
    const std::size_t cells = static_cast<std::size_t>(b.grid_width) * b.grid_height;
    std::vector<std::uint8_t> index(cells);
    for (std::uint8_t& i : index) {
        i = static_cast<std::uint8_t>(input.byte() % b.palette_size);
    }
    if (flaw == Flaw::index && b.palette_size < 16) { // a full palette takes every index
        index[input.byte() % cells] =
            static_cast<std::uint8_t>(b.palette_size + input.byte() % (16 - b.palette_size));
    }
    for (std::size_t i = 0; i < cells; i += 2) {
        const int low = i + 1 < cells ? index[i + 1] & 0x0F : 0;
        b.bytes.push_back(static_cast<std::uint8_t>((index[i] & 0x0F) << 4 | low));
    }
    if (flaw == Flaw::half_byte && cells % 2 == 1) {
        b.bytes.back() |= static_cast<std::uint8_t>(1 + input.byte() % 15);
    }
    seal(b.bytes);
    if (flaw == Flaw::length) {
        if (input.byte() % 2 == 0) {
            b.bytes.push_back(input.byte());
        } else {
            b.bytes.erase(b.bytes.begin() + static_cast<long>(input.byte() % b.bytes.size()));
        }
    } else if (flaw == Flaw::checksum) {
        b.bytes.back() ^= static_cast<std::uint8_t>(1 + input.byte() % 255);
    }
    b.well_formed = flaw == Flaw::none || (flaw == Flaw::index && b.palette_size == 16) ||
                    (flaw == Flaw::half_byte && cells % 2 == 0);
    return b;
}

void check_picture(const Built& b, const wlt::RgbImage& image) {
    require(image.width == b.width && image.height == b.height &&
            image.rgb.size() == static_cast<std::size_t>(b.width) * b.height * 3);
    const std::uint8_t* palette = b.bytes.data() + wlt::header_size;
    for (int channel = 0; channel < 3; ++channel) {
        std::uint8_t low = 255;
        std::uint8_t high = 0;
        for (int k = 0; k < b.palette_size; ++k) {
            low = std::min(low, palette[3 * k + channel]);
            high = std::max(high, palette[3 * k + channel]);
        }
        for (std::size_t p = static_cast<std::size_t>(channel); p < image.rgb.size(); p += 3) {
            require(image.rgb[p] >= low && image.rgb[p] <= high);
        }
    }
    if (b.grid_width == b.width && b.grid_height == b.height) {
        const std::uint8_t* packed = palette + 3 * b.palette_size;
        for (std::size_t cell = 0; cell < image.rgb.size() / 3; ++cell) {
            const int index = cell % 2 == 0 ? packed[cell / 2] >> 4 : packed[cell / 2] & 0x0F;
            require(std::equal(palette + 3 * index, palette + 3 * index + 3,
                               image.rgb.begin() + static_cast<long>(3 * cell)));
        }
    }
    const std::vector<std::uint8_t> bmp = wlt::bmp_file(image);
    const std::size_t stride = (static_cast<std::size_t>(b.width) * 3 + 3) & ~std::size_t{3};
    require(bmp.size() == 54 + stride * b.height && bmp[0] == 'B' && bmp[1] == 'M');
}

// The program's binding, as prepare_photo calls it, with the raw photo at W as `planted` says.
void check_binding(const std::vector<std::uint8_t>& bytes,
                   const std::optional<wlt::RgbImage>& image, int planted) {
    const vantor::fuzz::ScratchDir& dir = scratch();
    const std::string raw(bytes.begin(), bytes.end());
    const std::string wlt_path = vantor::photo_file("K", ".wlt");
    const std::string bmp_path = vantor::photo_file("K", ".bmp");
    const std::string native_wlt = vantor::native_path(wlt_path);
    fs::create_directory("img");
    using vantor::fuzz::Planted;
    const Planted plants[] = {Planted::file, Planted::link, Planted::fifo};
    vantor::fuzz::plant(plants[planted], native_wlt, raw, dir.file("outside.wlt"));
    vantor::decode_photo(&GetBmp, wlt_path, bmp_path);

    const std::string bmp = vantor::fuzz::read_file(vantor::native_path(bmp_path));
    const bool made = fs::exists(fs::symlink_status(vantor::native_path(bmp_path)));
    if (planted != 0) {
        require(!made);
    } else if (image) {
        const std::vector<std::uint8_t> expected = wlt::bmp_file(*image);
        require(bmp == std::string(expected.begin(), expected.end()));
    } else {
        require(made == (bytes.size() > vantor::photo_fallback_copy_above) &&
                (!made || bmp == raw));
    }
    require(std::distance(fs::directory_iterator("img"), fs::directory_iterator()) ==
            (made ? 2 : 1)); // nothing but the raw photo and the BMP
    dir.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::fuzz::enter_scratch();
    vantor::set_durable_writes(false);
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    vantor::log_set_echo(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const std::uint8_t first = input.byte();
    // Most inputs well-formed, so that the decoding itself is what gets explored.
    const auto flaw = static_cast<Flaw>(first % 16 < flaw_count ? first % 16 : 0);
    const int planted = (first >> 4) % 8 == 0 ? 1 : (first >> 4) % 8 == 1 ? 2 : 0;

    if (flaw == Flaw::raw) {
        std::vector<std::uint8_t> bytes(data + 1, data + size);
        std::optional<wlt::RgbImage> image;
        for (int pass = 0; pass < 2; ++pass) {
            image = wlt::decode(bytes.data(), bytes.size());
            if (image) {
                require(image->width >= 1 && image->height >= 1 &&
                        image->rgb.size() ==
                            static_cast<std::size_t>(image->width) * image->height * 3);
            }
            if (pass == 1 || bytes.size() < wlt::checksum_size) {
                break;
            }
            bytes.resize(bytes.size() - wlt::checksum_size);
            seal(bytes);
        }
        check_binding(bytes, image, planted);
        return 0;
    }

    const Built built = build(input, flaw);
    const auto image = wlt::decode(built.bytes.data(), built.bytes.size());
    require(image.has_value() == built.well_formed);
    if (image) {
        check_picture(built, *image);
    }
    check_binding(built.bytes, image, planted);
    return 0;
}
