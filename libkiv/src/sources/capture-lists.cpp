/* Helpers shared by the X11 capture sources: the placeholder picture. */
#include "capture-sources.h"

#include "FrameGrabber.h"
#include "builtin-sources.h"

#include <QFont>
#include <QPainter>

namespace sources {

// Draws a labelled colour-bar picture and chooses, call by call, between it and a grabber's newest
// picture. The drawing keeps no state of its own. The caller owns the cached placeholder and the
// mutex around it, and the cache is redrawn only when another size is asked for.
QImage capture_placeholder(int width, int height, const QString &label)
{
    // Colour bars over two thirds, the label on a dark strip below.
    static const QColor bars[] = {QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192),
                                  QColor(0, 192, 0),     QColor(192, 0, 192), QColor(192, 0, 0),
                                  QColor(0, 0, 192)};
    // A QImage with a zero side is null and cannot be painted on, so each side is at least one
    // pixel.
    width = std::max(1, width);
    height = std::max(1, height);
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    // Edges come from width * i / 7, so rounding leaves no gap between bars: a width of 100 gives
    // edges 0, 14, 28, 42, 57, 71, 85 and 100.
    for (int i = 0; i < 7; ++i)
        painter.fillRect(QRect(width * i / 7, 0, width * (i + 1) / 7 - width * i / 7, height * 2 / 3),
                         bars[i]);
    const QRect strip(0, height * 2 / 3, width, height - height * 2 / 3);
    painter.fillRect(strip, QColor(16, 16, 16));
    if (can_draw_text() && !label.isEmpty()) {
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(std::max(8, height / 14));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(strip, Qt::AlignCenter | Qt::TextWordWrap, label);
    }
    return picture;
}

QImage captured_or_placeholder(FrameGrabber &grabber, std::mutex &mutex, QImage &placeholder,
                               const QSize &size, const QString &label)
{
    FrameGrabber::Picture latest = grabber.latest();
    if (!latest.picture.isNull() || !latest.grabbed)
        return latest.picture; /* nothing is shown until the first grab ends */
    std::lock_guard<std::mutex> lock(mutex);
    // The label takes no part in this check, so one placeholder belongs with one fixed label.
    if (placeholder.size() != size)
        placeholder = capture_placeholder(size.width(), size.height(), label);
    return placeholder;
}

} // namespace sources
