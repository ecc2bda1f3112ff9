/*
 * Caps the content's height at the area's new height before the base class handles the resize.
 */
#include "HScrollArea.h"

#include <QResizeEvent>

HScrollArea::HScrollArea(QWidget *parent) : QScrollArea(parent) {}

void HScrollArea::resizeEvent(QResizeEvent *event)
{
    if (QWidget *content = widget())
        content->setMaximumHeight(event->size().height());
    QScrollArea::resizeEvent(event);
}
