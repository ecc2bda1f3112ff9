// Projector windows: opening each kind windowed and full screen, closing,
// the context menu, saving with the collection, following the projected
// source, and the menus and front-end operation that open projectors.
#include <QAction>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include <kiv-frontend-api.h>

#include "KIVProjector.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "platform.h"

using kivbasictest::Fixture;
using kivtest::OnNextPopup;

namespace {

// The window started as the application's main window, as after a login.
KIVBasic &StartMain(Fixture &f)
{
    // The factory captures the fixture by reference, so it is valid only as long as that fixture.
    // It has to be set before the login slot runs. Each test with a Fixture calls StartMain anew,
    // which points the factory at its own window.
    KIVApp::SetMainWindowFactory([&f]() -> KIVMainWindow * { return &f.Window(); });
    App()->loginSuccessSlots("{}");
    return f.Window();
}

// Finds a menu by its displayed, translated title among the top-level widgets. Gives null when
// none matches, so callers check the result before using it.
QMenu *TopLevelMenu(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(widget);
        if (menu && menu->title() == title)
            return menu;
    }
    return nullptr;
}

// Texts in menu order. An entry that opens a submenu is listed by the submenu's title, so both
// kinds of entry can be compared in one list.
QStringList ActionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->menu() ? action->menu()->title() : action->text());
    return texts;
}

// Reads the file on disk, so it shows the state of the last save and not the open windows. A
// missing file, broken JSON or an absent key all end in an empty array, which a size check then
// catches.
QJsonArray SavedProjectors(Fixture &f)
{
    return QJsonDocument::fromJson(Fixture::Read(f.CollectionFile()))
        .object()
        .value("saved_projectors")
        .toArray();
}

// Looks expected texts up the same way as displayed ones, so the comparisons do not depend on the
// wording of the language file.
QString Text(const char *key)
{
    return LookupQText(key);
}

} // namespace

// Tests with a window build their own Fixture and start it through StartMain, so no projector is
// carried from one to the next. multiviewBoxes and multiviewSlotUnderPoint need no window: they
// feed rows of numbers to the layout functions. The last two tests use those functions' results on
// a real multiview, listing its scenes, sampling its drawn pixels and clicking its slots.
class TestProjectors : public QObject {
    Q_OBJECT

private slots:
    void opensEachKindWindowedAndFullScreen_data();
    void opensEachKindWindowedAndFullScreen();
    void refusesMonitorsWithoutScreen();
    void fullScreenAndBackKeepsWindowGeometry();
    void contextMenuOffersWindowedOnlyWhenFullScreen();
    void savedWithCollectionAndReopened();
    void savedProjectorsIgnoredWhenSettingOff();
    void sourceProjectorFollowsRenameAndRemoval();
    void previewProjectorFollowsStudioMode();
    void menusOpenProjectorsOnTheirMonitor();
    void programViewMenuOpensWindowedProgram();
    void previewDisabledMenuOffersPreviewProjectors();
    void frontendOpensProjectorsFromWorkerThread();
    void multiviewBoxes_data();
    void multiviewBoxes();
    void multiviewSlotUnderPoint_data();
    void multiviewSlotUnderPoint();
    void multiviewSlotsFollowScenes();
    void multiviewDrawsFramesAndSwitchesByClick();
};

// The type column is the number cast to ProjectorType: 0 source, 1 scene, 2 preview, 3 studio
// program, 4 multiview. The same numbers are expected in the saved collection. Monitor -1 means a
// window, 0 and up is an index into the screen list.
void TestProjectors::opensEachKindWindowedAndFullScreen_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QString>("title");

    // The title's key; source and scene titles add " - " and the name.
    QTest::newRow("source windowed") << 0 << -1 << "SourceWindow";
    QTest::newRow("source full screen") << 0 << 0 << "SourceProjector";
    QTest::newRow("scene windowed") << 1 << -1 << "SceneWindow";
    QTest::newRow("scene full screen") << 1 << 0 << "SceneProjector";
    QTest::newRow("preview windowed") << 2 << -1 << "PreviewWindow";
    QTest::newRow("preview full screen") << 2 << 0 << "PreviewProjector";
    QTest::newRow("program windowed") << 3 << -1 << "StudioProgramWindow";
    QTest::newRow("program full screen") << 3 << 0 << "StudioProgramProjector";
    QTest::newRow("multiview windowed") << 4 << -1 << "MultiviewWindow";
    QTest::newRow("multiview full screen") << 4 << 0 << "MultiviewProjector";
}

void TestProjectors::opensEachKindWindowedAndFullScreen()
{
    QFETCH(int, type);
    QFETCH(int, monitor);
    QFETCH(QString, title);

    Fixture f;
    KIVBasic &w = StartMain(f);
    QCOMPARE(App()->StartupFailureStatus(), 0);
    const QString key = title;
    // Only kinds 0 and 1 carry a name. Row "source windowed" becomes the text of SourceWindow
    // followed by " - Projected", while "preview windowed" is the bare text of PreviewWindow.
    title = Text(qPrintable(key)) + (type <= 1 ? " - Projected" : "");
    // Guards the title check below: if the lookup merely handed the key back, both sides could
    // agree without any translated text.
    QVERIFY(Text(qPrintable(key)) != key);

    // Declared outside the branches so that the references last until the end of the test, past
    // the closing of the projector.
    KIVSource source;
    KIVScene scene;
    if (type == 0) {
        source = kiv_source_create("color_source", "Projected", nullptr, nullptr);
    } else if (type == 1) {
        scene = kiv_scene_create("Projected");
        source = KIVSource::FromBorrowed(kiv_scene_get_source(scene));
    }

    // Sleep inhibition is compared with the count before opening, so the test does not depend on
    // what else may already hold one. Opening adds exactly one and closing takes it back.
    const int sleepBefore = App()->SleepInhibitionCount();
    // A QPointer turns null when the widget is destroyed, which is how the end of the test sees
    // the deletion without touching a dead object.
    QPointer<KIVProjector> projector =
        w.OpenProjector(type <= 1 ? source.Get() : nullptr, monitor, ProjectorType(type));
    QVERIFY(projector);
    QCOMPARE(w.GetProjectors(), QList<KIVProjector *>{projector.data()});
    QCOMPARE(projector->GetMonitor(), monitor);
    QCOMPARE(int(projector->GetProjectorType()), type);
    QCOMPARE(projector->windowTitle(), title);
    QVERIFY(projector->isVisible());
    QVERIFY(projector->isWindow());
    QVERIFY(!projector->parent());
    QCOMPARE(App()->SleepInhibitionCount(), sleepBefore + 1);
    if (monitor == -1) {
        QVERIFY(!projector->isFullScreen());
        // 480 x 270 is the size of a projector that opens as a window with no saved geometry.
        QCOMPARE(projector->size(), QSize(480, 270));
    } else {
        QVERIFY(projector->isFullScreen());
        QCOMPARE(projector->geometry(), QGuiApplication::screens()[monitor]->geometry());
    }
    if (type <= 1) {
        // The projected source must count as showing while the projector is open; for a plain
        // source the last check wants that undone after closing.
        QCOMPARE(projector->GetSource().Get(), source.Get());
        QVERIFY(kiv_source_showing(source));
    }
    // The engine draws into the projector's display.
    QTRY_VERIFY_WITH_TIMEOUT(projector->GetDisplay(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!projector->LastFrame().isNull(), 20000);

    // Escape closes it through the main window.
    QAction *escape = projector->actions().value(0);
    QVERIFY(escape);
    QCOMPARE(escape->shortcut(), QKeySequence(Qt::Key_Escape));
    escape->trigger();
    // The main window's list is empty as soon as the action has run, but the widget itself may be
    // deleted later from the event loop. That is why only the pointer is polled.
    QVERIFY(w.GetProjectors().isEmpty());
    QTRY_VERIFY(projector.isNull());
    QCOMPARE(App()->SleepInhibitionCount(), sleepBefore);
    if (type == 0)
        QVERIFY(!kiv_source_showing(source));
}

void TestProjectors::refusesMonitorsWithoutScreen()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    const int screens = QGuiApplication::screens().size();
    // The first value is one past the last valid index: with two screens 0 and 1 are valid and 2
    // is refused. -2 lies just below the -1 that stands for a window.
    for (int monitor : {screens, 10, -2}) {
        QVERIFY2(!w.OpenProjector(nullptr, monitor, ProjectorType::Preview),
                 qPrintable(QString::number(monitor)));
    }
    QVERIFY(w.GetProjectors().isEmpty());
}

void TestProjectors::fullScreenAndBackKeepsWindowGeometry()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    KIVProjector *projector = w.OpenProjector(nullptr, -1, ProjectorType::Preview);
    QVERIFY(projector);
    // Differs from the default 480 x 270, so finding it again after full screen proves that it was
    // kept. The window system may apply a geometry late, hence the polling.
    projector->setGeometry(40, 50, 300, 200);
    QTRY_COMPARE(projector->geometry(), QRect(40, 50, 300, 200));

    // The slot takes no argument and finds the monitor in the "monitor" property of the action
    // that triggered it. A bare action with that property therefore stands in for a menu entry.
    QAction entry;
    entry.setProperty("monitor", 0);
    QObject::connect(&entry, SIGNAL(triggered()), projector, SLOT(OpenFullScreenProjector()));
    entry.trigger();
    QVERIFY(projector->isFullScreen());
    QCOMPARE(projector->GetMonitor(), 0);
    QCOMPARE(projector->windowTitle(), Text("PreviewProjector"));

    // Called directly, with no action behind it, because going back to a window needs no monitor.
    // Title, monitor and geometry must all change back together.
    projector->OpenWindowedProjector();
    QVERIFY(!projector->isFullScreen());
    QCOMPARE(projector->GetMonitor(), -1);
    QCOMPARE(projector->windowTitle(), Text("PreviewWindow"));
    QTRY_COMPARE(projector->geometry(), QRect(40, 50, 300, 200));
    QCOMPARE(projector->cursor().shape(), Qt::ArrowCursor);

    // Opened full screen, it has no window geometry to go back to.
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "HideProjectorCursor", true);
    // Opened after the cursor setting is on, so the blank cursor shows that the setting is applied
    // on opening. Leaving full screen must bring the arrow back, since the setting is for full
    // screen only.
    KIVProjector *full = w.OpenProjector(nullptr, 0, ProjectorType::StudioProgram);
    QCOMPARE(full->cursor().shape(), Qt::BlankCursor);
    full->OpenWindowedProjector();
    QCOMPARE(full->size(), QSize(480, 270));
    QCOMPARE(full->cursor().shape(), Qt::ArrowCursor);
    // The multiview keeps its cursor full screen.
    KIVProjector *multiview = w.OpenProjector(nullptr, 0, ProjectorType::Multiview);
    QCOMPARE(multiview->cursor().shape(), Qt::ArrowCursor);

    // Projectors stay on top when the setting says so.
    QVERIFY(!IsAlwaysOnTop(multiview));
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "ProjectorAlwaysOnTop", true);
    // The setting is read when a projector opens: the multiview checked above was opened while it
    // was off, this one while it is on.
    QVERIFY(IsAlwaysOnTop(w.OpenProjector(nullptr, -1, ProjectorType::Preview)));
}

void TestProjectors::contextMenuOffersWindowedOnlyWhenFullScreen()
{
    Fixture f;
    KIVBasic &w = StartMain(f);

    // A QPointer because the second menu closes this projector, and the test then waits for the
    // widget to go.
    QPointer<KIVProjector> full = w.OpenProjector(nullptr, 0, ProjectorType::Preview);
    QStringList seen;
    QStringList monitors;
    // Registered before the click, since the handler has to be in place when the menu appears. It
    // captures locals by reference, so the test must wait for it to run before going on; the
    // polling of seen does that.
    OnNextPopup([&](QMenu *menu) {
        seen = ActionTexts(menu);
        // The first entry is the full screen submenu, with one entry for each screen. Its texts
        // depend on the machine, so the monitor properties are collected instead.
        QMenu *sub = menu->actions().first()->menu();
        for (QAction *entry : sub->actions())
            monitors << entry->property("monitor").toString();
        // Choosing "Windowed" makes it a window again.
        menu->actions().at(1)->trigger();
        menu->close();
    });
    QTest::mouseClick(full.data(), Qt::RightButton);
    QTRY_VERIFY(!seen.isEmpty());
    QCOMPARE(seen, QStringList({Text("Fullscreen"), Text("Windowed"), Text("Close")}));
    QCOMPARE(monitors.size(), QGuiApplication::screens().size());
    QCOMPARE(monitors.first(), QString("0"));
    // The handler triggered entry 1, "Windowed", which sits between the full screen submenu and
    // "Close" only while the projector is full screen.
    QTRY_VERIFY(!full->isFullScreen());
    QCOMPARE(full->GetMonitor(), -1);

    // Without this the next wait would pass at once on the texts of the first menu, before the
    // second one had appeared.
    seen.clear();
    OnNextPopup([&](QMenu *menu) {
        seen = ActionTexts(menu);
        menu->actions().last()->trigger(); // "Close"
        menu->close();
    });
    QTest::mouseClick(full.data(), Qt::RightButton);
    QTRY_VERIFY(!seen.isEmpty());
    // The projector is a window now, so the menu has two entries and "Windowed" is gone. This is
    // also why the handler picks "Close" as the last entry and not by a fixed index.
    QCOMPARE(seen, QStringList({Text("Fullscreen"), Text("Close")}));
    QTRY_VERIFY(full.isNull());
    QVERIFY(w.GetProjectors().isEmpty());
}

void TestProjectors::savedWithCollectionAndReopened()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    // Needed for the reopening further down; saving alone does not depend on it, as
    // savedProjectorsIgnoredWhenSettingOff shows.
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "SaveProjectors", true);

    KIVSource scene = kiv_get_source_by_name("Scene2");
    QVERIFY(scene);
    KIVProjector *sceneWindow = w.OpenProjector(scene, -1, ProjectorType::Scene);
    // A size and place unlike the defaults, so the comparison after loading can tell a restored
    // geometry from a fresh one.
    sceneWindow->setGeometry(60, 70, 320, 180);
    QTRY_COMPARE(sceneWindow->geometry(), QRect(60, 70, 320, 180));
    w.OpenProjector(nullptr, 0, ProjectorType::Preview);
    // Opened and closed again, so that two of three remain and a closed projector is seen to stay
    // out of the saved list.
    KIVProjector *closed = w.OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
    closed->close();
    QCOMPARE(w.GetProjectors().size(), 2);

    w.SaveProjectNow();
    const QJsonArray saved = SavedProjectors(f);
    QCOMPARE(saved.size(), 2);
    const QJsonObject first = saved[0].toObject();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order whatever
    // order they were written in.
    QCOMPARE(first.keys(), QStringList({"geometry", "monitor", "name", "type"}));
    QCOMPARE(first.value("name").toString(), QString("Scene2"));
    QCOMPARE(first.value("type").toInt(), 1);
    QCOMPARE(first.value("monitor").toInt(), -1);
    QVERIFY(!first.value("geometry").toString().isEmpty());
    const QJsonObject second = saved[1].toObject();
    // The preview has no source of its own, so no name is saved for it.
    QVERIFY(!second.contains("name"));
    QCOMPARE(second.value("type").toInt(), 2);
    QCOMPARE(second.value("monitor").toInt(), 0);

    // Loading the collection again replaces the projectors by the saved ones.
    w.Load(f.CollectionFile().toUtf8().constData());
    // The reopened projectors come in saved order, scene first and preview second. These are new
    // objects; sceneWindow from above must not be used any more.
    const QList<KIVProjector *> reopened = w.GetProjectors();
    QCOMPARE(reopened.size(), 2);
    QCOMPARE(int(reopened[0]->GetProjectorType()), 1);
    QCOMPARE(reopened[0]->GetMonitor(), -1);
    QCOMPARE(QString(kiv_source_get_name(reopened[0]->GetSource())), QString("Scene2"));
    QTRY_COMPARE(reopened[0]->geometry(), QRect(60, 70, 320, 180));
    QCOMPARE(int(reopened[1]->GetProjectorType()), 2);
    QCOMPARE(reopened[1]->GetMonitor(), 0);
    QVERIFY(reopened[1]->isFullScreen());

    // A saved window placed off every screen comes back on a screen.
    SavedProjectorInfo offScreen;
    offScreen.type = ProjectorType::Preview;
    offScreen.monitor = -1;
    {
        // The probe is never shown. It only serves to make a geometry string in the form that is
        // read back, Qt's saved geometry in Base64, for a place far off any screen. Its scope ends
        // before the projector opens.
        QWidget probe;
        probe.setGeometry(-20000, -20000, 300, 200);
        offScreen.geometry = probe.saveGeometry().toBase64().toStdString();
    }
    w.OpenSavedProjector(&offScreen);
    KIVProjector *placed = w.GetProjectors().last();
    // Intersecting is enough: the exact place is left to the code that moves the window, as long
    // as part of it can be seen on the primary screen.
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().intersects(placed->geometry()));

    // A saved source projector whose source is gone opens nothing.
    SavedProjectorInfo missing;
    missing.type = ProjectorType::Source;
    missing.monitor = -1;
    missing.name = "No such source";
    w.OpenSavedProjector(&missing);
    w.OpenSavedProjector(nullptr);
    // So does a kind that does not exist.
    SavedProjectorInfo unknown;
    // 7 lies outside the kinds 0 to 4 that these tests use.
    unknown.type = ProjectorType(7);
    unknown.monitor = -1;
    w.OpenSavedProjector(&unknown);
    // Two reopened by the load and one placed from off screen. The missing source, the null
    // pointer and the unknown kind have added nothing.
    QCOMPARE(w.GetProjectors().size(), 3);
}

void TestProjectors::savedProjectorsIgnoredWhenSettingOff()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "SaveProjectors", false);
    w.OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
    w.SaveProjectNow();
    // The projector is written even with the setting off. The setting decides at load time whether
    // saved entries are opened.
    QCOMPARE(SavedProjectors(f).size(), 1);

    w.Load(f.CollectionFile().toUtf8().constData());
    // Loading closes the projector that was open and opens none in its place, although the file
    // holds one entry.
    QVERIFY(w.GetProjectors().isEmpty());
}

void TestProjectors::sourceProjectorFollowsRenameAndRemoval()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    KIVSource source = kiv_source_create("color_source", "Colour", nullptr, nullptr);
    QPointer<KIVProjector> projector = w.OpenProjector(source, -1, ProjectorType::Source);
    // A second projector without a source, to show that the rename and the removal touch only the
    // one that projects the source.
    KIVProjector *other = w.OpenProjector(nullptr, -1, ProjectorType::Preview);

    kiv_source_set_name(source, "Paint");
    QTRY_COMPARE(projector->windowTitle(), Text("SourceWindow") + " - Paint");
    QCOMPARE(other->windowTitle(), Text("PreviewWindow"));

    // Removed on another thread: the projector closes on the main thread.
    std::thread remover([&]() { kiv_source_remove(source); });
    // Joined at once, so the removal is over before the polling starts and the by-reference
    // capture stays valid. The closing itself still needs the main thread's event loop, which the
    // polling runs.
    remover.join();
    QTRY_VERIFY(projector.isNull());
    QCOMPARE(w.GetProjectors(), QList<KIVProjector *>{other});
    QVERIFY(!kiv_source_showing(source));

    w.SaveProjectNow();
    const QJsonArray saved = SavedProjectors(f);
    // Only the preview, type 2, is left to save; the closed source projector leaves no entry
    // behind.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0].toObject().value("type").toInt(), 2);
}

void TestProjectors::previewProjectorFollowsStudioMode()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    // Sets a known starting mode, so that the switch further down is a real change.
    kiv_frontend_set_preview_program_mode(false);
    KIVProjector *projector = w.OpenProjector(nullptr, -1, ProjectorType::Preview);
    // Waiting for a frame first makes the next check mean something: the projector is already
    // drawing and still has no source.
    QTRY_VERIFY_WITH_TIMEOUT(!projector->LastFrame().isNull(), 20000);
    QVERIFY(!projector->GetSource());

    KIVScene current = w.GetCurrentScene();
    QVERIFY(current);
    kiv_frontend_set_preview_program_mode(true);
    // In studio mode the preview shows the scene being edited, so the projector takes on the
    // current scene's source; without studio mode it goes back to none.
    QTRY_COMPARE_WITH_TIMEOUT(projector->GetSource().Get(), kiv_scene_get_source(current), 20000);

    kiv_frontend_set_preview_program_mode(false);
    QTRY_VERIFY_WITH_TIMEOUT(!projector->GetSource(), 20000);

    // The program projector never takes a source.
    KIVProjector *program = w.OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
    kiv_frontend_set_preview_program_mode(true);
    // As above, a drawn frame comes before the check, so the missing source is not just that of a
    // projector still starting.
    QTRY_VERIFY_WITH_TIMEOUT(!program->LastFrame().isNull(), 20000);
    QVERIFY(!program->GetSource());
}

void TestProjectors::menusOpenProjectorsOnTheirMonitor()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    w.SystemTrayInit();

    // Pairs the text key of a menu's title with the kind of projector its entries open.
    struct Case {
        const char *menuTitle;
        ProjectorType type;
    } cases[] = {{"PreviewProjector", ProjectorType::Preview},
                 {"StudioProgramProjector", ProjectorType::StudioProgram},
                 {"MultiviewProjector", ProjectorType::Multiview}};
    for (const Case &c : cases) {
        QMenu *menu = TopLevelMenu(Text(c.menuTitle));
        QVERIFY2(menu, c.menuTitle);
        if (c.type == ProjectorType::Multiview)
            w.UpdateMultiviewProjectorMenu();
        // Entry i is for screen i. The property counts from 0 and the text from 1, so entry 0
        // starts with the word for display followed by " 1: ".
        const QList<QAction *> entries = menu->actions();
        QCOMPARE(entries.size(), QGuiApplication::screens().size());
        QCOMPARE(entries[0]->property("monitor").toInt(), 0);
        QVERIFY(entries[0]->text().startsWith(Text("Display") + " 1: "));

        entries[0]->trigger();
        // New projectors are added at the end of the list, so the last one is the one just opened.
        KIVProjector *opened = w.GetProjectors().last();
        QCOMPARE(opened->GetProjectorType(), c.type);
        QCOMPARE(opened->GetMonitor(), 0);
        QVERIFY(opened->isFullScreen());
    }
    QCOMPARE(w.GetProjectors().size(), 3);

    // Called by name, without a menu entry behind it, an opener does nothing.
    for (const char *slot : {"OpenPreviewProjector", "OpenStudioProgramProjector",
                             "OpenMultiviewProjector", "OpenSceneProjector",
                             "OpenSourceProjector"})
        QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection);
    // The calls were direct, so each slot had returned before the count is read. It is still the
    // three from the menus: with no sending action there is no monitor to open on.
    QCOMPARE(w.GetProjectors().size(), 3);

    // Refilling keeps one entry per monitor.
    w.UpdateMultiviewProjectorMenu();
    // The menu was filled in the loop as well. A refill that did not clear it first would show
    // twice as many entries.
    QCOMPARE(TopLevelMenu(Text("MultiviewProjector"))->actions().size(),
             QGuiApplication::screens().size());

    // The windowed multiview entry.
    w.OpenMultiviewWindow();
    QCOMPARE(w.GetProjectors().last()->GetMonitor(), -1);
    QCOMPARE(int(w.GetProjectors().last()->GetProjectorType()), 4);

    // Scene and source openers use the current scene and the selected row.
    w.OpenSceneWindow();
    KIVProjector *scene = w.GetProjectors().last();
    QCOMPARE(scene->GetProjectorType(), ProjectorType::Scene);
    // A scene projector holds the source of the scene, so it is compared with the current scene's
    // source and not with the scene.
    QCOMPARE(scene->GetSource().Get(), kiv_scene_get_source(w.GetCurrentScene()));
    const int before = w.GetProjectors().size();
    w.OpenSourceWindow(); // no row is selected
    QCOMPARE(w.GetProjectors().size(), before);
}

void TestProjectors::programViewMenuOpensWindowedProgram()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    QStringList seen;
    // The last entry is the windowed one. Closing the menu in the handler matters: the texts are
    // compared right after the request without waiting, so the request has to run until the menu
    // is done.
    OnNextPopup([&](QMenu *menu) {
        seen = ActionTexts(menu);
        menu->actions().last()->trigger();
        menu->close();
    });
    w.on_program_customContextMenuRequested(QPoint());
    QCOMPARE(seen, QStringList({Text("StudioProgramProjector"), Text("StudioProgramWindow")}));
    QCOMPARE(w.GetProjectors().size(), 1);
    QCOMPARE(w.GetProjectors()[0]->GetProjectorType(), ProjectorType::StudioProgram);
    QCOMPARE(w.GetProjectors()[0]->GetMonitor(), -1);
}

void TestProjectors::previewDisabledMenuOffersPreviewProjectors()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    QStringList seen;
    bool enableChecked = false;
    // Everything needed from the menu is copied here, while it is open, since the menu may be gone
    // once the request returns.
    OnNextPopup([&](QMenu *menu) {
        seen = ActionTexts(menu);
        enableChecked = menu->actions().first()->isChecked();
        // Entry 1 is the full screen submenu and its first entry is monitor 0, which is why a
        // projector on monitor 0 is expected below.
        menu->actions().at(1)->menu()->actions().first()->trigger();
        menu->close();
    });
    w.PreviewDisabledMenu(QPoint());
    QTRY_VERIFY(!seen.isEmpty());
    QCOMPARE(seen, QStringList({Text("Basic.Main.PreviewConextMenu.Enable"),
                                Text("PreviewProjector"), Text("PreviewWindow")}));
    QVERIFY(enableChecked);
    QCOMPARE(w.GetProjectors().size(), 1);
    QCOMPARE(w.GetProjectors()[0]->GetProjectorType(), ProjectorType::Preview);
    QCOMPARE(w.GetProjectors()[0]->GetMonitor(), 0);
}

void TestProjectors::frontendOpensProjectorsFromWorkerThread()
{
    Fixture f;
    KIVBasic &w = StartMain(f);

    // The kind is matched without regard to case, as "MULTIVIEW" and "studioprogram" show. No kind
    // at all opens a preview, and so does "Program"; the program projector needs "studioprogram".
    // An unknown source name or a monitor without a screen opens nothing.
    struct Case {
        const char *kind;
        int monitor;
        const char *name;
        int type; // -1: nothing opens
    } cases[] = {
        {"MULTIVIEW", -1, nullptr, 4}, {"Program", -1, nullptr, 2}, {nullptr, 0, nullptr, 2},
        {"studioprogram", -1, nullptr, 3}, {"Scene", -1, "Scene3", 1},
        {"source", -1, "Nothing by this name", -1}, {"Preview", 10, nullptr, -1},
    };
    for (const Case &c : cases) {
        const int before = w.GetProjectors().size();
        // Atomic because the worker sets it while the main thread polls it.
        std::atomic<bool> done{false};
        std::thread worker([&]() {
            kiv_frontend_open_projector(c.kind, c.monitor, nullptr, c.name);
            done = true;
        });
        // The join must come after this wait. The projector is opened on the main thread while the
        // worker's call is blocked, so joining first would stop the event loop and both threads
        // would wait for each other.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        worker.join();
        const QString label = QString::fromUtf8(c.kind ? c.kind : "(none)");
        if (c.type < 0) {
            QVERIFY2(w.GetProjectors().size() == before, qPrintable(label));
            continue;
        }
        // The call returned after the projector was open.
        QVERIFY2(w.GetProjectors().size() == before + 1, qPrintable(label));
        KIVProjector *opened = w.GetProjectors().last();
        QVERIFY2(int(opened->GetProjectorType()) == c.type, qPrintable(label));
        QCOMPARE(opened->GetMonitor(), c.monitor);
        if (c.name)
            QCOMPARE(QString(kiv_source_get_name(opened->GetSource())), QString(c.name));
    }
}

// The points follow from the grids. Layouts 0 to 3 have big boxes of 960 x 540 and slots of 480 x
// 270, eight in all. Slot 5 of the top layout is column 1, row 1 of four columns below the big
// boxes: (480, 540 + 270) = (480, 810). Big boxes start 4 units inside their cell.
void TestProjectors::multiviewBoxes_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QPointF>("slotAt");
    QTest::addColumn<QPointF>("preview");
    QTest::addColumn<QPointF>("program");

    // A 1920 x 1080 canvas.
    QTest::newRow("top, slot 0") << 0 << 0 << QPointF(0, 540) << QPointF(4, 4) << QPointF(964, 4);
    QTest::newRow("top, slot 5") << 0 << 5 << QPointF(480, 810) << QPointF(4, 4)
                                 << QPointF(964, 4);
    QTest::newRow("bottom, slot 6") << 1 << 6 << QPointF(960, 270) << QPointF(4, 544)
                                    << QPointF(964, 544);
    QTest::newRow("left, slot 3") << 2 << 3 << QPointF(1440, 270) << QPointF(4, 544)
                                  << QPointF(4, 4);
    QTest::newRow("right, slot 3") << 3 << 3 << QPointF(480, 270) << QPointF(964, 544)
                                   << QPointF(964, 4);
    // The extended layout has six columns of 320 x 180 slots under two 640 x 360 big boxes. The
    // boxes are centred, so they start at 320 and 960, plus 4. Slot 23 is column 5, row 3: (1600,
    // 360 + 540) = (1600, 900).
    QTest::newRow("extended, slot 0") << 4 << 0 << QPointF(0, 360) << QPointF(324, 4)
                                      << QPointF(964, 4);
    QTest::newRow("extended, slot 23") << 4 << 23 << QPointF(1600, 900) << QPointF(324, 4)
                                       << QPointF(964, 4);
    QTest::newRow("unknown layout as top") << 9 << 5 << QPointF(480, 810) << QPointF(4, 4)
                                           << QPointF(964, 4);
}

void TestProjectors::multiviewBoxes()
{
    QFETCH(int, layout);
    QFETCH(int, slot);
    QFETCH(QPointF, slotAt);
    QFETCH(QPointF, preview);
    QFETCH(QPointF, program);

    // Big boxes take half of the canvas in each direction, or a third in the extended layout 4.
    // The slot size follows from these and the layout.
    const float bigW = layout == 4 ? 1920.0f / 3 : 960.0f;
    const float bigH = layout == 4 ? 1080.0f / 3 : 540.0f;
    QCOMPARE(MultiviewSlotPosition(layout, slot, bigW, bigH), slotAt);
    // The second argument picks the box: false the preview's, true the program's. The last one,
    // 10, is the label's offset to the right.
    const MultiviewBox p = MultiviewBigBox(layout, false, bigW, bigH, 10);
    const MultiviewBox q = MultiviewBigBox(layout, true, bigW, bigH, 10);
    QCOMPARE(QPointF(p.x, p.y), preview);
    QCOMPARE(QPointF(q.x, q.y), program);
    // Labels sit at 0.85 of their box's height, shifted by the offset.
    QCOMPARE(p.labelX, p.x - 4 + 10);
    // For the top layout this is (4 - 4) + 0.85 * 540 = 459. The tolerance absorbs float rounding.
    QVERIFY(qAbs(q.labelY - ((q.y - 4) + 0.85f * bigH)) < 0.01f);
}

// At 1600 x 900 a slot of layouts 0 to 3 is 400 x 225, so (410, 800) in the top layout is column 1
// and row (800 - 450) / 225 = 1, slot 4 + 1 = 5. A wider window gets bars: at 2000 x 900 they are
// 200 on each side, so x = 1000 is 800 in the picture, column 2, slot 6.
void TestProjectors::multiviewSlotUnderPoint_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("slot");

    // 1600 x 900 shows a 16:9 canvas exactly.
    QTest::newRow("top: first") << 0 << 1600 << 900 << QPoint(10, 460) << 0;
    QTest::newRow("top: second row") << 0 << 1600 << 900 << QPoint(410, 800) << 5;
    QTest::newRow("top: in the big boxes") << 0 << 1600 << 900 << QPoint(10, 100) << -1;
    QTest::newRow("top: bars left and right") << 0 << 2000 << 900 << QPoint(100, 800) << -1;
    QTest::newRow("top: inside with bars") << 0 << 2000 << 900 << QPoint(1000, 800) << 6;
    QTest::newRow("bottom: first") << 1 << 1600 << 900 << QPoint(10, 10) << 0;
    QTest::newRow("bottom: below") << 1 << 1600 << 900 << QPoint(10, 700) << -1;
    // With the slots on the right half in two columns, x = 1300 is 500 past the middle, column 1.
    // The top row gives slot 1; y = 890 is row 3 and gives 3 * 2 + 1 = 7.
    QTest::newRow("left: second") << 2 << 1600 << 900 << QPoint(1300, 10) << 1;
    QTest::newRow("left: last") << 2 << 1600 << 900 << QPoint(1300, 890) << 7;
    QTest::newRow("right: third") << 3 << 1600 << 900 << QPoint(10, 300) << 2;
    QTest::newRow("extended: first") << 4 << 1600 << 900 << QPoint(10, 310) << 0;
    QTest::newRow("extended: last") << 4 << 1600 << 900 << QPoint(1590, 890) << 23;
    // 1600 x 1200 leaves bars of 150 above and below the picture, so y = 100 hits no slot.
    QTest::newRow("extended: bars above") << 4 << 1600 << 1200 << QPoint(800, 100) << -1;
    // An empty window has no scale to divide by; the answer has to be -1 as for any other miss.
    QTest::newRow("no size") << 0 << 0 << 0 << QPoint(0, 0) << -1;
}

void TestProjectors::multiviewSlotUnderPoint()
{
    QFETCH(int, layout);
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(QPoint, point);
    QFETCH(int, slot);
    QCOMPARE(MultiviewSlotAt(layout, 16.0f / 9.0f, W, H, point.x(), point.y()), slot);
}

void TestProjectors::multiviewSlotsFollowScenes()
{
    Fixture f;
    KIVBasic &w = StartMain(f);

    // Ten scenes in all, the third left out of the multiview.
    QStringList names = f.SceneNames();
    // Keeps references to the added scenes for the length of the test. The loop starts at the
    // fixture's own count, so there are ten whatever that count is below ten.
    std::vector<KIVScene> created;
    for (int i = names.size(); i < 10; i++) {
        created.emplace_back(kiv_scene_create(qPrintable(QString("Extra %1").arg(i))));
        names << QString("Extra %1").arg(i);
    }
    QCOMPARE(f.SceneNames(), names);
    KIVSource third = kiv_get_source_by_name(qPrintable(names[2]));
    {
        KIVData settings = kiv_source_get_private_settings(third);
        // Set before the multiview opens, so the scene is already left out of the first set of
        // slots.
        kiv_data_set_bool(settings, "show_in_multiview", false);
    }

    QPointer<KIVProjector> multiview = w.OpenProjector(nullptr, -1, ProjectorType::Multiview);
    // Asks the projector afresh on each call, so the same function can be polled after every
    // change.
    auto shownNames = [&]() {
        QStringList shown;
        for (const KIVSource &scene : multiview->GetMultiviewScenes())
            shown << kiv_source_get_name(scene);
        return shown;
    };
    // Eight slots: scenes 0 and 1, then 3 to 8, since scene 2 is left out. Scene 9 finds no free
    // slot and so must not be marked as showing.
    QStringList expected = names.mid(0, 2) + names.mid(3, 6);
    QCOMPARE(shownNames(), expected);
    KIVSource tenth = kiv_get_source_by_name(qPrintable(names[9]));
    KIVSource ninth = kiv_get_source_by_name(qPrintable(names[8]));
    QVERIFY(kiv_source_showing(ninth));
    QVERIFY(!kiv_source_showing(tenth));

    // Removing a scene rebuilds the slots; the tenth moves in.
    KIVSource first = kiv_get_source_by_name(qPrintable(names[1]));
    // Despite the variable's name this is the second scene, names[1]. Without it the slots hold
    // scene 0 and scenes 3 to 9, again eight.
    kiv_source_remove(first);
    QTRY_COMPARE(shownNames(), names.mid(0, 1) + names.mid(3, 7));
    QVERIFY(kiv_source_showing(tenth));

    // Renamed scenes are listed under their new names.
    kiv_source_set_name(tenth, "Tenth");
    QTRY_VERIFY(shownNames().contains("Tenth"));

    // Rebuilding again and closing leaves nothing marked as shown.
    KIVProjector::UpdateMultiviewProjectors();
    KIVProjector::UpdateMultiviewProjectors();
    QVERIFY(kiv_source_showing(tenth));
    multiview->close();
    QTRY_VERIFY(multiview.isNull());
    QVERIFY(!kiv_source_showing(tenth));
    QVERIFY(!kiv_source_showing(ninth));
}

void TestProjectors::multiviewDrawsFramesAndSwitchesByClick()
{
    Fixture f;
    KIVBasic &w = StartMain(f);
    // The canvas size is used as the window size, so that one window pixel is one canvas unit and
    // slot positions can be used directly as pixels and click points.
    kiv_video_info ovi;
    QVERIFY(kiv_get_video_info(&ovi));
    const int cw = int(ovi.base_width), ch = int(ovi.base_height);

    KIVSource scene1 = kiv_get_source_by_name(qPrintable(f.SceneNames()[0]));
    w.SetCurrentScene(scene1, true);
    KIVProjector *multiview = w.OpenProjector(nullptr, -1, ProjectorType::Multiview);
    multiview->resize(cw, ch);
    QTRY_COMPARE(multiview->GetPixelSize(), QSize(cw, ch));

    // Layout 0: slot i's frame at (i * cw / 4, ch / 2); the current scene's
    // frame is red outside studio mode, the others grey.
    auto framePixel = [&](int slot) {
        const QPointF at = MultiviewSlotPosition(0, slot, cw * 0.5f, ch * 0.5f);
        return multiview->LastFrame().pixelColor(int(at.x()) + 1, int(at.y()) + 1);
    };
    const QColor red(208, 0, 0), grey(208, 208, 208);
    // Frames from before the resize may still arrive, and their pixels would be sampled in the
    // wrong place, so the size is awaited first.
    QTRY_COMPARE_WITH_TIMEOUT(multiview->LastFrame().size(), QSize(cw, ch), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(framePixel(0), red, 20000);
    QCOMPARE(framePixel(1), grey);
    QCOMPARE(framePixel(7), grey);

    // A click on the second slot makes its scene current.
    // Activation is asked again on every poll: a late event of the start-up may take it away
    // once on a slow machine.
    QTRY_VERIFY((multiview->activateWindow(), QApplication::activeWindow() == multiview));
    // The click lands 20 units inside the slot, clear of its frame and of the neighbouring slots.
    const QPointF second = MultiviewSlotPosition(0, 1, cw * 0.5f, ch * 0.5f);
    QTest::mouseClick(multiview, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(second.x()) + 20, int(second.y()) + 20));
    KIVSource scene2 = kiv_get_source_by_name(qPrintable(f.SceneNames()[1]));
    // The scene has changed when the click returns, so it is compared at once. The colours come
    // with a later drawn frame and are polled.
    QCOMPARE(kiv_scene_get_source(w.GetCurrentScene()), scene2.Get());
    QTRY_COMPARE_WITH_TIMEOUT(framePixel(1), red, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(framePixel(0), grey, 20000);

    // A click is mapped by the projector's own size, also while another
    // window of another size is active.
    w.resize(cw / 2, ch / 3);
    QTRY_VERIFY((w.activateWindow(), QApplication::activeWindow() == &w));
    const QPointF third = MultiviewSlotPosition(0, 2, cw * 0.5f, ch * 0.5f);
    QTest::mouseClick(multiview, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(third.x()) + 20, int(third.y()) + 20));
    KIVSource scene3 = kiv_get_source_by_name(qPrintable(f.SceneNames()[2]));
    QCOMPARE(kiv_scene_get_source(w.GetCurrentScene()), scene3.Get());

    // With clicks switched off nothing changes.
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "MultiviewMouseSwitch", false);
    // Makes the open multiview take over the changed setting.
    KIVProjector::UpdateMultiviewProjectors();
    // The second slot's place less one slot width is the first slot. Its scene is not current, so
    // a click that still worked would be noticed.
    QTest::mouseClick(multiview, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(second.x()) - cw / 4 + 20, int(second.y()) + 20));
    QCOMPARE(kiv_scene_get_source(w.GetCurrentScene()), scene3.Get());
}

int main(int argc, char *argv[])
{
    // As the first object it outlives the application, which may still use the home while shutting
    // down.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestProjectors test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_projectors.moc"
