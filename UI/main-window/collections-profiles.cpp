// What scene-collection and profile management share: their folders under the
// user configuration, free names, the name prompt, the menus listing them and
// removing the current one.
#include "collections-profiles.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSaveFile>

#include <cstring>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVMessageBox.h"
#include "config-paths.h"

// A result of zero or less from GetConfigPath counts as failure, and `folder` then keeps its old
// content.
bool ConfigFolder(const char *relative, std::string &folder, const char *warning)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), relative) <= 0) {
        if (warning)
            blog(LOG_WARNING, "%s", warning);
        return false;
    }
    folder = path;
    return true;
}

// Both warnings must be given, unlike the optional one of ConfigFolder. The path handed to `visit`
// belongs to the glob result, which is freed before returning, so a visitor has to copy what it
// wants to keep.
void ForEachConfigMatch(const char *pattern, bool folders, const char *pathWarning,
                        const char *globWarning, const std::function<bool(const char *)> &visit)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), pattern) <= 0) {
        blog(LOG_WARNING, "%s", pathWarning);
        return;
    }
    os_glob_t *glob = nullptr;
    if (os_glob(path, 0, &glob) != 0) {
        blog(LOG_WARNING, "%s", globWarning);
        return;
    }

    for (size_t i = 0; i < glob->gl_pathc; i++) {
        if (glob->gl_pathv[i].directory != folders)
            continue;
        if (!visit(glob->gl_pathv[i].path))
            break;
    }
    os_globfree(glob);
}

bool NameListed(void (*enumerate)(const CollectionOrProfileCallback &), const char *name)
{
    bool found = false;
    // Returning false on a match ends the listing; if it went on, the next entry would overwrite
    // `found`. The comparison is exact, including case.
    enumerate([&](const char *listed, const char *) {
        found = strcmp(listed, name) == 0;
        return !found;
    });
    return found;
}

// Use `entry` only when this returns true: a failure after the first step leaves the safe but
// unchecked name in it.
bool FindFreeEntryName(const std::string &name, const char *folderPath, const char *folderWarning,
                       const char *extension, std::string &entry)
{
    if (!GetFileSafeName(name.c_str(), entry)) {
        blog(LOG_WARNING, "Failed to create safe file name for '%s'", name.c_str());
        return false;
    }

    std::string folder;
    if (!ConfigFolder(folderPath, folder, folderWarning))
        return false;

    // No separator is inserted, so `folderPath` has to end with one.
    std::string path = folder + entry;
    if (!GetClosestUnusedFileName(path, extension)) {
        blog(LOG_WARNING, "Failed to get closest file name for %s", path.c_str());
        return false;
    }

    // Takes off the ending and its dot: for "json" that is 4 + 1 = 5 characters.
    if (extension)
        path.resize(path.size() - strlen(extension) - 1);
    entry = path.substr(folder.size());
    return true;
}

void RemoveListedEntries(QMenu *menu)
{
    // actions() returns a list of its own, so deleting an action, which also takes it out of the
    // menu, doesn't disturb the loop.
    for (QAction *action : menu->actions())
        if (action->property("file_name").isValid())
            delete action;
}

int AddListedEntries(QMenu *menu, KIVBasic *window, void (KIVBasic::*onTriggered)(),
                     const std::string &current,
                     void (*enumerate)(const CollectionOrProfileCallback &))
{
    int count = 0;
    enumerate([&](const char *name, const char *path) {
        // The window owns the action, not the menu; RemoveListedEntries deletes it when the list
        // is rebuilt. The slot receives no entry, so OtherEntryChosen reads name and path back
        // from the sender.
        auto *action = new QAction(QString::fromUtf8(name), window);
        action->setProperty("file_name", QString::fromUtf8(path));
        action->setCheckable(true);
        action->setChecked(current == name);
        QObject::connect(action, &QAction::triggered, window, onTriggered);
        menu->addAction(action);
        count++;
        return true;
    });
    return count;
}

bool OtherEntryChosen(QObject *sender, const std::string &current, std::string &name,
                      std::string &path)
{
    auto *action = qobject_cast<QAction *>(sender);
    if (!action)
        return false;
    path = action->property("file_name").toString().toStdString();
    if (path.empty())
        return false;

    name = action->text().toStdString();
    if (name == current) {
        // Triggering a checkable action toggles it, so picking the current entry has just cleared
        // its mark.
        action->setChecked(true);
        return false;
    }
    return true;
}

bool ReplaceFileWithCopy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;

    QSaveFile out(target);
    // Without the fallback, open fails when no temporary file can be made, instead of writing
    // straight into the target.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        // An empty read with an error must end the loop, since atEnd may never become true.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (in.error() != QFileDevice::NoError)
        out.cancelWriting();
    // After cancelWriting, commit returns false and leaves the target untouched.
    return out.commit();
}

// Pass `nextPath` in empty: it is what tells whether another entry was found. With no other entry
// the question isn't shown. Both outputs are filled even when the user declines.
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
