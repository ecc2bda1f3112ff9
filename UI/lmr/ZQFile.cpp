/*
 * Copies, deletes, creates and lists files and folders through Qt's file classes, each call
 * working only from the paths it is given. The two folder walks recurse: copying stops at the
 * first failure, while deleting goes on and lets the final removal of the folder decide the
 * result. Copying and creating make a single folder level, so the parent must already exist.
 */
#include "ZQFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void ZQFile::ZQCopyFile(QString source, QString target)
{
    // QFile::copy does not overwrite, so an existing target has to go first.
    if (QFile::exists(target)) {
        QFile::setPermissions(target, QFile::WriteOwner);
        QFile::remove(target);
    }
    QFile::copy(source, target);
}

bool ZQFile::CopyDirFiles(const QString &from, const QString &to, bool cover)
{
    QDir source(from);
    QDir target(to);
    if (!target.exists() && !target.mkdir(target.absolutePath()))
        return false;

    const QFileInfoList entries = source.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString targetPath = target.filePath(entry.fileName());
        if (entry.isDir()) {
            if (!CopyDirFiles(entry.filePath(), targetPath, cover))
                return false;
            continue;
        }
        // Without cover, an existing target file makes the copy below fail, which ends the whole
        // walk with false; files copied before that stay.
        if (cover && QFileInfo::exists(targetPath))
            target.remove(entry.fileName());
        if (!QFile::copy(entry.filePath(), targetPath))
            return false;
    }
    return true;
}

bool ZQFile::DeleteFilePath(const QString &path)
{
    QFile::setPermissions(path, QFile::WriteOwner);
    return QFile::remove(path);
}

bool ZQFile::DeleteDirectory(const QString &path)
{
    // QDir takes an empty path as the current directory, whose contents would then be deleted.
    if (path.isEmpty())
        return false;
    QDir dir(path);
    if (!dir.exists())
        return true;

    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // The result is not checked here: anything left inside makes rmpath fail below.
            DeleteDirectory(entry.filePath());
        } else {
            QFile::setPermissions(entry.filePath(), QFile::WriteOwner);
            QFile::remove(entry.filePath());
        }
    }

    // The sibling keeps removePath from also removing an emptied parent.
    const QString sibling = dir.absolutePath() + "_tmp";
    QFile guard(sibling);
    guard.open(QIODevice::WriteOnly);
    guard.close();
    const bool removed = QDir().rmpath(dir.absolutePath());
    QFile::remove(sibling);
    return removed;
}

bool ZQFile::FolderIsExist(QString path)
{
    return QFileInfo(path).isDir();
}

bool ZQFile::FileIsExist(QString path)
{
    return QFileInfo(path).isFile();
}

bool ZQFile::ZQCreateDirectory(QString path)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    return QDir().mkdir(path);
}

QStringList ZQFile::getFileListFromDir(QString dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return QStringList();
    // Gives bare file names without the folder, and does not descend into subfolders.
    return QDir(dir).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}
