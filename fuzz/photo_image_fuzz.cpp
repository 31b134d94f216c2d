// Any bytes as a photo file, drawn as the window draws it: the format decided by the content
// (BMP, JPEG, or whatever else Qt reads), stretched over the photo frame.  The first byte picks
// the frame's size.  Checked: drawing ends in one of its results and never crashes or reads
// out of bounds.  Each input's file is removed after it.  (Qt's decoders are not instrumented:
// coverage counts the program's side only, while the sanitizers still watch every byte Qt
// copies through the C library.)
#include "fuzz/fuzz_support.h"
#include "photo/photo_drawing.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const vantor::fuzz::ScratchDir& scratch() {
    static const vantor::fuzz::ScratchDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The JPEG reader is a plug-in: an application object lets Qt find it.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    (void)scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QSize frames[] = {{102, 126}, {1, 1}, {640, 480}, {3, 200}};
    const QSize frame = frames[data[0] % 4];
    const std::string path = scratch().file("photo.jpg");
    vantor::fuzz::write_file(path,
                             std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    QImage canvas(frame, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    int result = 0;
    {
        QPainter painter(&canvas);
        result = vantor::draw_photo_file(path, painter, QRect(QPoint(0, 0), frame));
    }
    scratch().clear();
    if (result != vantor::photo_drawn && result != vantor::photo_not_an_image &&
        result != vantor::photo_copy_failed) {
        std::abort();
    }
    return 0;
}
