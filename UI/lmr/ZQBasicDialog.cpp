/*
 * Moves and resizes a window that has no system frame, from its own mouse events. In plain mode a
 * press stores the offset to the cursor and each move applies it. In auto-size mode hoverTest
 * keeps m_direction up to date while no resize runs, a press then starts either a move or a
 * resize, and resizeStep uses the direction found last. Position and size at the press are the
 * anchor for the whole drag, and the release resets the state.
 */
#include "ZQBasicDialog.h"

#include <QCursor>
#include <QMouseEvent>
#include <QRect>

#include "UnitLogFile.h"

static UnitLogFile ZQBasicDialogUnitLog(UnitLogFile::defaultName());

namespace {

enum Direction { None, Right, Left, Bottom, Top, TopRight, TopLeft, BottomRight, BottomLeft };

QPoint globalPoint(const QMouseEvent *event)
{
    return event->screenPos().toPoint();
}

} // namespace

ZQBasicDialog::ZQBasicDialog(QWidget *parent)
    : QDialog(parent)
{
    // A frameless window has no title bar or border to grab, which is why the handlers below do
    // the moving and sizing.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

void ZQBasicDialog::setAutoSize(bool on)
{
    m_autoSize = on;
    if (on) {
        // Without tracking Qt reports moves only while a button is held, and hoverTest could not
        // set the direction before the press.
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}

void ZQBasicDialog::mousePressEvent(QMouseEvent *event)
{
    if (!m_autoSize) {
        if (event->buttons() == Qt::LeftButton) {
            // With the window at (100, 100) and a press at (130, 110) the offset is (30, 10); a
            // cursor at (200, 150) then puts the window at (170, 140).
            m_dragOffset = globalPoint(event) - pos();
            m_dragging = true;
        }
        return;
    }

    // Size and position are frozen here because pos() and size() change during the drag, while
    // resizeStep needs the edges as they were at the press.
    m_pressSize = size();
    m_resizing = false;
    setFocus(Qt::OtherFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    m_pressWindowPos = pos();
    const int b = m_borderWidth;
    // Both corners are inclusive: for a 460 x 388 window and a border of 5 the interior runs from
    // (6, 6) to (453, 381). That is slightly less than hoverTest leaves free, so a press at x =
    // 454 at mid-height starts a resize with no direction, and resizeStep changes nothing.
    const QRect interior(QPoint(b + 1, b + 1), QPoint(width() - b - 2, height() - b - 2));
    if (interior.contains(globalPoint(event) - pos())) {
        m_pressPos = globalPoint(event);
        m_moving = true;
    } else {
        m_resizing = true;
    }
}

void ZQBasicDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_autoSize) {
        m_dragging = false;
        return;
    }
    // The next hover has to find an edge again before another resize can have an effect.
    m_direction = None;
    setCursor(Qt::ArrowCursor);
    m_resizing = false;
    if (event->button() == Qt::LeftButton)
        m_moving = false;
}

void ZQBasicDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_autoSize) {
        if ((event->buttons() & Qt::LeftButton) && m_dragging)
            move(globalPoint(event) - m_dragOffset);
        return;
    }
    mouseMoveRect(mapFromGlobal(globalPoint(event)));
    // The window's position at the press plus the cursor's travel since then: pressed at (500,
    // 400) with the window at (300, 200), a cursor at (520, 410) gives (320, 210).
    if (m_moving)
        move(globalPoint(event) - m_pressPos + m_pressWindowPos);
}

void ZQBasicDialog::mouseMoveRect(const QPoint &local)
{
    // During a resize the direction must not change, even when the cursor leaves the edge it
    // started on, so no hover test is made.
    if (m_resizing)
        resizeStep();
    else
        hoverTest(local);
}

void ZQBasicDialog::hoverTest(const QPoint &local)
{
    const int px = local.x(), py = local.y();
    const int b = m_borderWidth, w = width(), h = height();
    struct Zone {
        bool hit;
        int direction;
        Qt::CursorShape cursor;
    };
    // The first hit wins and the order matters: the BottomRight test also matches the whole bottom
    // edge, which Bottom has to claim first.
    const Zone zones[] = {
        { px > w - b && py > b && py < h - b, Right, Qt::SizeHorCursor },
        { px < b && py > b && py < h - b, Left, Qt::SizeHorCursor },
        { px > b && px < w - b && py > h - b, Bottom, Qt::SizeVerCursor },
        { py < b && px > b && px < w - b, Top, Qt::SizeVerCursor },
        { py < b && px > w - b, TopRight, Qt::SizeBDiagCursor },
        { py < b && px < b, TopLeft, Qt::SizeFDiagCursor },
        { px > b && py > h - b, BottomRight, Qt::SizeFDiagCursor },
        { px < b && py > h - b, BottomLeft, Qt::SizeBDiagCursor },
    };
    for (const Zone &zone : zones) {
        if (zone.hit) {
            m_direction = zone.direction;
            setCursor(zone.cursor);
            return;
        }
    }
    m_direction = None;
    setCursor(Qt::ArrowCursor);
}

void ZQBasicDialog::resizeStep()
{
    // Global coordinates, because local ones shift whenever the left or top edge moves.
    const QPoint cursor = QCursor::pos();
    const int cx = cursor.x(), cy = cursor.y();
    const int x = pos().x(), y = pos().y(), w = width(), h = height();
    const int px = m_pressWindowPos.x(), py = m_pressWindowPos.y();
    // These edges stay put while the left or top edge is dragged.
    const int right = px + m_pressSize.width(), bottom = py + m_pressSize.height();
    const QSize lo = minimumSize(), hi = maximumSize();

    // Left edge clamped to the bounds, keeping the right edge of the press.
    auto clampedLeft = [&](int *left, int *width) {
        // With the window at x = 100 and 400 wide, right is 500. A cursor at 150 gives width 350
        // and left 150; if the minimum is 380, the test below makes that width 380 and left 120,
        // so the right edge is still at 500.
        if (right - cx < hi.width()) {
            *width = x + w - cx;
            *left = cx;
        } else {
            *width = hi.width();
            *left = right - hi.width();
        }
        const int soFar = right - cx < hi.width() ? right - cx : hi.width();
        if (soFar <= lo.width()) {
            *width = lo.width();
            *left = right - lo.width();
        }
    };
    // The same for the top edge, with the bottom edge held.
    auto clampedTop = [&](int *top, int *height) {
        if (bottom - cy < hi.height()) {
            *height = y + h - cy;
            *top = cy;
        } else {
            *height = hi.height();
            *top = bottom - hi.height();
        }
        const int soFar = bottom - cy < hi.height() ? bottom - cy : hi.height();
        if (soFar <= lo.height()) {
            *height = lo.height();
            *top = bottom - lo.height();
        }
    };

    switch (m_direction) {
    case Right: {
        const int width = cx - x;
        // A size outside the limits is skipped rather than clamped, here and for the other three
        // straight edges, so after a fast drag the window keeps the last size that fitted.
        if (width >= lo.width() && width <= hi.width())
            setGeometry(x, y, width, h);
        break;
    }
    case Left: {
        const int width = x + w - cx;
        if (width >= lo.width() && width <= hi.width())
            setGeometry(cx, y, width, h);
        break;
    }
    case Bottom: {
        const int height = cy - y;
        if (height >= lo.height() && height <= hi.height())
            setGeometry(x, y, w, height);
        break;
    }
    case Top: {
        const int height = y + h - cy;
        if (height >= lo.height() && height <= hi.height())
            setGeometry(x, cy, w, height);
        break;
    }
    case TopRight: {
        const int width = cx - x;
        int height = y + h - cy;
        int top = cy;
        if (height >= hi.height()) {
            height = hi.height();
            top = bottom - h;
        }
        if (height <= lo.height()) {
            height = lo.height();
            top = bottom - h;
        }
        setGeometry(px, top, width, height);
        break;
    }
    case TopLeft: {
        int left = 0, width = 0, top = 0, height = 0;
        clampedLeft(&left, &width);
        clampedTop(&top, &height);
        setGeometry(left, top, width, height);
        break;
    }
    // The top left corner is fixed, so the size needs no clamping here: setGeometry keeps it
    // within the minimum and maximum itself. With a moving left edge that would shift the right
    // edge, which is why the left corners use clampedLeft.
    case BottomRight:
        setGeometry(px, py, cx - x, cy - y);
        break;
    case BottomLeft: {
        int left = 0, width = 0;
        clampedLeft(&left, &width);
        setGeometry(left, py, width, cy - py);
        break;
    }
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void ZQBasicDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
}

bool ZQBasicDialog::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    // False tells Qt that the message was not consumed, so its normal handling goes on.
    return false;
}
