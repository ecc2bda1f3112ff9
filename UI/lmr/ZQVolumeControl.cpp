/*
 * Builds the strip in the maker's look and, on show, lays the meter along the slider and restyles
 * the mute box.
 */
#include "ZQVolumeControl.h"

#include "MuteCheckBox.h"
#include "VolumeMeter.h"

#include <QSlider>

namespace {

const char *kMuteStyle =
    "QCheckBox::indicator:unchecked, QCheckBox::indicator:unchecked:hover {"
    " image: url(:/res/lmrImages/delMute_hover.png); width: 13px; height: 21px; }"
    "QCheckBox::indicator:checked {"
    " image: url(:/res/lmrImages/addMute.png); width: 24px; height: 21px; }"
    "QCheckBox::indicator:checked:hover {"
    " image: url(:/res/lmrImages/addMute_hover.png); width: 24px; height: 21px; }";

} // namespace

ZQVolumeControl::ZQVolumeControl(kiv_source_t *source, bool showConfig, bool vertical)
    : VolControl(source, showConfig, vertical, Look::Maker)
{
}

void ZQVolumeControl::showEvent(QShowEvent *event)
{
    VolControl::showEvent(event);
    const QRect s = slider->geometry();
    const QSize min = volMeter->minimumSize();
    // A slider 200 high gives a meter of 180 that starts 6 below its top; qMax stops a small
    // slider from pushing the meter under its minimum size.
    volMeter->setGeometry(s.x() - 4, s.y() + 6, qMax(s.width(), min.width()),
                          qMax(s.height() - 20, min.height()));
    volMeter->show();
    mute->setStyleSheet(kMuteStyle);
}
