/*
 * Ignores unfocused wheel events, which then go to the parent; StrongFocus keeps the wheel from
 * giving focus.
 */
#include "SpinBoxIgnoreScroll.h"

#include <QWheelEvent>

SpinBoxIgnoreScroll::SpinBoxIgnoreScroll(QWidget *parent) : QSpinBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void SpinBoxIgnoreScroll::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus())
        event->ignore();
    else
        QSpinBox::wheelEvent(event);
}
