#pragma once

#include <QString>
#include <QStringList>

#include <kiv.h>

// Values of global.ini and basic.ini that the start-up could not use (sizes
// and rates the engine refuses, unusable folder names) are put back to their
// defaults, each logged, so that the start-up goes on.
class ConfigRepair {
public:
    // Removes the profile's unusable numbers (their defaults apply); returns
    // one "Section/Key=value" entry per repaired value.
    static QStringList RepairProfile(config_t *profile);
    // Sets an unusable profile or scene-collection folder name (and its
    // display name) back to `untitled`; returns the repaired entries.
    static QStringList RepairGlobal(config_t *global, const char *untitled);
    // Moves an unusable file (or a folder where a file belongs) aside under a
    // time-stamped name; returns the entry naming both places, or an empty
    // text when nothing was moved.
    static QString KeepAside(const QString &path);
    // The text that tells the user what was put back to its default.
    static QString Message(const QStringList &repaired);
};
