// Opening the auto-configuration wizard over the main window.
#include "KIVBasic.h"

#include "AutoConfig.h"
#include "BasicOutputHandler.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"

bool KIVBasic::OutputsActive() const
{
    // A stream that is still connecting counts: its output is already running.
    if (streaming_active || recording_active || replaybuf_active)
        return true;
    return outputHandler &&
           (outputHandler->AnyOutputActive() || outputHandler->StreamingActive() ||
            outputHandler->RecordingActive() || outputHandler->ReplayBufferActive());
}

void KIVBasic::on_autoConfigure_triggered()
{
    // The tests take over the engine video, which a running output needs.
    if (OutputsActive()) {
        KIVMessageBox::information(this, LookupQText("Basic.AutoConfig"),
                                   LookupQText("Basic.AutoConfig.OutputsActive"));
        return;
    }
    AutoConfig wizard(this);
    wizard.setModal(true);
    wizard.show();
    wizard.exec();
}
