// Drawing photo files into a QImage: format from content, stretch over the whole target,
// result codes, and the paint step's placeholder.

#include "photo/photo_drawing.h"
#include "tests/support/temp_dir.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <filesystem>

namespace vantor::test {
namespace {

const QColor canvas_colour(255, 255, 255);

QImage canvas(int width = 100, int height = 120) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(canvas_colour);
    return image;
}

// Left half red, right half blue: a picture whose halves show where the stretch went.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixelColor(x, y, x < width / 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
        }
    }
    return image;
}

int draw(const std::string& path, QImage& target, const QRect& rect) {
    QPainter painter(&target);
    return draw_photo_file(path, painter, rect);
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
           std::abs(a.blue() - b.blue()) <= 10;
}

TEST(PhotoDrawing, ContentDecidesTheFormat) {
    TempDir dir(true);
    // A BMP under a JPEG name, and a PNG under a BMP name.
    ASSERT_TRUE(halves(10, 10).save(QString::fromStdString(dir.file("bmp.jpg")), "BMP"));
    ASSERT_TRUE(halves(10, 10).save(QString::fromStdString(dir.file("png.bmp")), "PNG"));
    for (const char* name : {"bmp.jpg", "png.bmp"}) {
        QImage target = canvas();
        EXPECT_EQ(draw(name, target, target.rect()), photo_drawn) << name;
        EXPECT_TRUE(near(target.pixelColor(5, 60), QColor(255, 0, 0))) << name;
        EXPECT_TRUE(near(target.pixelColor(95, 60), QColor(0, 0, 255))) << name;
    }
}

TEST(PhotoDrawing, StretchFillsTheWholeTargetWithoutKeepingTheAspect) {
    TempDir dir(true);
    // Wide picture into a tall frame placed inside a larger canvas.
    ASSERT_TRUE(halves(40, 10).save("wide.bmp", "BMP"));
    QImage target = canvas(100, 120);
    const QRect frame(10, 20, 60, 70);
    ASSERT_EQ(draw("wide.bmp", target, frame), photo_drawn);

    for (const int y : {frame.top(), frame.center().y(), frame.bottom()}) {
        EXPECT_TRUE(near(target.pixelColor(frame.left(), y), QColor(255, 0, 0))) << y;
        EXPECT_TRUE(near(target.pixelColor(frame.left() + 25, y), QColor(255, 0, 0))) << y;
        EXPECT_TRUE(near(target.pixelColor(frame.right() - 25, y), QColor(0, 0, 255))) << y;
        EXPECT_TRUE(near(target.pixelColor(frame.right(), y), QColor(0, 0, 255))) << y;
    }
    // Nothing outside the frame is touched.
    for (const QPoint p : {QPoint(frame.left() - 1, 50), QPoint(frame.right() + 1, 50),
                           QPoint(30, frame.top() - 1), QPoint(30, frame.bottom() + 1)}) {
        EXPECT_EQ(target.pixelColor(p), canvas_colour) << p.x() << "," << p.y();
    }
}

TEST(PhotoDrawing, ResultCodes) {
    TempDir dir(true);
    ASSERT_TRUE(halves(4, 4).save("ok.bmp", "BMP"));
    dir.write("text.jpg", "not a picture at all");
    dir.write("empty.bmp", "");

    struct Case {
        const char* path;
        QRect rect;
        int expected;
    };
    const QRect full(0, 0, 100, 120);
    const Case cases[] = {
        {"", full, photo_drawn}, // nothing to draw
        {"missing.bmp", full, photo_not_an_image},
        {"text.jpg", full, photo_not_an_image},
        {"empty.bmp", full, photo_not_an_image},
        {"ok.bmp", QRect(0, 0, 0, 50), photo_no_target},
        {"ok.bmp", QRect(0, 0, 50, 0), photo_no_target},
    };
    for (const Case& c : cases) {
        QImage target = canvas();
        EXPECT_EQ(draw(c.path, target, c.rect), c.expected) << c.path;
        EXPECT_EQ(target.pixelColor(0, 0), canvas_colour) << c.path;
    }

    QPainter inactive;
    EXPECT_EQ(draw_photo_file("ok.bmp", inactive, full), photo_copy_failed);
}

TEST(PhotoDrawing, PaintStepDrawsThePlaceholderForAMissingPhoto) {
    TempDir dir(true);
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    ASSERT_TRUE(green.save("none.bmp", "BMP"));
    std::filesystem::create_directory(dir.path() / "img");
    ASSERT_TRUE(halves(8, 8).save("img/K.bmp", "BMP"));

    struct Case {
        const char* current;
        QColor expected_left;
    };
    const Case cases[] = {
        {"", QColor(0, 200, 0)},                 // start-up: no photo yet
        {".\\img\\gone.bmp", QColor(0, 200, 0)}, // missing file
        {".\\img\\K.bmp", QColor(255, 0, 0)},    // the photo itself
    };
    for (const Case& c : cases) {
        QImage target = canvas();
        QPainter painter(&target);
        EXPECT_EQ(paint_photo(c.current, painter, target.rect()), photo_drawn);
        painter.end();
        EXPECT_TRUE(near(target.pixelColor(2, 60), c.expected_left)) << c.current;
    }

    // The shown photo deleted: the next paint shows the placeholder.
    std::filesystem::remove(dir.path() / "img" / "K.bmp");
    QImage target = canvas();
    QPainter painter(&target);
    paint_photo(".\\img\\K.bmp", painter, target.rect());
    painter.end();
    EXPECT_TRUE(near(target.pixelColor(2, 60), QColor(0, 200, 0)));
}

} // namespace
} // namespace vantor::test
