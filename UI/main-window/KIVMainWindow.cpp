/*
 * Lets the user drag the window by its surface: a press stores an offset, moves apply it, a
 * release ends the drag.
 */
#include "KIVMainWindow.h"

#include <QMouseEvent>
#include <QShowEvent>

KIVMainWindow::KIVMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

void KIVMainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton) {
        // Cursor (500, 300) and window (400, 250) give (100, 50); a move to (520, 310) then puts
        // the window at (420, 260).
        m_dragOffset = event->screenPos().toPoint() - pos();
        m_dragging = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void KIVMainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
}

void KIVMainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_dragging)
        move(event->screenPos().toPoint() - m_dragOffset);
}

void KIVMainWindow::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QMainWindow::showEvent(event);
}
