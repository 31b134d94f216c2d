#pragma once
// The picture frame of control 1008: paints its frame, then lets its owner draw the photo into
// its inner rectangle.  Qt Widgets.

#include <QFrame>

#include <functional>

class QPainter;

namespace vantor {

class PhotoFrame final : public QFrame {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter& painter, const QRect& inner)>;

    explicit PhotoFrame(QWidget* parent = nullptr) : QFrame(parent) {}
    void set_painter(Painter painter) { painter_ = std::move(painter); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter painter_;
};

} // namespace vantor
