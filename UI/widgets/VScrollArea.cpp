/*
 * Caps the content's width at the viewport's new width on each resize, before the base class
 * handles it.
 */
#include "VScrollArea.h"

#include <QResizeEvent>

VScrollArea::VScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void VScrollArea::resizeEvent(QResizeEvent *event)
{
    if (QWidget *content = widget())
        content->setMaximumWidth(event->size().width());
    QScrollArea::resizeEvent(event);
}
