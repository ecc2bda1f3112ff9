// The engine's scene and source signals, and the scene list they keep.
#include "KIVBasic.h"
#include "KIVProjector.h"

#include <QThread>

#include "KIVApp.h"
#include "SceneTree.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "source-rename-log.h"
#include "ui_KIVBasic.h"
#include "qt-wrappers.h"

namespace {

kiv_source_t *CalldataSource(calldata_t *params)
{
    return static_cast<kiv_source_t *>(calldata_ptr(params, "source"));
}

// A new reference for a queued slot, so the object lives until the slot ran.
KIVSource NewRef(kiv_source_t *source)
{
    return KIVSource::FromBorrowed(source);
}

bool IsScene(kiv_source_t *source)
{
    return source && kiv_scene_from_source(source) != nullptr;
}

void SelectSceneHotkey(void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed)
{
    if (!pressed)
        return;
    KIVBasic *main = KIVBasic::Get();
    KIVSource source = kiv_source_get_ref(static_cast<kiv_source_t *>(data));
    if (main && source)
        main->SetCurrentScene(source, false);
}

} // namespace

void KIVBasic::InitKIVCallbacks()
{
    profile_start("KIVBasic::InitKIVCallbacks");
    signal_handler_t *handler = kiv_get_signal_handler();
    signalHandlers.reserve(signalHandlers.size() + 7);
    signalHandlers.emplace_back(handler, "source_create", KIVBasic::SourceCreated, this);
    signalHandlers.emplace_back(handler, "source_remove", KIVBasic::SourceRemoved, this);
    signalHandlers.emplace_back(handler, "source_activate", KIVBasic::SourceActivated, this);
    signalHandlers.emplace_back(handler, "source_deactivate", KIVBasic::SourceDeactivated, this);
    signalHandlers.emplace_back(handler, "source_audio_activate", KIVBasic::SourceAudioActivated,
                                this);
    signalHandlers.emplace_back(handler, "source_audio_deactivate",
                                KIVBasic::SourceAudioDeactivated, this);
    signalHandlers.emplace_back(handler, "source_rename", KIVBasic::SourceRenamed, this);
    profile_end("KIVBasic::InitKIVCallbacks");
}

void KIVBasic::SourceCreated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (!IsScene(source))
        return;
    // A scene made on another thread waits until the main thread has listed it.
    const bool onMain = QThread::currentThread() == qApp->thread();
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "AddScene",
                              onMain ? Qt::DirectConnection : Qt::BlockingQueuedConnection,
                              Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceRemoved(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (IsScene(source))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "RemoveScene",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceActivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (source && (kiv_source_get_output_flags(source) & KIV_SOURCE_AUDIO))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "ActivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceDeactivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (source && (kiv_source_get_output_flags(source) & KIV_SOURCE_AUDIO))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "DeactivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceAudioActivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (source && kiv_source_active(source))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "ActivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceAudioDeactivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (source)
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "DeactivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceRenamed(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    const char *newName = calldata_string(params, "new_name");
    const char *prevName = calldata_string(params, "prev_name");
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "RenameSources",
                              Q_ARG(KIVSource, NewRef(source)),
                              Q_ARG(QString, QString::fromUtf8(newName)),
                              Q_ARG(QString, QString::fromUtf8(prevName)));
    if (!renamelog::Quiet())
        blog(LOG_INFO, "Source '%s' renamed to '%s'", prevName, newName);
}

namespace {

kiv_scene_t *CalldataScene(calldata_t *params)
{
    return static_cast<kiv_scene_t *>(calldata_ptr(params, "scene"));
}

} // namespace

void KIVBasic::SceneItemAdded(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "AddSceneItem",
                              Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(CalldataItem(params))));
}

void KIVBasic::SceneItemSelected(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "SelectSceneItem",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))),
                              Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(CalldataItem(params))),
                              Q_ARG(bool, true));
}

void KIVBasic::SceneItemDeselected(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "SelectSceneItem",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))),
                              Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(CalldataItem(params))),
                              Q_ARG(bool, false));
}

void KIVBasic::SceneReordered(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "ReorderSources",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))));
}

void KIVBasic::SceneRefreshed(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "RefreshSources",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))));
}

void KIVBasic::ConnectSceneSignals(QListWidgetItem *row, kiv_scene_t *scene)
{
    signal_handler_t *handler = kiv_source_get_signal_handler(kiv_scene_get_source(scene));
    SignalContainer<KIVScene> container;
    container.ref = KIVScene::FromBorrowed(scene);
    auto add = [&](const char *signal, signal_callback_t callback) {
        container.handlers.push_back(std::make_shared<KIVSignal>(handler, signal, callback, this));
    };
    add("item_add", KIVBasic::SceneItemAdded);
    add("item_select", KIVBasic::SceneItemSelected);
    add("item_deselect", KIVBasic::SceneItemDeselected);
    add("reorder", KIVBasic::SceneReordered);
    add("refresh", KIVBasic::SceneRefreshed);
    row->setData(Qt::UserRole + 1, QVariant::fromValue(container));
}

void KIVBasic::AddScene(KIVSource source)
{
    const char *name = kiv_source_get_name(source);
    kiv_scene_t *scene = kiv_scene_from_source(source);

    auto *row = new QListWidgetItem(QString::fromUtf8(name));
    row->setData(Qt::UserRole, QVariant::fromValue(KIVScene::FromBorrowed(scene)));
    sceneList->addItem(row);

    kiv_hotkey_register_source(source, "KIVBasic.SelectScene",
                               LookupText("Basic.Hotkeys.SelectScene"), SelectSceneHotkey,
                               source.Get());

    ConnectSceneSignals(row, scene);

    struct AddItems {
        static bool Each(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
        {
            static_cast<KIVBasic *>(param)->AddSceneItem(KIVSceneItem::FromBorrowed(item));
            return true;
        }
    };
    kiv_scene_enum_items(scene, AddItems::Each, this);

    SaveProject();
    if (!SavingSuspended()) {
        blog(LOG_INFO, "User added scene '%s'", name);
        KIVProjector::UpdateMultiviewProjectors();
    }
    FireFrontendEvent(9);
}

void KIVBasic::RemoveScene(KIVSource source)
{
    kiv_scene_t *scene = kiv_scene_from_source(source);
    for (int i = 0; i < sceneList->count(); i++) {
        QListWidgetItem *row = sceneList->item(i);
        if (row->data(Qt::UserRole).value<KIVScene>() != scene)
            continue;
        if (row == sceneList->currentItem())
            ui->sources->GetStm()->Clear();
        delete row;
        break;
    }

    SaveProject();
    if (!SavingSuspended()) {
        blog(LOG_INFO, "User Removed scene '%s'", kiv_source_get_name(source));
        KIVProjector::UpdateMultiviewProjectors();
    }
    FireFrontendEvent(9);
}

void KIVBasic::RenameSources(KIVSource source, QString newName, QString prevName)
{
    for (QListWidgetItem *row : sceneList->findItems(prevName, Qt::MatchExactly))
        row->setText(newName);
    RenameProjectors(source, prevName, newName);
    SaveProject();
    if (kiv_scene_from_source(source))
        KIVProjector::UpdateMultiviewProjectors();
}

void KIVBasic::ReorderSources(KIVScene scene)
{
    if (scene != GetCurrentScene().Get() || ui->sources->reorderSuppressed)
        return;
    ui->sources->ReorderItems();
    SaveProject();
}

void KIVBasic::RefreshSources(KIVScene scene)
{
    if (scene != GetCurrentScene().Get() || ui->sources->reorderSuppressed)
        return;
    ui->sources->RefreshItems();
    SaveProject();
}

KIVScene KIVBasic::GetCurrentScene()
{
    QListWidgetItem *row = sceneList->currentItem();
    return row ? row->data(Qt::UserRole).value<KIVScene>() : KIVScene();
}

void KIVBasic::UpdateSceneSelection(kiv_source_t *source)
{
    if (!source || !kiv_scene_from_source(source))
        return;
    const QList<QListWidgetItem *> rows =
        sceneList->findItems(QString::fromUtf8(kiv_source_get_name(source)), Qt::MatchExactly);
    if (rows.isEmpty())
        return;

    sceneListUpdating = true;
    sceneList->setCurrentItem(rows.first());
    sceneListUpdating = false;

    if (GetCurrentScene().Get() != kiv_scene_from_source(source))
        FireFrontendEvent(24);
}

void KIVBasic::OnCurrentSceneRowChanged()
{
    PublishRenderState();
}

void KIVBasic::PublishRenderState()
{
    KIVScene scene = GetCurrentScene();
    KIVSource source = scene ? KIVSource::FromBorrowed(kiv_scene_get_source(scene)) : KIVSource();
    std::lock_guard<std::mutex> lock(renderLock);
    renderScene = source;
}
