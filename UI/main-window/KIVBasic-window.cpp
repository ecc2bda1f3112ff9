// The frameless main window's own buttons: minimise (the comment overlay
// stands in for the window meanwhile), maximise over one screen, restore.
#include "KIVBasic.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>
#include <QShowEvent>

#include "SDanMuTitle.h"
#include "SDanMuUI.h"

namespace {

const Qt::WindowFlags FRAMELESS_FLAGS = Qt::Dialog | Qt::FramelessWindowHint;
const Qt::WindowFlags MINIMISABLE_FLAGS = Qt::Window | Qt::CustomizeWindowHint |
                                          Qt::WindowMinimizeButtonHint |
                                          Qt::WindowMaximizeButtonHint;

} // namespace

void KIVBasic::on_pushButton_min_clicked()
{
    if (danmuTitle)
        danmuTitle->show();
    if (danmuUI) {
        danmuUI->show();
        if (danmuTitle)
            danmuUI->moveSlots(danmuTitle->pos());
    }

    // A frameless dialog cannot be minimised by every window manager.
    setWindowFlags(MINIMISABLE_FLAGS);
    showMinimized();
    // Set only after showMinimized, whose own show event would otherwise count as the restore.
    restoreAfterMinimize = true;
}

void KIVBasic::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    // The first show event after minimising is the restore: the overlay goes and the frameless
    // look returns.
    if (restoreAfterMinimize) {
        if (danmuTitle)
            danmuTitle->hide();
        if (danmuUI)
            danmuUI->hide();
        setWindowFlags(FRAMELESS_FLAGS);
        // Cleared before show(), which enters this method again; left set, it would repeat without
        // end.
        restoreAfterMinimize = false;
        hide();
        show();
    }
    KIVMainWindow::showEvent(event);
}

void KIVBasic::OnDanMuShowMax()
{
    if (danmuUI)
        danmuUI->hide();
    // If the window was minimised, showEvent then puts the frameless flags back.
    showNormal();
}

void KIVBasic::OnDanMuHide()
{
    if (danmuUI)
        danmuUI->hide();
}

void KIVBasic::on_pushButton_max_clicked()
{
    if (maximized) {
        resize(sizeBeforeMaximize);
        move(posBeforeMaximize);
    } else {
        // The window's centre picks the screen: at x 1800 with width 400 it is 2000, which lies on
        // the second of two screens 1920 wide.
        const int centreX = int(x() + width() / 2.0);
        const ScreenEdge edge = getScreenWithPoint(QPoint(centreX, 0));
        sizeBeforeMaximize = size();
        posBeforeMaximize = pos();

        const QList<QScreen *> screens = QGuiApplication::screens();
        // An index outside the list falls back to the primary screen.
        QScreen *screen = screens.value(edge.index, QGuiApplication::primaryScreen());
        move(edge.left, 0);
        resize(screen->geometry().width() - 1, screen->availableGeometry().height() - 1);
    }
    maximized = !maximized;
}

KIVBasic::ScreenEdge KIVBasic::getScreenWithPoint(QPoint point)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QVector<int> widths;
    for (QScreen *screen : screens)
        widths << screen->geometry().width();
    // If the primary screen is not in the list, the count begins at the first one.
    const int primary = screens.indexOf(QGuiApplication::primaryScreen());
    return ScreenWithX(point.x(), widths, primary < 0 ? 0 : primary,
                       QApplication::desktop()->width());
}

// Finds the screen that contains x, and its left edge. No screens or a negative x give the primary
// one.
KIVBasic::ScreenEdge KIVBasic::ScreenWithX(int x, const QVector<int> &widths, int primary,
                                           int desktopWidth)
{
    ScreenEdge onPrimary;
    onPrimary.index = primary;
    if (widths.isEmpty() || x < 0)
        return onPrimary;

    if (x > desktopWidth) {
        ScreenEdge last;
        last.index = widths.size() - 1;
        // The last screen ends at the desktop's right edge: 3840 less a width of 1920 puts its
        // left at 1920.
        last.left = desktopWidth - widths.last();
        return last;
    }

    // Screens stand side by side in index order, from the primary one on.
    int left = 0;
    for (int i = primary; i < widths.size(); i++) {
        // Both ends count, so a shared edge belongs to the left screen: with two widths of 1920, x
        // 1920 gives the first and 1921 the second.
        if (x >= left && x <= left + widths[i]) {
            ScreenEdge found;
            found.index = i;
            found.left = left;
            return found;
        }
        left += widths[i];
    }
    // Reached when the screens from the primary one on do not extend as far as x.
    return onPrimary;
}
