/*
 * Declares helpers that keep no state between calls; a bool result tells success or existence,
 * while ZQCopyFile reports nothing back to its caller.
 */
#pragma once

#include <QString>
#include <QStringList>

// Static file and folder helpers of the maker's units.
class ZQFile {
public:
    static void ZQCopyFile(QString source, QString target);
    static bool CopyDirFiles(const QString &from, const QString &to, bool cover);
    static bool DeleteFilePath(const QString &path);
    static bool DeleteDirectory(const QString &path);
    static bool FolderIsExist(QString path);
    static bool FileIsExist(QString path);
    static bool ZQCreateDirectory(QString path);
    static QStringList getFileListFromDir(QString dir);
};
