/*
 * Encodes an RGB picture into a small palette-indexed file, and decodes such a file back into a
 * full-size picture and a BMP. encode averages the picture down to a grid of cells and picks a
 * palette for those cells by k-means. It then writes a header, the palette, one 4-bit index per
 * cell (two per byte, the first cell in the high half) and a checksum over all the bytes before
 * it. decode checks the header, the exact length, the checksum and every index, then scales the
 * grid back up by blending neighbouring cells. Nothing keeps state between calls.
 */
#include "tools/wltrs-standin/wlt_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vantor::wlt {

namespace {

void put_u16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

unsigned get_u16(const std::uint8_t* p) {
    return p[0] | (unsigned{p[1]} << 8);
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

struct Colour {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Squared RGB distance, at most 3 × 255² = 195075, well inside int; comparing squares needs no
// square root.
int distance2(const Colour& a, const Colour& b) {
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The weights sum to 1000, so the result is a brightness times 1000; it only orders cells, so the
// scale does not matter.
int luminance(const Colour& c) {
    return 299 * c.r + 587 * c.g + 114 * c.b;
}

// Box average of the source pixels each grid cell covers.
std::vector<Colour> average_to_grid(const RgbImage& image, int grid_width, int grid_height) {
    std::vector<Colour> cells;
    cells.reserve(static_cast<std::size_t>(grid_width) * grid_height);
    for (int cy = 0; cy < grid_height; ++cy) {
        // Bounds are computed in 64 bits so that cy times a large picture side cannot overflow
        // int. With height 126 and 42 rows, row cy covers source rows 3cy to 3cy+2.
        const int y0 = static_cast<int>(std::int64_t{cy} * image.height / grid_height);
        // The max keeps at least one source row per cell when the grid is taller than the picture:
        // height 10 over 42 rows gives cells 0 to 4 all y0 0 and y1 1, so count never reaches
        // zero.
        const int y1 =
            std::max(y0 + 1, static_cast<int>(std::int64_t{cy + 1} * image.height / grid_height));
        for (int cx = 0; cx < grid_width; ++cx) {
            const int x0 = static_cast<int>(std::int64_t{cx} * image.width / grid_width);
            const int x1 =
                std::max(x0 + 1, static_cast<int>(std::int64_t{cx + 1} * image.width / grid_width));
            std::int64_t sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row =
                    image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x0) * 3;
                for (int x = x0; x < x1; ++x, row += 3) {
                    sum[0] += row[0];
                    sum[1] += row[1];
                    sum[2] += row[2];
                }
            }
            // Adding count/2 before dividing rounds to nearest, halves upward: a sum of 10 over 4
            // pixels gives 3.
            const std::int64_t count = std::int64_t{y1 - y0} * (x1 - x0);
            cells.push_back({static_cast<int>((sum[0] + count / 2) / count),
                             static_cast<int>((sum[1] + count / 2) / count),
                             static_cast<int>((sum[2] + count / 2) / count)});
        }
    }
    return cells;
}

// A few rounds of k-means, started from colours spread evenly by brightness: deterministic,
// and good enough for a photo of a face on a plain background.
std::vector<Colour> choose_palette(const std::vector<Colour>& cells, int size) {
    // stable_sort keeps cells of equal brightness in grid order, so the seeds, and the whole
    // result, are deterministic.
    std::vector<std::size_t> order(cells.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return luminance(cells[a]) < luminance(cells[b]);
    });
    std::vector<Colour> palette;
    // Seed k is the middle cell of the k-th of size equal brightness bands: with 1428 cells and 16
    // colours, seed 0 is order[44] and seed 15 is order[1383]. The index stays below cells.size()
    // because encode never asks for more colours than there are cells.
    for (int k = 0; k < size; ++k) {
        palette.push_back(cells[order[(2 * static_cast<std::size_t>(k) + 1) * cells.size() /
                                      (2 * static_cast<std::size_t>(size))]]);
    }
    std::vector<int> nearest(cells.size(), 0);
    // A fixed twelve rounds with no convergence test, so every picture takes the same work.
    for (int round = 0; round < 12; ++round) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            int best = 0;
            // Strict less-than leaves a tie with the lowest palette index.
            for (int k = 1; k < size; ++k) {
                if (distance2(cells[i], palette[k]) < distance2(cells[i], palette[best])) {
                    best = k;
                }
            }
            nearest[i] = best;
        }
        std::vector<std::int64_t> sums(static_cast<std::size_t>(size) * 4, 0);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::int64_t* s = &sums[static_cast<std::size_t>(nearest[i]) * 4];
            s[0] += cells[i].r;
            s[1] += cells[i].g;
            s[2] += cells[i].b;
            s[3] += 1;
        }
        for (int k = 0; k < size; ++k) {
            const std::int64_t* s = &sums[static_cast<std::size_t>(k) * 4];
            if (s[3] > 0) { // an empty cluster keeps its colour
                palette[k] = {static_cast<int>((s[0] + s[3] / 2) / s[3]),
                              static_cast<int>((s[1] + s[3] / 2) / s[3]),
                              static_cast<int>((s[2] + s[3] / 2) / s[3])};
            }
        }
    }
    return palette;
}

int nearest_index(const Colour& c, const std::vector<Colour>& palette) {
    int best = 0;
    for (int k = 1; k < static_cast<int>(palette.size()); ++k) {
        if (distance2(c, palette[k]) < distance2(c, palette[best])) {
            best = k;
        }
    }
    return best;
}

// Position in the grid of output pixel `i` of `out` pixels over `grid` cells (cell centres
// line up with the centres of the pixels they stand for).
struct Sample {
    int low;
    int high;
    double weight; // of `high`
};

// For 102 pixels over 34 cells: pixel 0 gives g −0.33, clamped to 0; pixel 4, the centre of cell
// 1, gives g 1.0 exactly, weight 0; pixel 2 gives cell 0 with weight 0.33 of cell 1; pixel 101
// clamps to 33, where high equals low.
Sample sample_at(int i, int out, int grid) {
    double g = (i + 0.5) * grid / out - 0.5;
    g = std::clamp(g, 0.0, static_cast<double>(grid - 1));
    const int low = static_cast<int>(std::floor(g));
    const int high = std::min(low + 1, grid - 1);
    return {low, high, g - low};
}

} // namespace

// 32-bit FNV-1a: each byte is xored in, then the hash is multiplied by the FNV prime, wrapping
// modulo 2³².
std::uint32_t checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

std::vector<std::uint8_t> encode(const RgbImage& image, const EncodeOptions& options) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
        return {};
    }
    // A grid side may exceed neither the output side nor 255, because each grid side is written in
    // one byte and decode rejects a grid larger than the picture.
    if (options.width < 1 || options.width > max_picture_side || options.height < 1 ||
        options.height > max_picture_side || options.grid_width < 1 ||
        options.grid_width > std::min(options.width, max_grid_side) || options.grid_height < 1 ||
        options.grid_height > std::min(options.height, max_grid_side) || options.palette_size < 1 ||
        options.palette_size > max_palette) {
        return {};
    }

    const std::vector<Colour> cells =
        average_to_grid(image, options.grid_width, options.grid_height);
    // A grid with fewer cells than palette_size, such as 2 × 1, gets only as many colours as
    // cells, so the seeds come from distinct cells.
    const int palette_size = std::min<int>(options.palette_size, static_cast<int>(cells.size()));
    const std::vector<Colour> palette = choose_palette(cells, palette_size);

    // Header layout: four magic bytes, the version, width and height as u16, then grid width, grid
    // height and palette size as single bytes, twelve bytes in all.
    std::vector<std::uint8_t> out(magic, magic + 4);
    out.push_back(version);
    put_u16(out, static_cast<unsigned>(options.width));
    put_u16(out, static_cast<unsigned>(options.height));
    out.push_back(static_cast<std::uint8_t>(options.grid_width));
    out.push_back(static_cast<std::uint8_t>(options.grid_height));
    out.push_back(static_cast<std::uint8_t>(palette_size));
    for (const Colour& c : palette) {
        out.push_back(static_cast<std::uint8_t>(c.r));
        out.push_back(static_cast<std::uint8_t>(c.g));
        out.push_back(static_cast<std::uint8_t>(c.b));
    }
    // Cells go two per byte, the even cell in the high half. With an odd count the last low half
    // is 0, which decode requires.
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        const int high = nearest_index(cells[i], palette);
        const int low = i + 1 < cells.size() ? nearest_index(cells[i + 1], palette) : 0;
        out.push_back(static_cast<std::uint8_t>((high << 4) | low));
    }
    // The checksum covers every byte before it, the magic included.
    put_u32(out, checksum(out.data(), out.size()));
    return out;
}

std::optional<RgbImage> decode(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < header_size + checksum_size || size > max_file_size) {
        return std::nullopt;
    }
    if (std::memcmp(data, magic, sizeof magic) != 0 || data[4] != version) {
        return std::nullopt;
    }
    const int width = static_cast<int>(get_u16(data + 5));
    const int height = static_cast<int>(get_u16(data + 7));
    const int grid_width = data[9];
    const int grid_height = data[10];
    const int palette_size = data[11];
    if (width < 1 || width > max_picture_side || height < 1 || height > max_picture_side ||
        grid_width < 1 || grid_width > width || grid_height < 1 || grid_height > height ||
        palette_size < 1 || palette_size > max_palette) {
        return std::nullopt;
    }
    const std::size_t cell_count = static_cast<std::size_t>(grid_width) * grid_height;
    // For the default options: 12 header + 48 palette + 714 packed (1428 cells) + 4 checksum = 778
    // bytes; any other length is rejected.
    const std::size_t expected = header_size + 3 * static_cast<std::size_t>(palette_size) +
                                 (cell_count + 1) / 2 + checksum_size;
    if (size != expected) {
        return std::nullopt;
    }
    // Checked only after the length matches, so data + size − 4 is the checksum position the
    // header implies.
    if (checksum(data, size - checksum_size) != get_u32(data + size - checksum_size)) {
        return std::nullopt;
    }

    const std::uint8_t* palette = data + header_size;
    const std::uint8_t* packed = palette + 3 * palette_size;
    std::vector<std::uint8_t> cells(cell_count);
    for (std::size_t i = 0; i < cell_count; ++i) {
        const std::uint8_t byte = packed[i / 2];
        const int index = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
        // A palette smaller than 16 leaves some index values unused; any such index rejects the
        // file.
        if (index >= palette_size) {
            return std::nullopt;
        }
        cells[i] = static_cast<std::uint8_t>(index);
    }
    if (cell_count % 2 == 1 && (packed[cell_count / 2] & 0x0F) != 0) {
        return std::nullopt; // the unused last half byte is always 0
    }

    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* out = image.rgb.data();
    // Each output pixel blends the four grid cells around its position, first along x in the upper
    // and lower rows, then along y.
    for (int y = 0; y < height; ++y) {
        const Sample sy = sample_at(y, height, grid_height);
        for (int x = 0; x < width; ++x) {
            const Sample sx = sample_at(x, width, grid_width);
            const auto colour = [&](int gx, int gy, int channel) {
                return palette[3 * cells[static_cast<std::size_t>(gy) * grid_width + gx] + channel];
            };
            for (int channel = 0; channel < 3; ++channel) {
                const double top = colour(sx.low, sy.low, channel) * (1 - sx.weight) +
                                   colour(sx.high, sy.low, channel) * sx.weight;
                const double bottom = colour(sx.low, sy.high, channel) * (1 - sx.weight) +
                                      colour(sx.high, sy.high, channel) * sx.weight;
                // The weights of each blend sum to 1, so value lies between palette bytes; lround
                // and the clamp turn it into a byte.
                const double value = top * (1 - sy.weight) + bottom * sy.weight;
                *out++ = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            }
        }
    }
    return image;
}

std::vector<std::uint8_t> bmp_file(const RgbImage& image) {
    // Rows are padded to a multiple of four bytes: width 102 needs 306 bytes, stored as 308; 126
    // rows then take 38808 bytes and the file 38862.
    const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
    const std::size_t pixel_bytes = stride * static_cast<std::size_t>(image.height);
    const std::size_t offset = 14 + 40;
    std::vector<std::uint8_t> out;
    out.reserve(offset + pixel_bytes);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    // The whole file size, then the two reserved 16-bit fields written as one zero, then the
    // offset where the pixels start.
    put_u32(out, static_cast<std::uint32_t>(offset + pixel_bytes));
    put_u32(out, 0);
    put_u32(out, static_cast<std::uint32_t>(offset));
    // BITMAPINFOHEADER: positive height, so rows are stored bottom-up
    put_u32(out, 40);
    put_u32(out, static_cast<std::uint32_t>(image.width));
    put_u32(out, static_cast<std::uint32_t>(image.height));
    put_u16(out, 1);  // planes
    put_u16(out, 24); // bits per pixel
    put_u32(out, 0);  // BI_RGB
    put_u32(out, static_cast<std::uint32_t>(pixel_bytes));
    put_u32(out, 2835); // 72 dpi
    put_u32(out, 2835);
    put_u32(out, 0);
    put_u32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        for (int x = 0; x < image.width; ++x, row += 3) {
            out.push_back(row[2]); // BMP pixels are blue, green, red
            out.push_back(row[1]);
            out.push_back(row[0]);
        }
        for (std::size_t pad = static_cast<std::size_t>(image.width) * 3; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return out;
}

// Only a dot inside the last component counts: /x/p.wlt gives /x/p.bmp, while /a.b/photo gives
// /a.b/photo.bmp.
std::string bmp_path_for(const std::string& wlt_path) {
    const std::size_t slash = wlt_path.rfind('/');
    const std::size_t component = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = wlt_path.rfind('.');
    if (dot != std::string::npos && dot >= component) {
        return wlt_path.substr(0, dot) + ".bmp";
    }
    return wlt_path + ".bmp";
}

} // namespace vantor::wlt
