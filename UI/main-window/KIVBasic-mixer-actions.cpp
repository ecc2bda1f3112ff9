// The base product's mixer operations of the main window: the context menus
// of a volume strip and of the mixer area, hiding and showing strips, the
// meter settings of all strips, and the advanced audio dialog's opener.
#include "KIVBasic.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "KIVApp.h"
#include "KIVBasicAdvAudio.h"
#include "KIVMessageBox.h"
#include "NameDialog.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "VolControl.h"
#include "ZQVolumeControl.h"
#include "ui_KIVBasic.h"

namespace {

// Flags such as "volume_locked" and "mixer_hidden" sit in the source's private settings, not in
// the strip, because hiding a strip or switching the layout deletes the strip object.
bool PrivateFlag(kiv_source_t *source, const char *name)
{
    KIVData settings = kiv_source_get_private_settings(source);
    return kiv_data_get_bool(settings, name);
}

// Nothing is handed back to the source after the write, so this relies on the getter returning the
// source's own settings object.
void SetPrivateFlag(kiv_source_t *source, const char *name, bool value)
{
    KIVData settings = kiv_source_get_private_settings(source);
    kiv_data_set_bool(settings, name, value);
}

// Read from the global config on every call, so the menus' check marks and the toggle start from
// the same stored value and no member has to be kept in step.
bool VerticalVolControl()
{
    return config_get_bool(GetGlobalConfig(), "BasicWindow", "VerticalVolControl");
}

} // namespace

void KIVBasic::UpdateVolumeControlsDecayRate()
{
    const double rate = config_get_double(Config(), "Audio", "MeterDecayRate");
    for (VolControl *strip : volumeControls)
        strip->SetMeterDecayRate(rate);
}

void KIVBasic::UpdateVolumeControlsPeakMeterType()
{
    const uint32_t value = uint32_t(config_get_uint(Config(), "Audio", "PeakMeterType"));
    // Only the stored number 1 selects true peak; 0, 2 or anything else falls back to sample peak.
    const kiv_peak_meter_type type = value == 1 ? KIV_PEAK_METER_TRUE : KIV_PEAK_METER_SAMPLE;
    for (VolControl *strip : volumeControls)
        strip->setPeakMeterType(type);
}

// Finds the strip a menu slot is meant for: the sender is the chosen QAction, and its "volControl"
// property was set when the strip's menu was built. The result is null if the slot was called
// directly or the action carries no strip, so every caller tests it.
VolControl *KIVBasic::SenderVolControl()
{
    auto *action = qobject_cast<QAction *>(sender());
    return action ? action->property("volControl").value<VolControl *>() : nullptr;
}

// Works only as a slot of a VolControl signal, since the strip is taken from sender(); any other
// caller gets no menu.
void KIVBasic::VolControlContextMenu()
{
    auto *strip = qobject_cast<VolControl *>(sender());
    if (!strip)
        return;

    // The menu may live on the stack because exec() blocks until it closes; the actions and their
    // strip property therefore exist while the directly connected slots run.
    QMenu menu(this);
    const QVariant stripValue = QVariant::fromValue(strip);
    // Pass carriesStrip as true for each slot that goes through SenderVolControl(), or the slot
    // finds no strip and does nothing. The action is returned so that a caller can adjust it, as
    // the paste entry does.
    auto add = [&](const char *key, auto slot, bool carriesStrip) {
        QAction *action = menu.addAction(LookupQText(key));
        connect(action, &QAction::triggered, this, slot, Qt::DirectConnection);
        if (carriesStrip)
            action->setProperty("volControl", stripValue);
        return action;
    };

    QAction *lock = menu.addAction(LookupQText("LockVolume"));
    lock->setCheckable(true);
    // The check mark is set before toggled() is connected; the other way round, opening the menu
    // on a locked strip would already run LockVolumeControl.
    lock->setChecked(PrivateFlag(strip->GetSource(), "volume_locked"));
    lock->setProperty("volControl", stripValue);
    connect(lock, &QAction::toggled, this, &KIVBasic::LockVolumeControl, Qt::DirectConnection);
    menu.addSeparator();
    add("UnhideAll", &KIVBasic::UnhideAllAudioControls, false);
    add("Hide", &KIVBasic::HideAudioControl, true);
    add("Rename", &KIVBasic::MixerRenameSource, true);
    menu.addSeparator();
    add("Copy.Filters", &KIVBasic::AudioMixerCopyFilters, true);
    // Greyed out while copyFiltersSource is empty, as there is nothing to paste then.
    add("Paste.Filters", &KIVBasic::AudioMixerPasteFilters, true)
        ->setEnabled(!copyFiltersSource.empty());
    menu.addSeparator();
    QAction *vertical = menu.addAction(LookupQText("VerticalLayout"));
    vertical->setCheckable(true);
    vertical->setChecked(VerticalVolControl());
    // Connected last on purpose: setCheckable() and setChecked() also emit changed(), which would
    // flip the layout just by opening the menu.
    connect(vertical, &QAction::changed, this, &KIVBasic::ToggleVolControlLayout,
            Qt::DirectConnection);
    menu.addSeparator();
    add("Filters", &KIVBasic::GetAudioSourceFilters, true);
    add("Properties", &KIVBasic::GetAudioSourceProperties, true);
    add("Basic.MainMenu.Edit.AdvAudio", &KIVBasic::on_actionAdvAudioProperties_triggered, false);
    menu.exec(QCursor::pos());
}

// The entries act on the whole mixer, so no action carries a strip. The menu belongs to the given
// parent, but a caller may delete it sooner.
QMenu *KIVBasic::CreateMixerAreaMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *unhide = menu->addAction(LookupQText("UnhideAll"));
    connect(unhide, &QAction::triggered, this, &KIVBasic::UnhideAllAudioControls,
            Qt::DirectConnection);
    menu->addSeparator();
    QAction *vertical = menu->addAction(LookupQText("VerticalLayout"));
    vertical->setCheckable(true);
    vertical->setChecked(VerticalVolControl());
    connect(vertical, &QAction::changed, this, &KIVBasic::ToggleVolControlLayout,
            Qt::DirectConnection);
    menu->addSeparator();
    QAction *advanced = menu->addAction(LookupQText("Basic.MainMenu.Edit.AdvAudio"));
    connect(advanced, &QAction::triggered, this, &KIVBasic::on_actionAdvAudioProperties_triggered,
            Qt::DirectConnection);
    return menu;
}

void KIVBasic::StackedMixerAreaContextMenuRequested()
{
    // Deleted as soon as exec() returns; with the window as its only owner, every right click
    // would leave one more menu behind until the window goes.
    QScopedPointer<QMenu> menu(CreateMixerAreaMenu(this));
    menu->exec(QCursor::pos());
}

void KIVBasic::on_hMixerScrollArea_customContextMenuRequested()
{
    StackedMixerAreaContextMenuRequested();
}

void KIVBasic::on_vMixerScrollArea_customContextMenuRequested()
{
    StackedMixerAreaContextMenuRequested();
}

void KIVBasic::LockVolumeControl(bool lock)
{
    VolControl *strip = SenderVolControl();
    if (!strip)
        return;
    // The lock is stored with the source and also applied to the strip on screen: lock = true
    // gives EnableSlider(false).
    SetPrivateFlag(strip->GetSource(), "volume_locked", lock);
    strip->EnableSlider(!lock);
}

void KIVBasic::HideAudioControl()
{
    VolControl *strip = SenderVolControl();
    if (!strip)
        return;
    // The source is held here because DeactivateAudioSource deletes the strip it was read from;
    // the strip must not be used after that call.
    KIVSource source = KIVSource::FromBorrowed(strip->GetSource());
    if (PrivateFlag(source, "mixer_hidden"))
        return;
    SetPrivateFlag(source, "mixer_hidden", true);
    DeactivateAudioSource(source);
}

void KIVBasic::UnhideAllAudioControls()
{
    // Goes through the engine's sources and not the strips, since a hidden source has no strip to
    // be found by. A source that is not active keeps its flag. Returning true continues the
    // enumeration.
    kiv_enum_sources(
        [](void *data, kiv_source_t *source) {
            if (kiv_source_active(source) && PrivateFlag(source, "mixer_hidden")) {
                SetPrivateFlag(source, "mixer_hidden", false);
                static_cast<KIVBasic *>(data)->ActivateAudioSource(
                    KIVSource::FromBorrowed(source));
            }
            return true;
        },
        this);
}

void KIVBasic::MixerRenameSource()
{
    VolControl *strip = SenderVolControl();
    if (!strip)
        return;
    kiv_source_t *source = strip->GetSource();
    std::string name;
    const QString current = QString::fromUtf8(kiv_source_get_name(source));
    // The temporary KIVSource takes over the looked-up source and lets go of it once the
    // comparison is done.
    auto taken = [](const char *candidate) {
        return KIVSource(kiv_get_source_by_name(candidate)) != nullptr;
    };
    if (NameDialog::AskForUnusedName(this, LookupQText("Basic.Main.MixerRename.Title"),
                                     LookupQText("Basic.Main.MixerRename.Text"), name, current,
                                     taken))
        kiv_source_set_name(source, name.c_str());
}

void KIVBasic::AudioMixerCopyFilters()
{
    if (VolControl *strip = SenderVolControl())
        CopyFiltersFrom(strip->GetSource());
}

void KIVBasic::AudioMixerPasteFilters()
{
    if (VolControl *strip = SenderVolControl())
        PasteFiltersOnto(strip->GetSource());
}

void KIVBasic::ToggleVolControlLayout()
{
    config_set_bool(GetGlobalConfig(), "BasicWindow", "VerticalVolControl",
                    !VerticalVolControl());

    // The sources are collected first, because after DeleteVolumeControls no strip is left to name
    // them. Activating them in the same order keeps the order of the strips.
    std::vector<KIVSource> sources;
    for (ZQVolumeControl *strip : volumes)
        sources.push_back(KIVSource::FromBorrowed(strip->GetSource()));
    DeleteVolumeControls();
    for (const KIVSource &source : sources)
        ActivateAudioSource(source);
}

void KIVBasic::GetAudioSourceFilters()
{
    if (VolControl *strip = SenderVolControl())
        CreateFiltersWindow(strip->GetSource());
}

void KIVBasic::GetAudioSourceProperties()
{
    if (VolControl *strip = SenderVolControl())
        CreatePropertiesWindow(strip->GetSource());
}

void KIVBasic::ToggleHideMixer()
{
    KIVSceneItem item = GetCurrentSceneItem();
    if (!item)
        return;
    KIVSource source = KIVSource::FromBorrowed(kiv_sceneitem_get_source(item));
    // The old value decides both steps: a hidden source gets the flag cleared and a new strip, a
    // shown one gets the flag set and loses its strip.
    const bool hidden = PrivateFlag(source, "mixer_hidden");
    SetPrivateFlag(source, "mixer_hidden", !hidden);
    if (hidden)
        ActivateAudioSource(source);
    else
        DeactivateAudioSource(source);
}

void KIVBasic::on_actionAdvAudioProperties_triggered()
{
    // One window at a time: a second request only raises the open one.
    if (advAudioWindow) {
        advAudioWindow->raise();
        return;
    }
    const bool iconsVisible = config_get_bool(GetGlobalConfig(), "BasicWindow", "ShowSourceIcons");
    advAudioWindow = new KIVBasicAdvAudio(this);
    advAudioWindow->show();
    advAudioWindow->setAttribute(Qt::WA_DeleteOnClose, true);
    advAudioWindow->SetIconsVisible(iconsVisible);
    // Closing deletes the window, and this slot then clears the pointer, so the next request
    // builds a new one.
    connect(advAudioWindow.data(), &QObject::destroyed, this,
            &KIVBasic::on_advAudioProps_destroyed);
}

void KIVBasic::on_advAudioProps_clicked()
{
    on_actionAdvAudioProperties_triggered();
}

void KIVBasic::on_advAudioProps_destroyed()
{
    advAudioWindow.clear();
}
