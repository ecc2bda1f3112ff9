// What the scene-collection and profile management tests share: the menu
// listing the entries, the global keys naming the current one, the front-end
// events a change fires, and the answers to the removal question.
#pragma once

#include <QMessageBox>
#include <QTest>

#include "frontend-events.h"
#include "menu-entries.h"
#include "modal-driver.h"

namespace listingtest {

// The "Basic" key of the global configuration as the program holds it.
inline QString Global(const char *name)
{
    return QString::fromUtf8(config_get_string(App()->GlobalConfig(), "Basic", name));
}

struct Listing {
    const char *menu;
    const char *removeAction;
    // The events of a change to the list and then to the current entry.
    QList<int> listThenCurrent;

    QList<QAction *> Entries(KIVBasic &w) const { return kivtest::MenuEntries(w, menu); }
    QStringList EntryTexts(KIVBasic &w, bool checkedOnly = false) const
    {
        return kivtest::MenuEntryTexts(w, menu, checkedOnly);
    }
    QAction *Entry(KIVBasic &w, const QString &text) const
    {
        return kivtest::MenuEntry(w, menu, text);
    }

    // The events of this listing received since the last call; others (those
    // of loading, say) are left out.
    QList<int> Events(FrontendEvents &events) const
    {
        QList<int> kept;
        for (int event : events.Received())
            if (listThenCurrent.contains(event))
                kept << event;
        events.Clear();
        return kept;
    }

    // With a single entry there is nothing to switch to: removal is offered
    // disabled, and triggered anyway it neither asks nor changes the list.
    bool OnlyEntryCannotBeRemoved(KIVBasic &w) const
    {
        QAction *remove = kivtest::Action(w, removeAction);
        const QStringList before = EntryTexts(w);
        kivtest::ModalDriver driver;
        remove->trigger();
        return !remove->isEnabled() && before.size() == 1 && EntryTexts(w) == before &&
               driver.titles.isEmpty();
    }
};

// The rows of a test that answers the removal question with No and Yes.
inline void AddRemovalAnswerRows()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no") << int(QMessageBox::No);
    QTest::newRow("yes") << int(QMessageBox::Yes);
}

} // namespace listingtest
