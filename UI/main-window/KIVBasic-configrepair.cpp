// Unusable numbers of the configuration fall back to their defaults.
#include "KIVBasic.h"

#include <QTimer>

#include "ConfigRepair.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"

// Gathers notes on repaired settings in configRepairs and shows them together in one warning.
// Repairs made while a profile is opened or checked are appended to the list, and a changed
// profile is saved at once. Notes arriving before the window is loaded wait there until
// ShowConfigRepairs runs.
void KIVBasic::RepairProfileNumbers()
{
    const QStringList repaired = ConfigRepair::RepairProfile(basicConfig);
    if (repaired.isEmpty())
        return;
    configRepairs += repaired;
    basicConfig.SaveSafe("tmp");
}

int KIVBasic::OpenProfileFile(const char *path)
{
    const int code = basicConfig.Open(path, CONFIG_OPEN_ALWAYS);
    if (code == CONFIG_SUCCESS)
        return code;
    // A file that cannot be opened is set aside and the open is tried once more; if setting it
    // aside fails, the first error is returned.
    const QString aside = ConfigRepair::KeepAside(QString::fromUtf8(path));
    if (aside.isEmpty())
        return code;
    configRepairs << aside;
    return basicConfig.Open(path, CONFIG_OPEN_ALWAYS);
}

void KIVBasic::NoteConfigRepairs(const QStringList &repaired)
{
    configRepairs += repaired;
    if (loaded)
        ShowConfigRepairs();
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
