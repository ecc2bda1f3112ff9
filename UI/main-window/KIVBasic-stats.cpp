// The main window's statistics window: opened on demand (once at a time) and
// reset by the statistics hotkey.
#include "KIVBasic.h"
#include "KIVBasicStats.h"

void KIVBasic::on_stats_triggered()
{
    if (stats) {
        stats->show();
        stats->raise();
        return;
    }
    auto *window = new KIVBasicStats(nullptr, true);
    window->show();
    stats = window;
}

void KIVBasic::ResetStatsHotkey()
{
    for (KIVBasicStats *window : findChildren<KIVBasicStats *>())
        window->Reset();
}
