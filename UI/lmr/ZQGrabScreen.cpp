/*
 * Takes a still picture of the desktop, shows it as a frameless window and lets the user drag a
 * rectangle on it. Press, move and release update the start and end points, painting draws them,
 * and the confirm button sends them out through getGeometry. These points are in overlay
 * coordinates, so the static functions add the desktop origin before they look for a screen and
 * work out its margins. A selection stays active after the mouse is released, until it is cleared
 * or a new drag begins.
 */
#include "ZQGrabScreen.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

QList<QRect> screenRectangles()
{
    QList<QRect> rectangles;
    for (QScreen *screen : QGuiApplication::screens())
        rectangles << screen->geometry();
    return rectangles;
}

// The screen holding the desktop point, else the one whose columns hold it.
int screenIndexAt(const QPoint &point, const QList<QRect> &screens)
{
    // A point in a gap above or below a screen fails the first pass, so the second pass ignores y;
    // -1 means that neither pass found a screen.
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i].contains(point))
            return i;
    for (int i = 0; i < screens.size(); ++i)
        if (point.x() >= screens[i].left() && point.x() <= screens[i].right())
            return i;
    return -1;
}

} // namespace

ZQGrabScreen::ZQGrabScreen(QWidget *parent, int mode) : QWidget(parent, Qt::WindowFlags()), mode(mode)
{
    // The overlay covers the desktop of all screens, wherever they lie.
    const QRect desktop = QApplication::desktop()->geometry();
    desktopWidth = desktop.width();
    desktopHeight = desktop.height();
    const QPoint origin = desktopOrigin(screenRectangles());
    originX = origin.x();
    originY = origin.y();

    // The picture is taken before the overlay is shown, so the overlay is not part of it. Without
    // a primary screen the picture stays null.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        desktopPicture = primary->grabWindow(QApplication::desktop()->winId(), originX, originY,
                                             desktopWidth, desktopHeight);
    qDebug() << "grab screen" << desktopWidth << desktopHeight;

    setGeometry(originX, originY, desktopWidth, desktopHeight);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setCursor(Qt::CrossCursor);

    confirmButton = new QPushButton(QStringLiteral("确定区域"), this);
    confirmButton->hide();
    confirmButton->setStyleSheet(
        "QPushButton{font: 14px \"Microsoft YaHei UI\";border-radius: 3px;"
        "background-color: rgb(255, 255, 255);color: rgb(16, 142, 233);"
        "border: 1px solid rgb(16, 142, 233);}"
        "QPushButton:hover{color: rgba(16, 142, 233, 200);border: 1px solid rgba(16, 142, 233, 200);}");
    connect(confirmButton, &QPushButton::clicked, this, &ZQGrabScreen::btnClickedSlots);
}

ScreenRegion ZQGrabScreen::regionFor(const QRect &selected, const QSize &screen0,
                                     const QSize &screen1)
{
    // Lays the second screen directly right of the first with their tops level; an empty second
    // size leaves one screen.
    QList<QRect> screens{QRect(QPoint(0, 0), screen0)};
    if (screen1.isValid() && !screen1.isEmpty())
        screens << QRect(QPoint(screen0.width(), 0), screen1);
    return regionOnScreens(selected, QPoint(0, 0), screens);
}

ScreenRegion ZQGrabScreen::regionOnScreens(const QRect &selected, const QPoint &origin,
                                           const QList<QRect> &screens)
{
    ScreenRegion region;
    // From overlay to desktop coordinates here, then relative to the chosen screen below. With
    // screens of 1920x1080 and 1280x720 side by side, the rectangle 300x200 at (2000,100) falls on
    // display 1 at (80,100), giving left 80, top 100, right 900 and bottom 420.
    QRect area = selected.normalized().translated(origin);
    const int index = screenIndexAt(area.topLeft(), screens);
    region.display = std::max(0, index);
    // For an empty list value() gives a null rectangle, and all margins end up 0.
    const QRect screen = screens.value(region.display);
    area.translate(-screen.topLeft());
    // Margins describe a non-empty part of the display.
    const int width = screen.width();
    const int height = screen.height();
    // The inner max calls keep each upper bound at or above its lower one, which std::clamp
    // requires. On a 1920-pixel-wide screen, x 1900 with width 100 gives left 1900 and a right
    // edge cut to 1920, so the right margin is 0.
    const int left = std::clamp(area.x(), 0, std::max(0, width - 1));
    const int top = std::clamp(area.y(), 0, std::max(0, height - 1));
    const int right = std::clamp(area.x() + area.width(), left + 1, std::max(left + 1, width));
    const int bottom = std::clamp(area.y() + area.height(), top + 1, std::max(top + 1, height));
    region.left = left;
    region.top = top;
    region.right = std::max(0, width - right);
    region.bottom = std::max(0, height - bottom);
    return region;
}

int ZQGrabScreen::modeFor(const QList<QRect> &screens)
{
    for (const QRect &screen : screens)
        if (screen.left() < 0)
            return 2;
    return 1;
}

QPoint ZQGrabScreen::desktopOrigin(const QList<QRect> &screens)
{
    // Uniting with a null rectangle gives the other one, so the first screen sets the start.
    // Screens at (0,0) and (-1280,200) give the origin (-1280,0).
    QRect desktop;
    for (const QRect &screen : screens)
        desktop = desktop.united(screen);
    return desktop.isValid() ? desktop.topLeft() : QPoint(0, 0);
}

void ZQGrabScreen::btnClickedSlots()
{
    // Sends overlay coordinates, not desktop ones: a drag from (100,50) to (400,250) gives 100,
    // 50, 300, 200. The overlay stays open.
    emit getGeometry(startPoint.x(), startPoint.y(), endPoint.x() - startPoint.x(),
                     endPoint.y() - startPoint.y());
}

void ZQGrabScreen::clearSelection()
{
    setCursor(Qt::CrossCursor);
    selecting = false;
    startPoint = QPoint();
    endPoint = QPoint();
    update();
}

// Works in two stages: with a selection it only clears it, without one it closes the overlay and
// reports finished. The test must come before clearSelection, which resets the flag.
void ZQGrabScreen::esc()
{
    confirmButton->hide();
    if (!selecting) {
        close();
        emit finished();
    }
    clearSelection();
}

bool ZQGrabScreen::beyondStartScreenEdge(const QPoint &pos) const
{
    // A drag stops at the right edge of the screen it started on.
    const QPoint origin(originX, originY);
    const QList<QRect> screens = screenRectangles();
    const int index = screenIndexAt(startPoint + origin, screens);
    if (index < 0)
        return false;
    // Back to overlay coordinates to match pos. With the origin at x -1920 and a drag begun on a
    // 1920-pixel-wide left screen, the limit is overlay x 1920, the first column of the next
    // screen.
    const QRect screen = screens[index].translated(-origin);
    return pos.x() >= screen.x() + screen.width();
}

void ZQGrabScreen::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        esc();
    } else if (event->button() == Qt::LeftButton) {
        confirmButton->hide();
        startPoint = event->pos();
        endPoint = startPoint;
        selecting = true;
    }
    repaint();
}

void ZQGrabScreen::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    // Only drags down and to the right count; at other positions the last accepted end point
    // stays.
    if (!selecting || pos.x() <= startPoint.x() || pos.y() <= startPoint.y())
        return;
    if (beyondStartScreenEdge(pos))
        return;
    endPoint = pos;
    repaint();
}

void ZQGrabScreen::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->pos();
    if (!selecting || pos.x() <= startPoint.x() || pos.y() <= startPoint.y())
        return;
    setCursor(Qt::ArrowCursor);
    // When released past the edge, the end point keeps its last accepted position and the button
    // appears there.
    if (!beyondStartScreenEdge(pos)) {
        endPoint = pos;
        repaint();
    }
    // Places the button just below the selection, ending 2 pixels right of its corner.
    confirmButton->setGeometry(endPoint.x() - 82, endPoint.y() + 3, 84, 32);
    confirmButton->show();
}

void ZQGrabScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        esc();
    QWidget::keyPressEvent(event);
}

void ZQGrabScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Scales the picture to the overlay size, so it lines up with the mouse coordinates even if
    // its pixel count differs.
    painter.drawPixmap(QRect(0, 0, desktopWidth, desktopHeight), desktopPicture);
    if (!selecting)
        return;
    QPen pen(QColor(16, 142, 233), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(startPoint, endPoint));
}
