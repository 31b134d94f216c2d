// The photo store: naming, which file shows a person, and decoding raw card photos through the
// real decoder stand-in loaded with dlopen.

#include "photo/photo_decoder.h"
#include "photo/photo_store.h"
#include "platform/codepage.h"
#include "record/swipe_record.h"
#include "tests/photo/photo_fixture.h"

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include <filesystem>
#include <sys/stat.h>

namespace vantor::test {
namespace {

constexpr const char* id = "110101199001011234";

TEST(PhotoKey, UnsafeKeysNameNoFile) {
    struct Case {
        std::string key;
        bool safe;
    };
    const Case cases[] = {
        {id, true},
        {"", true}, // img("", ".jpg") is the file ".jpg" in the store
        {gbk("张三"), true},
        {gbk("乗俓"), true}, // GBK trail bytes 0x5C are no separators
        {"a.b", true},
        {"../x", false},
        {"..", false},
        {"a..b", false},
        {"a/b", false},
        {"a\\b", false},
        {"/etc/passwd", false},
        {std::string("a\nb"), false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(photo_key_is_safe(c.key), c.safe) << c.key;
    }
    EXPECT_EQ(photo_file("K", ".jpg"), ".\\img\\K.jpg");
}

TEST_F(PhotoStoreTest, ParseImageOneNeverLoadsTheDecoder) {
    // parse-image is absent (default 1) or 1: a raw photo without BMP stays undecoded.
    for (const bool explicit_one : {false, true}) {
        reset_photo_decoder_for_tests();
        if (explicit_one) {
            set_parse_image(1);
        }
        install_decoder();
        work_.write("img/K.wlt", card_wlt_bytes());
        prepare_photo("K", photo_file("K", ".bmp"));
        EXPECT_FALSE(exists("img/K.bmp"));
        EXPECT_FALSE(decoder_loaded());
        EXPECT_TRUE(sink_.messages.empty());
    }
}

TEST_F(PhotoStoreTest, ParseImageOneIsKeptForTheProcess) {
    prepare_photo("K", photo_file("K", ".bmp")); // reads the default 1
    set_parse_image(0);
    install_decoder();
    work_.write("img/K.wlt", card_wlt_bytes());
    prepare_photo("K", photo_file("K", ".bmp"));
    EXPECT_FALSE(exists("img/K.bmp"));
}

TEST_F(PhotoStoreTest, DecodesRawPhotoThroughTheLibrary) {
    set_parse_image(0);
    install_decoder();
    work_.write("img/K.wlt", card_wlt_bytes());

    prepare_photo("K", photo_file("K", ".bmp"));

    EXPECT_TRUE(decoder_loaded());
    EXPECT_TRUE(sink_.messages.empty());
    QImage decoded(QString::fromStdString(work_.file("img/K.bmp")));
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(102, 126));
    const QColor top = decoded.pixelColor(50, 10);
    const QColor bottom = decoded.pixelColor(50, 115);
    EXPECT_NEAR(top.blue(), 120, 8);
    EXPECT_NEAR(top.red(), 30, 8);
    EXPECT_NEAR(bottom.red(), 230, 8);
    EXPECT_NEAR(bottom.blue(), 220, 8);
}

TEST_F(PhotoStoreTest, ExistingBmpIsNeverDecodedAgain) {
    set_parse_image(0);
    install_decoder();
    work_.write("img/K.wlt", card_wlt_bytes());
    work_.write("img/K.bmp", "kept as it is");

    prepare_photo("K", photo_file("K", ".bmp"));

    EXPECT_TRUE(decoder_loaded()); // the library is loaded before the BMP is looked at
    EXPECT_EQ(read("img/K.bmp"), "kept as it is");
}

TEST_F(PhotoStoreTest, ALinkAtTheBmpNameIsNeverDecodedOrCopiedInto) {
    set_parse_image(0);
    install_decoder();
    TempDir elsewhere;
    const std::string outside = elsewhere.write("profile", "precious");
    // A link that leads nowhere counts as a BMP that is there: the decoder, which writes by
    // that name, is not called, and the file the link names is not made.
    work_.write("img/K.wlt", card_wlt_bytes());
    std::filesystem::create_symlink(elsewhere.file("created.bmp"), work_.file("img/K.bmp"));
    prepare_photo("K", photo_file("K", ".bmp"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("created.bmp")));
    EXPECT_TRUE(std::filesystem::is_symlink(work_.file("img/K.bmp")));

    // The fallback copy of an undecodable raw photo refuses a link at its target.
    const GetBmpFunction entry = photo_decoder_entry();
    ASSERT_NE(entry, nullptr);
    work_.write("img/G.wlt", garbage(4096));
    std::filesystem::create_symlink(outside, work_.file("img/G.bmp"));
    decode_photo(entry, photo_file("G", ".wlt"), photo_file("G", ".bmp"));
    EXPECT_EQ(TempDir::read(outside), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(work_.file("img/G.bmp")));
}

TEST_F(PhotoStoreTest, OnlyARegularRawPhotoIsDecodedOrCopied) {
    set_parse_image(0);
    install_decoder();
    TempDir elsewhere;
    // A link at the raw photo's name would carry a file the operator can read, and the group
    // cannot, into the store as the BMP (copied when it does not decode, decoded when it
    // does); a FIFO would hold the decoder, and the window, until someone writes to it.
    std::filesystem::create_symlink(elsewhere.write("private", garbage(4096)),
                                    work_.file("img/P.wlt"));
    std::filesystem::create_symlink(elsewhere.write("card", card_wlt_bytes()),
                                    work_.file("img/C.wlt"));
    ASSERT_EQ(::mkfifo(work_.file("img/F.wlt").c_str(), 0600), 0);
    for (const char* key : {"P", "C", "F"}) {
        SCOPED_TRACE(key);
        prepare_photo(key, photo_file(key, ".bmp"));
        EXPECT_FALSE(exists(std::string("img/") + key + ".bmp"));
    }
}

TEST_F(PhotoStoreTest, FailedDecodeKeepsOnlyRawPhotosAbove1024Bytes) {
    set_parse_image(0);
    install_decoder();
    for (const std::size_t size : {std::size_t{1024}, std::size_t{1025}, std::size_t{0}}) {
        const std::string key = "K" + std::to_string(size);
        const std::string bytes = garbage(size);
        work_.write("img/" + key + ".wlt", bytes);
        prepare_photo(key, photo_file(key, ".bmp"));
        if (size > 1024) {
            EXPECT_EQ(read("img/" + key + ".bmp"), bytes);
        } else {
            EXPECT_FALSE(exists("img/" + key + ".bmp")) << size;
        }
    }
    // No raw photo at all: the decoder fails, nothing is made.
    prepare_photo("absent", photo_file("absent", ".bmp"));
    EXPECT_FALSE(exists("img/absent.bmp"));
    EXPECT_TRUE(sink_.messages.empty());
}

TEST_F(PhotoStoreTest, MissingDecoderIsReportedOnceAndRetried) {
    set_parse_image(0);
    work_.write("img/A.wlt", card_wlt_bytes());
    work_.write("img/B.wlt", card_wlt_bytes());

    prepare_photo("A", photo_file("A", ".bmp"));
    prepare_photo("A", photo_file("A", ".bmp"));
    prepare_photo("B", photo_file("B", ".bmp"));
    ASSERT_EQ(sink_.messages.size(), 1u);
    EXPECT_EQ(sink_.messages[0], gbk("加载WltRS.dll文件失败！图片将不能正确解码！"));
    EXPECT_FALSE(exists("img/A.bmp"));

    // The load is tried again while there is no entry: once the library is there, it decodes.
    install_decoder();
    prepare_photo("B", photo_file("B", ".bmp"));
    EXPECT_TRUE(exists("img/B.bmp"));
    EXPECT_EQ(sink_.messages.size(), 1u);
}

TEST_F(PhotoStoreTest, UnsafeKeyTouchesNothingOutsideTheStore) {
    set_parse_image(0);
    install_decoder();
    // Without the key check, "../evil" would decode (or copy) this file into evil.bmp.
    work_.write("evil.wlt", card_wlt_bytes());
    work_.write("big.wlt", garbage(4000));

    for (const char* key : {"../evil", "../big"}) {
        prepare_photo(key, photo_file(key, ".bmp"));
        SwipeRecord record;
        record.id_number = key;
        record.name = "../big";
        EXPECT_EQ(photo_path_for(record), "");
    }
    EXPECT_FALSE(exists("evil.bmp"));
    EXPECT_FALSE(exists("big.bmp"));
    EXPECT_FALSE(decoder_loaded());
}

TEST_F(PhotoStoreTest, PhotoPathPrefersIdJpegThenNameJpegThenBmp) {
    struct Case {
        std::vector<std::string> files; // under img/
        std::string name;
        std::string expected;
    };
    const std::string bmp = photo_file(id, ".bmp");
    const std::string id_jpg = photo_file(id, ".jpg");
    const std::string name_jpg = photo_file("Li", ".jpg");
    const Case cases[] = {
        {{}, "Li", bmp}, // chosen whether or not it exists
        {{std::string(id) + ".bmp"}, "Li", bmp},
        {{std::string(id) + ".bmp", "Li.jpg"}, "Li", name_jpg},
        {{"Li.jpg", std::string(id) + ".jpg"}, "Li", id_jpg},
        {{std::string(id) + ".jpg"}, "Li", id_jpg},
        {{".jpg"}, "", photo_file("", ".jpg")}, // an empty name looks for ".jpg"
        {{"Li.jpg"}, "../Li", bmp},             // an unsafe name is passed over
    };
    for (const Case& c : cases) {
        TempDir store(true);
        std::filesystem::create_directory(store.path() / "img");
        for (const std::string& f : c.files) {
            store.write("img/" + f, "x");
        }
        SwipeRecord record;
        record.id_number = id;
        record.name = c.name;
        EXPECT_EQ(photo_path_for(record), c.expected) << c.name;
    }
}

TEST_F(PhotoStoreTest, PaintStepFallsBackToThePlaceholder) {
    work_.write("img/K.bmp", "x");
    EXPECT_EQ(displayed_photo_path(photo_file("K", ".bmp")), photo_file("K", ".bmp"));
    EXPECT_EQ(displayed_photo_path(photo_file("gone", ".bmp")), ".\\none.bmp");
    EXPECT_EQ(displayed_photo_path(""), ".\\none.bmp");
}

// A double-click hands only a picture to the desktop's viewer, and never runs anything from
// img/: an executable planted as the row's photo would leave its mark.
TEST_F(PhotoStoreTest, ADoubleClickOpensOnlyAPictureAndRunsNothing) {
    TempDir bin;
    const std::string opened = bin.file("opened");
    const std::string viewer =
        bin.write("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + ".part'\n/bin/mv '" +
                                  opened + ".part' '" + opened + "'\n");
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    const std::string marker = work_.file("ran");
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    ::setenv("PATH", bin.path().string().c_str(), 1);
    const auto opened_now = [&] {
        for (int i = 0; i < 3000 && !std::filesystem::exists(opened); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string got = TempDir::read(opened);
        std::filesystem::remove(opened);
        return got;
    };
    struct Case {
        const char* what;
        std::string content;
        bool opened;
    };
    const Case cases[] = {
        {"an executable script", "#!/bin/sh\necho ran > '" + marker + "'\n", false},
        {"an executable program",
         "\x7F"
         "ELF\x02\x01\x01",
         false},
        {"an executable BMP", "BM" + std::string(60, '\0'), true},
        {"a JPEG", "\xFF\xD8\xFF\xE0" + std::string(60, '\0'), true},
    };
    for (const Case& c : cases) {
        const std::string bmp = work_.write(std::string("img/") + id + ".bmp", c.content);
        std::filesystem::permissions(bmp, std::filesystem::perms::owner_all);
        EXPECT_EQ(open_row_photo(id), c.opened) << c.what;
        if (c.opened) {
            EXPECT_EQ(opened_now(), bmp) << c.what;
        }
        std::filesystem::remove(bmp);
    }
    // A link planted as the photo is not followed to a picture elsewhere.
    std::filesystem::create_symlink(work_.write("elsewhere.bmp", "BM"),
                                    work_.file(std::string("img/") + id + ".bmp"));
    EXPECT_FALSE(open_row_photo(id));
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a file from img/ ran";
    EXPECT_FALSE(std::filesystem::exists(opened)) << "something else went to the viewer";
}

} // namespace
} // namespace vantor::test
