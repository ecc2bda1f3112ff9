#pragma once

#include <QString>

// One file of the importer window's table.
struct ImporterEntry {
    QString path;
    // The detected program's display name; empty while the path is.
    QString program;
    QString name;
    bool selected = false;
    bool empty = false;
};
