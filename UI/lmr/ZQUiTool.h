#pragma once

#include <QPixmap>
#include <QPoint>

class QWidget;

// Static picture and position helpers of the maker's units.
class ZQUiTool {
public:
    static QPixmap PixmapToRound(QPixmap &source, int radius);
    static QPoint getPos(QWidget *widget);
};
