/*
 * On its own resize, squares the save-replay button to the record button's height rather than to
 * its own.
 */
#include "ReplayBufferButton.h"

#include "KIVBasic.h"
#include "RecordButton.h"
#include "ui_KIVBasic.h"

#include <QResizeEvent>

void ReplayBufferButton::resizeEvent(QResizeEvent *event)
{
    KIVBasic *main = KIVBasic::Owning(this);
    if (!main || !main->replay)
        return;
    RecordButton::KeepSquare(main->replay.get(), main->ui->recordButton->height());
    event->accept();
}
