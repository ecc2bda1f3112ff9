#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QPushButton;

// Where a chosen desktop rectangle lies: the display it belongs to and the
// pixels cut away at each edge of that display.
struct ScreenRegion {
    int display = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Full-desktop overlay on which the user drags a rectangle over a still
// picture of the desktop and confirms it with "确定区域".
class ZQGrabScreen : public QWidget {
    Q_OBJECT

public:
    ZQGrabScreen(QWidget *parent, int mode);

    void esc();

    bool isSelecting() const { return selecting; }
    QPoint selectionStart() const { return startPoint; }
    QPoint selectionEnd() const { return endPoint; }
    QPushButton *confirm() const { return confirmButton; }

    // Turns a confirmed rectangle into a display and margins. A rectangle
    // right of the first screen belongs to the second one when there is one;
    // the margins are clamped to the display and never negative.
    static ScreenRegion regionFor(const QRect &selected, const QSize &screen0,
                                  const QSize &screen1);
    // The same for any number of screens given by their desktop rectangles
    // (display numbers in list order) and an overlay whose top left corner
    // lies at the desktop point origin: the rectangle belongs to the screen
    // holding its top left corner, else to the one whose columns hold it,
    // else to the first.
    static ScreenRegion regionOnScreens(const QRect &selected, const QPoint &origin,
                                        const QList<QRect> &screens);
    // Mode 2 when a screen starts left of the desktop origin.
    static int modeFor(const QList<QRect> &screens);
    // Top left corner of the desktop all the screens make up.
    static QPoint desktopOrigin(const QList<QRect> &screens);

signals:
    void getGeometry(int x, int y, int w, int h);
    void finished();

public slots:
    void btnClickedSlots();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void clearSelection();
    bool beyondStartScreenEdge(const QPoint &pos) const;

    QPixmap desktopPicture;
    bool selecting = false;
    QPoint startPoint;
    QPoint endPoint;
    QPushButton *confirmButton = nullptr;
    int desktopWidth = 0;
    int desktopHeight = 0;
    int originX = 0;
    int originY = 0;
    int mode = 1;
};
