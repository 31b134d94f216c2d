// photo: encodes a picture (any format Qt reads, decided by its content) as a stand-in raw
// card photo, the ".wlt" that libWltRS.so decodes.

#include "tools/standin/standin.h"
#include "tools/wltrs-standin/wlt_format.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantor {
namespace {

constexpr const char* command = "photo";

int run_photo(Arguments& args) {
    if (standin::reject_unknown(command, args)) {
        return 2;
    }
    const auto& rest = args.rest();
    if (rest.size() != 2) {
        return standin::fail(command, "usage: photo IMAGE OUT.wlt", 2);
    }

    QImageReader reader(QString::fromStdString(rest[0]));
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (!image.isNull() && image.hasAlphaChannel()) {
        // Card photos have no transparency: what is see-through lies on white paper.
        QImage paper(image.size(), QImage::Format_RGB888);
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
        painter.end();
        image = paper;
    }
    image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) {
        return standin::fail(command,
                             "cannot read " + rest[0] + ": " + reader.errorString().toStdString());
    }
    wlt::RgbImage rgb;
    rgb.width = image.width();
    rgb.height = image.height();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        rgb.rgb.insert(rgb.rgb.end(), line, line + static_cast<std::size_t>(image.width()) * 3);
    }
    const std::vector<std::uint8_t> bytes = wlt::encode(rgb);
    if (bytes.empty()) {
        return standin::fail(command, "cannot encode " + rest[0]);
    }

    // Written aside and renamed, so that a reader never finds half a photo.
    const std::filesystem::path out = rest[1];
    const std::filesystem::path part = out.string() + ".part";
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            return standin::fail(command, "cannot write " + out.string());
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, out, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return standin::fail(command, "cannot write " + out.string() + ": " + ec.message());
    }
    return 0;
}

const RegisterCommand registered{command, "photo IMAGE OUT.wlt",
                                 "encode a picture as a raw card photo for libWltRS.so", run_photo};

} // namespace
} // namespace vantor
