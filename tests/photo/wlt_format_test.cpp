// The stand-in raw photo format and the stand-in decoder library's GetBmp.

#include "tests/photo/photo_fixture.h"
#include "tools/wltrs-standin/wlt_format.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace vantor::test {
namespace {

std::vector<std::uint8_t> valid_file() {
    return wlt::encode(to_rgb(card_picture()));
}

// Rewrites the checksum so that only the field under test is wrong.
std::vector<std::uint8_t> resealed(std::vector<std::uint8_t> bytes) {
    // The checksum covers all but the last four bytes and is stored in them low byte first; a sum
    // of 0x01020304 is written as 04 03 02 01.
    const std::uint32_t sum = wlt::checksum(bytes.data(), bytes.size() - 4);
    for (int i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    return bytes;
}

TEST(WltFormat, EncodesACardPhotoCompactlyAndDecodesIt) {
    const std::vector<std::uint8_t> bytes = valid_file();
    // A card photo must fit in 1024 bytes, which is the size up to which the store drops an
    // undecodable raw photo.
    EXPECT_LE(bytes.size(), 1024u);
    const auto image = wlt::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 102);
    ASSERT_EQ(image->height, 126);
    const auto pixel = [&](int x, int y, int channel) {
        // Pixels are packed row-major, three bytes each, with a row width of 102. Channel 0 is red
        // and 2 is blue; (10,10) lies in the dark half and (90,120) in the light half.
        return int{image->rgb[(static_cast<std::size_t>(y) * 102 + x) * 3 + channel]};
    };
    EXPECT_NEAR(pixel(10, 10, 0), 30, 6);
    EXPECT_NEAR(pixel(10, 10, 2), 120, 6);
    EXPECT_NEAR(pixel(90, 120, 0), 230, 6);
    EXPECT_NEAR(pixel(90, 120, 2), 220, 6);
}

TEST(WltFormat, RejectsEveryMalformedFile) {
    const std::vector<std::uint8_t> good = valid_file();
    EXPECT_FALSE(wlt::decode(nullptr, 0));
    // Every proper prefix, length 0 included, must fail, so decode needs the whole file.
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(wlt::decode(good.data(), n)) << "truncated to " << n;
    }
    std::vector<std::uint8_t> longer = good;
    // One extra trailing byte must fail too, so the length has to match exactly.
    longer.push_back(0);
    EXPECT_FALSE(wlt::decode(longer.data(), longer.size()));
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::vector<std::uint8_t> flipped = good;
        // XOR with 0x10 flips one bit, in each byte in turn.
        flipped[i] ^= 0x10;
        EXPECT_FALSE(wlt::decode(flipped.data(), flipped.size())) << "byte " << i;
    }

    // Header fields out of range, each with a correct checksum.
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        const char* what;
    };
    const Case cases[] = {
        {4, 2, "version"},      {5, 0, "width low"},        {6, 0x10, "width > 1024"},
        {9, 0, "grid width 0"}, {10, 200, "grid > height"}, {11, 17, "palette 17"},
        {11, 0, "palette 0"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        bad[c.offset] = c.value;
        // Resealing keeps the checksum correct, so only the changed header field can cause the
        // rejection.
        bad = resealed(bad);
        EXPECT_FALSE(wlt::decode(bad.data(), bad.size())) << c.what;
    }
    // An index outside a smaller palette.
    wlt::EncodeOptions two_colours;
    two_colours.palette_size = 2;
    std::vector<std::uint8_t> small = wlt::encode(to_rgb(card_picture()), two_colours);
    // Confirms the two-colour file decodes before it is changed, so the later failure comes from
    // that change alone.
    ASSERT_TRUE(wlt::decode(small.data(), small.size()));
    small[wlt::header_size + 6] = 0x2F;
    small = resealed(small);
    EXPECT_FALSE(wlt::decode(small.data(), small.size()));
}

TEST(WltFormat, BmpBesideTheRawPhoto) {
    // Only the last extension is replaced. A name without one, like ./img.d/K, gets .bmp appended,
    // and a dot in a folder name does not count.
    EXPECT_EQ(wlt::bmp_path_for("./img/K.wlt"), "./img/K.bmp");
    EXPECT_EQ(wlt::bmp_path_for("./img/.wlt"), "./img/.bmp");
    EXPECT_EQ(wlt::bmp_path_for("./img.d/K"), "./img.d/K.bmp");
    EXPECT_EQ(wlt::bmp_path_for("a.b.wlt"), "a.b.bmp");
}

TEST(WltrsStandin, GetBmpFailsCleanlyOnBadInput) {
    // Loads the built library from its build path, apart from the fixture's program directory.
    void* library = ::dlopen(VANTOR_WLTRS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using GetBmp = int (*)(const char*, int);
    const auto get_bmp = reinterpret_cast<GetBmp>(::dlsym(library, "GetBmp"));
    ASSERT_NE(get_bmp, nullptr);

    TempDir dir;
    const std::vector<std::uint8_t> good = valid_file();
    const std::string good_bytes(good.begin(), good.end());
    dir.write("empty.wlt", "");
    dir.write("short.wlt", good_bytes.substr(0, good_bytes.size() / 2));
    dir.write("garbage.wlt", garbage(1024));
    std::filesystem::create_directory(dir.path() / "folder.wlt");
    for (const char* name : {"empty", "short", "garbage", "folder", "missing"}) {
        const std::string wlt = dir.file(std::string(name) + ".wlt");
        // Each bad input must give a result other than 1 and leave no BMP. The inputs are an empty
        // file, a truncated file, garbage, a directory and a missing path.
        EXPECT_NE(get_bmp(wlt.c_str(), 1), 1) << name;
        EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(name) + ".bmp"))) << name;
    }
    EXPECT_NE(get_bmp(nullptr, 1), 1);
    EXPECT_NE(get_bmp("", 1), 1);

    dir.write("good.wlt", good_bytes);
    EXPECT_EQ(get_bmp(dir.file("good.wlt").c_str(), 1), 1);
    EXPECT_TRUE(QImage(QString::fromStdString(dir.file("good.bmp"))).size() == QSize(102, 126));
    // Written aside and renamed: nothing but the inputs and the BMP remains.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    // Six entries are expected: the five .wlt names (four files and the folder) plus good.bmp. A
    // leftover temporary from writing aside would raise the count.
    EXPECT_EQ(files, 6u);
    ::dlclose(library);
}

} // namespace
} // namespace vantor::test
