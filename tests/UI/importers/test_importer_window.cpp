// The importer window over a real main window: opened from the collection
// menu, files added with the add button, detected and named in their rows,
// imported, and each new collection switched to and loaded with its scenes.
#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QToolButton>

#include "ImporterModel.h"
#include "ImporterRegistry.h"
#include "KIVImporter.h"
#include "kiv-build-paths.h"
#include "kivbasic-fixture.h"
#include "menu-entries.h"
#include "modal-driver.h"

using kivbasictest::Fixture;
using kivtest::ModalDriver;

namespace {

// Resolves against the source tree and not the build folder, so the tests read the fixtures where
// they are kept and need no copy step.
QString FixturePath(const QString &name)
{
    return kivSourceDir() + "/tests/UI/importers/fixtures/" + name;
}

// A copy of one table row as plain values, so it can still be compared after the importer window
// has closed. The texts come from columns 1, 2 and 3, the tick from the check state of column 0.
struct Row {
    QString name;
    QString path;
    QString program;
    bool ticked;
};

// Reads through the model the table view shows, so a test sees what a user would. The columns are
// given by number and must follow ImporterModel if its layout changes.
QList<Row> Rows(KIVImporter *importer)
{
    QAbstractItemModel *model = importer->findChild<QTableView *>("tableView")->model();
    QList<Row> rows;
    // The last row is the blank input row and is left out: with two files the model counts 3 rows
    // and the loop takes 0 and 1. An empty model gives an empty list, as 0 + 1 < 0 is false.
    for (int row = 0; row + 1 < model->rowCount(); row++)
        rows << Row{model->index(row, 1).data().toString(), model->index(row, 2).data().toString(),
                    model->index(row, 3).data().toString(),
                    model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked};
    return rows;
}

// The box owns the button it returns. A standard button that the box lacks comes back as null, so
// ask only for those the window has.
QPushButton *Button(KIVImporter *importer, QDialogButtonBox::StandardButton which)
{
    return importer->findChild<QDialogButtonBox *>("buttonBox")->button(which);
}

} // namespace

// QTest runs the private slots in the order they are declared, all within the one KIVApp made in
// main. State is kept apart by the Fixture that a test makes for itself; rowsFollowTheirPaths
// needs none, as it works on a bare model.
class TestImporterWindow : public QObject {
    Q_OBJECT

private slots:
    void importedCollectionsLoadInTheMainWindow()
    {
        Fixture f;
        // Start hands back an error text, empty on success; comparing it, instead of testing a
        // flag, puts the reason in the test output.
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        QTRY_COMPARE(f.activityDialogsClosed, 1);

        // A native collection whose stored name tries to leave the folder.
        const QString escaping = f.home.path() + "/escaping.json";
        // Joined to basic/scenes unchanged, this name would give basic/scenes/../../x.json, which
        // is x.json next to the basic folder. The checks after the import look for that very file.
        Fixture::Write(escaping, R"({"name": "../../x", "current_scene": "Only",
            "sources": [{"id": "scene", "name": "Only", "settings": {"items": []}}]})");

        const QStringList files = {FixturePath("studio.json"), FixturePath("classic.xconfig"),
                                   FixturePath("streamlabs/show.json"),
                                   FixturePath("xsplit.bpres"), escaping};
        QList<Row> shown;
        // The steps are queued before the menu action is triggered, because trigger() returns only
        // once the modal window has closed.
        ModalDriver driver;
        driver.Press(QMessageBox::No); // the one-time question about searching
        driver.Then<KIVImporter>([&](KIVImporter *importer) {
            for (int i = 0; i < files.size(); i++) {
                // The file dialog is modal inside the importer's own modal loop, so it needs its
                // own driver, set up before the click that blocks on it. A QVERIFY that fails in
                // here leaves only the lambda, but the test is still marked as failed.
                ModalDriver pick;
                pick.ChooseFile(files[i]);
                Button(importer, QDialogButtonBox::Open)->click();
                QVERIFY(pick.Done());
            }
            // Copied before OK is pressed, while the rows are still there to read.
            shown = Rows(importer);
            Button(importer, QDialogButtonBox::Ok)->click();
        });
        kivtest::Action(w, "actionImportSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(!driver.unexpected);

        const char *const general = "General";
        // Answering No must record that the question was asked without turning the search on. The
        // later tests set AutoSearchPrompt themselves so that the question does not come up.
        QVERIFY(config_get_bool(App()->GlobalConfig(), general, "AutoSearchPrompt"));
        QVERIFY(!config_get_bool(App()->GlobalConfig(), general, "AutomaticCollectionSearch"));

        QCOMPARE(shown.size(), files.size());
        // programs, names, scenes and files run in parallel: index i is the same collection in
        // each, so a new file needs an entry in all four.
        const QStringList programs = {"KIV Studio", "KIV Studio (classic)", "Streamlabs",
                                      "XSplit Broadcaster", "KIV Studio"};
        const QStringList names = {"Exported", "classic", "My Show", "XSplit Import", "../../x"};
        for (int i = 0; i < shown.size(); i++) {
            QCOMPARE(shown[i].path, files[i]);
            QCOMPARE(shown[i].program, programs[i]);
            QCOMPARE(shown[i].name, names[i]);
            QVERIFY(shown[i].ticked);
        }

        // Only inside the collections folder, under a safe file name.
        QVERIFY(QFile::exists(f.ConfigFile("basic/scenes/x.json")));
        QVERIFY(!QFile::exists(f.ConfigFile("x.json")));
        QVERIFY(!QFile::exists(f.home.path() + "/.config/x.json"));

        const QList<QStringList> scenes = {{"Main"},
                                           {"Scene 1", "Scene 2"},
                                           {"Mic(2)", "Second"},
                                           {"Main", "Second"},
                                           {"Only"}};
        // Neighbouring scene lists differ, so a menu entry that failed to switch would leave the
        // previous collection's scenes and be caught. The last round also shows that the stored
        // name stays "../../x" although its file is x.json.
        for (int i = 0; i < names.size(); i++) {
            QAction *entry = kivtest::MenuEntry(w, "sceneCollectionMenu", names[i]);
            QVERIFY2(entry, qPrintable(names[i]));
            entry->trigger();
            QTRY_COMPARE(f.SceneNames(), scenes[i]);
            QCOMPARE(QString::fromUtf8(
                         config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection")),
                     names[i]);
        }
    }

    void rowsFollowTheirPaths()
    {
        // No Fixture or window is made here, so the importers are set up by hand before the model
        // is given a path to detect.
        ImportersInit();
        ImporterModel model;
        const QString native = FixturePath("studio.json");
        const QString xsplit = FixturePath("xsplit.bpres");
        const QString classic = FixturePath("classic.xconfig");
        // Leaves out the input row, as Rows does.
        auto paths = [&] {
            QStringList list;
            for (int row = 0; row + 1 < model.rowCount(); row++)
                list << model.index(row, ImporterModel::PathColumn).data().toString();
            return list;
        };
        auto ticked = [&](int row) {
            return model.index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        };

        // Typing into the input row: a partial path is unknown and unticked.
        QCOMPARE(model.rowCount(), 1);
        // The input row stands for no file yet, so it offers no check box.
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable));
        // Any text in the input row turns it into an entry and puts a fresh input row below, hence
        // the count going from 1 to 2.
        model.setData(model.index(0, ImporterModel::PathColumn), native.left(5), Qt::EditRole);
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(!ticked(0));
        QCOMPARE(model.index(0, 3).data().toString(), QString("Unknown"));
        // Typed on to the whole path: detected and named, but left unticked.
        model.setData(model.index(0, ImporterModel::PathColumn), native, Qt::EditRole);
        QCOMPARE(model.index(0, 1).data().toString(), QString("Exported"));
        QCOMPARE(model.index(0, 3).data().toString(), QString("KIV Studio"));
        QVERIFY(!ticked(0));
        // Ticking by hand works here because the row has a path; the same call on an emptied row
        // further down has no effect.
        model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(ticked(0));

        // Three files picked for an existing row: the first replaces its path,
        // the others come in above it, ticked.
        model.setData(model.index(0, ImporterModel::PathColumn),
                      QStringList({xsplit, classic, native}), ImporterModel::PathListRole);
        // Row 0 takes xsplit, then classic and native go in above it in their given order. The row
        // ticked by hand is now at index 2 and has kept its tick.
        QCOMPARE(paths(), QStringList({classic, native, xsplit}));
        QVERIFY(ticked(0) && ticked(1) && ticked(2));

        // Found by a search: added unticked. An emptied list removes a row.
        model.setData(model.index(model.rowCount() - 1, ImporterModel::PathColumn), native,
                      ImporterModel::FoundPathListRole);
        // The list was given to the input row, then at index 3, so the found file takes that
        // place. Its path is already in row 1: the model accepts the same file twice.
        QVERIFY(!ticked(3));
        // Takes out the first native row; xsplit and the found copy each move up by one.
        model.setData(model.index(1, ImporterModel::PathColumn), QStringList(),
                      ImporterModel::PathListRole);
        QCOMPARE(paths(), QStringList({classic, xsplit, native}));

        // A path cleared by typing: the row stays, without program and never ticked.
        model.setData(model.index(0, ImporterModel::PathColumn), QString(), Qt::EditRole);
        // The tick is refused without a path, so an empty row cannot be picked for import.
        model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(!ticked(0));
        QVERIFY(model.index(0, 0).data(ImporterModel::EmptyRowRole).toBool());
    }

    void pathEditorTypesPicksAndRemoves()
    {
        Fixture f; // configuration and engine, no main window
        // Marks the question as already asked, since no ModalDriver is waiting here to answer it.
        config_set_bool(App()->GlobalConfig(), "General", "AutoSearchPrompt", true);
        KIVImporter importer(nullptr);
        importer.show();
        auto *table = importer.findChild<QTableView *>("tableView");
        QAbstractItemModel *model = table->model();
        // Item views make their editors children of the viewport. The button is looked up afresh
        // each time because an editor lives only while its cell is being edited.
        auto editorButton = [&](const char *name) {
            return table->viewport()->findChild<QToolButton *>(name);
        };

        // The input row's editor opens by itself, without a remove button;
        // every typed character reaches the model at once.
        QTRY_VERIFY(editorButton("browse"));
        QVERIFY(!editorButton("clear"));
        auto *text = table->viewport()->findChild<QLineEdit *>("text");
        QTest::keyClicks(text, "/no/such");
        // The first character made the row an entry and added a new input row, yet the editor
        // stayed open and took the rest of the text.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 2).data().toString(), QString("/no/such"));
        QCOMPARE(model->index(0, 3).data().toString(), QString("Unknown"));

        // A row holding a file has a remove button, which takes the row away.
        importer.addImportOption(FixturePath("studio.json"), false);
        // The added file sits at index 1, below the typed path, with the input row at 2. Making
        // its path cell current opens the editor that holds the remove button.
        table->setCurrentIndex(model->index(1, 2));
        QTRY_VERIFY(editorButton("clear"));
        editorButton("clear")->click();
        // Back from 3 rows to 2: the typed path and the input row. Checking the path that is left
        // shows that the right row went.
        QTRY_COMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 2).data().toString(), QString("/no/such"));
    }

    void droppedFoldersAddTheFilesDirectlyInside()
    {
        Fixture f;
        config_set_bool(App()->GlobalConfig(), "General", "AutoSearchPrompt", true);
        const QString folder = f.home.path() + "/drop";
        Fixture::Write(folder + "/a.json", "{}");
        Fixture::Write(folder + "/inner/b.json", "{}");

        // dropEvent is protected in KIVImporter; the using declaration makes it callable, so the
        // drop can be delivered without a real drag.
        struct DropTarget : KIVImporter {
            using KIVImporter::KIVImporter;
            using KIVImporter::dropEvent;
        } importer(nullptr);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(folder), QUrl("http://example.com/c.json")});
        // The event keeps only a pointer to mime, which must therefore outlive it.
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        importer.dropEvent(&drop);

        const QList<Row> rows = Rows(&importer);
        // The folder gives a.json but not inner/b.json, and the web address gives one row: two in
        // all, besides the input row.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].path, folder + "/a.json");
        QCOMPARE(rows[1].path, QString()); // not a local file: an empty row, never imported
        QVERIFY(!rows[1].ticked);
    }

    void aFailedWriteIsReportedAndTheWindowStays()
    {
        Fixture f;
        QCOMPARE(f.StartPastActivityDialog(), QString());
        config_set_bool(App()->GlobalConfig(), "General", "AutoSearchPrompt", true);

        // A file stands where the collections folder belongs: nothing can be written.
        const QString scenes = f.ConfigFile("basic/scenes");
        const QString name = "Blocked show";
        bool stillOpen = false;
        QString warning;
        ModalDriver driver;
        driver.Then<KIVImporter>([&](KIVImporter *importer) {
            importer->addImportOption(FixturePath("studio.json"), false);
            QAbstractItemModel *model = importer->findChild<QTableView *>("tableView")->model();
            model->setData(model->index(0, 1), name, Qt::EditRole);
            // Done once the window is open and its row is named, so that only the import meets the
            // blocked folder. A plain file in place of a directory makes every path beneath it
            // fail, even for a user whom permissions would not stop.
            QVERIFY(QDir().rename(scenes, scenes + ".moved"));
            Fixture::Write(scenes, "x");

            // The warning is modal too, so its driver must be ready before OK is clicked.
            ModalDriver report;
            report.Then<QMessageBox>([&](QMessageBox *box) {
                warning = box->text();
                box->accept();
            });
            Button(importer, QDialogButtonBox::Ok)->click();
            QVERIFY(report.Done());
            // Read before reject(), which closes the window and would make it false whatever the
            // import did.
            stillOpen = importer->isVisible() && importer->isEnabled();
            QFile::remove(scenes);
            QDir().rename(scenes + ".moved", scenes);
            // A failed import leaves the window open, so it has to be closed here for trigger() to
            // return.
            importer->reject();
        });
        kivtest::Action(f.Window(), "actionImportSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(stillOpen);
        QVERIFY(warning.contains(name));
        // A collection that could not be written must not be offered in the menu.
        QVERIFY(!kivtest::MenuEntry(f.Window(), "sceneCollectionMenu", name));
    }

    void aLongNameIsImportedUnderItsFullName()
    {
        Fixture f;
        QCOMPARE(f.StartPastActivityDialog(), QString());
        config_set_bool(App()->GlobalConfig(), "General", "AutoSearchPrompt", true);

        // Longer than a file name may be: the file name is shortened, the name kept.
        const QString longName(300, QChar('a'));
        ModalDriver driver;
        driver.Then<KIVImporter>([&](KIVImporter *importer) {
            importer->addImportOption(FixturePath("studio.json"), false);
            QAbstractItemModel *model = importer->findChild<QTableView *>("tableView")->model();
            // With ".json" the name would make a file name of 305 bytes, while common file systems
            // stop at 255.
            model->setData(model->index(0, 1), longName, Qt::EditRole);
            Button(importer, QDialogButtonBox::Ok)->click();
        });
        kivtest::Action(f.Window(), "actionImportSceneCollection")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(!driver.unexpected);
        QAction *entry = kivtest::MenuEntry(f.Window(), "sceneCollectionMenu", longName);
        QVERIFY(entry);
        entry->trigger();
        // The scenes load only if the entry with the full name still leads to the file with the
        // shortened one.
        QTRY_COMPARE(f.SceneNames(), QStringList{"Main"});
    }
};

// The temporary home is made before KIVApp, so the application starts with it in place, and is
// destroyed after it. The value returned is the number of failed tests, so zero means success.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestImporterWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_importer_window.moc"
