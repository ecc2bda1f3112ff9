// The scene list's operations: add, duplicate, rename, remove and reorder
// scenes, with the front-end events they fire, and the list's context menu.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include "NameDialog.h"
#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "frontend-events.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "zq-msgbox-answer.h"

using kivbasictest::Fixture;
using kivtest::ModalDriver;

namespace {

// Gives one string per action, separators included, so an index into the result is also an index
// into menu->actions(). contextMenuEntries depends on that when it finds a position by text and
// then looks at the action there.
QStringList Texts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Reads the name from the source of the window's current scene and not from the list row, so a
// test can compare the two. Without a current scene the result is a null string.
QString CurrentName(KIVBasic &w)
{
    KIVScene scene = w.GetCurrentScene();
    return scene ? QString::fromUtf8(kiv_source_get_name(kiv_scene_get_source(scene))) : QString();
}

} // namespace

// Qt Test runs the slots in the order they are declared, and here they share one window, so the
// scenes left by one case are the input of the next. "Interview" is added, duplicated as
// "Interview 2", renamed to "Studio", left alone by Escape, and "Studio" is removed at the end. A
// case that is moved, or run alone, does not find its scenes.
class TestSceneListOperations : public QObject {
    Q_OBJECT

    Fixture *fixture = nullptr;
    KIVBasic *w = nullptr;

    SceneTree *List() { return w->GetSceneList(); }

    // Looks the scene up by name and makes it current. The short wait runs the event loop, so that
    // queued updates are delivered before the caller reads the list or starts to collect events.
    void MakeCurrent(const QString &name)
    {
        KIVSource source = kiv_get_source_by_name(name.toUtf8().constData());
        w->SetCurrentScene(source, true);
        QTest::qWait(10);
    }

private slots:
    void initTestCase()
    {
        kivbasictest::NameCredentialStores("scenes");
        fixture = new Fixture;
        // Compared with an empty string instead of tested as a flag, so a failure prints the text
        // that Start() returned.
        QCOMPARE(fixture->Start(), QString());
        w = &fixture->Window();
        // Checks the starting stock before other cases add to it; reorder addresses rows as high
        // as 3.
        QVERIFY(List()->count() >= 3);
    }

    void cleanupTestCase() { delete fixture; }

    void addProposesTheFirstFreeNumberAndRefusesBadNames()
    {
        // Takes two names straight through the engine, without the dialog. With "Scene 2" and
        // "Scene 3" in use, the first free proposal is "Scene 4".
        for (const char *taken : {"Scene 2", "Scene 3"})
            kiv_scene_release(kiv_scene_create(taken));
        // The list has to catch up with the two new scenes before its rows are counted, or the
        // check for before + 1 would be off.
        QTest::qWait(10);
        const int before = List()->count();

        ModalDriver driver;
        QString proposed;
        // The proposal must be read before setText replaces it with a name that is taken.
        driver.Then<NameDialog>([&](NameDialog *dialog) {
            proposed = dialog->findChild<QLineEdit *>("userText")->text();
            dialog->findChild<QLineEdit *>("userText")->setText("Scene 2");
            dialog->accept();
        });
        // The answers are queued beforehand because the slot blocks in its dialogs. The modals
        // come as name dialog (0), warning (1), name dialog with blanks (2), warning (3), name
        // dialog with "Interview" (4), which is why the warnings' titles are looked up at 1 and 3.
        driver.Press(QMessageBox::Ok).TypeName("  ").Press(QMessageBox::Ok).TypeName("Interview");
        FrontendEvents events;
        QMetaObject::invokeMethod(w, "on_actionAddScene_triggered");

        // A failed QVERIFY leaves the slot, so the fixed positions in titles are not read when the
        // script did not run to its end.
        QVERIFY(driver.Done());
        QVERIFY(!driver.unexpected);
        QCOMPARE(proposed, QString("Scene 4"));
        QCOMPARE(driver.titles.at(1), LookupQText("NameExists.Title"));
        QCOMPARE(driver.titles.at(3), LookupQText("NoNameEntered.Title"));
        QCOMPARE(List()->count(), before + 1);
        QCOMPARE(CurrentName(*w), QString("Interview"));
        QVERIFY(events.Received().contains(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED));
    }

    void duplicateRefersToTheSameSources()
    {
        MakeCurrent("Interview");
        KIVSource logo = kiv_source_create("color_source", "Logo", nullptr, nullptr);
        // The scene needs an item before it is duplicated, so that the copy has something to be
        // checked by.
        kiv_scene_add(w->GetCurrentScene(), logo);

        ModalDriver driver;
        QString proposed;
        // Accepts the dialog unedited, so the proposed name must also become the name of the new
        // scene.
        driver.Then<NameDialog>([&](NameDialog *dialog) {
            proposed = dialog->findChild<QLineEdit *>("userText")->text();
            dialog->accept();
        });
        FrontendEvents events;
        QMetaObject::invokeMethod(w, "DuplicateSelectedScene");
        QTest::qWait(10);

        QCOMPARE(proposed, QString("Interview 2"));
        QCOMPARE(CurrentName(*w), QString("Interview 2"));
        kiv_sceneitem_t *copied = kiv_scene_find_source(w->GetCurrentScene(), "Logo");
        QVERIFY(copied);
        // Compares pointers: the copy's item must show the very same source, not a second one that
        // looks alike.
        QCOMPARE(kiv_sceneitem_get_source(copied), logo.Get());
        QVERIFY(events.Received().contains(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED));
    }

    // The order of the rows matters. The first turns "Interview 2" into "Studio", and the others
    // start from "Studio" and expect to keep it. "Interview" still exists from the add case, which
    // makes it a taken name.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warning");

        QTest::newRow("new name, trimmed") << "  Studio  " << "Studio" << QString();
        QTest::newRow("unchanged") << "Studio" << "Studio" << QString();
        QTest::newRow("taken") << "Interview" << "Studio" << LookupQText("NameExists.Title");
        QTest::newRow("blanks") << "   " << "Studio" << LookupQText("NoNameEntered.Title");
    }

    // Through the list's own editor, closed with Return.
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(QString, warning);

        KIVSource studio = kiv_get_source_by_name("Studio");
        // Before the first row has run there is no "Studio" yet, so the lookup gives null and
        // "Interview 2" is the scene to rename.
        MakeCurrent(studio ? "Studio" : "Interview 2");
        ModalDriver driver;
        if (!warning.isEmpty())
            driver.Press(QMessageBox::Ok);
        // Created after MakeCurrent, to keep the events of the scene switch out of the exact count
        // at the end.
        FrontendEvents events;

        QMetaObject::invokeMethod(w, "EditSceneName");
        // The line edit is a child of the list while a row is being edited, so it can be looked up
        // only after EditSceneName.
        auto *editor = List()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(10);

        QVERIFY(driver.Done());
        // Compares the whole list, so a row without a warning also fails if any dialog came up.
        QCOMPARE(driver.titles, warning.isEmpty() ? QStringList() : QStringList({warning}));
        QCOMPARE(CurrentName(*w), name);
        QCOMPARE(List()->currentItem()->text(), name);
        // The row is editable only for the time of the rename; the flag must be gone once the
        // editor is closed.
        QVERIFY(!(List()->currentItem()->flags() & Qt::ItemIsEditable));
        // Exactly one event is expected in each row, also when the name is unchanged or refused.
        QCOMPARE(events.Received().count(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED), 1);
    }

    void escapeRenamesNothing()
    {
        MakeCurrent("Studio");
        FrontendEvents events;
        QMetaObject::invokeMethod(w, "EditSceneName");
        auto *editor = List()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // Types something first, so that Escape has a changed text to throw away.
        QTest::keyClicks(editor, "Other");
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::qWait(10);
        QCOMPARE(CurrentName(*w), QString("Studio"));
        QCOMPARE(List()->currentItem()->text(), QString("Studio"));
        QCOMPARE(events.Received().count(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED), 1);
    }

    // A row number of -1 stands for the last row, whose index is known only when the case runs.
    // Rows with equal ends check that a scene at the edge stays put. Each row starts from the
    // order the previous one left.
    void reorder_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");

        QTest::newRow("up") << "on_actionSceneUp_triggered" << 2 << 1;
        QTest::newRow("first up") << "on_actionSceneUp_triggered" << 0 << 0;
        QTest::newRow("down") << "on_actionSceneDown_triggered" << 1 << 2;
        QTest::newRow("last down") << "on_actionSceneDown_triggered" << -1 << -1;
        QTest::newRow("to top") << "MoveSceneToTop" << 3 << 0;
        QTest::newRow("to bottom") << "MoveSceneToBottom" << 1 << -1;
        QTest::newRow("last to bottom") << "MoveSceneToBottom" << -1 << -1;
    }

    void reorder()
    {
        QFETCH(QString, slot);
        QFETCH(int, from);
        QFETCH(int, to);
        const int last = List()->count() - 1;
        if (from < 0)
            from = last;
        if (to < 0)
            to = last;

        const QString moved = List()->item(from)->text();
        MakeCurrent(moved);
        // Taken before the slot runs. move() takes one entry out and inserts it again, it does not
        // swap: a, b, c, d with move(3, 0) becomes d, a, b, c.
        QStringList expected = fixture->SceneNames();
        expected.move(from, to);

        // invokeMethod returns false for a slot that does not exist. Without this check a
        // misspelled name would pass in the rows where nothing is meant to move.
        QVERIFY(QMetaObject::invokeMethod(w, slot.toUtf8().constData()));
        QCOMPARE(fixture->SceneNames(), expected);
        QCOMPARE(List()->currentRow(), to);
        QCOMPARE(CurrentName(*w), moved);
    }

    void removeAsksAndFiresTheListEvent()
    {
        MakeCurrent("Studio");
        const int before = List()->count();
        {
            // Answers the question with a refusal. The block ends this answer object before the
            // accepting one is created, so the two do not overlap.
            kivbasictest::MsgBoxAnswer cancel(false);
            QMetaObject::invokeMethod(w, "RemoveSelectedScene");
            QVERIFY(cancel.answered);
        }
        QCOMPARE(List()->count(), before);

        FrontendEvents events;
        kivbasictest::MsgBoxAnswer ok(true);
        QMetaObject::invokeMethod(w, "RemoveSelectedScene");
        QTest::qWait(10);
        // The question has to name the scene that is about to go.
        QVERIFY(ok.text.contains("Studio"));
        QCOMPARE(List()->count(), before - 1);
        QVERIFY(!fixture->SceneNames().contains("Studio"));
        QVERIFY(events.Received().count(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED) >= 2);
    }

    void contextMenuEntries()
    {
        // The caller owns the menu it gets back. Built with false, it holds only the entries that
        // need no scene under the mouse.
        std::unique_ptr<QMenu> empty(w->BuildSceneListMenu(false));
        QCOMPARE(Texts(empty.get()),
                 QStringList({LookupQText("Add"), "-", LookupQText("Basic.Main.GridMode")}));

        std::unique_ptr<QMenu> onRow(w->BuildSceneListMenu(true));
        const QStringList texts = Texts(onRow.get());
        // Only the first nine entries have fixed places; those after them are found by their text.
        QCOMPARE(texts.mid(0, 9),
                 QStringList({LookupQText("Add"), "-", LookupQText("Duplicate"),
                              LookupQText("Copy.Filters"), LookupQText("Paste.Filters"), "-",
                              LookupQText("Rename"), LookupQText("Remove"), "-"}));
        QVERIFY(!onRow->actions().at(4)->isEnabled()); // nothing copied yet
        // Filters, then the scene's own transition, before the multiview toggle.
        const int filters = texts.indexOf(LookupQText("Filters"));
        // Index 9 is the first place after the fixed head, so at least one more entry must stand
        // before "Filters".
        QVERIFY(filters > 9);
        QCOMPARE(texts.at(filters + 1), QString("-"));
        QVERIFY(onRow->actions().at(filters + 2)->menu());
        QCOMPARE(texts.at(filters + 3), LookupQText("ShowInMultiview"));

        // Showing in the multiview toggles and toggles back.
        QAction *multiview = nullptr;
        // Leaves the pointer null if no entry matches, which the check after the loop catches.
        for (QAction *action : onRow->actions())
            if (action->text() == LookupQText("ShowInMultiview"))
                multiview = action;
        QVERIFY(multiview && multiview->isChecked());
        // Fetched once, before the toggling, so both triggers must write into this same settings
        // object for the reads to see them.
        KIVData settings =
            kiv_source_get_private_settings(kiv_scene_get_source(w->GetCurrentScene()));
        multiview->trigger();
        QVERIFY(!kiv_data_get_bool(settings, "show_in_multiview"));
        multiview->trigger();
        QVERIFY(kiv_data_get_bool(settings, "show_in_multiview"));
    }
};

int main(int argc, char *argv[])
{
    // Declared before the application so that it exists when the application starts and, as locals
    // are destroyed in reverse order, outlives it.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSceneListOperations test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_scene_list_operations.moc"
