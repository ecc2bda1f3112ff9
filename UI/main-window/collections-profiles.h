#pragma once

// The scene collections (files under "basic/scenes/") and profiles (folders
// under "basic/profiles/") of the user configuration folder, as listed for
// the main window's menus and the front-end interface.

#include <functional>
#include <string>

class QString;
class QWidget;

// Callback gets (display name, absolute path); returns true to go on.
typedef std::function<bool(const char *name, const char *path)> CollectionOrProfileCallback;

void EnumSceneCollections(const CollectionOrProfileCallback &callback);
// The "name" a collection file was just read with or written with, so that
// listing the collections need not read the file again while it is unchanged.
void RememberSceneCollectionName(const char *path, const char *name);
bool SceneCollectionExists(const char *name);
// A file name (without ".json") that no collection file uses yet.
bool FindFreeSceneCollectionFile(const std::string &name, std::string &file);

void EnumProfiles(const CollectionOrProfileCallback &callback);
bool ProfileExists(const char *name);

// Copies `source` over `target` through a temporary file beside the target,
// so that a failed copy leaves an existing target as it was.
bool ReplaceFileWithCopy(const QString &source, const QString &target);

// Finds the entry that takes over from `current` (the first other one) and
// asks the user to confirm removing `current`; true only on an explicit Yes.
bool ConfirmRemoval(QWidget *parent, const std::string &current,
                    void (*enumerate)(const CollectionOrProfileCallback &), std::string &nextName,
                    std::string &nextPath);
