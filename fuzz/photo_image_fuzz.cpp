// Photo files (img\ is written by others) as the window's photo frame draws them: read, decoded
// within the caps, kept, and stretched over the frame.  The input's first byte picks the frame's
// size and the file's shape: the input's own bytes, or a BMP or PNG header with the input's
// sizes and fields in front of the input's pixel data (compressed for the PNG), so that the
// decoders' size checks and the caps are reached.  Checked:
//  - loading ends in one of its results; a decoded picture is at most photo_kept_side a side;
//    a header that declares more pixels than the cap is never decoded, one within it is never
//    called too large;
//  - the frame's cache draws the same result on a repaint without decoding again.
// (Qt's decoders are not instrumented: coverage counts the program's side only, while the
// sanitizers still watch every byte Qt copies through the C library.)
#include "fuzz/fuzz_support.h"
#include "photo/photo_drawing.h"
#include "tests/support/crafted_image.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

using vantor::fuzz::require;
using vantor::fuzz::scratch;

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

struct Shaped {
    std::string file;
    std::optional<std::int64_t> declared; // pixels the header declares, when the input built one
};

// Sizes up to 65535 a side: past the caps as often as within them.
Shaped shape(int kind, vantor::fuzz::Input& input) {
    Shaped s;
    const auto u16 = [&input] {
        return static_cast<std::uint32_t>(input.byte() | input.byte() << 8);
    };
    if (kind == 1) { // BMP: file header and BITMAPINFOHEADER
        const std::uint32_t width = u16();
        const std::uint32_t height = u16();
        const int top_down = input.byte() % 2;
        static constexpr std::uint16_t depths[] = {1, 4, 8, 16, 24, 32};
        const std::uint16_t depth = depths[input.byte() % 6];
        const std::uint32_t compression = input.byte() % 4;
        const std::uint32_t colours = input.byte();
        s.file = "BM";
        put_le(s.file, 54 + static_cast<std::uint32_t>(input.rest().size()), 4);
        put_le(s.file, 0, 4);
        put_le(s.file, 54 + (depth <= 8 ? 4 * (colours == 0 ? 1u << depth : colours) : 0), 4);
        put_le(s.file, 40, 4);
        put_le(s.file, width, 4);
        put_le(s.file,
               top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)) : height,
               4);
        put_le(s.file, 1, 2);
        put_le(s.file, depth, 2);
        put_le(s.file, compression, 4);
        put_le(s.file, static_cast<std::uint32_t>(input.rest().size()), 4);
        put_le(s.file, 2835, 4);
        put_le(s.file, 2835, 4);
        put_le(s.file, colours, 4);
        put_le(s.file, 0, 4);
        s.file += input.rest();
        s.declared = static_cast<std::int64_t>(width) * height;
    } else if (kind == 2) { // PNG: IHDR with the input's fields, the rest as compressed data
        const std::uint32_t width = u16();
        const std::uint32_t height = u16();
        static constexpr char types[] = {0, 2, 3, 4, 6};
        static constexpr char depths[] = {1, 2, 4, 8, 16};
        QByteArray header;
        vantor::test::png_u32(header, width);
        vantor::test::png_u32(header, height);
        header.append(depths[input.byte() % 5]);
        const char type = types[input.byte() % 5];
        header.append(type);
        header.append("\0\0", 2);
        header.append(static_cast<char>(input.byte() % 2)); // interlace
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        vantor::test::png_chunk(png, "IHDR", header);
        if (type == 3) { // a palette for the indexed type
            const std::string_view palette = input.piece(48);
            vantor::test::png_chunk(
                png, "PLTE", QByteArray(palette.data(), static_cast<qsizetype>(palette.size())));
        }
        const std::string_view pixels = input.rest();
        vantor::test::png_chunk(png, "IDAT",
                                qCompress(reinterpret_cast<const uchar*>(pixels.data()),
                                          static_cast<qsizetype>(pixels.size()))
                                    .mid(4));
        vantor::test::png_chunk(png, "IEND", QByteArray());
        s.file = png.toStdString();
        s.declared = static_cast<std::int64_t>(width) * height;
    } else {
        s.file = std::string(input.rest());
    }
    return s;
}

int draw(const QSize& frame, const std::function<int(QPainter&, const QRect&)>& paint) {
    QImage canvas(frame, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    return paint(painter, QRect(QPoint(0, 0), frame));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The JPEG reader is a plug-in: an application object lets Qt find it.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    vantor::fuzz::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const std::uint8_t pick = input.byte();
    const QSize frames[] = {{102, 126}, {1, 1}, {640, 480}, {3, 200}};
    const QSize frame = frames[pick % 4];
    const Shaped shaped = shape((pick >> 2) % 3, input);
    vantor::fuzz::write_file("photo.jpg", shaped.file);

    const vantor::PhotoImage photo = vantor::load_photo_image("photo.jpg");
    require(photo.result == vantor::photo_drawn || photo.result == vantor::photo_not_an_image ||
            photo.result == vantor::photo_too_large);
    require((photo.result == vantor::photo_drawn) == !photo.image.isNull());
    require(photo.image.width() <= vantor::photo_kept_side &&
            photo.image.height() <= vantor::photo_kept_side);
    if (shaped.declared) {
        // A BMP or PNG (no scaled decoding): the cap is on what the header declares.
        require(*shaped.declared <= vantor::photo_pixel_limit
                    ? photo.result != vantor::photo_too_large
                    : photo.result != vantor::photo_drawn);
    }

    vantor::PhotoFrameCache cache;
    const auto paint = [&cache](QPainter& painter, const QRect& target) {
        return cache.paint(".\\photo.jpg", painter, target);
    };
    const int first = draw(frame, paint);
    require(first == photo.result && draw(frame, paint) == first && cache.decodes() == 1);
    scratch().clear();
    return 0;
}
