#pragma once
// The stand-in raw card photo format (".wlt") and the BMP the stand-in decoder writes.
// README.md beside this file describes the bytes.  Pure C++, no dependencies, so that the
// decoder can be fuzzed on its own.  Nothing here throws except std::bad_alloc; decoding
// rejects every input that is not exactly a well-formed file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::wlt {

// 8-bit RGB pixels, rows from the top, no padding: rgb.size() == width * height * 3.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

inline constexpr char magic[4] = {'V', 'W', 'L', 'T'};
inline constexpr std::uint8_t version = 1;
inline constexpr std::size_t header_size = 12;
inline constexpr std::size_t checksum_size = 4;
inline constexpr int max_picture_side = 1024;
inline constexpr int max_grid_side = 255;
inline constexpr int max_palette = 16;
// Largest well-formed file: full palette and the largest grid.
inline constexpr std::size_t max_file_size =
    header_size + 3 * max_palette + (max_grid_side * max_grid_side + 1) / 2 + checksum_size;

// A card photo: 102 x 126 pixels, kept as a 34 x 42 grid (one cell per 3 x 3 pixels).
struct EncodeOptions {
    int width = 102;
    int height = 126;
    int grid_width = 34;
    int grid_height = 42;
    int palette_size = 16;
};

// Encodes `image` (any size, at least 1 x 1): the picture is averaged down to the grid, a
// palette is chosen for the grid's colours and every cell stored as a palette index.  The empty
// vector for an empty image or options out of range.
std::vector<std::uint8_t> encode(const RgbImage& image, const EncodeOptions& options = {});

// Decodes a whole file.  std::nullopt for anything that is not exactly a well-formed file:
// wrong magic or version, sizes out of range, a length other than the one the header implies,
// an index outside the palette, a checksum mismatch.
std::optional<RgbImage> decode(const std::uint8_t* data, std::size_t size);

// A 24-bit uncompressed BMP (bottom-up rows, padded to 4 bytes) of `image`.
std::vector<std::uint8_t> bmp_file(const RgbImage& image);

// FNV-1a, 32 bits: the checksum at the end of a file.
std::uint32_t checksum(const std::uint8_t* data, std::size_t size);

// The BMP's path for a raw photo's path: the extension of the last component replaced by
// ".bmp" (added when there is none).
std::string bmp_path_for(const std::string& wlt_path);

} // namespace vantor::wlt
