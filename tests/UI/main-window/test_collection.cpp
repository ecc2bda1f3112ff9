// The scene-collection file: deferred saves only while changed, save
// suspension, unreadable files kept aside, and the scene order on load.
#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <memory>
#include <sstream>

#include "CollectionPrefetch.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"

using kivbasictest::Fixture;

// Most checks follow one pattern: wait until start-up has written the collection file, remove or
// replace it, act on the window, then look at the file, the global keys or the log. Deferred saves
// need the event loop, so their results are awaited with QTRY_VERIFY, while a plain QVERIFY
// straight after a call shows that nothing was written synchronously.
class TestCollection : public QObject {
    Q_OBJECT

private slots:
    void deferredSaveWritesOnlyWhileChanged()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        QTRY_VERIFY(QFile::exists(f.CollectionFile()));
        // Removing the file before start-up's own save had run would let that save bring it back
        // and spoil the check that follows.
        QFile::remove(f.CollectionFile());

        // Not changed: the deferred save writes nothing.
        w.SaveProjectDeferred();
        QVERIFY(!QFile::exists(f.CollectionFile()));

        // Several requests in one pass give one write after the pass.
        w.SaveProject();
        w.SaveProject();
        QVERIFY(!QFile::exists(f.CollectionFile()));
        QTRY_VERIFY(QFile::exists(f.CollectionFile()));
        // The write clears the changed flag; otherwise the next deferred save would write the same
        // state again.
        QVERIFY(!KIVBasicTestAccess::ProjectChanged(w));
    }

    void deferralCountsBeginsAndEnds()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        QTRY_VERIFY(QFile::exists(f.CollectionFile()));
        QFile::remove(f.CollectionFile());

        // Two begins put the suspension at 2. The first end leaves 1, so nothing may be written
        // yet; the second reaches 0.
        w.DeferSaveBegin();
        w.DeferSaveBegin();
        w.SaveProject(); // dropped while suspended
        w.DeferSaveEnd();
        QTest::qWait(50);
        QVERIFY(!QFile::exists(f.CollectionFile()));
        w.DeferSaveEnd();
        // The request made in between was dropped, and no new one follows, so the write has to be
        // started by the last DeferSaveEnd() itself.
        QTRY_VERIFY(QFile::exists(f.CollectionFile()));
    }

    void unreadableFileIsKeptAside()
    {
        Fixture f;
        // Both the collection and its backup are broken, which leaves no file to fall back to and
        // makes start-up build the default collection.
        Fixture::Write(f.CollectionFile(), "{ broken");
        Fixture::Write(f.CollectionFile() + ".bak", "also broken");
        QString message;
        // The answer is registered before Start(), since nobody could close a modal box that opens
        // during start-up. The text is kept for the check of the file name it mentions.
        kivtest::AnswerNext<QMessageBox>([&message](QMessageBox *box) {
            message = box->text();
            box->accept();
        });
        QCOMPARE(f.Start(), QString());
        QTRY_VERIFY(QFile::exists(f.CollectionFile()));
        QTRY_VERIFY(message.contains(f.CollectionFile() + ".unreadable-"));

        const QDir scenes(QFileInfo(f.CollectionFile()).path());
        // The pattern begins with the collection's full file name, so a backup set aside as
        // "Untitled.json.bak.unreadable-..." would not be counted.
        const QStringList aside = scenes.entryList({"Untitled.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        // The bytes are compared to show that the broken file was moved or copied as it was,
        // without repairs or rewriting.
        QCOMPARE(Fixture::Read(scenes.filePath(aside.first())), QByteArray("{ broken"));
        QVERIFY(f.log.Contains("could not be read; kept as"));
        // The new default collection is readable.
        KIVData data = kiv_data_create_from_json_file(f.CollectionFile().toUtf8());
        QVERIFY(data);
    }

    void brokenFileFallsBackToBackup()
    {
        Fixture f;
        Fixture::Write(f.CollectionFile(), "{ broken");
        // The backup carries its own name and a duration of 0, so the values read after the load
        // tell that it was used and not the defaults or the broken file.
        Fixture::Write(f.CollectionFile() + ".bak",
                       R"({"name": "From backup", "transition_duration": 0, "sources": []})");
        QString message;
        kivtest::AnswerNext<QMessageBox>([&message](QMessageBox *box) {
            message = box->text();
            box->accept();
        });
        QCOMPARE(f.Start(), QString());
        QTRY_VERIFY(message.contains(f.CollectionFile() + ".unreadable-"));
        // The backup was readable, so the message must not name it among the files set aside.
        QVERIFY(!message.contains(".bak"));
        // Read from the backup: its name is taken, the duration 0 reads as 300.
        QCOMPARE(QString(config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection")),
                 QString("From backup"));
        QCOMPARE(f.Window().GetTransitionDuration(), 300);
        // The broken file is kept aside; saves never move it over the good
        // backup.
        const QDir scenes(QFileInfo(f.CollectionFile()).path());
        const QStringList aside = scenes.entryList({"*.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY(aside.first().startsWith("Untitled.json.unreadable-"));
        QCOMPARE(Fixture::Read(scenes.filePath(aside.first())), QByteArray("{ broken"));
        f.Window().SaveProject();
        QTRY_VERIFY(QFile::exists(f.CollectionFile()));
        // By the time of this save a collection file exists, so it replaces one: the case in which
        // a previous file might be moved over the backup. The cleared changed flag then tells that
        // the deferred write is done.
        f.Window().SaveProject();
        QTRY_VERIFY(!KIVBasicTestAccess::ProjectChanged(f.Window()));
        KIVData backup = kiv_data_create_from_json_file((f.CollectionFile() + ".bak").toUtf8());
        QVERIFY(backup);
        KIVData saved = kiv_data_create_from_json_file(f.CollectionFile().toUtf8());
        QVERIFY(saved);
    }

    // One bad byte and one overflowing number: the collection still loads,
    // repaired, and the log says so.
    void repairableFileLoadsRepaired()
    {
        Fixture f;
        // The escape \xff ends before the "n", which is no hex digit, so a single byte 0xFF lands
        // in the name; that byte occurs nowhere in valid UTF-8. 1e999 is beyond the largest
        // double, about 1.79769e+308.
        Fixture::Write(f.CollectionFile(),
                       "{\"name\": \"Mine\", \"transition_duration\": 1e999, \"sources\": ["
                       "{\"name\": \"Sc\xffne\", \"id\": \"scene\"}]}");
        QCOMPARE(f.Start(), QString());
        QCOMPARE(f.SceneNames(), QStringList{QString::fromUtf8("Sc\uFFFDne")});
        QVERIFY(f.log.Contains("read with repairs: 1 invalid UTF-8 bytes replaced by U+FFFD, "
                               "1 numbers out of range clamped"));
        QVERIFY(QDir(QFileInfo(f.CollectionFile()).path()).entryList({"*.unreadable-*"}).isEmpty());
        // The number is limited twice: 1e999 is first clamped to the largest double while the file
        // is read, then to 20000 as a transition duration. The log line below shows the value
        // between the two steps.
        QCOMPARE(f.Window().GetTransitionDuration(), 20000);
        QVERIFY(f.log.Contains("'transition_duration' 1.79769e+308 out of range, 20000 used"));
    }

    void loadTakesFileNameAsCollectionFile()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        // The file is called my.json while its content says "Mine", so the two keys can be told
        // apart: the file key takes the name without its extension, the other key the name stored
        // inside.
        const QString other = f.ConfigFile("basic/scenes/my.json");
        Fixture::Write(other, R"({"name": "Mine"})");
        f.Window().Load(other.toUtf8().constData());
        QCOMPARE(QString(config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile")),
                 QString("my"));
        QCOMPARE(QString(config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection")),
                 QString("Mine"));
    }

    void secondLoadGivesTheSameCollection()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        QTRY_VERIFY(QFile::exists(f.CollectionFile()));
        const QStringList names = f.SceneNames();

        // Loading the written file again rebuilds the same scenes in the same order,
        // and writing it out again gives the same sources.
        f.Window().Load(f.CollectionFile().toUtf8().constData());
        QCOMPARE(f.SceneNames(), names);
        const QString again = f.ConfigFile("basic/scenes/again.json");
        // Saving under another name keeps the first file intact, so both can be read and compared.
        f.Window().Save(again.toUtf8().constData());
        KIVData first = kiv_data_create_from_json_file(f.CollectionFile().toUtf8());
        KIVData second = kiv_data_create_from_json_file(again.toUtf8());
        KIVDataArray firstSources = kiv_data_get_array(first, "sources");
        KIVDataArray secondSources = kiv_data_get_array(second, "sources");
        // The default collection holds scenes and no other sources, so the number of saved sources
        // equals the number of scene names.
        QCOMPARE(int(kiv_data_array_count(firstSources)), names.size());
        QCOMPARE(int(kiv_data_array_count(secondSources)), names.size());
        QCOMPARE(QString(kiv_data_get_string(second, "current_scene")),
                 QString(kiv_data_get_string(first, "current_scene")));
    }

    // Copied sources and filters are forgotten by a load: the namesakes it
    // makes are other sources.
    void loadForgetsWhatWasCopied()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        kiv_scene_t *scene = w.GetCurrentScene();
        kiv_sceneitem_t *item = kivbasictest::AddColourItem(scene, "Copied", 10, 10, 0, 0);
        kivbasictest::SelectOnly(scene, {item});
        // The selection reaches the window's current item with a delay, and the copy slot below
        // works on that item, so it is awaited first.
        QTRY_COMPARE(w.GetCurrentSceneItem().Get(), item);
        // invokeMethod finds the slot by its name at run time and returns false when there is
        // none, so a renamed slot fails here instead of passing unnoticed.
        QVERIFY(QMetaObject::invokeMethod(&w, "on_actionCopySource_triggered"));
        QVERIFY(QMetaObject::invokeMethod(&w, "SceneCopyFilters"));
        QCOMPARE(w.SourceClipboard(), QStringList{"Copied"});
        // The new item must be in the file before the load, or no source called "Copied" would
        // come back and the clipboard check would prove nothing.
        w.SaveProjectNow();

        w.Load(f.CollectionFile().toUtf8().constData());
        QVERIFY(KIVSource(kiv_get_source_by_name("Copied")));
        QVERIFY(w.SourceClipboard().isEmpty());
        std::unique_ptr<QMenu> sceneMenu(w.BuildSceneListMenu(true));
        // Either outcome is accepted: the menu has no entry for pasting filters, or it has one
        // that is disabled.
        for (QAction *action : sceneMenu->actions())
            QVERIFY(action->text() != LookupQText("Paste.Filters") || !action->isEnabled());
    }

    // A large scene is listed whole and in order after a load, with the
    // filters under their source, in messages the log file takes uncut.
    void loadListsEveryItemOfLargeScenes()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        kiv_scene_t *scene = w.GetCurrentScene();
        const int count = 300;
        for (int i = 0; i < count; i++)
            kivbasictest::AddColourItem(scene, ("Colour " + std::to_string(i)).c_str(), 8, 8, 0,
                                        0);
        // The lookup returns a reference that must be released by hand, as done below; the crop
        // filter sits in a KIVSource, which releases its own.
        kiv_source_t *filtered = kiv_get_source_by_name("Colour 7");
        KIVSource crop = kiv_source_create("crop_filter", "Crop", nullptr, nullptr);
        kiv_source_filter_add(filtered, crop);
        kiv_source_release(filtered);
        w.Save(f.CollectionFile().toUtf8().constData());
        const std::string sceneLine =
            "- scene '" + std::string(kiv_source_get_name(kiv_scene_get_source(scene))) + "':";

        // Clearing the log leaves just the messages of this load, so the search below cannot hit
        // the listing made at start-up.
        f.log.Clear();
        w.Load(f.CollectionFile().toUtf8().constData());
        // The listing may still be under way when Load() returns, so its end is awaited before the
        // log is read.
        w.WaitForSceneListing();
        std::vector<std::string> lines;
        for (const std::string &message : f.log.Lines()) {
            // 300 items at about 41 bytes a line make some 12,000 bytes, so a limit of 4000 forces
            // several messages. The messages are split separately, so a line torn across two of
            // them would appear as two wrong lines below.
            QVERIFY(message.size() < 4000);
            std::istringstream split(message);
            for (std::string line; std::getline(split, line);)
                lines.push_back(line);
        }
        const auto listed = std::find(lines.begin(), lines.end(), "Loaded scenes:");
        QVERIFY(listed != lines.end());
        auto at = std::find(listed, lines.end(), sceneLine);
        QVERIFY(at != lines.end());
        // Items are listed bottom first, as the scene keeps them.
        for (int i = 0; i < count; i++) {
            const std::string expected =
                "    - source: 'Colour " + std::to_string(i) + "' (color_source)";
            QVERIFY(++at != lines.end());
            QCOMPARE(QString::fromStdString(*at), QString::fromStdString(expected));
            // The filter line after item 7 is consumed here as well, which leaves the iterator in
            // step for item 8.
            if (i == 7)
                QCOMPARE(QString::fromStdString(*++at),
                         QString("        - filter: 'Crop' (crop_filter)"));
        }
    }

    // The listing names each source's monitoring under it, and cuts a line
    // past 1023 bytes as the log always did.
    void loadListsMonitoringAndCutsLongLines()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        KIVSource other = kiv_get_source_by_name("Scene2");
        QVERIFY(other);
        kiv_scene_t *scene = kiv_scene_from_source(other);
        const struct {
            const char *name;
            kiv_monitoring_type type;
        } monitored[] = {{"Monitored", KIV_MONITORING_TYPE_MONITOR_ONLY},
                         {"Heard", KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT}};
        // The two types differ in their listed text, and the order of adding is the order expected
        // in the listing.
        for (const auto &mic : monitored) {
            KIVSource source =
                kiv_source_create("coreaudio_input_capture", mic.name, nullptr, nullptr);
            kiv_source_set_monitoring_type(source, mic.type);
            kiv_scene_add(scene, source);
        }
        // The prefix up to the opening quote takes 15 bytes and the ending with the type 16, so
        // the whole line would have 15 + 1100 + 16 = 1131 bytes. Cut at 1023, it keeps 1008
        // letters and loses the closing quote and the type.
        const std::string longName(1100, 'n');
        KIVSource colour = kiv_source_create("color_source", longName.c_str(), nullptr, nullptr);
        kiv_scene_add(scene, colour);
        w.Save(f.CollectionFile().toUtf8().constData());

        f.log.Clear();
        w.Load(f.CollectionFile().toUtf8().constData());
        w.WaitForSceneListing();
        std::vector<std::string> lines;
        for (const std::string &message : f.log.Lines()) {
            std::istringstream split(message);
            for (std::string line; std::getline(split, line);)
                lines.push_back(line);
        }
        const std::vector<std::string> expected = {
            "- scene 'Scene2':",
            "    - source: 'Monitored' (coreaudio_input_capture)",
            "        - monitoring: monitor only",
            "    - source: 'Heard' (coreaudio_input_capture)",
            "        - monitoring: monitor and output",
            ("    - source: '" + longName + "' (color_source)").substr(0, 1023),
        };
        // std::search needs the six lines next to each other and in this order, so an extra or
        // missing line between them fails the test.
        auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
        QVERIFY(at != lines.end());
    }

    // The window reads its collection while it builds itself; a file changed
    // before the start-up's load is read again, a missing one gives the default.
    void startUpReadsTheFileAsItIsAtLoad()
    {
        {
            Fixture f;
            Fixture::Write(f.CollectionFile(), R"({"name": "Early", "current_scene": "Before",
                "sources": [{"name": "Before", "id": "scene"}]})");
            // Building the window starts the reading of "Early"; the file is replaced before
            // Start() loads it, so finding "Before" would mean that a stale reading was used.
            f.Window();
            Fixture::Write(f.CollectionFile(), R"({"name": "Late", "current_scene": "After scene",
                "sources": [{"name": "After scene", "id": "scene"}]})");
            QCOMPARE(f.Start(), QString());
            QCOMPARE(f.SceneNames(), QStringList{"After scene"});
        }
        {
            // The counterpart without a change: the scene of the file must appear just the same.
            // The separate blocks end the first Fixture before the second one is made.
            Fixture f;
            Fixture::Write(f.CollectionFile(), R"({"name": "Kept", "current_scene": "Kept",
                "sources": [{"name": "Kept", "id": "scene"}]})");
            QCOMPARE(f.Start(), QString());
            QCOMPARE(f.SceneNames(), QStringList{"Kept"});
        }
    }

    void prefetchHandsOverOnlyTheUnchangedFile()
    {
        QTemporaryDir folder;
        const std::string path = (folder.path() + "/c.json").toStdString();
        const std::string other = (folder.path() + "/d.json").toStdString();
        auto write = [](const std::string &file, const QByteArray &text) {
            Fixture::Write(QString::fromStdString(file), text);
        };
        write(path, R"({"name": "One"})");
        write(other, R"({"name": "Two"})");

        // Start() begins reading one path and Take() hands the result over. The steps below cover
        // the ways to get nothing: a second Take(), another path and a missing file.
        CollectionPrefetch prefetch;
        prefetch.Start(path);
        KIVData data = prefetch.Take(path);
        QVERIFY(data);
        QCOMPARE(QString(kiv_data_get_string(data, "name")), QString("One"));
        QVERIFY(!prefetch.Take(path)); // handed over once
        prefetch.ReleaseLater(std::move(data)); // freed on the worker, meanwhile on

        prefetch.Start(path);
        QVERIFY(!prefetch.Take(other));
        prefetch.Start(path);
        QTest::qWait(50); // mostly read before the change
        write(path, R"({"name": "Changed"})");
        KIVData late = prefetch.Take(path);
        // Two results are right, depending on how far the worker was when the file changed:
        // nothing, or the new content. A reading that still says "One" is the failure.
        QVERIFY(!late || QString(kiv_data_get_string(late, "name")) == "Changed");
        prefetch.Start((folder.path() + "/missing.json").toStdString());
        QVERIFY(!prefetch.Take((folder.path() + "/missing.json").toStdString()));
        // Started and never taken: released with the prefetch.
        prefetch.Start(other);
    }

    // The login reads the collection; the window takes that reading unless
    // the file changed after it.
    void loginsReadingIsTakenWhileTheFileIsUnchanged()
    {
        // Both places marked %1 are filled by the single arg() call, so the current scene and the
        // one source share a name.
        auto collection = [](const char *scene) {
            return QString("{\"name\": \"Untitled\", \"current_scene\": \"%1\", "
                           "\"sources\": [{\"name\": \"%1\", \"id\": \"scene\"}]}")
                .arg(scene)
                .toUtf8();
        };
        for (const bool changedAfterLogin : {false, true}) {
            Fixture f;
            Fixture::Write(f.CollectionFile(), collection("At login"));
            // The prefetch starts before the window exists, as at a login, and the window picks it
            // up while it is built.
            App()->StartCollectionPrefetch();
            if (changedAfterLogin) {
                QTest::qWait(50); // read before the change
                Fixture::Write(f.CollectionFile(), collection("Changed later"));
            }
            f.Window();
            QVERIFY(!App()->TakeCollectionPrefetch()); // the window took it over
            QCOMPARE(f.Start(), QString());
            QCOMPARE(f.SceneNames(),
                     QStringList{changedAfterLogin ? "Changed later" : "At login"});
        }
    }

    void sceneOrderIsApplied()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        const QString first = f.SceneNames().first();

        KIVDataArray order = kiv_data_array_create();
        // The list holds an unknown name and a repeated one on purpose. The expected order fits
        // entries that move their scene to their own index: from first, Scene2, Scene3, Scene4,
        // entry 0 moves Scene3 to the front, entry 2 finds Scene2 in place, and entry 3 puts
        // Scene3 last.
        for (const char *name : {"Scene3", "Nope", "Scene2", "Scene3"}) {
            KIVData entry = kiv_data_create();
            kiv_data_set_string(entry, "name", name);
            kiv_data_array_push_back(order, entry);
        }
        w.LoadSceneListOrder(order);
        // A name named twice ends at its last position; an unknown name changes nothing.
        QCOMPARE(f.SceneNames(), QStringList({first, "Scene2", "Scene4", "Scene3"}));
    }
};

int main(int argc, char *argv[])
{
    // The temporary home must be there before KIVApp is constructed, as the application's
    // configuration is to land in it.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestCollection test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_collection.moc"
