/*
 * Gives each photo-store test a clean process state. SetUp resets the process-wide decoder,
 * installs the recording sink and points the program directory at a temporary home. It keeps the
 * previous sink and directory so that TearDown can put them back. Tests then write config.ini and
 * raw photos into the working directory and may copy the decoder library into home; decoder_loaded
 * asks the dynamic loader whether that copy is resident. The free helpers build a two-tone
 * picture, pack it as RGB, encode it, and make repeatable bytes that are no photo.
 */
#include "tests/photo/photo_fixture.h"

#include "photo/photo_decoder.h"
#include "utility/environment.h"

#include <dlfcn.h>
#include <filesystem>

namespace vantor::test {

void PhotoStoreTest::SetUp() {
    // Runs before the sink swap, so no decoder loaded by an earlier test carries into this one.
    reset_photo_decoder_for_tests();
    previous_sink_ = set_photo_message_sink(&sink_);
    previous_home_ = program_directory();
    set_program_directory(home_.path().string());
    // img is the folder the store's paths name, as in .\img\K.bmp.
    std::filesystem::create_directory(work_.path() / "img");
}

void PhotoStoreTest::TearDown() {
    // Unloads the decoder before its program directory disappears.
    reset_photo_decoder_for_tests();
    set_photo_message_sink(previous_sink_);
    set_program_directory(previous_home_);
}

void PhotoStoreTest::set_parse_image(int value) {
    // Writes CRLF lines, for example "[data]\r\nparse-image=0\r\n" for value 0.
    work_.write("config.ini", "[data]\r\nparse-image=" + std::to_string(value) + "\r\n");
}

void PhotoStoreTest::install_decoder() {
    // overwrite_existing lets a test install again, as the loop in
    // ParseImageOneNeverLoadsTheDecoder does.
    std::filesystem::copy_file(VANTOR_WLTRS_LIBRARY, home_.path() / "libWltRS.so",
                               std::filesystem::copy_options::overwrite_existing);
}

bool PhotoStoreTest::decoder_loaded() const {
    const std::string path = home_.file("libWltRS.so");
    // RTLD_NOLOAD never loads the library; it only returns a handle when it is already resident.
    // That handle adds a reference, which dlclose then drops.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

bool PhotoStoreTest::exists(const std::string& relative) const {
    return std::filesystem::exists(work_.path() / relative);
}

QImage card_picture() {
    QImage image(102, 126, QImage::Format_RGB888);
    image.fill(QColor(230, 230, 220));
    // Rows 0 to 62 are the top half of the 126 rows and are painted dark; rows 63 to 125 keep the
    // light fill.
    for (int y = 0; y < 63; ++y) {
        for (int x = 0; x < 102; ++x) {
            image.setPixelColor(x, y, QColor(30, 40, 120));
        }
    }
    return image;
}

wlt::RgbImage to_rgb(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    wlt::RgbImage rgb;
    rgb.width = image.width();
    rgb.height = image.height();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        // Copies only width * 3 bytes per row and skips Qt's scan-line padding: 306 of the 308
        // bytes for 102 pixels, 38556 in all.
        rgb.rgb.insert(rgb.rgb.end(), line, line + image.width() * 3);
    }
    return rgb;
}

std::string card_wlt_bytes() {
    const std::vector<std::uint8_t> bytes = wlt::encode(to_rgb(card_picture()));
    return std::string(bytes.begin(), bytes.end());
}

std::string garbage(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is below 251 and is the same on every run; i = 0 gives 7, i = 1 gives 138, and
        // i = 2 gives 269 % 251 = 18.
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    return bytes;
}

} // namespace vantor::test
