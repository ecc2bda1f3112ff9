#pragma once

// The scene collections (files under "basic/scenes/") and profiles (folders
// under "basic/profiles/") of the user configuration folder, as listed for
// the main window's menus and the front-end interface.

#include <functional>
#include <string>

class KIVBasic;
class QMenu;
class QObject;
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

// What follows serves collections and profiles alike; each passes in what
// tells it apart (its folder, file ending, log texts, listing).

// The absolute path of `relative` under the user configuration folder;
// logs `warning` (when given) on failure.
bool ConfigFolder(const char *relative, std::string &folder, const char *warning = nullptr);

// Calls `visit` with each path matching the configuration path `pattern` that
// is a folder (or, with `folders` false, not one) until it returns false.
void ForEachConfigMatch(const char *pattern, bool folders, const char *pathWarning,
                        const char *globWarning, const std::function<bool(const char *path)> &visit);

// Whether `enumerate` lists an entry shown as `name`.
bool NameListed(void (*enumerate)(const CollectionOrProfileCallback &), const char *name);

// The safe form of `name`, numbered until no entry of the configuration
// folder `folderPath` uses it; `extension` (without ".") for files, nullptr
// for folders. `entry` comes without folder and extension.
bool FindFreeEntryName(const std::string &name, const char *folderPath, const char *folderWarning,
                       const char *extension, std::string &entry);

// A menu's entries listing collections or profiles carry the path as
// "file_name"; the other actions stay.
void RemoveListedEntries(QMenu *menu);
// Adds a checkable entry per listed item (checked when it is `current`) that
// calls `onTriggered`; returns how many.
int AddListedEntries(QMenu *menu, KIVBasic *window, void (KIVBasic::*onTriggered)(),
                     const std::string &current,
                     void (*enumerate)(const CollectionOrProfileCallback &));
// For a triggered listing entry: its name and path, false when there is
// nothing to switch to (the current entry is checked again).
bool OtherEntryChosen(QObject *sender, const std::string &current, std::string &name,
                      std::string &path);
