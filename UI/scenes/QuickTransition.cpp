/*
 * The constructor hands the record itself to the transition's rename signal, and a later rename
 * comes back through the static callback, which rebuilds the hotkey's text.
 */
#include "QuickTransition.h"

#include "KIVApp.h"
#include "KIVBasic.h"

// The signal member is declared last, so it connects once the other fields are set and is released
// before the source reference.
QuickTransition::QuickTransition(kiv_source_t *transition, int duration, int id,
                                 bool fadeToBlack)
    : source(KIVSource::FromBorrowed(transition)),
      duration(duration),
      id(id),
      fadeToBlack(fadeToBlack),
      renamedSignal(std::make_shared<KIVSignal>(kiv_source_get_signal_handler(transition),
                                                "rename", QuickTransition::SourceRenamed, this))
{
}

// Runs on the renaming thread: touches the engine's hotkey description only.
void QuickTransition::SourceRenamed(void *data, calldata_t *)
{
    auto *record = static_cast<QuickTransition *>(data);
    // The id starts out invalid, so a rename before a hotkey is assigned changes nothing.
    if (record->hotkey == KIV_INVALID_HOTKEY_ID)
        return;
    const QString description =
        LookupQText("QuickTransitions.HotkeyName").arg(KIVBasic::QuickTransitionText(*record));
    // The UTF-8 buffer is a temporary that lives only until this call returns.
    kiv_hotkey_set_description(record->hotkey, description.toUtf8().constData());
}
