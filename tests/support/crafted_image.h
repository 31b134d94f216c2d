#pragma once
// Picture files whose headers declare any size, for the caps on what a photo may cost.
// Header-only, Qt Core; shared by the photo tests and the photo bench.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::test {

inline std::uint32_t png_crc(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void png_u32(QByteArray& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

inline void png_chunk(QByteArray& out, const char* type, const QByteArray& data) {
    png_u32(out, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out += typed;
    png_u32(out, png_crc(typed));
}

// A PNG, 8-bit grey, every pixel black.  With `pixels` the image data is all there (a picture of
// width x height, still small on disk since it compresses ~1000:1); without, the data holds no
// rows at all, so the file is a few dozen bytes whatever it declares.
inline std::string crafted_png(int width, int height, bool pixels) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    png_u32(header, static_cast<std::uint32_t>(width));
    png_u32(header, static_cast<std::uint32_t>(height));
    header.append("\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, no filter, no interlace
    png_chunk(png, "IHDR", header);
    // Each row is its filter byte and one byte a pixel, all 0.  qCompress puts the length before
    // the zlib stream.
    const QByteArray rows(pixels ? static_cast<qsizetype>(height) * (width + 1) : 0, '\0');
    png_chunk(png, "IDAT", qCompress(rows, 9).mid(4));
    png_chunk(png, "IEND", QByteArray());
    return png.toStdString();
}

// A 1-bit BMP with a black-and-white palette and `pixel_bytes` bytes of pixels; a negative height
// declares the rows top-down.
inline std::string crafted_bmp(int width, int height, std::size_t pixel_bytes) {
    QByteArray bmp("BM", 2);
    const auto le = [&bmp](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            bmp.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    le(static_cast<std::uint32_t>(62 + pixel_bytes), 4);
    le(0, 4);
    le(62, 4); // the pixels follow the two palette entries
    le(40, 4);
    le(static_cast<std::uint32_t>(width), 4);
    le(static_cast<std::uint32_t>(height), 4);
    le(1, 2);
    le(1, 2); // 1 bit a pixel
    le(0, 4); // no compression
    le(static_cast<std::uint32_t>(pixel_bytes), 4);
    le(2835, 4);
    le(2835, 4);
    le(2, 4);
    le(0, 4);
    le(0x000000, 4);
    le(0xFFFFFF, 4);
    bmp.append(QByteArray(static_cast<qsizetype>(pixel_bytes), '\0'));
    return bmp.toStdString();
}

} // namespace vantor::test
