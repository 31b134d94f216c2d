#include "photo/photo_drawing.h"

#include "photo/photo_store.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <cstdlib>

namespace vantor {
namespace {

// A format that decodes a large JPEG scaled down (libjpeg's DCT scaling, up to 1/8 a side) never
// holds the whole picture: its declared size may go this far.
constexpr std::int64_t scaled_decode_pixel_limit = 8192LL * 8192;

// The decoders a photo may reach: the card photos are BMP, the assigned ones JPEG.
bool photo_format(const QByteArray& format) {
    return format == "bmp" || format == "jpeg" || format == "png";
}

std::int64_t pixels(const QSize& size) {
    return static_cast<std::int64_t>(size.width()) * size.height();
}

bool over_kept_side(const QSize& size) {
    return size.width() > photo_kept_side || size.height() > photo_kept_side;
}

bool empty_target(const QRect& target) {
    return target.width() <= 0 || target.height() <= 0;
}

// Scaled first with Qt's filtered scaling (the smooth stretch), then copied pixel for pixel: a
// downscaled photo stays smooth, which a transformed drawImage would not guarantee.
QImage stretch(const QImage& image, const QSize& size) {
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int draw_stretched(const QImage& stretched, QPainter& painter, const QRect& target) {
    if (stretched.isNull()) {
        return photo_copy_failed;
    }
    const Qt::BGMode old_mode = painter.backgroundMode();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawImage(target.topLeft(), stretched);
    painter.setBackgroundMode(old_mode);
    return photo_drawn;
}

} // namespace

PhotoImage load_photo_image(const std::string& path) {
    PhotoImage photo;
    if (path.empty()) {
        photo.result = photo_drawn;
        return photo;
    }
    std::optional<std::string> bytes = read_regular_file(path, photo_file_limit + 1);
    if (!bytes || bytes->size() > photo_file_limit) {
        return photo;
    }
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(photo_allocation_limit_mb);
    const QByteArray format = reader.format();
    if (!photo_format(format)) {
        return photo;
    }
    // The size the header declares, read before anything is decoded.  A top-down BMP declares a
    // negative height: the size is the magnitude.
    const QSize declared = reader.size();
    if (declared != QSize()) {
        const std::int64_t width = std::abs(std::int64_t{declared.width()});
        const std::int64_t height = std::abs(std::int64_t{declared.height()});
        if (width * height > (format == "jpeg" ? scaled_decode_pixel_limit : photo_pixel_limit)) {
            photo.result = photo_too_large;
            return photo;
        }
        if (width == 0 || height == 0) {
            return photo;
        }
        const QSize size(static_cast<int>(width), static_cast<int>(height));
        if (over_kept_side(size)) {
            reader.setScaledSize(
                size.scaled(photo_kept_side, photo_kept_side, Qt::KeepAspectRatio));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return photo;
    }
    // A format that did not declare its size: decoded within the allocation cap, but never
    // scaled from more than the pixel cap (scaling works on a 32-bit copy of the whole picture).
    if (pixels(image.size()) > photo_pixel_limit) {
        photo.result = photo_too_large;
        return photo;
    }
    if (over_kept_side(image.size())) {
        image = image.scaled(photo_kept_side, photo_kept_side, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    photo.image = image;
    photo.result = image.isNull() ? photo_not_an_image : photo_drawn;
    return photo;
}

int draw_photo_image(const PhotoImage& photo, QPainter& painter, const QRect& target) {
    if (photo.result != photo_drawn || photo.image.isNull()) {
        return photo.result;
    }
    if (empty_target(target)) {
        return photo_no_target;
    }
    if (!painter.isActive()) {
        return photo_copy_failed;
    }
    return draw_stretched(stretch(photo.image, target.size()), painter, target);
}

int draw_photo_file(const std::string& path, QPainter& painter, const QRect& target) {
    if (path.empty()) {
        return photo_drawn;
    }
    if (empty_target(target)) {
        return photo_no_target;
    }
    return draw_photo_image(load_photo_image(path), painter, target);
}

int paint_photo(const std::string& current_path, QPainter& painter, const QRect& target) {
    return draw_photo_file(displayed_photo_path(current_path), painter, target);
}

int PhotoFrameCache::paint(const std::string& current_path, QPainter& painter,
                           const QRect& target) {
    if (empty_target(target)) {
        return photo_no_target;
    }
    const std::string path = displayed_photo_path(current_path);
    const std::optional<FileStamp> stamp = file_stamp(path);
    if (decodes_ == 0 || path != path_ || stamp != stamp_) {
        path_ = path;
        stamp_ = stamp;
        photo_ = load_photo_image(path);
        stretched_ = QImage();
        ++decodes_;
    }
    if (photo_.result != photo_drawn || photo_.image.isNull()) {
        return photo_.result;
    }
    if (!painter.isActive()) {
        return photo_copy_failed;
    }
    if (stretched_.size() != target.size()) {
        stretched_ = stretch(photo_.image, target.size());
    }
    return draw_stretched(stretched_, painter, target);
}

} // namespace vantor
