/*
 * Squares the pause button to the record button's height on a resize, provided the main window and
 * the pause button exist.
 */
#include "RecordButton.h"

#include "KIVBasic.h"
#include "ui_KIVBasic.h"

#include <QResizeEvent>

void RecordButton::KeepSquare(QPushButton *button, int side)
{
    const QSize size = button->size();
    if (size.width() == side && size.height() == side)
        return;
    // Equal minimum and maximum sizes leave a layout no room to stretch it.
    button->setMinimumSize(side, side);
    button->setMaximumSize(side, side);
}

void RecordButton::resizeEvent(QResizeEvent *event)
{
    KIVBasic *main = KIVBasic::Owning(this);
    if (!main || !main->pause)
        return;
    KeepSquare(main->pause.get(), main->ui->recordButton->height());
    event->accept();
}
