#pragma once
// A photo store in a fresh working directory, with its own program directory (where the
// decoder library may be placed), a recorder for the store's messages, and the process-wide
// decoder state reset before and after each test.

#include "photo/photo_messages.h"
#include "tests/support/temp_dir.h"
#include "tools/wltrs-standin/wlt_format.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor::test {

struct RecordingSink : PhotoMessageSink {
    void show_photo_message(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

class PhotoStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes [data] parse-image into .\config.ini of the working directory.
    void set_parse_image(int value);
    // Copies the built decoder stand-in into the program directory.
    void install_decoder();
    // True when that copy is loaded into the process now.
    bool decoder_loaded() const;

    // A file in the working directory, by its path relative to it ("img/K.bmp").
    std::string read(const std::string& relative) const {
        return TempDir::read(work_.file(relative));
    }
    bool exists(const std::string& relative) const;

    TempDir work_{true};
    TempDir home_;
    RecordingSink sink_;

private:
    std::string previous_home_;
    PhotoMessageSink* previous_sink_ = nullptr;
};

// A 102 x 126 card-like picture: a dark top half and a light bottom half.
QImage card_picture();
wlt::RgbImage to_rgb(const QImage& image);
// card_picture() in the stand-in raw format.
std::string card_wlt_bytes();
// Bytes that are no raw photo.
std::string garbage(std::size_t size);

} // namespace vantor::test
