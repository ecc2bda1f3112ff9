// Unusable numbers of the configuration fall back to their defaults.
#include "KIVBasic.h"

#include <QTimer>

#include "ConfigRepair.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"

void KIVBasic::RepairProfileNumbers()
{
    const QStringList repaired = ConfigRepair::RepairProfile(basicConfig);
    if (repaired.isEmpty())
        return;
    configRepairs += repaired;
    basicConfig.SaveSafe("tmp");
}

void KIVBasic::ShowConfigRepairs()
{
    if (KIVApp *app = App())
        configRepairs = app->TakeConfigRepairs() + configRepairs;
    if (configRepairs.isEmpty())
        return;
    const QString text = ConfigRepair::Message(configRepairs);
    configRepairs.clear();
    // After the start-up sequence, so that it is not held up by the box.
    QTimer::singleShot(0, this, [this, text] {
        KIVMessageBox::warning(this, LookupQText("Basic.ConfigRepaired.Title"), text);
    });
}
