// Looks up the listed entries (those carrying a "file_name") of one of the
// main window's collection or profile menus, and named actions of the window.
#pragma once

#include <QAction>
#include <QMenu>

#include "KIVBasic.h"

namespace kivtest {

inline QList<QAction *> MenuEntries(KIVBasic &w, const char *menu)
{
    QList<QAction *> entries;
    for (QAction *action : w.findChild<QMenu *>(menu)->actions())
        if (action->property("file_name").isValid())
            entries << action;
    return entries;
}

inline QStringList MenuEntryTexts(KIVBasic &w, const char *menu, bool checkedOnly)
{
    QStringList texts;
    for (QAction *action : MenuEntries(w, menu))
        if (!checkedOnly || action->isChecked())
            texts << action->text();
    return texts;
}

inline QAction *MenuEntry(KIVBasic &w, const char *menu, const QString &text)
{
    for (QAction *action : MenuEntries(w, menu))
        if (action->text() == text)
            return action;
    return nullptr;
}

inline QAction *Action(KIVBasic &w, const char *name)
{
    return w.findChild<QAction *>(name);
}

} // namespace kivtest
