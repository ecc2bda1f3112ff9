/*
 * Ignores wheel events while unfocused, so that Qt offers them to the parent.
 */
#include "SliderIgnoreScroll.h"

#include <QWheelEvent>

SliderIgnoreScroll::SliderIgnoreScroll(QWidget *parent) : QSlider(parent)
{
    // StrongFocus excludes the wheel: turning it over the slider cannot give the focus.
    setFocusPolicy(Qt::StrongFocus);
}

SliderIgnoreScroll::SliderIgnoreScroll(Qt::Orientation orientation, QWidget *parent)
    : QSlider(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setOrientation(orientation);
}

void SliderIgnoreScroll::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus())
        event->ignore();
    else
        QSlider::wheelEvent(event);
}
