// From a picture to the screen: encoded as a stand-in raw photo, decoded by the stand-in
// library through the real dlopen path, chosen for the swipe and drawn.

#include "photo/photo_drawing.h"
#include "photo/photo_store.h"
#include "record/swipe_record.h"
#include "tests/photo/photo_fixture.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

namespace vantor::test {
namespace {

class PhotoRoundTrip : public PhotoStoreTest {
protected:
    // Shows the swipe of `id` as the window does, and returns the drawn 60 x 70 frame.
    QImage show_and_draw(const std::string& id) {
        SwipeRecord record;
        record.id_number = id;
        record.name = "Wang";
        const std::string current = photo_path_for(record);
        EXPECT_EQ(current, photo_file(id, ".bmp"));
        QImage frame(60, 70, QImage::Format_RGB32);
        frame.fill(Qt::white);
        QPainter painter(&frame);
        EXPECT_EQ(paint_photo(current, painter, frame.rect()), photo_drawn);
        return frame;
    }

    static void expect_card_picture(const QImage& frame) {
        const QColor top = frame.pixelColor(30, 8);
        const QColor bottom = frame.pixelColor(30, 62);
        EXPECT_NEAR(top.red(), 30, 10);
        EXPECT_NEAR(top.blue(), 120, 10);
        EXPECT_NEAR(bottom.red(), 230, 10);
        EXPECT_NEAR(bottom.green(), 230, 10);
    }
};

TEST_F(PhotoRoundTrip, EncodedPhotoIsDecodedAndDrawn) {
    set_parse_image(0);
    install_decoder();
    const std::string bytes = card_wlt_bytes();
    EXPECT_LE(bytes.size(), 1024u); // as compact as a card's own photo
    work_.write("img/110101199001011234.wlt", bytes);

    expect_card_picture(show_and_draw("110101199001011234"));
}

#ifdef VANTOR_STANDIN_PROGRAM
TEST_F(PhotoRoundTrip, StandinPhotoCommandMakesADecodableRawPhoto) {
    set_parse_image(0);
    install_decoder();
    ASSERT_TRUE(card_picture().save(QString::fromStdString(work_.file("card.png")), "PNG"));
    const std::string command =
        std::string("'") + VANTOR_STANDIN_PROGRAM + "' photo card.png img/110101199001011234.wlt";
    ASSERT_EQ(std::system(command.c_str()), 0);

    expect_card_picture(show_and_draw("110101199001011234"));
}
#endif

} // namespace
} // namespace vantor::test
