/*
 * Emits clicked on a press of any button, bypassing QLabel's handling.
 */
#include "ClickableLabel.h"

#include <QMouseEvent>

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    emit clicked();
    event->accept();
}
