/*
 * Holds one source and at most one scene item for a set-up dialog, each with its own reference
 * that the destructor gives back. A new source takes the path createNewSource, addSourceToScene,
 * then the callback, which hands the item back through a record on the stack. Later calls build on
 * that state: renameSource and the filter methods work on the held source, and removeAddedItem
 * undoes only the item in addedItem. The scene comes from the host with a reference, so each
 * method that asks for it has to release it.
 */
#include "SourceDialogFrame.h"

#include <QDebug>

#include <kiv-scene.h>
#include <kiv-source.h>

#include "SourceDialogHost.h"
#include "source-rename-log.h"
#include <util/base.h>
#include "ZQMsgBox.h"

namespace {

// What the scene-update callback adds; lives on the caller's stack.
struct SceneAddRecord {
    kiv_source_t *source;
    bool visible;
    kiv_sceneitem_t *item;
};

// True when a source other than self has the name.
bool sourceNameTaken(const QString &name, kiv_source_t *self = nullptr)
{
    // The lookup returns a reference, released before the comparison; after that only the address
    // is compared and the source is not touched.
    kiv_source_t *found = kiv_get_source_by_name(name.toUtf8().constData());
    if (!found)
        return false;
    kiv_source_release(found);
    return found != self;
}

} // namespace

// An edited source gets a reference of its own here, which matches the release in the destructor.
// A new one stays null until createNewSource.
SourceDialogFrame::SourceDialogFrame(QWidget *parent, kiv_source_t *existing, SourceDialogHost *host)
    : ZQBasicDialog(parent), isNew(existing == nullptr), host(host)
{
    // Without an explicit host the parent serves, if it is one. If not, host stays null,
    // currentScene() returns null and createNewSource refuses.
    if (!this->host)
        this->host = dynamic_cast<SourceDialogHost *>(parent);
    if (existing)
        source = kiv_source_get_ref(existing);
}

SourceDialogFrame::~SourceDialogFrame()
{
    // The name is read while the source is still held. The comparison is by text, so renaming A to
    // B and back to A logs nothing.
    const char *finalName = source ? kiv_source_get_name(source) : nullptr;
    if (finalName && renamedFrom && renamedFrom != finalName)
        blog(LOG_INFO, "Source '%s' renamed to '%s'", renamedFrom->c_str(), finalName);
    if (addedItem)
        kiv_sceneitem_release(addedItem);
    // A created source that never reached a scene disappears with this.
    kiv_source_release(source);
}

QString SourceDialogFrame::uniqueSourceName(const QString &base)
{
    // Each candidate is built from the base, not from the one before: with "Cam" and "Cam 1" taken
    // the result is "Cam 2", not "Cam 1 2".
    QString candidate = base;
    for (int n = 1; sourceNameTaken(candidate); n++) {
        candidate = QString("%1 %2").arg(base).arg(n);
        qDebug() << "source name candidate" << candidate;
    }
    return candidate;
}

QString SourceDialogFrame::distinctName(const QString &name, kiv_source_t *self)
{
    // Passing self keeps a source from clashing with itself: a source already called "Cam" keeps
    // "Cam", while another one asking for it gets "Cam 2".
    QString candidate = name;
    for (int n = 2; sourceNameTaken(candidate, self); n++)
        candidate = QString("%1 %2").arg(name).arg(n);
    return candidate;
}

kiv_scene_t *SourceDialogFrame::currentScene() const
{
    return host ? host->sourceDialogCurrentScene() : nullptr;
}

bool SourceDialogFrame::createNewSource(const char *typeId, const QString &nameBase, SceneAdd when,
                                        const QString &clashText)
{
    sourceName = uniqueSourceName(nameBase);
    kiv_scene_t *scene = currentScene();
    // A current scene is required even for SceneAdd::Later; without one no source is created,
    // though sourceName is already set.
    if (!scene)
        return false;

    // The name was free when chosen above, so this branch runs only if another source took it in
    // between.
    if (sourceNameTaken(sourceName)) {
        ZQMsgBox box;
        box.execMsgInfo(clashText.isEmpty() ? tr("已存在") : clashText, tr("提示"));
        kiv_scene_release(scene);
        return false;
    }

    kiv_source_t *created = kiv_source_create(typeId, sourceName.toUtf8().constData(), nullptr, nullptr);
    if (created) {
        // The dialog takes its own reference before the one from creation is released, so exactly
        // one is left for the destructor.
        source = kiv_source_get_ref(created);
        isCreated = source != nullptr;
        kiv_source_release(created);
    }

    if (isCreated && source && when == SceneAdd::Now)
        addSourceToScene(scene);
    kiv_scene_release(scene);
    // Success means that the source exists; it does not tell whether the scene accepted an item
    // for it.
    return isCreated;
}

void SourceDialogFrame::addSourceToScene(kiv_scene_t *scene)
{
    // A set addedItem blocks a second add, so a dialog that adds early and again on OK still
    // leaves one item.
    if (!scene || !source || addedItem)
        return;
    SceneAddRecord record{source, true, nullptr};
    kiv_scene_atomic_update(scene, addSourceToSceneCallback, &record);
    // The record lives on this stack frame, so this relies on the update having run the callback
    // before it returns. A refused add leaves the item null.
    addedItem = record.item;
}

void SourceDialogFrame::addFurtherItem(kiv_scene_t *scene)
{
    // Only the reference is dropped; the earlier item stays in its scene, and removeAddedItem from
    // now on covers just the newer one. The pointer must be null before addSourceToScene, which
    // otherwise returns at once.
    if (addedItem)
        kiv_sceneitem_release(addedItem);
    addedItem = nullptr;
    addSourceToScene(scene);
}

void SourceDialogFrame::addSourceToSceneCallback(void *data, kiv_scene_t *scene)
{
    auto *record = static_cast<SceneAddRecord *>(data);
    kiv_sceneitem_t *item = kiv_scene_add(scene, record->source);
    if (!item)
        return;
    kiv_sceneitem_set_visible(item, record->visible);
    // Held so that Cancel can remove exactly this item later.
    kiv_sceneitem_addref(item);
    record->item = item;
}

bool SourceDialogFrame::canUpdate() const
{
    if (!source || !host)
        return false;
    // The scene is fetched only to see that there is one, so its reference goes straight back.
    kiv_scene_t *scene = host->sourceDialogCurrentScene();
    if (!scene)
        return false;
    kiv_scene_release(scene);
    return true;
}

void SourceDialogFrame::removeAddedItem()
{
    if (!addedItem)
        return;
    // The item may have been taken out of the scene meanwhile; the held reference keeps the
    // pointer valid for this test.
    if (!kiv_sceneitem_removed(addedItem))
        kiv_sceneitem_remove(addedItem);
    kiv_sceneitem_release(addedItem);
    addedItem = nullptr;
}

void SourceDialogFrame::renameSource(const QString &name)
{
    const char *current = source ? kiv_source_get_name(source) : nullptr;
    // Only the first rename stores the name, as a copy made before the change, so the destructor
    // can compare the first name with the last.
    if (!renamedFrom && current)
        renamedFrom = std::string(current);
    // The flag is up only during the call, for code that runs inside it and reads the flag.
    renamelog::Quiet() = true;
    kiv_source_set_name(source, distinctName(name, source).toUtf8().constData());
    renamelog::Quiet() = false;
}

kiv_source_t *SourceDialogFrame::namedFilter(const char *name) const
{
    return source ? kiv_source_get_filter_by_name(source, name) : nullptr;
}

void SourceDialogFrame::attachNewFilter(const char *typeId, const char *name, kiv_data_t *settings)
{
    if (!source)
        return;
    kiv_source_t *filter = kiv_source_create(typeId, name, settings, nullptr);
    if (!filter)
        return;
    kiv_source_filter_add(source, filter);
    // Gives up the reference from creation; from here on the filter lives by the source it was
    // added to.
    kiv_source_release(filter);
}
