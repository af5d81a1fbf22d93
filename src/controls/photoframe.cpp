#include "photoframe.h"

#include <QPainter>
#include <QtMath>

PhotoFrame::PhotoFrame(QWidget *parent) : QLabel(parent)
{
    // The frame's pixel on each side, painted here rather than by QFrame.
    setFrameStyle(QFrame::NoFrame);
    setContentsMargins(1, 1, 1, 1);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PhotoFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Drawn in the screen's pixels: the world transform that undoes the scale and the
    // widget's place on the backing store, which may fall between two pixels.
    const QTransform toDevice = painter.deviceTransform();
    const QTransform placement = painter.worldTransform().inverted() * toDevice;
    painter.setWorldTransform(placement.inverted());
    const qreal ratio = toDevice.m11();
    const int line = qMax(1, qRound(ratio));
    // The whole pixels that lie inside the widget.
    const QRectF area = toDevice.mapRect(QRectF(rect()));
    const QRect outer(QPoint(qCeil(area.left() - 1e-6), qCeil(area.top() - 1e-6)),
                      QPoint(qFloor(area.right() + 1e-6) - 1, qFloor(area.bottom() + 1e-6) - 1));
    const QRect inner = outer.adjusted(line, line, -line, -line);

    const QPixmap photo = pixmap();
    if (!photo.isNull() && inner.isValid()) {
        const QSizeF shown = photo.deviceIndependentSize() * ratio;
        painter.setClipRect(inner);
        painter.drawPixmap(QRect(inner.topLeft(), QSize(qRound(shown.width()), qRound(shown.height()))), photo);
        painter.setClipping(false);
    }
    const QColor colour = palette().color(QPalette::WindowText);
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), line), colour);
    painter.fillRect(QRect(outer.left(), outer.bottom() - line + 1, outer.width(), line), colour);
    painter.fillRect(QRect(outer.left(), outer.top(), line, outer.height()), colour);
    painter.fillRect(QRect(outer.right() - line + 1, outer.top(), line, outer.height()), colour);
}
