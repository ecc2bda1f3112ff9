// Scene-collection management: listing, adding, duplicating, renaming,
// removing, switching, importing and exporting collection files.
#include "KIVBasic.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>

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


bool ScenesFolder(std::string &folder)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), SCENES_FOLDER) <= 0)
        return false;
    folder = path;
    return true;
}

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

    for (;;) {
        if (!NameDialog::AskForName(parent, title, text, name, initial, 170))
            return false;
        if (name.empty()) {
            KIVMessageBox::warning(parent, LookupQText("NoNameEntered.Title"),
                                   LookupQText("NoNameEntered.Text"));
            continue;
        }
        if (SceneCollectionExists(name.c_str())) {
            KIVMessageBox::warning(parent, LookupQText("NameExists.Title"),
                                   LookupQText("NameExists.Text"));
            continue;
        }
        break;
    }
    return FindFreeSceneCollectionFile(name, file);
}

// Collection names by file with the file's size and change time, so that
// listing the collections reads only the files changed since (a collection
// of many sources takes as long to read as to load).
struct KnownName {
    off_t size = 0;
    timespec changed{};
    std::string name;
};

std::mutex knownNamesLock;
std::map<std::string, KnownName> knownNames;

bool FileStamp(const char *path, off_t &size, timespec &changed)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    size = info.st_size;
    changed = info.st_mtim;
    return true;
}

bool KnownNameOf(const char *path, std::string &name)
{
    off_t size;
    timespec changed;
    if (!FileStamp(path, size, changed))
        return false;
    std::lock_guard<std::mutex> lock(knownNamesLock);
    auto known = knownNames.find(path);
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
        name = kiv_data_get_string(data, "name");
        RememberSceneCollectionName(path, name.c_str());
        return name;
    }
    data = kiv_data_create_from_json_file_safe(path, "bak");
    return data ? kiv_data_get_string(data, "name") : "";
}

} // namespace

void RememberSceneCollectionName(const char *path, const char *name)
{
    KnownName known;
    if (!path || !FileStamp(path, known.size, known.changed))
        return;
    known.name = name ? name : "";
    std::lock_guard<std::mutex> lock(knownNamesLock);
    knownNames[path] = std::move(known);
}

void EnumSceneCollections(const CollectionOrProfileCallback &callback)
{
    char pattern[512];
    if (GetConfigPath(pattern, sizeof(pattern), "riravarar/basic/scenes/*.json") <= 0) {
        blog(LOG_WARNING, "Failed to get config path for scene collections");
        return;
    }

    os_glob_t *glob = nullptr;
    if (os_glob(pattern, 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob scene collections");
        return;
    }

    for (size_t i = 0; i < glob->gl_pathc; i++) {
        const char *path = glob->gl_pathv[i].path;
        if (glob->gl_pathv[i].directory)
            continue;

        std::string name = CollectionFileName(path);
        if (name.empty())
            name = FileStem(path);

        if (!callback(name.c_str(), path))
            break;
    }
    os_globfree(glob);
}

bool SceneCollectionExists(const char *name)
{
    bool found = false;
    EnumSceneCollections([&](const char *collection, const char *) {
        found = strcmp(collection, name) == 0;
        return !found;
    });
    return found;
}

bool FindFreeSceneCollectionFile(const std::string &name, std::string &file)
{
    if (!GetFileSafeName(name.c_str(), file)) {
        blog(LOG_WARNING, "Failed to create safe file name for '%s'", name.c_str());
        return false;
    }

    std::string folder;
    if (!ScenesFolder(folder)) {
        blog(LOG_WARNING, "Failed to get scene collection config path");
        return false;
    }

    std::string path = folder + file;
    if (!GetClosestUnusedFileName(path, "json")) {
        blog(LOG_WARNING, "Failed to get closest file name for %s", path.c_str());
        return false;
    }

    path.resize(path.size() - strlen(".json"));
    file = path.substr(folder.size());
    return true;
}

bool ReplaceFileWithCopy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;

    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (in.error() != QFileDevice::NoError)
        out.cancelWriting();
    return out.commit();
}

bool ConfirmRemoval(QWidget *parent, const std::string &current,
                    void (*enumerate)(const CollectionOrProfileCallback &), std::string &nextName,
                    std::string &nextPath)
{
    enumerate([&](const char *name, const char *path) {
        if (current == name)
            return true;
        nextName = name;
        nextPath = path;
        return false;
    });
    if (nextPath.empty())
        return false;

    QString text = LookupQText("ConfirmRemove.Text");
    text.replace("$1", QString::fromStdString(current));
    return KIVMessageBox::question(parent, LookupQText("ConfirmRemove.Title"), text) ==
           QMessageBox::Yes;
}

bool KIVBasic::AddSceneCollection(bool create_new, const QString &qname)
{
    std::string name;
    std::string file;

    if (!qname.isEmpty()) {
        name = qname.toStdString();
        if (SceneCollectionExists(name.c_str()))
            return false;
        if (!FindFreeSceneCollectionFile(name, file))
            return false;
    } else if (!PromptSceneCollectionName(this, name, file)) {
        return false;
    }

    SaveProjectNow();
    SetCurrentCollection(name, file);
    if (create_new)
        CreateDefaultScene(false);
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

void KIVBasic::RefreshSceneCollections()
{
    QMenu *menu = ui->sceneCollectionMenu;
    for (QAction *action : menu->actions())
        if (action->property("file_name").isValid())
            delete action;

    const std::string current = GlobalBasicString("SceneCollection");
    auto addEntry = [&](const char *name, const char *path) {
        auto *action = new QAction(QString::fromUtf8(name), this);
        action->setProperty("file_name", QString::fromUtf8(path));
        action->setCheckable(true);
        action->setChecked(current == name);
        connect(action, &QAction::triggered, this, &KIVBasic::ChangeSceneCollection);
        menu->addAction(action);
        return true;
    };

    int count = 0;
    EnumSceneCollections([&](const char *name, const char *path) {
        count++;
        return addEntry(name, path);
    });

    // First run: nothing written yet, so write the current collection now,
    // even while saving is suspended, and list it.
    if (count == 0) {
        const long long suspended = disableSaving.exchange(0);
        SaveProjectNow();
        disableSaving = suspended;
        EnumSceneCollections([&](const char *name, const char *path) {
            count++;
            return addEntry(name, path);
        });
    }

    ui->actionRemoveSceneCollection->setEnabled(count > 1);
}

void KIVBasic::ChangeSceneCollection()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const std::string path = action->property("file_name").toString().toStdString();
    if (path.empty())
        return;

    const std::string name = action->text().toStdString();
    if (name == GlobalBasicString("SceneCollection")) {
        action->setChecked(true);
        return;
    }

    SaveProjectNow();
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

void KIVBasic::on_actionRenameSceneCollection_triggered()
{
    const std::string oldName = GlobalBasicString("SceneCollection");
    const std::string oldFile = GlobalBasicString("SceneCollectionFile");

    std::string name;
    std::string file;
    if (!PromptSceneCollectionName(this, name, file, oldName.c_str()))
        return;

    std::string folder;
    if (!ScenesFolder(folder)) {
        blog(LOG_WARNING, "Failed to get scene collection config path");
        return;
    }

    SetCurrentCollection(name, file);
    SaveProjectNow();

    // The old file goes only once the collection is safely in the new one.
    if (!os_file_exists((folder + file + ".json").c_str())) {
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

void KIVBasic::on_actionRemoveSceneCollection_triggered()
{
    const std::string oldName = GlobalBasicString("SceneCollection");
    const std::string oldFile = GlobalBasicString("SceneCollectionFile");

    std::string newName;
    std::string newPath;
    if (!ConfirmRemoval(this, oldName, EnumSceneCollections, newName, newPath))
        return;

    std::string folder;
    if (!ScenesFolder(folder)) {
        blog(LOG_WARNING, "Failed to get scene collection config path");
        return;
    }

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
    RefreshSceneCollections();
}

void KIVBasic::on_actionExportSceneCollection_triggered()
{
    SaveProjectNow();

    std::string folder;
    if (!ScenesFolder(folder)) {
        blog(LOG_WARNING, "Failed to get scene collection config path");
        return;
    }

    const QString currentFile = QString::fromStdString(GlobalBasicString("SceneCollectionFile"));
    const QString target = QFileDialog::getSaveFileName(
        this, LookupQText("Basic.MainMenu.SceneCollection.Export"),
        QDir::homePath() + "/" + currentFile, "JSON Files (*.json)");
    if (target.isEmpty())
        return;

    const QString source = QString::fromStdString(folder) + currentFile + ".json";
    if (!ReplaceFileWithCopy(source, target))
        blog(LOG_WARNING, "Failed to export scene collection to '%s'", target.toUtf8().constData());
}
