/*
 * Advances the listed meters on each tick, in the order they were added; the list holds plain
 * pointers, so a meter must be removed before it is destroyed.
 */
#include "VolumeMeterTimer.h"

#include "VolumeMeter.h"

void VolumeMeterTimer::AddVolControl(VolumeMeter *meter)
{
    volumeMeters.push_back(meter);
}

void VolumeMeterTimer::RemoveVolControl(VolumeMeter *meter)
{
    volumeMeters.removeOne(meter);
}

void VolumeMeterTimer::timerEvent(QTimerEvent *)
{
    // The base handler is not called, so timeout is not emitted. Advancing a meter must not add or
    // remove meters, as that would disturb this loop.
    for (VolumeMeter *meter : volumeMeters)
        meter->advanceAndUpdate();
}
