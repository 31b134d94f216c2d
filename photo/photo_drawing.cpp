#include "photo/photo_drawing.h"

#include "photo/photo_store.h"
#include "platform/files.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <QString>

namespace vantor {

int draw_photo_file(const std::string& path, QPainter& painter, const QRect& target) {
    if (path.empty()) {
        return photo_drawn;
    }
    if (target.width() <= 0 || target.height() <= 0) {
        return photo_no_target;
    }

    QImageReader reader(QString::fromStdString(native_path(path)));
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return photo_not_an_image;
    }
    if (!painter.isActive()) {
        return photo_copy_failed;
    }

    // Scale first with Qt's filtered scaling (the smooth stretch), then copy pixel for pixel:
    // a downscaled photo stays smooth, which a transformed drawImage would not guarantee.
    const QImage stretched =
        image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (stretched.isNull()) {
        return photo_copy_failed;
    }
    const Qt::BGMode old_mode = painter.backgroundMode();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawImage(target.topLeft(), stretched);
    painter.setBackgroundMode(old_mode);
    return photo_drawn;
}

int paint_photo(const std::string& current_path, QPainter& painter, const QRect& target) {
    return draw_photo_file(displayed_photo_path(current_path), painter, target);
}

} // namespace vantor
