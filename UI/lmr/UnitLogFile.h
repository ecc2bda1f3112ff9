#pragma once

#include <QFile>
#include <QString>

// Per-unit log file object that each of the maker's units builds while the
// program loads. Nothing opens or writes the file; it only decides "enabled"
// from the debug switch file "debug.ini" (section ENV, key LOG).
class UnitLogFile {
public:
    explicit UnitLogFile(QString name);

    bool isEnabled() const { return m_enabled; }
    QString fileName() const { return m_file.fileName(); }

    // APPDATA + "\riravarar\logs\Qt_<local time>.txt", backslashes as written.
    static QString defaultName();

private:
    QFile m_file;
    bool m_enabled = false;
};
