// Scene-collection management: listing, adding, duplicating, renaming,
// removing, switching, importing and exporting collection files.
#include "KIVBasic.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "KIVApp.h"
#include "KIVImporter.h"
#include "KIVMessageBox.h"
#include "NameDialog.h"
#include "collections-profiles.h"
#include "config-paths.h"
#include <kiv-frontend-api.h>
#include "ui_KIVBasic.h"

namespace {


// Keeps the scene collections, one JSON file each, in step with the global configuration, which
// names the current one by two strings: its display name and its file stem. Handlers that switch,
// add or rename set both strings through SetCurrentCollection, with SaveProjectNow before or
// after, so that the scenes in memory go to the intended file. They then rebuild the menu and fire
// the front-end events. Listing goes through EnumSceneCollections, which takes names from a cache
// shared under a lock and opens a file only when its size or change time differs.
const char *const SCENES_FOLDER_WARNING = "Failed to get scene collection config path";

// Callers append a file name straight to the result, so the folder must end with a separator. On
// false the folder must not be used.
bool ScenesFolder(std::string &folder)
{
    return ConfigFolder(SCENES_FOLDER, folder, SCENES_FOLDER_WARNING);
}

// The two values can differ, so they are set together: the name is shown and compared, while the
// file is a stem without folder or ".json".
void SetCurrentCollection(const std::string &name, const std::string &file)
{
    config_set_string(AppGlobalConfig(), "Basic", "SceneCollection", name.c_str());
    config_set_string(AppGlobalConfig(), "Basic", "SceneCollectionFile", file.c_str());
}

// The file name without folder and ".json".
std::string FileStem(const char *path)
{
    return QFileInfo(QString::fromUtf8(path)).completeBaseName().toStdString();
}

// For the stem "Show" this deletes Show.json and Show.json.bak. The backup must go too, or a later
// collection given the same stem could be listed under the old name when its own file is
// unreadable. The results are ignored, so a missing backup does no harm.
void RemoveCollectionFile(const std::string &folder, const std::string &file)
{
    const std::string path = folder + file + ".json";
    os_unlink(path.c_str());
    os_unlink((path + ".bak").c_str());
}

// Asks until the name is usable; false when cancelled or no file name fits.
bool PromptSceneCollectionName(QWidget *parent, std::string &name, std::string &file,
                               const char *oldName = nullptr)
{
    const QString title = LookupQText(oldName ? "Basic.Main.RenameSceneCollection.Title"
                                              : "Basic.Main.AddSceneCollection.Title");
    const QString text = LookupQText("Basic.Main.AddSceneCollection.Text");
    const QString initial = QString::fromUtf8(oldName ? oldName : "");
    // The file name is looked for only after a name was accepted, so both outputs are usable only
    // when this returns true.
    return NameDialog::AskForUnusedName(parent, title, text, name, initial,
                                        SceneCollectionExists) &&
           FindFreeSceneCollectionFile(name, file);
}

// Collection names by file with the file's size and change time, so that
// listing the collections reads only the files changed since (a collection
// of many sources takes as long to read as to load).
struct KnownName {
    // Size and change time together form the stamp that decides whether the stored name still
    // holds.
    off_t size = 0;
    timespec changed{};
    std::string name;
};

// Guards knownNames. Both users read the file's stamp before taking it, so no disk access happens
// under the lock.
std::mutex knownNamesLock;
// Keyed by full path. Entries are not erased when a file is deleted, but such an entry goes unused
// because FileStamp fails before the lookup.
std::map<std::string, KnownName> knownNames;

// On false, as for a file that does not exist, the outputs are left unset.
bool FileStamp(const char *path, off_t &size, timespec &changed)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    size = info.st_size;
    changed = info.st_mtim;
    return true;
}

// False means only that the caller has to read the file: it cannot be examined, was not seen
// before, or has changed since.
bool KnownNameOf(const char *path, std::string &name)
{
    off_t size;
    timespec changed;
    if (!FileStamp(path, size, changed))
        return false;
    std::lock_guard<std::mutex> lock(knownNamesLock);
    auto known = knownNames.find(path);
    // Size alone would miss a rename from "Show" to "Game", which leaves the length as it was; the
    // seconds and nanoseconds of the change time catch that case.
    if (known == knownNames.end() || known->second.size != size ||
        known->second.changed.tv_sec != changed.tv_sec ||
        known->second.changed.tv_nsec != changed.tv_nsec)
        return false;
    name = known->second.name;
    return true;
}

// The "name" member of a collection file (its backup when the file cannot be
// read); empty when neither has one.
std::string CollectionFileName(const char *path)
{
    std::string name;
    if (KnownNameOf(path, name))
        return name;
    KIVData data = kiv_data_create_from_json_file(path);
    if (data) {
        // Copied into a std::string, so the name outlives the data object it was read from.
        name = kiv_data_get_string(data, "name");
        RememberSceneCollectionName(path, name.c_str());
        return name;
    }
    // A name from the backup is not remembered: the stamp would describe the unreadable main file,
    // and the entry would hide it on later listings.
    data = kiv_data_create_from_json_file_safe(path, "bak");
    return data ? kiv_data_get_string(data, "name") : "";
}

} // namespace

// Stamps the file as it is at the time of the call, so call this only after the file has been
// fully written or read. If the file changes later, the stamp no longer matches and the next
// listing reads it again. A null path or a file that cannot be examined leaves the cache as it
// was.
void RememberSceneCollectionName(const char *path, const char *name)
{
    KnownName known;
    if (!path || !FileStamp(path, known.size, known.changed))
        return;
    known.name = name ? name : "";
    std::lock_guard<std::mutex> lock(knownNamesLock);
    knownNames[path] = std::move(known);
}

// Reports each collection as a name and a full path. Both strings live only during the callback,
// so a callback that keeps them must copy them. Its return value is handed on to
// ForEachConfigMatch.
void EnumSceneCollections(const CollectionOrProfileCallback &callback)
{
    ForEachConfigMatch("riravarar/basic/scenes/*.json", false,
                       "Failed to get config path for scene collections",
                       "Failed to glob scene collections", [&](const char *path) {
                           std::string name = CollectionFileName(path);
                           // A file without a stored name is listed under its stem, so "Show.json"
                           // appears as "Show".
                           if (name.empty())
                               name = FileStem(path);
                           return callback(name.c_str(), path);
                       });
}

// Compares display names, not file names; a collection without a stored name counts by its file
// stem.
bool SceneCollectionExists(const char *name)
{
    return NameListed(EnumSceneCollections, name);
}

// The result is a stem: callers add the folder and ".json" themselves.
bool FindFreeSceneCollectionFile(const std::string &name, std::string &file)
{
    return FindFreeEntryName(name, SCENES_FOLDER, SCENES_FOLDER_WARNING, "json", file);
}

// Makes a new current collection, either blank or a copy of the present one. Nothing is copied on
// disk: for a duplicate, the scenes stay in memory and are simply saved again under the new file.
// Returns false, with nothing changed, when the name is taken, no file name fits or the user
// cancels.
bool KIVBasic::AddSceneCollection(bool create_new, const QString &qname)
{
    std::string name;
    std::string file;

    // A name passed in skips the dialog, so the uniqueness check the dialog would make is done
    // here.
    if (!qname.isEmpty()) {
        name = qname.toStdString();
        if (SceneCollectionExists(name.c_str()))
            return false;
        if (!FindFreeSceneCollectionFile(name, file))
            return false;
    } else if (!PromptSceneCollectionName(this, name, file)) {
        return false;
    }

    // Saved while the configuration still points at the old file; otherwise the latest edits would
    // reach only the new collection.
    SaveProjectNow();
    SetCurrentCollection(name, file);
    if (create_new)
        CreateDefaultScene(false);
    // The second save creates the new file, which must exist before the menu is rebuilt from the
    // files on disk.
    SaveProjectNow();
    RefreshSceneCollections();

    blog(LOG_INFO, "Added scene collection '%s' (%s, %s.json)", name.c_str(),
         create_new ? "clean" : "duplicate", file.c_str());
    LogSeparator();

    UpdateTitleBar();
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED);
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
    return true;
}

// Rebuilds the menu from the files on disk, so call it after files have been written or deleted
// and after the current name is set, since that name is read here.
void KIVBasic::RefreshSceneCollections()
{
    QMenu *menu = ui->sceneCollectionMenu;
    RemoveListedEntries(menu);

    const std::string current = GlobalBasicString("SceneCollection");
    auto addEntries = [&] {
        return AddListedEntries(menu, this, &KIVBasic::ChangeSceneCollection, current,
                                EnumSceneCollections);
    };

    int count = addEntries();

    // First run: nothing written yet, so write the current collection now,
    // even while saving is suspended, and list it.
    if (count == 0) {
        // The exchange returns the previous count, which is put back after the save: a count of 2
        // becomes 0 for the save and then 2 again.
        const long long suspended = disableSaving.exchange(0);
        SaveProjectNow();
        disableSaving = suspended;
        count = addEntries();
    }

    // Removing a collection needs another one to switch to, so the last one cannot be removed.
    ui->actionRemoveSceneCollection->setEnabled(count > 1);
}

// Works only as a slot of a menu entry, because the chosen collection is taken from sender().
void KIVBasic::ChangeSceneCollection()
{
    std::string name;
    std::string path;
    if (!OtherEntryChosen(sender(), GlobalBasicString("SceneCollection"), name, path))
        return;

    // Must come before the configuration moves on, or the outgoing scenes would be saved into the
    // incoming collection's file.
    SaveProjectNow();
    // The stem comes from the path, not the name, because the file may be called something else.
    SetCurrentCollection(name, FileStem(path.c_str()));
    Load(path.c_str());
    RefreshSceneCollections();

    blog(LOG_INFO, "Switched to scene collection '%s' (%s.json)",
         GlobalBasicString("SceneCollection").c_str(), GlobalBasicString("SceneCollectionFile").c_str());
    LogSeparator();

    UpdateTitleBar();
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
}

void KIVBasic::on_actionNewSceneCollection_triggered()
{
    AddSceneCollection(true);
}

void KIVBasic::on_actionDupSceneCollection_triggered()
{
    AddSceneCollection(false);
}

// Renames by writing the scenes to a new file and then deleting the old one, so a failed write
// loses nothing.
void KIVBasic::on_actionRenameSceneCollection_triggered()
{
    const std::string oldName = GlobalBasicString("SceneCollection");
    const std::string oldFile = GlobalBasicString("SceneCollectionFile");

    std::string name;
    std::string file;
    if (!PromptSceneCollectionName(this, name, file, oldName.c_str()))
        return;

    std::string folder;
    // The folder is resolved before anything changes, so a failure here leaves the collection
    // under its old name.
    if (!ScenesFolder(folder))
        return;

    SetCurrentCollection(name, file);
    SaveProjectNow();

    // The old file goes only once the collection is safely in the new one.
    if (!os_file_exists((folder + file + ".json").c_str())) {
        // Points the configuration back at the old file, which has not been touched, so later
        // saves go there again.
        SetCurrentCollection(oldName, oldFile);
        blog(LOG_WARNING, "Failed to write scene collection '%s' to %s.json; it keeps the name "
                          "'%s' (%s.json)",
             name.c_str(), file.c_str(), oldName.c_str(), oldFile.c_str());
        KIVMessageBox::warning(this, LookupQText("RenameFailed.Title"),
                               LookupQText("RenameFailed.Collection.Text"));
        return;
    }

    RemoveCollectionFile(folder, oldFile);

    LogSeparator();
    blog(LOG_INFO, "Renamed scene collection to '%s' (%s.json)", name.c_str(), file.c_str());
    LogSeparator();

    UpdateTitleBar();
    RefreshSceneCollections();
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED);
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
}

// There is no save first, unlike in the other handlers, since the current scenes are about to be
// discarded. ConfirmRemoval also supplies the collection to switch to.
void KIVBasic::on_actionRemoveSceneCollection_triggered()
{
    const std::string oldName = GlobalBasicString("SceneCollection");
    const std::string oldFile = GlobalBasicString("SceneCollectionFile");

    std::string newName;
    std::string newPath;
    if (!ConfirmRemoval(this, oldName, EnumSceneCollections, newName, newPath))
        return;

    std::string folder;
    if (!ScenesFolder(folder))
        return;

    RemoveCollectionFile(folder, oldFile);

    SetCurrentCollection(newName, FileStem(newPath.c_str()));
    Load(newPath.c_str());
    RefreshSceneCollections();

    blog(LOG_INFO, "Removed scene collection '%s' (%s.json), switched to '%s' (%s.json)",
         oldName.c_str(), oldFile.c_str(), newName.c_str(),
         GlobalBasicString("SceneCollectionFile").c_str());
    LogSeparator();

    UpdateTitleBar();
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED);
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
}

void KIVBasic::on_actionImportSceneCollection_triggered()
{
    auto *importer = new KIVImporter(this);
    importer->exec();
    delete importer;
    // The list is rebuilt whatever the dialog's result, as files may have been added; the current
    // collection is not switched here.
    RefreshSceneCollections();
}

void KIVBasic::on_actionExportSceneCollection_triggered()
{
    // The export copies the file on disk, so unsaved changes have to be written first.
    SaveProjectNow();

    std::string folder;
    if (!ScenesFolder(folder))
        return;

    const QString currentFile = QString::fromStdString(GlobalBasicString("SceneCollectionFile"));
    const QString target = QFileDialog::getSaveFileName(
        this, LookupQText("Basic.MainMenu.SceneCollection.Export"),
        QDir::homePath() + "/" + currentFile, "JSON Files (*.json)");
    // The dialog returns an empty name when it is cancelled.
    if (target.isEmpty())
        return;

    const QString source = QString::fromStdString(folder) + currentFile + ".json";
    if (!ReplaceFileWithCopy(source, target))
        blog(LOG_WARNING, "Failed to export scene collection to '%s'", target.toUtf8().constData());
}
