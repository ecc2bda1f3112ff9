// Quick-transition presets: kept, saved and loaded with the collection, with
// their hotkeys; they act in studio mode only.
#include "KIVBasic.h"

#include <QComboBox>
#include <QLayout>
#include <QMenu>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "KIVApp.h"
#include "MenuButton.h"

namespace {

// In milliseconds. The default presets start with it, and so does the duration box of a menu that
// adds a preset; AddQuickTransition falls back to it when its action carries no box.
const int DEFAULT_QUICK_DURATION = 300;

// The window whose presets registered the hotkeys: the hotkey's data carries
// only the preset's id.
QPointer<KIVBasic> &HotkeyWindow()
{
    // The QPointer turns null by itself when the window is destroyed, so a hotkey that fires later
    // finds no window instead of a stale pointer.
    static QPointer<KIVBasic> window;
    return window;
}

// Deletes the quick-transition buttons (widgets with a non-zero "id") of the
// studio panel's layout. Later, as a button's own menu may be the caller.
void DeleteQuickTransitionButtons(QLayout *layout)
{
    // Runs from the back because removeWidget shifts the items behind the removed one. A null
    // layout starts at -1 and does nothing.
    for (int i = layout ? layout->count() - 1 : -1; i >= 0; i--) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (!widget || widget->property("id").toInt() == 0)
            continue;
        // The button must leave the layout at once: AddQuickTransitionId walks the layout's items
        // to find its place and must not meet buttons that only wait for deletion.
        layout->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
}

} // namespace

// Gives the label for the button and the hotkey, such as "Fade (300ms)". A transition of fixed
// length shows no duration, and a fade to black shows its own label in place of the source's name.
QString KIVBasic::QuickTransitionText(const QuickTransition &record)
{
    QString text = record.fadeToBlack ? LookupQText("FadeToBlack")
                                      : QString::fromUtf8(kiv_source_get_name(record.source));
    if (!kiv_transition_fixed(record.source))
        text += QString(" (%1ms)").arg(record.duration);
    return text;
}

// The pointer is borrowed from the list and holds only while the preset stays there. Menus,
// buttons and hotkeys therefore carry the id and look the preset up again; null means it is gone.
QuickTransition *KIVBasic::GetQuickTransition(int id)
{
    for (const auto &record : quickTransitions)
        if (record->id == id)
            return record.get();
    return nullptr;
}

int KIVBasic::GetQuickTransitionIdx(int id)
{
    for (size_t i = 0; i < quickTransitions.size(); i++)
        if (quickTransitions[i]->id == id)
            return int(i);
    return -1;
}

// Needs two transitions in the combo box, or it makes no preset at all. The second one serves
// twice, plain and as fade to black. No hotkey is registered here; LoadQuickTransitions does that
// once the presets have been saved and loaded.
void KIVBasic::CreateDefaultQuickTransitions()
{
    // An index past the end gives an invalid variant and so a null pointer. The temporary
    // KIVSource ends with the return; the pointer stays valid through the reference in the combo
    // box item.
    auto entry = [this](int index) -> kiv_source_t * {
        return transitions->itemData(index).value<KIVSource>();
    };
    kiv_source_t *first = entry(0);
    kiv_source_t *second = entry(1);
    if (!first || !second)
        return;
    const struct {
        kiv_source_t *transition;
        bool fadeToBlack;
    } defaults[] = {{first, false}, {second, false}, {second, true}};
    for (const auto &preset : defaults)
        quickTransitions.push_back(std::make_shared<QuickTransition>(
            preset.transition, DEFAULT_QUICK_DURATION, nextQuickTransitionId++,
            preset.fadeToBlack));
}

void KIVBasic::OnQuickTransitionHotkey(void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed)
{
    if (!pressed)
        return;
    KIVBasic *main = HotkeyWindow();
    if (!main)
        return;
    const int id = int(reinterpret_cast<intptr_t>(data));
    // Queued, so the transition starts from the window's event loop and not inside the hotkey
    // callback. If the preset is removed in between, TriggerQuickTransition finds no record and
    // returns.
    QMetaObject::invokeMethod(main, "TriggerQuickTransition", Qt::QueuedConnection,
                              Q_ARG(int, id));
}

void KIVBasic::AddQuickTransitionHotkey(QuickTransition *record)
{
    HotkeyWindow() = this;
    const QString name = QString("KIVBasic.QuickTransition.%1").arg(record->id);
    const QString description =
        LookupQText("QuickTransitions.HotkeyName").arg(QuickTransitionText(*record));
    // The id itself is stored in the data pointer, so nothing has to be allocated or freed for the
    // callback, which casts it back.
    record->hotkey = kiv_hotkey_register_frontend(
        name.toUtf8().constData(), description.toUtf8().constData(), OnQuickTransitionHotkey,
        reinterpret_cast<void *>(intptr_t(record->id)));
}

void KIVBasic::RemoveQuickTransitionHotkey(QuickTransition *record)
{
    if (record->hotkey != KIV_INVALID_HOTKEY_ID)
        kiv_hotkey_unregister(record->hotkey);
    // With the id reset, a second call for the same preset unregisters nothing.
    record->hotkey = KIV_INVALID_HOTKEY_ID;
}

// Appends to the list without emptying it, so ClearQuickTransitions has to run first when presets
// are already there.
void KIVBasic::LoadQuickTransitions(kiv_data_array_t *array)
{
    nextQuickTransitionId = 1;

    const size_t count = kiv_data_array_count(array);
    for (size_t i = 0; i < count; i++) {
        KIVData entry = kiv_data_array_item(array, i);
        KIVDataArray hotkeys = kiv_data_get_array(entry, "hotkeys");
        const char *name = kiv_data_get_string(entry, "name");
        const int duration = int(kiv_data_get_int(entry, "duration"));
        const int id = int(kiv_data_get_int(entry, "id"));
        const bool toBlack = kiv_data_get_bool(entry, "fade_to_black");

        kiv_source_t *transition = FindSavedTransition(name);
        // An id of 0 stands for "no id", as a widget without the property also reads as 0. A
        // preset whose transition is no longer found by name is dropped.
        if (!id || !transition)
            continue;

        auto record = std::make_shared<QuickTransition>(transition, duration, id, toBlack);
        quickTransitions.push_back(record);
        // Keeps the counter above the ids loaded so far: ids 2, 5 and 3 move it from 1 to 3, then
        // 6, and leave it at 6 for the next new preset.
        if (id >= nextQuickTransitionId)
            nextQuickTransitionId = id + 1;

        AddQuickTransitionHotkey(record.get());
        // The bindings are loaded into a registered hotkey, so this has to follow the
        // registration.
        kiv_hotkey_load(record->hotkey, hotkeys);
    }
}

// Writes the same keys that LoadQuickTransitions reads. The array is not released here; that
// passes to the caller.
kiv_data_array_t *KIVBasic::SaveQuickTransitions()
{
    kiv_data_array_t *array = kiv_data_array_create();
    for (const auto &record : quickTransitions) {
        KIVData entry = kiv_data_create();
        // A preset without a registered hotkey still saves a (then empty)
        // list of bindings, never a null.
        KIVDataArray hotkeys = kiv_hotkey_save(record->hotkey);
        if (!hotkeys)
            hotkeys = KIVDataArray(kiv_data_array_create());
        kiv_data_set_string(entry, "name", kiv_source_get_name(record->source));
        kiv_data_set_int(entry, "duration", record->duration);
        kiv_data_set_array(entry, "hotkeys", hotkeys);
        kiv_data_set_int(entry, "id", record->id);
        kiv_data_set_bool(entry, "fade_to_black", record->fadeToBlack);
        kiv_data_array_push_back(array, entry);
    }
    return array;
}

void KIVBasic::ClearQuickTransitions()
{
    // The hotkey ids live only in the records, so they are unregistered before the list is
    // emptied. Otherwise the hotkeys would stay behind with no way to reach them.
    for (const auto &record : quickTransitions)
        RemoveQuickTransitionHotkey(record.get());
    quickTransitions.clear();
    if (programOptions)
        DeleteQuickTransitionButtons(programOptions->layout());
}

// Only adds buttons. Called twice without removing the old ones, it would show each preset twice,
// which is why RebuildQuickTransitionButtons clears first.
void KIVBasic::RefreshQuickTransitions()
{
    if (!studioMode)
        return;
    for (const auto &record : quickTransitions)
        AddQuickTransitionId(record->id);
}

void KIVBasic::ClearQuickTransitionWidgets()
{
    if (studioMode && programOptions)
        DeleteQuickTransitionButtons(programOptions->layout());
}

void KIVBasic::RebuildQuickTransitionButtons()
{
    ClearQuickTransitionWidgets();
    RefreshQuickTransitions();
}

void KIVBasic::AddQuickTransitionId(int id)
{
    QuickTransition *record = GetQuickTransition(id);
    if (!record || !programOptions)
        return;

    auto *button = new MenuButton();
    button->setProperty("id", id);
    button->setText(QuickTransitionText(*record));
    button->setMenu(CreateTransitionMenu(button, record));
    connect(button, SIGNAL(clicked()), this, SLOT(QuickTransitionClicked()));
    record->button = button;

    // After the quick-transition header row and the buttons already there,
    // before the T-bar.
    auto *layout = static_cast<QVBoxLayout *>(programOptions->layout());
    // Items 0 to 2 are skipped. With two buttons at 3 and 4 the search stops at 5, so new buttons
    // keep the order of the presets. A spacer, which has no widget, also ends the search.
    int index = 3;
    for (; index < layout->count(); index++) {
        QWidget *widget = layout->itemAt(index)->widget();
        if (!widget || !widget->property("id").isValid())
            break;
    }
    layout->insertWidget(index, button);
}

// Builds one of two menus. With a record its entries change or remove that preset; with null they
// add a new one. The record pointer is used only during this call, since the actions keep just its
// id.
QMenu *KIVBasic::CreateTransitionMenu(QWidget *parent, QuickTransition *record)
{
    auto *menu = new QMenu(parent);

    if (record) {
        QAction *remove = menu->addAction(LookupQText("Remove"));
        remove->setProperty("id", record->id);
        connect(remove, SIGNAL(triggered()), this, SLOT(QuickTransitionRemoveClicked()));
        menu->addSeparator();
    }

    auto *duration = new QSpinBox(menu);
    if (record)
        duration->setProperty("id", record->id);
    duration->setMinimum(50);
    duration->setSuffix(QStringLiteral("ms"));
    // The range has to be set before the value: a spin box starts with a maximum of 99 and would
    // cut 300 down to that.
    duration->setMaximum(20000);
    duration->setSingleStep(50);
    duration->setValue(record ? record->duration : DEFAULT_QUICK_DURATION);
    // Connected after setValue, so filling in the starting value does not count as a change by the
    // user.
    if (record)
        connect(duration, SIGNAL(valueChanged(int)), this,
                SLOT(QuickTransitionChangeDuration(int)));

    auto wire = [this, record, duration](QAction *action) {
        if (record) {
            action->setProperty("id", record->id);
            connect(action, SIGNAL(triggered()), this, SLOT(QuickTransitionChange()));
        } else {
            // The action keeps the box and not its value, so AddQuickTransition reads the duration
            // the user has set by the time the entry is chosen.
            action->setProperty("duration", QVariant::fromValue<QWidget *>(duration));
            connect(action, SIGNAL(triggered()), this, SLOT(AddQuickTransition()));
        }
    };

    QAction *toBlack = menu->addAction(LookupQText("FadeToBlack"));
    // The same second transition that the default fade-to-black preset uses. With fewer than two
    // transitions the lookup in the slot comes back empty and nothing happens.
    toBlack->setProperty("transition_index", 1);
    toBlack->setProperty("fadeToBlack", true);
    wire(toBlack);

    for (int i = 0; i < transitions->count(); i++) {
        QAction *action = menu->addAction(transitions->itemText(i));
        // This is a position in the combo box, not the transition itself; the slots resolve it
        // when the entry is chosen.
        action->setProperty("transition_index", i);
        wire(action);
    }

    menu->addSeparator();
    auto *durationAction = new QWidgetAction(menu);
    durationAction->setDefaultWidget(duration);
    menu->addAction(durationAction);
    return menu;
}

void KIVBasic::QuickTransitionClicked()
{
    if (QObject *from = sender())
        TriggerQuickTransition(from->property("id").toInt());
}

void KIVBasic::QuickTransitionRemoveClicked()
{
    QObject *from = sender();
    const int index = from ? GetQuickTransitionIdx(from->property("id").toInt()) : -1;
    if (index < 0)
        return;
    QuickTransition *record = quickTransitions[size_t(index)].get();
    // The sender lives in the button's menu: the button goes after this call.
    if (record->button)
        record->button->deleteLater();
    // Must come before the erase, which can destroy the record that this pointer refers to.
    RemoveQuickTransitionHotkey(record);
    quickTransitions.erase(quickTransitions.begin() + index);
}

void KIVBasic::QuickTransitionChangeDuration(int value)
{
    QObject *from = sender();
    QuickTransition *record = from ? GetQuickTransition(from->property("id").toInt()) : nullptr;
    if (!record)
        return;
    record->duration = value;
    if (record->button)
        record->button->setText(QuickTransitionText(*record));
}

void KIVBasic::QuickTransitionChange()
{
    QObject *from = sender();
    QuickTransition *record = from ? GetQuickTransition(from->property("id").toInt()) : nullptr;
    if (!record)
        return;
    const int index = from->property("transition_index").toInt();
    KIVSource transition = transitions->itemData(index).value<KIVSource>();
    if (!transition)
        return;
    record->source = transition;
    if (record->button)
        record->button->setText(QuickTransitionText(*record));
}

void KIVBasic::AddQuickTransition()
{
    QObject *from = sender();
    if (!from)
        return;
    const int index = from->property("transition_index").toInt();
    auto *durationBox = qobject_cast<QSpinBox *>(from->property("duration").value<QWidget *>());
    // Only the fade-to-black entry sets this property; on the others it is missing and reads as
    // false.
    const bool toBlack = from->property("fadeToBlack").toBool();
    KIVSource transition = transitions->itemData(index).value<KIVSource>();
    if (!transition)
        return;

    auto record = std::make_shared<QuickTransition>(
        transition, durationBox ? durationBox->value() : DEFAULT_QUICK_DURATION,
        nextQuickTransitionId++, toBlack);
    // The preset has to be in the list first, because AddQuickTransitionId finds it there by its
    // id.
    quickTransitions.push_back(record);
    AddQuickTransitionId(record->id);
    AddQuickTransitionHotkey(record.get());
}

void KIVBasic::TriggerQuickTransition(int id)
{
    QuickTransition *record = GetQuickTransition(id);
    // Hotkeys stay registered outside studio mode, so the mode is checked here on each trigger.
    if (!record || !studioMode)
        return;

    KIVScene scene = GetCurrentScene();
    KIVSource preview =
        KIVSource::FromBorrowed(scene ? kiv_scene_get_source(scene) : nullptr);

    // The override is set only when the preset uses another transition than the current one;
    // duration and fade to black are passed with the call below in both cases.
    if (GetCurrentTransition() != record->source.Get()) {
        OverrideTransition(record->source);
        overrideActive = true;
    }

    TransitionToScene(preview, false, true, record->duration, record->fadeToBlack, false);
}
