/*
 * Leaves wheel turns to the parent widget unless the box has focus.
 */
#include "ComboBoxIgnoreScroll.h"

#include <QWheelEvent>

ComboBoxIgnoreScroll::ComboBoxIgnoreScroll(QWidget *parent) : QComboBox(parent)
{
    // StrongFocus excludes focus by wheel, so scrolling over the box cannot give it focus.
    setFocusPolicy(Qt::StrongFocus);
}

void ComboBoxIgnoreScroll::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus())
        event->ignore();
    else
        QComboBox::wheelEvent(event);
}
