// The transition list, the current transition on output channel 0, and
// switching scenes through it.
#include "KIVBasic.h"

#include <QComboBox>
#include <QCursor>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QWidgetAction>

#include <cstring>

#include "KIVApp.h"
#include "NameDialog.h"
#include "SceneTree.h"
#include "locale-texts.h"

namespace {

// The list entry's stop-signal connections live in the entry's item data,
// so they go (and no signal reaches the window) when the entry is removed.
struct TransitionSignals {
    // Shared pointers let the item data be copied freely: every copy refers to the same two
    // connections, which end when the last copy goes.
    std::vector<std::shared_ptr<KIVSignal>> handlers;
};

// Qt::UserRole already holds the transition itself, so the connections need a role of their own or
// they would overwrite it.
const int SIGNALS_ROLE = Qt::UserRole + 1;

KIVSource SourceOfWeak(const KIVWeakSource &weak)
{
    // The returned reference is wrapped directly, whereas pointers that are only lent go through
    // FromBorrowed. Callers test the result, since the source may be gone by now.
    return KIVSource(kiv_weak_source_get_source(weak));
}

KIVWeakSource WeakOf(kiv_source_t *source)
{
    return KIVWeakSource(kiv_source_get_weak_source(source));
}

// Compares the sources themselves and not their names, so a renamed transition is still found. A
// null transition gives -1 without a search.
int IndexOfTransition(QComboBox *list, kiv_source_t *transition)
{
    for (int i = 0; transition && i < list->count(); i++)
        if (list->itemData(i).value<KIVSource>() == transition)
            return i;
    return -1;
}

// Makes the entry of the transition the list's current one without the
// list's own change notifications.
void SelectTransition(QComboBox *list, kiv_source_t *transition)
{
    const int index = IndexOfTransition(list, transition);
    // A transition missing from the list, or null, leaves the selection as it is.
    if (index < 0 || index == list->currentIndex())
        return;
    // SetTransition calls this, and the handler for index changes calls SetTransition; without the
    // blocker the two would lead back into each other.
    QSignalBlocker blocker(list);
    list->setCurrentIndex(index);
}

} // namespace

Q_DECLARE_METATYPE(TransitionSignals)

void KIVBasic::OnTransitionVideoStop(void *data, calldata_t *)
{
    // Queued, so TransitionStopped runs later on the window's own thread, whichever thread raises
    // the signal. The slot is looked up by its name at run time, so renaming the method means
    // changing this string too.
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "TransitionStopped",
                              Qt::QueuedConnection);
}

void KIVBasic::OnTransitionStop(void *data, calldata_t *)
{
    // Kept apart from the video stop: that one frees the widgets and does the scene swap, this one
    // puts the list's transition back after an override.
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "TransitionFullyStopped",
                              Qt::QueuedConnection);
}

// Adds the transition as the last entry with its two connections. It neither selects the entry nor
// checks for a name already in use; callers do that where they need it.
void KIVBasic::AppendTransition(kiv_source_t *transition)
{
    TransitionSignals connections;
    signal_handler_t *handler = kiv_source_get_signal_handler(transition);
    connections.handlers.push_back(std::make_shared<KIVSignal>(
        handler, "transition_video_stop", KIVBasic::OnTransitionVideoStop, this));
    connections.handlers.push_back(std::make_shared<KIVSignal>(
        handler, "transition_stop", KIVBasic::OnTransitionStop, this));

    transitions->addItem(QString::fromUtf8(kiv_source_get_name(transition)),
                         QVariant::fromValue(KIVSource::FromBorrowed(transition)));
    // The entry's copy keeps the connections alive once the local one goes out of scope.
    transitions->setItemData(transitions->count() - 1, QVariant::fromValue(connections),
                             SIGNALS_ROLE);
}

// Makes one transition for each type that has no settings. Configurable types are left to
// AddTransition and LoadTransitions, which create them with a name of their own.
void KIVBasic::InitDefaultTransitions()
{
    std::vector<KIVSource> created;
    const char *id = nullptr;
    for (size_t i = 0; kiv_enum_transition_types(i, &id); i++) {
        if (kiv_is_source_configurable(id))
            continue;
        const char *name = kiv_source_get_display_name(id);
        KIVSource transition = kiv_source_create_private(id, name, nullptr);
        if (!transition)
            continue;
        // Recognised by its type id, because the display name used as its name varies with the
        // language.
        if (strcmp(id, "fade_transition") == 0)
            fadeTransition = transition;
        created.push_back(transition);
    }

    for (const KIVSource &transition : created)
        AppendTransition(transition);
}

void KIVBasic::ClearTransitionState()
{
    // The list's items held the only references; the pointer goes with them.
    fadeTransition = nullptr;
    overrideActive = false;
    fadeToBlackSavedSource = nullptr;
    tBarManual = false;
    programScene = nullptr;
    pendingSwapScene = nullptr;
    // Gives back the showing count that SetCurrentScene took for the preview scene. This has to
    // come before the weak reference is reset, or the scene could no longer be reached.
    if (KIVSource shown = SourceOfWeak(shownPreviewScene))
        kiv_source_dec_showing(shown);
    shownPreviewScene = nullptr;
}

KIVSource KIVBasic::GetProgramScene() const
{
    return SourceOfWeak(programScene);
}

// The result is borrowed: the local reference ends on return and the list entry keeps the
// transition alive. A caller that may outlast the entry takes its own reference, as
// TransitionToScene does. The first entry with exactly this name wins.
kiv_source_t *KIVBasic::FindTransition(const char *name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < transitions->count(); i++) {
        KIVSource transition = transitions->itemData(i).value<KIVSource>();
        if (!transition)
            continue;
        const char *itemName = kiv_source_get_name(transition);
        if (itemName && strcmp(itemName, name) == 0)
            return transition;
    }
    return nullptr;
}

// The built-in transitions are named, and so saved, in the language the
// program ran in: a collection keeps them when the language changes.
kiv_source_t *KIVBasic::FindSavedTransition(const char *name)
{
    // Present names come first, so a transition that now bears the name wins over a built-in one
    // that has it in another language.
    if (kiv_source_t *transition = FindTransition(name))
        return transition;
    if (!name)
        return nullptr;
    std::vector<std::pair<std::string, std::string>> locales;
    try {
        locales = GetLocaleNames();
    } catch (const char *) {
        // Without the locale names there is nothing more to compare, so a failure here counts as
        // not found.
        return nullptr;
    }
    for (int i = 0; i < transitions->count(); i++) {
        KIVSource transition = transitions->itemData(i).value<KIVSource>();
        const char *id = transition ? kiv_source_get_id(transition) : nullptr;
        // Only types without settings take their display name as their name; for the others a
        // translated type name says nothing about the entry.
        if (!id || kiv_is_source_configurable(id))
            continue;
        // Asks for the type's display name in each known language. A name saved under a German
        // interface thus still finds its transition under an English one.
        for (const auto &locale : locales) {
            const char *builtIn = kiv_source_get_display_name_in(id, locale.first.c_str());
            if (builtIn && strcmp(builtIn, name) == 0)
                return transition;
        }
    }
    return nullptr;
}

// Gives an empty reference when the list has no current entry.
KIVSource KIVBasic::GetCurrentTransition()
{
    return transitions->currentData().value<KIVSource>();
}

// Makes the transition the lasting one, on the channel and in the list. An empty transition clears
// the channel but leaves the list's selection alone; the event is sent in each case.
void KIVBasic::SetTransition(KIVSource transition)
{
    KIVSource old = kiv_get_output_source(0);

    if (old && transition) {
        // The channel changes between swap begin and swap end, and both calls take the new
        // transition first and the old one second.
        kiv_transition_swap_begin(transition, old);
        SelectTransition(transitions, transition);
        kiv_set_output_source(0, transition);
        kiv_transition_swap_end(transition, old);
    } else if (old) {
        kiv_set_output_source(0, nullptr);
    } else {
        kiv_set_output_source(0, transition);
        // The list follows the channel also when nothing was on it before, so
        // that the list's current transition is the one that is used.
        SelectTransition(transitions, transition);
    }

    FireFrontendEvent(10);
}

// Changes the channel only. The list keeps the user's choice and no event is sent, so
// TransitionFullyStopped can later read from the list what to put back.
void KIVBasic::OverrideTransition(KIVSource transition)
{
    KIVSource old = kiv_get_output_source(0);
    // With the wanted transition already on the channel there is nothing to swap, and it must not
    // be swapped with itself.
    if (transition == old.Get())
        return;
    kiv_transition_swap_begin(transition, old);
    kiv_set_output_source(0, transition);
    kiv_transition_swap_end(transition, old);
}

// Outside studio mode the scene goes to the program through the transition. In studio mode only
// the preview scene changes, and the program waits for TransitionToScene.
void KIVBasic::SetCurrentScene(kiv_source_t *scene, bool force)
{
    if (!studioMode) {
        TransitionToScene(KIVSource::FromBorrowed(scene), force);
    } else {
        KIVSource current = SourceOfWeak(shownPreviewScene);
        // Counts change only when the scene does, so each shown scene holds exactly one showing
        // count from here, however often it is selected again.
        if (current != scene) {
            if (scene)
                kiv_source_inc_showing(scene);
            if (current)
                kiv_source_dec_showing(current);
            shownPreviewScene = WeakOf(scene);
        }
    }

    KIVScene currentScene = GetCurrentScene();
    // Brings the scene list into line when the call did not come from it. The event below is sent
    // only if a matching row was found.
    if (!currentScene || kiv_scene_get_source(currentScene) != scene) {
        for (int i = 0; i < sceneList->count(); i++) {
            QListWidgetItem *row = sceneList->item(i);
            KIVScene rowScene = row->data(Qt::UserRole).value<KIVScene>();
            if (!rowScene || kiv_scene_get_source(rowScene) != scene)
                continue;
            {
                // The row change is our own doing, so the list must not announce it as a new
                // selection.
                QSignalBlocker blocker(sceneList);
                sceneList->setCurrentItem(row);
            }
            FireFrontendEvent(24);
            break;
        }
    }

    UpdateSceneSelection(scene);
    PublishRenderState();

    if (scene) {
        // Affects only the wording of the log line, not the switch itself.
        const bool quiet = force || SavingSuspended();
        blog(LOG_INFO, "%s to scene '%s'", quiet ? "Switched" : "User switched",
             kiv_source_get_name(scene));
    }
}

void KIVBasic::TransitionToScene(KIVScene scene, bool force)
{
    kiv_source_t *source = scene ? kiv_scene_get_source(scene) : nullptr;
    TransitionToScene(KIVSource::FromBorrowed(source), force);
}

// Works in stages: studio mode records the program scene, notes a swap and may put a duplicate in
// place of the source; then the transition and duration are chosen; last, a fade to black may
// replace the target. With force the source is set at once and the later stages are skipped.
void KIVBasic::TransitionToScene(KIVSource source, bool force, bool quickTransition,
                                 int quickDuration, bool black, bool manual)
{
    kiv_scene_t *scene = kiv_scene_from_source(source);
    if (!scene)
        return;
    const bool studio = studioMode;

    KIVScene duplicate;
    KIVWeakSource lastProgramScene;
    if (studio) {
        // While the T-bar is moved by hand this stays empty, so no swap is noted below.
        if (!tBarManual)
            lastProgramScene = programScene;
        programScene = WeakOf(source);

        if (swapScenesMode && !force && !black) {
            KIVSource previous = SourceOfWeak(lastProgramScene);
            // Without duplication, sending the scene that is already on program changes nothing.
            // With duplication it goes on, since a new copy can differ from the one on air.
            if (!sceneDuplicationMode && previous == source.Get())
                return;
            KIVScene current = GetCurrentScene();
            kiv_source_t *currentSource = current ? kiv_scene_get_source(current) : nullptr;
            // Example: A is on program, B is current and is sent. A differs from B, so A is noted,
            // and TransitionStopped makes it the current scene. If A were current already, no swap
            // would be needed.
            if (previous && previous != currentSource)
                pendingSwapScene = lastProgramScene;
        }

        if (sceneDuplicationMode) {
            duplicate = kiv_scene_duplicate(scene, kiv_source_get_name(source),
                                            editPropertiesMode ? KIV_SCENE_DUP_PRIVATE_COPY
                                                               : KIV_SCENE_DUP_PRIVATE_REFS);
            // If duplication fails, the scene itself goes to the program.
            if (duplicate)
                source = KIVSource::FromBorrowed(kiv_scene_get_source(duplicate));
        }
    }

    KIVSource transition = kiv_get_output_source(0);
    const float t = kiv_transition_get_time(transition);
    // In studio mode a new transition never interrupts a running one.
    if (studio && t > 0.0f && t < 1.0f)
        return;

    tBarManual = false;

    if (force) {
        // No timed run follows, so the event that TransitionStopped would otherwise send is sent
        // here.
        kiv_transition_set(transition, source);
        FireFrontendEvent(8);
        return;
    }

    // The override name read next is taken from this object, so the object has to stay held while
    // the name is in use.
    KIVData privateSettings = kiv_source_get_private_settings(source);
    const char *overrideName = kiv_data_get_string(privateSettings, "transition");
    int duration = transitionDuration->value();

    // A quick transition brings its own choice and so passes over the scene's override.
    if (overrideName && *overrideName && !quickTransition) {
        // If the name matches no entry, the channel's transition and the duration box's value stay
        // in force.
        if (kiv_source_t *override = FindSavedTransition(overrideName)) {
            transition = KIVSource::FromBorrowed(override);
            // The default counts only while the scene has no duration of its own stored.
            kiv_data_set_default_int(privateSettings, "transition_duration", 300);
            duration = int(kiv_data_get_int(privateSettings, "transition_duration"));
            OverrideTransition(transition);
            // Tells TransitionFullyStopped that the channel no longer holds the list's transition.
            overrideActive = true;
        }
    }

    KIVSource target = source;
    // Black works as a toggle. The first call fades to nothing and keeps what was on air; the
    // second brings that back and ignores the scene passed in. A call without black forgets the
    // kept source.
    if (black && !fadeToBlackSavedSource) {
        target = nullptr;
        fadeToBlackSavedSource = kiv_transition_get_active_source(transition);
    } else if (black) {
        target = fadeToBlackSavedSource;
        fadeToBlackSavedSource = nullptr;
    } else {
        fadeToBlackSavedSource = nullptr;
    }

    if (quickTransition)
        duration = quickDuration;

    // Locked before the start, so that the unlocking in TransitionStopped comes after it, however
    // short the transition is.
    EnableTransitionWidgets(false);

    // A negative duration is raised to 0 first; converted directly to unsigned, -1 would become
    // 4294967295 ms.
    const bool started = kiv_transition_start(
        transition, manual ? KIV_TRANSITION_MODE_MANUAL : KIV_TRANSITION_MODE_AUTO,
        uint32_t(duration > 0 ? duration : 0), target);
    // Puts an override back at once when the transition did not start.
    if (!started)
        TransitionFullyStopped();
}

void KIVBasic::TransitionStopped()
{
    // The noted scene becomes current only now, when the picture has finished changing. If it has
    // been deleted meanwhile, the swap is dropped.
    if (swapScenesMode) {
        KIVSource scene = SourceOfWeak(pendingSwapScene);
        if (scene)
            SetCurrentScene(scene.Get(), false);
    }

    EnableTransitionWidgets(true);

    // Sent after the swap and the unlocking, so listeners find the new state in place.
    FireFrontendEvent(11);
    FireFrontendEvent(8);

    // Cleared so that one noted scene serves one transition only.
    pendingSwapScene = nullptr;
}

// Without an override the channel already holds the list's transition, so there is nothing to
// undo.
void KIVBasic::TransitionFullyStopped()
{
    if (!overrideActive)
        return;
    OverrideTransition(GetCurrentTransition());
    overrideActive = false;
}

// Sends the current scene without force, so the click has no effect on a transition already
// running.
void KIVBasic::TransitionClicked()
{
    if (!studioMode)
        return;
    KIVScene scene = GetCurrentScene();
    if (scene)
        TransitionToScene(KIVSource::FromBorrowed(kiv_scene_get_source(scene)));
}

void KIVBasic::EnableTransitionWidgets(bool enable)
{
    transitions->setEnabled(enable);
    if (!studioMode || !programOptions)
        return;
    // The quick-transition buttons sit directly in the panel's layout; the
    // options and add buttons and the T-bar stay usable.
    QLayout *layout = programOptions->layout();
    // Spacers and nested layouts have no widget; the cast then yields null and the item is passed
    // over. Buttons inside nested layouts are not reached.
    for (int i = 0; layout && i < layout->count(); i++)
        if (auto *button = qobject_cast<QPushButton *>(layout->itemAt(i)->widget()))
            button->setEnabled(enable);
    if (transitionButton)
        transitionButton->setEnabled(enable);
}

// Saves name, type and settings of the configurable transitions. The others are left out because
// InitDefaultTransitions makes them anew. The array passes to the caller, who has to release it.
kiv_data_array_t *KIVBasic::SaveTransitions()
{
    kiv_data_array_t *array = kiv_data_array_create();
    for (int i = 0; i < transitions->count(); i++) {
        KIVSource transition = transitions->itemData(i).value<KIVSource>();
        if (!transition || !kiv_source_configurable(transition))
            continue;
        KIVData entry = kiv_data_create();
        KIVData settings = kiv_source_get_settings(transition);
        kiv_data_set_string(entry, "name", kiv_source_get_name(transition));
        kiv_data_set_string(entry, "id", kiv_obj_get_id(transition));
        kiv_data_set_obj(entry, "settings", settings);
        kiv_data_array_push_back(array, entry);
    }
    return array;
}

// Adds to the list without emptying it. The array remains the caller's.
void KIVBasic::LoadTransitions(kiv_data_array_t *array)
{
    const size_t count = kiv_data_array_count(array);
    for (size_t i = 0; i < count; i++) {
        KIVData entry = kiv_data_array_item(array, i);
        const char *name = kiv_data_get_string(entry, "name");
        const char *id = kiv_data_get_string(entry, "id");
        KIVData settings = kiv_data_get_obj(entry, "settings");

        KIVSource transition = kiv_source_create_private(id, name, settings);
        // An entry that cannot be created, or whose source is invalid, is skipped and the rest
        // still load.
        if (!transition || kiv_obj_invalid(transition))
            continue;
        AppendTransition(transition);
        // Each loaded entry becomes current in turn, so the last one loaded stays selected until
        // the selection is changed again.
        transitions->setCurrentIndex(transitions->count() - 1);
    }
}

void KIVBasic::on_transitions_currentIndexChanged(int)
{
    SetTransition(GetCurrentTransition());
    EnableTBar();
}

void KIVBasic::on_transitionDuration_valueChanged(int)
{
    FireFrontendEvent(29);
}

// Offers just the types that InitDefaultTransitions leaves out.
void KIVBasic::on_transitionAdd_clicked()
{
    QMenu menu(this);
    const char *id = nullptr;
    for (size_t i = 0; kiv_enum_transition_types(i, &id); i++) {
        if (!kiv_is_source_configurable(id))
            continue;
        QAction *action = menu.addAction(QString::fromUtf8(kiv_source_get_display_name(id)));
        // AddTransition takes no argument and reads the type from this property of its sender.
        action->setProperty("id", QString::fromUtf8(id));
        connect(action, SIGNAL(triggered()), this, SLOT(AddTransition()));
    }
    if (!menu.actions().isEmpty())
        menu.exec(QCursor::pos());
}

bool KIVBasic::AskForTransitionName(const QString &proposal, std::string &name)
{
    // The check goes through the whole list, so names of built-in transitions count as taken too.
    return NameDialog::AskForUnusedName(
        this, LookupQText("TransitionNameDlg.Title"), LookupQText("TransitionNameDlg.Text"), name,
        proposal, [this](const char *taken) { return FindTransition(taken) != nullptr; });
}

void KIVBasic::AddTransition()
{
    // Works only when called through a signal; a direct call has no sender and does nothing.
    QObject *from = sender();
    if (!from)
        return;
    const QByteArray id = from->property("id").toString().toUtf8();
    const QString displayName = QString::fromUtf8(kiv_source_get_display_name(id.constData()));

    QString proposal = displayName;
    // Counts up from 2 until a name is free: with "Wipe" and "Wipe (2)" in the list, "Wipe (3)" is
    // proposed.
    for (int i = 2; FindTransition(proposal.toUtf8().constData()); i++)
        proposal = displayName + QString(" (%1)").arg(i);

    std::string name;
    if (!AskForTransitionName(proposal, name))
        return;

    KIVSource transition(kiv_source_create_private(id.constData(), name.c_str(), nullptr));
    if (!transition)
        return;
    AppendTransition(transition);
    transitions->setCurrentIndex(transitions->count() - 1);
    CreatePropertiesWindow(transition);
    FireFrontendEvent(12);
    RebuildQuickTransitionButtons();
}

void KIVBasic::on_transitionRemove_clicked()
{
    KIVSource removed = GetCurrentTransition();
    if (!removed || !kiv_source_configurable(removed))
        return;
    if (!QueryRemoveSource(removed))
        return;
    const int index = IndexOfTransition(transitions, removed);
    if (index < 0)
        return;

    // Goes backwards because erase moves the later records down by one; those have been visited by
    // then.
    for (size_t i = quickTransitions.size(); i-- > 0;) {
        QuickTransition *record = quickTransitions[i].get();
        if (record->source != removed.Get())
            continue;
        if (record->button)
            record->button->deleteLater();
        // Must come before the erase, which destroys the record.
        RemoveQuickTransitionHotkey(record);
        quickTransitions.erase(quickTransitions.begin() + long(i));
    }

    // The entry that becomes current takes over the program before the
    // removed transition's entry (and its stop-signal connections) goes, so
    // the program never keeps a transition the list no longer holds.
    const int next = index + 1 < transitions->count() ? index + 1 : index - 1;
    KIVSource replacement =
        next >= 0 ? transitions->itemData(next).value<KIVSource>() : KIVSource();
    KIVSource onProgram(kiv_get_output_source(0));
    // When another transition is on the channel, such as an override, only the list's selection
    // moves.
    if (onProgram == removed.Get())
        SetTransition(replacement);
    else
        SelectTransition(transitions, replacement);

    transitions->removeItem(index);
    FireFrontendEvent(12);
    RebuildQuickTransitionButtons();
    EnableTBar();
}

void KIVBasic::RenameTransition()
{
    QObject *from = sender();
    KIVSource transition = from ? from->property("transition").value<KIVSource>() : KIVSource();
    if (!transition)
        return;

    std::string name;
    if (!AskForTransitionName(QString::fromUtf8(kiv_source_get_name(transition)), name))
        return;

    kiv_source_set_name(transition, name.c_str());
    // Looked up after the dialog closes, since the list may have changed while it was open.
    const int index = IndexOfTransition(transitions, transition);
    if (index < 0)
        return;
    // The text is separate from the source's name: the per-scene menu stores the text and
    // FindTransition compares the source's name, so the two must agree.
    transitions->setItemText(index, QString::fromUtf8(name.c_str()));
    FireFrontendEvent(12);
    RebuildQuickTransitionButtons();
}

void KIVBasic::on_transitionProps_clicked()
{
    KIVSource transition = GetCurrentTransition();
    if (!transition || !kiv_source_configurable(transition))
        return;

    QMenu menu(this);
    QAction *rename = menu.addAction(LookupQText("Rename"));
    // The property holds a reference, so the transition outlives its list entry until
    // RenameTransition has run.
    rename->setProperty("transition", QVariant::fromValue(transition));
    connect(rename, SIGNAL(triggered()), this, SLOT(RenameTransition()));
    QAction *properties = menu.addAction(LookupQText("Properties"));
    connect(properties, &QAction::triggered, this,
            [this, transition]() { CreatePropertiesWindow(transition); });
    menu.exec(QCursor::pos());
}

// Builds the override menu for the current scene, with the transition's name and duration kept in
// the scene's private settings. The menu has no parent, so the caller must delete it.
QMenu *KIVBasic::CreatePerSceneTransitionMenu()
{
    // Each change goes to the scene that is current when it is made.
    auto currentSettings = [this]() {
        KIVScene scene = GetCurrentScene();
        return KIVData(scene ? kiv_source_get_private_settings(kiv_scene_get_source(scene))
                             : nullptr);
    };
    KIVData settings = currentSettings();
    kiv_data_set_default_int(settings, "transition_duration", 300);
    const QString current = QString::fromUtf8(kiv_data_get_string(settings, "transition"));
    const int duration = int(kiv_data_get_int(settings, "transition_duration"));

    auto *menu = new QMenu(LookupQText("TransitionOverride"));
    auto *durationBox = new QSpinBox(menu);
    durationBox->setMinimum(50);
    durationBox->setSuffix(QStringLiteral("ms"));
    durationBox->setMaximum(20000);
    durationBox->setSingleStep(50);
    // Set before the signal is connected, so opening the menu writes nothing. A stored 20 shows as
    // 50, the minimum, and stays 20 until the user changes it.
    durationBox->setValue(duration);
    connect(durationBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [currentSettings](int value) {
                kiv_data_set_int(currentSettings(), "transition_duration", value);
            });

    // Index -1 stands for the entry without an override. Its name is empty, so it is ticked when
    // the scene has none stored.
    for (int i = -1; i < transitions->count(); i++) {
        const QString name = i < 0 ? QString() : transitions->itemText(i);
        QAction *action = menu->addAction(name.isEmpty() ? LookupQText("None") : name);
        action->setCheckable(true);
        action->setChecked(name == current);
        action->setProperty("transition_index", i);
        connect(action, &QAction::triggered, this, [this, i, currentSettings]() {
            const QByteArray chosen = i < 0 ? QByteArray() : transitions->itemText(i).toUtf8();
            // An empty name clears the override, as TransitionToScene acts only on a name that is
            // not empty.
            kiv_data_set_string(currentSettings(), "transition", chosen.constData());
        });
    }

    menu->addSeparator();
    auto *durationAction = new QWidgetAction(menu);
    durationAction->setDefaultWidget(durationBox);
    menu->addAction(durationAction);
    return menu;
}
