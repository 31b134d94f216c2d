/*
 * Paints the frame first, then the owner's photo painter, when one is set, into the contents
 * rectangle.
 */
#include "app/photo_frame.h"

#include <QPainter>

namespace vantor {

void PhotoFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (painter_) {
        QPainter painter(this);
        painter_(painter, contentsRect());
    }
}

} // namespace vantor
