// Opening the full settings dialog, and what the window applies after it.
#include "KIVBasic.h"

#include "KIVApp.h"
#include "KIVBasicSettings.h"
#include "KIVMessageBox.h"
#include "command-line.h"

void KIVBasic::OpenFullSettings()
{
    {
        // The inner scope destroys the dialog before the tray is updated and the restart question
        // appears.
        KIVBasicSettings settings(this);
        settings.exec();
    }
    SystemTray(false);
    AskRestartIfNeeded();
}

void KIVBasic::AskRestartIfNeeded()
{
    if (!restart)
        return;
    const auto answer = KIVMessageBox::question(this, LookupQText("Restart"),
                                                LookupQText("NeedsRestart"),
                                                QMessageBox::Yes | QMessageBox::No);
    // Yes closes the window with the flag still set; No clears it, so the question does not return
    // until something sets the flag again.
    if (answer == QMessageBox::Yes)
        close();
    else
        restart = false;
}
