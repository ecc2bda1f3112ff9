/*
 * Emits a signal on a double click and skips the base handler.
 */
#include "BalanceSlider.h"

#include <QMouseEvent>

void BalanceSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    event->accept();
}
