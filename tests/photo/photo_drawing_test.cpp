// Drawing photo files into a QImage: format from content, stretch over the whole target,
// result codes, the paint step's placeholder, the caps on what a crafted photo may cost, and the
// frame's decode-once cache.

#include "photo/photo_drawing.h"
#include "tests/support/crafted_image.h"
#include "tests/support/temp_dir.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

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

// The placeholder ".\none.bmp", all green, and an empty photo store, in the working directory.
const QColor placeholder_colour(0, 200, 0);
void lay_out_store(const TempDir& dir) {
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(placeholder_colour);
    ASSERT_TRUE(green.save("none.bmp", "BMP"));
    std::filesystem::create_directory(dir.path() / "img");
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
    lay_out_store(dir);
    ASSERT_TRUE(halves(8, 8).save("img/K.bmp", "BMP"));

    struct Case {
        const char* current;
        QColor expected_left;
    };
    const Case cases[] = {
        {"", placeholder_colour},                 // start-up: no photo yet
        {".\\img\\gone.bmp", placeholder_colour}, // missing file
        {".\\img\\K.bmp", QColor(255, 0, 0)},     // the photo itself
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
    EXPECT_TRUE(near(target.pixelColor(2, 60), placeholder_colour));
}

TEST(PhotoCaps, ACraftedPictureCostsBoundedMemory) {
    TempDir dir(true);
    // The header alone says how large the picture is: a few dozen bytes declare 20000 x 20000
    // (400 million pixels, 1.6 GB once drawn), and are refused before anything is decoded.
    const std::string huge = crafted_png(20000, 20000, false);
    ASSERT_LT(huge.size(), 100u);
    dir.write("huge.png", huge);
    dir.write("over.jpg", crafted_png(4097, 4096, false)); // just over the cap, another name
    // A top-down BMP declares a negative height; its rows are 1 bit a pixel, so the decoder's
    // own allocation is small, but stretching it works on a 32-bit copy of 4096 x 16384.
    dir.write("top-down.bmp", crafted_bmp(4096, -16384, 4096 / 8 * 16384));
    // Within the cap, but larger than a frame needs: kept reduced, the aspect kept.
    dir.write("large.bmp", crafted_png(3000, 1500, true));
    dir.write("card.png", crafted_png(102, 126, true));

    struct Case {
        const char* path;
        int result;
        QSize kept;
    };
    const Case cases[] = {
        {"huge.png", photo_too_large, QSize(0, 0)},
        {"over.jpg", photo_too_large, QSize(0, 0)},
        {"top-down.bmp", photo_too_large, QSize(0, 0)},
        {"large.bmp", photo_drawn, QSize(photo_kept_side, photo_kept_side / 2)},
        {"card.png", photo_drawn, QSize(102, 126)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PhotoImage photo = load_photo_image(c.path);
        EXPECT_EQ(photo.result, c.result);
        EXPECT_EQ(photo.image.size(), c.kept);
        QImage target = canvas();
        EXPECT_EQ(draw(c.path, target, target.rect()), c.result);
    }
}

TEST(PhotoCaps, OnlyARegularFileOfAPhotoFormatIsRead) {
    TempDir dir(true);
    ASSERT_TRUE(halves(8, 8).save("ok.bmp", "BMP"));
    ASSERT_TRUE(halves(8, 8).save("pixmap.jpg", "PPM")); // Qt reads it, a photo is no PPM
    std::filesystem::create_symlink(dir.file("ok.bmp"), dir.file("link.bmp"));
    ASSERT_EQ(::mkfifo("fifo.bmp", 0600), 0); // opened for reading, it would wait for a writer
    dir.write("big.bmp", std::string(photo_file_limit + 1, 'B'));

    for (const char* path : {"pixmap.jpg", "link.bmp", "fifo.bmp", "big.bmp"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(load_photo_image(path).result, photo_not_an_image);
    }
    EXPECT_EQ(load_photo_image("ok.bmp").result, photo_drawn);
}

TEST(PhotoFrameCache, DecodesOncePerShownPhotoAndSeesItChange) {
    TempDir dir(true);
    lay_out_store(dir);
    ASSERT_TRUE(halves(8, 8).save("img/A.bmp", "BMP"));
    ASSERT_TRUE(halves(8, 8).save("img/B.bmp", "BMP"));

    PhotoFrameCache cache;
    const auto paint = [&cache](const std::string& current,
                                const QRect& rect = QRect(0, 0, 100, 120)) {
        QImage target = canvas();
        QPainter painter(&target);
        EXPECT_EQ(cache.paint(current, painter, rect), photo_drawn);
        painter.end();
        return target.pixelColor(2, 60);
    };

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* current;
        QRect rect;
        int decodes;
        QColor left;
    };
    const QRect frame(0, 0, 100, 120);
    const Step steps[] = {
        {"first paint", [] {}, ".\\img\\A.bmp", frame, 1, QColor(255, 0, 0)},
        {"repaint", [] {}, ".\\img\\A.bmp", frame, 1, QColor(255, 0, 0)},
        {"resized frame", [] {}, ".\\img\\A.bmp", QRect(0, 0, 60, 100), 1, QColor(255, 0, 0)},
        {"another swipe", [] {}, ".\\img\\B.bmp", frame, 2, QColor(255, 0, 0)},
        {"photo replaced", // written aside and renamed, as the store's writers do
         [] {
             ASSERT_TRUE(halves(8, 8).mirrored(true, false).save("img/B.new", "BMP"));
             std::filesystem::rename("img/B.new", "img/B.bmp");
         },
         ".\\img\\B.bmp", frame, 3, QColor(0, 0, 255)},
        {"photo gone", [] { std::filesystem::remove("img/B.bmp"); }, ".\\img\\B.bmp", frame, 4,
         placeholder_colour},
        {"placeholder again", [] {}, ".\\img\\B.bmp", frame, 4, placeholder_colour},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_TRUE(near(paint(step.current, step.rect), step.left));
        EXPECT_EQ(cache.decodes(), step.decodes);
    }
}

} // namespace
} // namespace vantor::test
