#pragma once

#include <optional>
#include <string>

#include <QString>

#include <kiv-defs.h>

#include "ZQBasicDialog.h"

class SourceDialogHost;

// Shared frame of the source set-up dialogs: it creates a new source under a
// unique name and adds it to the current scene, keeps the scene item it added
// so that Cancel removes exactly that item, and answers whether live updates
// may run.
class SourceDialogFrame : public ZQBasicDialog {
    Q_OBJECT

public:
    SourceDialogFrame(QWidget *parent, kiv_source_t *existing, SourceDialogHost *host);
    ~SourceDialogFrame() override;

    bool isNewSource() const { return isNew; }
    bool createdSource() const { return isCreated; }
    QString newSourceName() const { return sourceName; }
    kiv_source_t *editedSource() const { return source; }

    // The base, then base + " 1", base + " 2", … until no source has the name.
    static QString uniqueSourceName(const QString &base);

protected:
    enum class SceneAdd { Now, Later };
    // Creates the source of the given type and, unless asked to wait, adds it
    // to the current scene. Returns false when nothing was created (no scene,
    // name taken, refused). clashText is the message for a taken name.
    bool createNewSource(const char *typeId, const QString &nameBase,
                         SceneAdd when = SceneAdd::Now, const QString &clashText = QString());
    // Adds the held source to the scene, visible, in one atomic update.
    void addSourceToScene(kiv_scene_t *scene);
    // Adds the held source once more, even when this dialog added it before.
    void addFurtherItem(kiv_scene_t *scene);
    // The host's current scene with a reference for the caller, or null.
    kiv_scene_t *currentScene() const;
    SourceDialogHost *dialogHost() const { return host; }
    // True when the host has a current scene and the dialog holds a source.
    bool canUpdate() const;
    // Removes the scene item this dialog added, if it is still in its scene.
    void removeAddedItem();
    // Names the source; a name another source has gets " 2", " 3", … so
    // that every source keeps a name of its own.
    void renameSource(const QString &name);
    // The name itself when no other source has it, else name + " 2", " 3", ….
    static QString distinctName(const QString &name, kiv_source_t *self);
    // The source's filter of that name with a reference for the caller, or null.
    kiv_source_t *namedFilter(const char *name) const;
    // Creates a filter with the settings and attaches it to the source.
    void attachNewFilter(const char *typeId, const char *name, kiv_data_t *settings);

    bool isNew;
    bool isCreated = false;
    QString sourceName;
    kiv_source_t *source = nullptr;
    // The name before this dialog's first rename, logged against the final one when it closes.
    std::optional<std::string> renamedFrom;

private:
    static void addSourceToSceneCallback(void *data, kiv_scene_t *scene);

    SourceDialogHost *host;
    kiv_sceneitem_t *addedItem = nullptr;
};
