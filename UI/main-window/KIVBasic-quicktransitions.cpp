// Quick-transition presets: kept, saved and loaded with the collection, with
// their hotkeys; they act in studio mode only.
#include "KIVBasic.h"

#include <QComboBox>

#include "KIVApp.h"

namespace {

const int DEFAULT_QUICK_DURATION = 300;

} // namespace

QString KIVBasic::QuickTransitionText(const QuickTransition &record)
{
    QString text = record.fadeToBlack ? LookupQText("FadeToBlack")
                                      : QString::fromUtf8(kiv_source_get_name(record.source));
    if (!kiv_transition_fixed(record.source))
        text += QString(" (%1ms)").arg(record.duration);
    return text;
}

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

void KIVBasic::CreateDefaultQuickTransitions()
{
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
    KIVBasic *main = KIVBasic::Get();
    if (!main)
        return;
    const int id = int(reinterpret_cast<intptr_t>(data));
    QMetaObject::invokeMethod(main, "TriggerQuickTransition", Qt::QueuedConnection,
                              Q_ARG(int, id));
}

void KIVBasic::AddQuickTransitionHotkey(QuickTransition *record)
{
    const QString name = QString("KIVBasic.QuickTransition.%1").arg(record->id);
    const QString description =
        LookupQText("QuickTransitions.HotkeyName").arg(QuickTransitionText(*record));
    record->hotkey = kiv_hotkey_register_frontend(
        name.toUtf8().constData(), description.toUtf8().constData(), OnQuickTransitionHotkey,
        reinterpret_cast<void *>(intptr_t(record->id)));
}

void KIVBasic::RemoveQuickTransitionHotkey(QuickTransition *record)
{
    if (record->hotkey != KIV_INVALID_HOTKEY_ID)
        kiv_hotkey_unregister(record->hotkey);
    record->hotkey = KIV_INVALID_HOTKEY_ID;
}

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

        kiv_source_t *transition = FindTransition(name);
        if (!id || !transition)
            continue;

        auto record = std::make_shared<QuickTransition>(transition, duration, id, toBlack);
        quickTransitions.push_back(record);
        if (id >= nextQuickTransitionId)
            nextQuickTransitionId = id + 1;

        AddQuickTransitionHotkey(record.get());
        kiv_hotkey_load(record->hotkey, hotkeys);
    }
}

kiv_data_array_t *KIVBasic::SaveQuickTransitions()
{
    kiv_data_array_t *array = kiv_data_array_create();
    for (const auto &record : quickTransitions) {
        KIVData entry = kiv_data_create();
        KIVDataArray hotkeys = kiv_hotkey_save(record->hotkey);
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
    for (const auto &record : quickTransitions)
        RemoveQuickTransitionHotkey(record.get());
    quickTransitions.clear();
}

void KIVBasic::RefreshQuickTransitions()
{
    // The quick-transition buttons live in the studio-mode panel, which this
    // window does not build; the presets work through their hotkeys.
}

void KIVBasic::TriggerQuickTransition(int id)
{
    QuickTransition *record = GetQuickTransition(id);
    if (!record || !studioMode)
        return;

    KIVScene scene = GetCurrentScene();
    KIVSource preview =
        KIVSource::FromBorrowed(scene ? kiv_scene_get_source(scene) : nullptr);

    if (GetCurrentTransition() != record->source.Get()) {
        OverrideTransition(record->source);
        overrideActive = true;
    }

    TransitionToScene(preview, false, true, record->duration, record->fadeToBlack, false);
}
