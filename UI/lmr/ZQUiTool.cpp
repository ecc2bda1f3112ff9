/*
 * Cuts a picture into a round shape and works out where a widget's contents lie on the screen.
 */
#include "ZQUiTool.h"

#include <QBitmap>
#include <QPainter>
#include <QWidget>

QPixmap ZQUiTool::PixmapToRound(QPixmap &source, int radius)
{
    if (source.isNull())
        return QPixmap();

    const QSize size(2 * radius, 2 * radius);
    QBitmap mask(size);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // In a QBitmap mask black pixels stay visible and white ones turn transparent.
    painter.fillRect(0, 0, size.width(), size.height(), Qt::white);
    painter.setBrush(QColor(0, 0, 0));
    painter.drawRoundedRect(0, 0, size.width(), size.height(), 99, 99);
    painter.end();

    QPixmap result = source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    result.setMask(mask);
    return result;
}

QPoint ZQUiTool::getPos(QWidget *widget)
{
    if (!widget)
        return QPoint(-1, -1);

    double x = 0;
    double y = 0;
    QWidget *current = widget;
    while (current) {
        x += current->pos().x();
        y += current->pos().y();
        if (current->isWindow())
            break;
        current = current->parentWidget();
    }
    // The window's pos() includes its frame, so the borders are added: a frame of 816 by 639 round
    // 800 by 600 gives 8 at the side and 31 at the top.
    const int side = (current->frameGeometry().width() - current->width()) / 2;
    const int top = current->frameGeometry().height() - current->height() - side;
    return QPoint(static_cast<int>(x + side), static_cast<int>(y + top));
}
