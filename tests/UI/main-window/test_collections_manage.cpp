// Scene-collection management: the files under "basic/scenes/", the global
// keys naming the current collection, the collection menu's entries, and the
// failure paths (name clashes, cancel, a rename that cannot write, removal
// without Yes, an export that cannot copy).
#include <QAction>
#include <QMenu>

#include "KIVImporter.h"
#include "NameDialog.h"
#include "kivbasic-fixture.h"
#include "listing-test.h"
#include "modal-driver.h"

using kivbasictest::Fixture;
using kivtest::ModalDriver;
using listingtest::Global;

namespace {

// Names the menu to read, the action that removes an entry, and the two events to watch. Their
// order matters: adding, renaming and removing are compared with listThenCurrent, the list event
// followed by the one for the current collection.
const listingtest::Listing collections{"sceneCollectionMenu", "actionRemoveSceneCollection",
                                       {KIV_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED,
                                        KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED}};

using kivtest::Action;

QString Scenes(Fixture &f, const QString &file)
{
    return f.ConfigFile("basic/scenes/") + file;
}

// An unreadable or missing file and a file without a name both give an empty string, so a
// comparison with a real name fails in either case.
QString NameInFile(const QString &path)
{
    KIVData data = kiv_data_create_from_json_file(path.toUtf8());
    return data ? QString::fromUtf8(kiv_data_get_string(data, "name")) : QString();
}

// The slot is called by name, and its result comes back through Q_RETURN_ARG, which needs the
// direct call made within one thread. If the call cannot be made, ok stays false and looks like a
// refused name.
bool Add(KIVBasic &w, bool clean, const QString &name)
{
    bool ok = false;
    QMetaObject::invokeMethod(&w, "AddSceneCollection", Q_RETURN_ARG(bool, ok),
                              Q_ARG(bool, clean), Q_ARG(QString, name));
    return ok;
}

} // namespace

// Modal dialogs block the code that opens them, so the tests queue their answers in a ModalDriver
// first and trigger the menu action afterwards. The effect is then checked in several places that
// must agree: the files on disk, the two global keys, the menu entries and the events.
class TestCollectionsManage : public QObject {
    Q_OBJECT

private slots:
    void firstStartListsTheWrittenCollection()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        // Written by the refresh itself, before any deferred save runs.
        QVERIFY(QFile::exists(f.CollectionFile()));
        QCOMPARE(collections.EntryTexts(w), QStringList({"Untitled"}));
        // The flag limits the texts to checked entries, so this shows that the single collection
        // is also marked as the current one.
        QCOMPARE(collections.EntryTexts(w, true), QStringList({"Untitled"}));
        QCOMPARE(collections.Entries(w).first()->property("file_name").toString(),
                 f.CollectionFile());
        QVERIFY(collections.OnlyEntryCannotBeRemoved(w));
    }

    void addCleanAndDuplicate()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        // The creator's reference is given back at once; the scene stays in the collection all the
        // same. The list in the window follows later, so the name is awaited.
        kiv_scene_release(kiv_scene_create("Extra"));
        QTRY_VERIFY(f.SceneNames().contains("Extra"));

        // Duplicate through the prompt: the current scenes under the new name.
        ModalDriver driver;
        // The blanks and the tab around the name must be trimmed, while the blank inside stays in
        // the display name and becomes an underscore in the file name: "Dup copy" and
        // Dup_copy.json.
        driver.TypeName("  Dup copy\t");
        Action(w, "actionDupSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(Global("SceneCollection"), QString("Dup copy"));
        QCOMPARE(Global("SceneCollectionFile"), QString("Dup_copy"));
        QCOMPARE(NameInFile(Scenes(f, "Dup_copy.json")), QString("Dup copy"));
        QVERIFY(Fixture::Read(Scenes(f, "Dup_copy.json")).contains("Extra"));
        // The collection switched away from was saved into its own file.
        QCOMPARE(NameInFile(f.CollectionFile()), QString("Untitled"));
        // "Extra" had not necessarily been saved when the duplicate was made, so finding it here
        // shows that the old collection was written on leaving it.
        QVERIFY(Fixture::Read(f.CollectionFile()).contains("Extra"));

        // A clean one by name: the default scenes only.
        FrontendEvents events;
        QVERIFY(Add(w, true, "Clean"));
        QCOMPARE(collections.Events(events), collections.listThenCurrent);
        QCOMPARE(Global("SceneCollectionFile"), QString("Clean"));
        QVERIFY(!f.SceneNames().contains("Extra"));
        QVERIFY(!Fixture::Read(Scenes(f, "Clean.json")).contains("Extra"));

        // The three entries are Untitled, Dup copy and Clean, of which the one added last is
        // checked.
        QCOMPARE(collections.EntryTexts(w).size(), 3);
        QCOMPARE(collections.EntryTexts(w, true), QStringList({"Clean"}));
        QVERIFY(Action(w, "actionRemoveSceneCollection")->isEnabled());
        QVERIFY(f.log.Contains("Added scene collection 'Clean' (clean, Clean.json)"));
        QVERIFY(f.log.Contains("Added scene collection 'Dup copy' (duplicate, Dup_copy.json)"));
    }

    void fileNamesAreNumberedUntilFree()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        // This file appears after start-up and belongs to no collection the window has switched
        // to, so what makes "Scenes" unusable is the file on disk. The display name is still free,
        // hence the new collection gets Scenes2.json.
        Fixture::Write(Scenes(f, "Scenes.json"), R"({"name": "Other"})");

        QVERIFY(Add(w, true, "Scenes"));
        QCOMPARE(Global("SceneCollectionFile"), QString("Scenes2"));
        // Differs only in characters the safe name drops.
        QVERIFY(Add(w, true, "Scenes!"));
        // "Scenes!" is a new display name but leads to the file name "Scenes" again. Scenes.json
        // and Scenes2.json are taken by now, so the number goes on to 3.
        QCOMPARE(Global("SceneCollectionFile"), QString("Scenes3"));
        QVERIFY(QFile::exists(Scenes(f, "Scenes3.json")));
    }

    void namesThatCannotBeUsed()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();

        // By name: an existing display name fails without a word.
        ModalDriver driver;
        QVERIFY(!Add(w, true, "Untitled"));
        // The call without a prompt must report the clash by its return value alone; a warning box
        // would be recorded as unexpected.
        QVERIFY(!driver.unexpected);

        // Through the prompt: empty and existing names are warned about and
        // asked again; cancel changes nothing.
        driver.TypeName(" \t ").Press(QMessageBox::Ok);
        driver.TypeName("Untitled").Press(QMessageBox::Ok);
        driver.Cancel();
        Action(w, "actionNewSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(!driver.unexpected);
        // Five dialogs open in turn, counted from 0: prompt, warning, prompt, warning, prompt. The
        // warnings are therefore at 1 and 3, and the last prompt is the one cancelled.
        QCOMPARE(driver.titles.at(1), LookupQText("NoNameEntered.Title"));
        QCOMPARE(driver.titles.at(3), LookupQText("NameExists.Title"));
        QCOMPARE(Global("SceneCollection"), QString("Untitled"));
        QCOMPARE(QDir(f.ConfigFile("basic/scenes")).entryList({"*.json"}),
                 QStringList({"Untitled.json"}));
    }

    void renameReplacesTheFile()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        // A backup is put beside the collection, since a rename that left it behind would keep a
        // stray file under the old name.
        Fixture::Write(f.CollectionFile() + ".bak", "{}");

        ModalDriver driver;
        QString initial;
        driver.Then<NameDialog>([&](NameDialog *dialog) {
            // The prompt's text is read before it is replaced, to check that it offers the current
            // name.
            initial = dialog->findChild<QLineEdit *>("userText")->text();
            dialog->findChild<QLineEdit *>("userText")->setText("Renamed");
            dialog->accept();
        });
        FrontendEvents events;
        Action(w, "actionRenameSceneCollection")->trigger();
        QCOMPARE(collections.Events(events), collections.listThenCurrent);
        QCOMPARE(initial, QString("Untitled"));
        // Exactly one title means that the name prompt was the sole dialog and no failure message
        // followed.
        QCOMPARE(driver.titles, QStringList({LookupQText("Basic.Main.RenameSceneCollection.Title")}));

        QCOMPARE(Global("SceneCollection"), QString("Renamed"));
        QCOMPARE(Global("SceneCollectionFile"), QString("Renamed"));
        QCOMPARE(NameInFile(Scenes(f, "Renamed.json")), QString("Renamed"));
        QVERIFY(!QFile::exists(f.CollectionFile()));
        QVERIFY(!QFile::exists(f.CollectionFile() + ".bak"));
        QCOMPARE(collections.EntryTexts(w), QStringList({"Renamed"}));
    }

    void renameThatCannotWriteKeepsTheOldFile()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        // The exact bytes are kept, because a failed rename must leave the old file untouched and
        // not merely readable.
        const QByteArray before = Fixture::Read(f.CollectionFile());
        // While saving is suspended nothing reaches the new file.
        KIVBasicTestAccess::SetSaveSuspension(w, 1);

        ModalDriver driver;
        // The second answer is for the failure message; without it the box would have no one to
        // close it.
        driver.TypeName("Renamed").Press(QMessageBox::Ok);
        Action(w, "actionRenameSceneCollection")->trigger();
        // Saving is allowed again before the checks, because a failing check leaves the slot at
        // once and would skip this line.
        KIVBasicTestAccess::SetSaveSuspension(w, 0);

        QVERIFY(driver.Done());
        QCOMPARE(driver.titles.last(), LookupQText("RenameFailed.Title"));
        QCOMPARE(Fixture::Read(f.CollectionFile()), before);
        QVERIFY(!QFile::exists(Scenes(f, "Renamed.json")));
        // Both keys must be back at the old collection, or the next start would look for a file
        // that was never written.
        QCOMPARE(Global("SceneCollection"), QString("Untitled"));
        QCOMPARE(Global("SceneCollectionFile"), QString("Untitled"));
        QVERIFY(f.log.Contains("Failed to write scene collection 'Renamed'"));
    }

    void renameToTheSameNameIsRefused()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        ModalDriver driver;
        // The name equals the collection's own, which counts as taken too. After the warning the
        // prompt comes again, so a cancel is needed to end the action.
        driver.TypeName("Untitled").Press(QMessageBox::Ok).Cancel();
        Action(f.Window(), "actionRenameSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(driver.titles.at(1), LookupQText("NameExists.Title"));
        QVERIFY(QFile::exists(f.CollectionFile()));
    }

    void removeOnlyOnYes_data() { listingtest::AddRemovalAnswerRows(); }

    void removeOnlyOnYes()
    {
        // The answer travels as an int in the data row and is turned back into the button to
        // click.
        QFETCH(int, answer);
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        // A new collection becomes the current one, and removal acts on the current one, so the
        // question has to name "Second".
        QVERIFY(Add(w, true, "Second"));
        ModalDriver driver;
        QString text;
        driver.Then<QMessageBox>([&](QMessageBox *box) {
            text = box->text();
            box->button(QMessageBox::StandardButton(answer))->click();
        });
        FrontendEvents events;
        Action(w, "actionRemoveSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(text.contains("'Second'"));

        // The expectations below hang on this one value: Yes deletes the file, goes back to
        // Untitled and leaves one entry, which may not be removed. For other answers both
        // collections stay and no event is sent.
        const bool removed = answer == QMessageBox::Yes;
        QCOMPARE(QFile::exists(Scenes(f, "Second.json")), !removed);
        QCOMPARE(Global("SceneCollection"), removed ? QString("Untitled") : QString("Second"));
        QCOMPARE(Global("SceneCollectionFile"), removed ? QString("Untitled") : QString("Second"));
        QCOMPARE(collections.EntryTexts(w).size(), removed ? 1 : 2);
        QCOMPARE(Action(w, "actionRemoveSceneCollection")->isEnabled(), !removed);
        QCOMPARE(collections.Events(events), removed ? collections.listThenCurrent : QList<int>());
    }

    void switchSavesTheOldAndLoadsTheNew()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        QVERIFY(Add(w, true, "Second"));
        // The scene is created while "Second" is current, so it serves as a marker: it must vanish
        // with the switch to Untitled and return with the switch back.
        kiv_scene_release(kiv_scene_create("OnlyInSecond"));
        QTRY_VERIFY(f.SceneNames().contains("OnlyInSecond"));

        FrontendEvents events;
        collections.Entry(w, "Untitled")->trigger();
        // The set of collections stays the same on a switch, so the event for a changed list must
        // not be sent.
        QCOMPARE(collections.Events(events),
                 QList<int>({KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED}));
        QCOMPARE(Global("SceneCollection"), QString("Untitled"));
        QCOMPARE(Global("SceneCollectionFile"), QString("Untitled"));
        QVERIFY(!f.SceneNames().contains("OnlyInSecond"));
        // The new scene had not been saved explicitly, so the switch itself must write the old
        // collection before its scenes are cleared.
        QVERIFY(Fixture::Read(Scenes(f, "Second.json")).contains("OnlyInSecond"));
        QCOMPARE(collections.EntryTexts(w, true), QStringList({"Untitled"}));

        // The current one is not reloaded, only checked again.
        QAction *current = collections.Entry(w, "Untitled");
        current->setChecked(false);
        current->trigger();
        QVERIFY(collections.Entry(w, "Untitled")->isChecked());
        // The same recorder held the switch's event above and is empty now, so Events() reports
        // what came since the previous call; a reload would have sent something.
        QCOMPARE(collections.Events(events), QList<int>());

        collections.Entry(w, "Second")->trigger();
        QVERIFY(f.SceneNames().contains("OnlyInSecond"));
        QVERIFY(f.log.Contains("Switched to scene collection 'Second' (Second.json)"));
    }

    void fileWithoutNameIsListedByItsStem()
    {
        Fixture f;
        // The file is written before Start(), so it is there when the first listing is built. Its
        // name is present but empty, and the entry falls back to the file name without its
        // extension.
        Fixture::Write(f.ConfigFile("basic/scenes/Nameless.json"), R"({"name": ""})");
        QCOMPARE(f.Start(), QString());
        QVERIFY(collections.EntryTexts(f.Window()).contains("Nameless"));
    }

    void importRefreshesAfterTheWindowCloses()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        ModalDriver driver;
        QString shown;
        driver.Then<KIVImporter>([&](KIVImporter *importer) {
            shown = importer->objectName();
            // The file is put in place while the importer is open and the importer is then
            // rejected, so the new entry shows that the menu is refreshed however the dialog ends.
            Fixture::Write(Scenes(f, "Imported.json"), R"({"name": "Imported"})");
            importer->reject();
        });
        QTRY_COMPARE(f.activityDialogsClosed, 1); // the window's own activity dialog is gone
        Action(w, "actionImportSceneCollection")->trigger();
        QCOMPARE(shown, QString("KIVImporter"));
        QVERIFY(collections.EntryTexts(w).contains("Imported"));
    }

    void exportReplacesTheTargetOnlyWhenCopied()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        const QString target = f.home.path() + "/exported.json";
        // The target exists already with other content, so the export has to replace a file and
        // not just create one.
        Fixture::Write(target, "old");

        QTRY_COMPARE(f.activityDialogsClosed, 1); // the window's own activity dialog is gone
        ModalDriver driver;
        driver.ChooseFile(target);
        Action(w, "actionExportSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(Fixture::Read(target), Fixture::Read(f.CollectionFile()));

        // Nothing to copy from: the target stays as it was.
        Fixture::Write(target, "kept");
        // With saving suspended, the export cannot write the collection again first, so after the
        // removal there is really nothing to copy.
        KIVBasicTestAccess::SetSaveSuspension(w, 1);
        QFile::remove(f.CollectionFile());
        driver.ChooseFile(target);
        QTRY_COMPARE(f.activityDialogsClosed, 1); // the window's own activity dialog is gone
        Action(w, "actionExportSceneCollection")->trigger();
        KIVBasicTestAccess::SetSaveSuspension(w, 0);
        QCOMPARE(Fixture::Read(target), QByteArray("kept"));
        // Every name starting with "exported" is listed, so a temporary copy left beside the
        // target would fail the check.
        QCOMPARE(QDir(f.home.path()).entryList({"exported*"}), QStringList({"exported.json"}));
    }
};

int main(int argc, char *argv[])
{
    // Constructed first and destroyed last, the temporary home covers the whole life of the
    // application, including what it writes on its way out.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestCollectionsManage test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_collections_manage.moc"
