// The front-end library as a plug-in sees it: the callback lists, the events,
// each group of operations, and calls from a worker thread, also while the
// main window closes and after it is gone.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

#include <kiv-frontend-api.h>

#include "close-answer.h"
#include "frontend-events.h"
#include "kivbasic-fixture.h"
#include "window-recording.h"
#include "KIVBasicPreview.h"

using kivbasictest::Fixture;

namespace {

// Calls recorded by the callbacks below, as "name:data" words.
std::mutex gCallsMutex;
// Guarded by gCallsMutex, since callbacks may run on whichever thread fires the event. Record()
// appends and TakeCalls() empties it.
QStringList gCalls;

// Only the addresses of these serve as callback data. The character each one holds lets DataName()
// turn a pointer back into its letter.
char dataP = 'p', dataQ = 'q', dataR = 'r';

// Inverse of DataName(). Any name other than "p" or "q" ends at dataR, so a mistyped letter in a
// test row is taken for "r".
void *DataFor(const QString &name)
{
    if (name == "p")
        return &dataP;
    if (name == "q")
        return &dataQ;
    return &dataR;
}

// Reads the pointer as a char, so it must point at dataP, dataQ or dataR. A null pointer would
// crash here.
QString DataName(void *data)
{
    return QString(QChar(*static_cast<char *>(data)));
}

// Stores one word per call: EventF with &dataP gives "f:p".
void Record(const char *function, void *data)
{
    std::lock_guard<std::mutex> lock(gCallsMutex);
    gCalls << QString("%1:%2").arg(function, DataName(data));
}

// Copies and clears under one lock, so a call recorded by another thread lands either in this
// result or in the next, never in both and never lost.
QStringList TakeCalls()
{
    std::lock_guard<std::mutex> lock(gCallsMutex);
    QStringList calls = gCalls;
    gCalls.clear();
    return calls;
}

// The event and the save lists take different function types, hence two pairs. Both pairs record
// the same words, so one expected string fits each list.
void EventF(kiv_frontend_event, void *data) { Record("f", data); }
void EventG(kiv_frontend_event, void *data) { Record("g", data); }
void SaveF(kiv_data_t *, bool, void *data) { Record("f", data); }
void SaveG(kiv_data_t *, bool, void *data) { Record("g", data); }

// One callback list driven through its add, remove and fire operations.
struct ListOps {
    // The flag picks the function: true for the F callback, false for the G one. Function and data
    // together name an entry.
    std::function<void(bool f, void *data)> add;
    std::function<void(bool f, void *data)> remove;
    std::function<void()> fire;
};

// Maps a list name to its operations, so that callbackLists() can run the same steps on each list.
// The lambdas capture nothing and may outlive this call.
ListOps OpsFor(const QString &list)
{
    if (list == "event")
        return {[](bool f, void *d) { kiv_frontend_add_event_callback(f ? EventF : EventG, d); },
                [](bool f, void *d) {
                    kiv_frontend_remove_event_callback(f ? EventF : EventG, d);
                },
                []() { kiv_frontend_on_event(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED); }};
    // Firing with a null settings object is enough here, because SaveF and SaveG look only at
    // their data pointer.
    if (list == "save")
        return {[](bool f, void *d) { kiv_frontend_add_save_callback(f ? SaveF : SaveG, d); },
                [](bool f, void *d) { kiv_frontend_remove_save_callback(f ? SaveF : SaveG, d); },
                []() { kiv_frontend_on_save(nullptr); }};
    // Reached for "preload" and for any name not matched above. The preload list takes the same
    // function type as the save list, so SaveF and SaveG serve again.
    return {[](bool f, void *d) { kiv_frontend_add_preload_callback(f ? SaveF : SaveG, d); },
            [](bool f, void *d) { kiv_frontend_remove_preload_callback(f ? SaveF : SaveG, d); },
            []() { kiv_frontend_on_preload(nullptr); }};
}

// Copies the names out in list order. Call it before kiv_frontend_source_list_free(), as it reads
// the sources through the list.
QStringList SourceNames(kiv_frontend_source_list &list)
{
    QStringList names;
    for (size_t i = 0; i < list.num; i++)
        names << QString::fromUtf8(kiv_source_get_name(list.array[i]));
    return names;
}

// Builds a menu entry as the collection and profile menus hold them. What marks an entry as
// selectable is its "file_name" property; without it the action stands for a fixed menu command.
QAction *AddEntry(QMenu *menu, const QString &text, bool isEntry)
{
    QAction *action = menu->addAction(text);
    if (isEntry)
        action->setProperty("file_name", "/somewhere/" + text);
    return action;
}

// Takes over a string the caller has to free, and releases it with bfree() once it is copied. Null
// gives a null QString, so comparing with a real name fails instead of crashing.
QString TakeText(char *text)
{
    QString value = text ? QString::fromUtf8(text) : QString();
    bfree(text);
    return value;
}

// Calls every operation once from the calling thread; true when all of them
// gave their empty value, as they must once the window is gone.
bool EverythingEmpty()
{
    kiv_frontend_source_list scenes;
    kiv_frontend_get_scenes(&scenes);
    kiv_frontend_source_list transitions;
    kiv_frontend_get_transitions(&transitions);
    // Both calls below add to the same vector, so the single names.empty() in the result covers
    // collections and profiles together.
    std::vector<std::string> names;
    kiv_frontend_get_scene_collections(&names);
    kiv_frontend_get_profiles(&names);
    // These operations return nothing; the check is that they come back at all without a window
    // behind them.
    kiv_frontend_set_current_scene(nullptr);
    kiv_frontend_set_preview_enabled(false);
    kiv_frontend_save();

    // The && chain stops at the first value that is not empty, so the calls after it are then not
    // made. A failure does not tell which operation was at fault.
    return !kiv_frontend_get_main_window() && !kiv_frontend_get_main_window_handle() &&
           !kiv_frontend_get_system_tray() && scenes.num == 0 && transitions.num == 0 &&
           names.empty() && !kiv_frontend_get_current_scene() &&
           !kiv_frontend_get_current_transition() &&
           kiv_frontend_get_transition_duration() == 0 &&
           !kiv_frontend_get_current_scene_collection() && !kiv_frontend_get_current_profile() &&
           !kiv_frontend_add_scene_collection("x") && !kiv_frontend_streaming_active() &&
           !kiv_frontend_recording_active() && !kiv_frontend_recording_paused() &&
           !kiv_frontend_replay_buffer_active() && !kiv_frontend_add_tools_menu_qaction("x") &&
           !kiv_frontend_get_streaming_output() && !kiv_frontend_get_recording_output() &&
           !kiv_frontend_get_replay_buffer_output() && !kiv_frontend_get_profile_config() &&
           !kiv_frontend_get_global_config() && !kiv_frontend_get_streaming_service() &&
           !kiv_frontend_preview_program_mode_active() && !kiv_frontend_preview_enabled() &&
           !kiv_frontend_get_current_preview_scene();
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds a slot from the one named
// alike with "_data". As Q_OBJECT stands in a .cpp file, the moc output has to be included at the
// end.
class TestFrontendApi : public QObject {
    Q_OBJECT

private slots:
    void withoutTableEverythingIsEmpty();
    void callbackLists_data();
    void callbackLists();
    void callbackMayRemoveCallbacksWhileFiring();
    void saveCallbacksGetSettingsAndDirection();
    void collectionFileKeepsPluginSettings();
    void eventsDroppedWhileSavingSuspended();
    void windowGetters();
    void scenesAndTransitions();
    void collectionsAndProfiles_data();
    void collectionsAndProfiles();
    void addSceneCollection();
    void outputsBeforeAndAfterStart();
    void toolsMenuAndDock();
    void previewAndStudioMode();
    void translationHooks();
    void streamingService();
    void pluginOnWorkerThread();
    void workerSurvivesMainWindowClosing();
};

// Takes the callback table away, so the operations have nothing to forward to. An added callback
// must then not be called by an event either: with no table, both the adding and the firing are
// without effect.
void TestFrontendApi::withoutTableEverythingIsEmpty()
{
    kiv_frontend_set_callbacks_internal(nullptr);
    QVERIFY(EverythingEmpty());
    kiv_frontend_add_event_callback(EventF, &dataP);
    kiv_frontend_on_event(KIV_FRONTEND_EVENT_EXIT);
    QVERIFY(TakeCalls().isEmpty());
}

// Crosses each list with each case, giving rows such as "save: duplicate pair is called once". A
// new case is thereby tested on all three lists.
void TestFrontendApi::callbackLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("fired");

    // A step is a sign, the function, a colon and the data: "+f:p" adds F with p, "-f:p" removes
    // that pair. The last column is the order of calls, newest entry first: "+g:r +f:p +f:q -f:p"
    // leaves g:r and f:q, which fire as "f:q g:r".
    const struct {
        const char *name;
        const char *steps;
        const char *fired;
    } cases[] = {
        {"duplicate pair is called once", "+f:p +f:p", "f:p"},
        {"other data is a second entry, last first", "+f:p +f:q", "f:q f:p"},
        {"removal keeps the others in order", "+g:r +f:p +f:q -f:p", "f:q g:r"},
        {"removing an absent pair does nothing", "+g:r -f:p -g:q", "g:r"},
        {"removal takes one entry only", "+f:p +g:p -g:p +g:p", "g:p f:p"},
    };
    for (const char *list : {"event", "save", "preload"})
        for (const auto &c : cases)
            QTest::newRow(qPrintable(QString("%1: %2").arg(list, c.name)))
                << QString(list) << QString(c.steps) << QString(c.fired);
}

void TestFrontendApi::callbackLists()
{
    QFETCH(QString, list);
    QFETCH(QString, steps);
    QFETCH(QString, fired);

    Fixture f;
    // The fixture is not started here, so saving would still be suspended and the event list would
    // drop its event. Zero lifts the suspension.
    KIVBasicTestAccess::SetSaveSuspension(f.Window(), 0);
    ListOps ops = OpsFor(list);
    for (const QString &step : steps.split(' ')) {
        // Positions within a step such as "+f:p": 0 is the sign, 1 the function and 3 the data.
        const bool isF = step.mid(1, 1) == "f";
        void *data = DataFor(step.mid(3, 1));
        if (step.startsWith('+'))
            ops.add(isF, data);
        else
            ops.remove(isF, data);
    }
    // Discards whatever was recorded while the window was set up or by an earlier row, so that
    // only the calls made by fire() are compared.
    TakeCalls();
    ops.fire();
    QCOMPARE(TakeCalls().join(' '), fired);
}

namespace {

// Removes itself and the other callback when first called.
void RemovingCallback(kiv_frontend_event, void *)
{
    // Records first, then removes its own entry while the list is being walked, and after that an
    // entry whose turn has not yet come.
    Record("f", &dataP);
    kiv_frontend_remove_event_callback(RemovingCallback, &dataP);
    kiv_frontend_remove_event_callback(EventG, &dataQ);
}

} // namespace

void TestFrontendApi::callbackMayRemoveCallbacksWhileFiring()
{
    Fixture f;
    KIVBasicTestAccess::SetSaveSuspension(f.Window(), 0);
    // Entries fire last first, so the order of adding matters: g:r runs before the removing
    // callback and g:q would run after it. That puts one entry on either side of the removal.
    kiv_frontend_add_event_callback(EventG, &dataQ);
    kiv_frontend_add_event_callback(RemovingCallback, &dataP);
    kiv_frontend_add_event_callback(EventG, &dataR);
    TakeCalls();

    kiv_frontend_on_event(KIV_FRONTEND_EVENT_SCENE_CHANGED);
    // g:r came after, g:q was removed before its turn.
    QCOMPARE(TakeCalls(), (QStringList{"g:r", "f:p"}));
    // The second event shows that the removals last: just g:r is left.
    kiv_frontend_on_event(KIV_FRONTEND_EVENT_SCENE_CHANGED);
    QCOMPARE(TakeCalls(), QStringList{"g:r"});
}

namespace {

// The pointer is borrowed and serves only for comparing addresses; no reference is held on the
// settings.
struct SaveCall {
    kiv_data_t *data;
    bool saving;
};
// Has no lock, unlike gCalls, so RecordSave() suits only tests whose callbacks run on the test's
// own thread.
std::vector<SaveCall> gSaveCalls;

void RecordSave(kiv_data_t *data, bool saving, void *)
{
    gSaveCalls.push_back({data, saving});
}

} // namespace

// Saving and loading share one callback list and differ by the flag, true for saving and false for
// loading. Preloading has a list of its own, so the same function has to be registered there
// separately before it is called.
void TestFrontendApi::saveCallbacksGetSettingsAndDirection()
{
    Fixture f;
    f.Window();
    KIVData settings = kiv_data_create();
    kiv_frontend_add_save_callback(RecordSave, nullptr);
    gSaveCalls.clear();

    kiv_frontend_on_save(settings);
    kiv_frontend_on_load(settings);
    kiv_frontend_on_preload(settings); // not a save callback
    // Two calls, not three: the preload found no callback on its own list.
    QCOMPARE(gSaveCalls.size(), size_t(2));
    QCOMPARE(gSaveCalls[0].data, settings.Get());
    QVERIFY(gSaveCalls[0].saving);
    QVERIFY(!gSaveCalls[1].saving);

    kiv_frontend_add_preload_callback(RecordSave, nullptr);
    kiv_frontend_on_preload(settings);
    // After registering on the preload list too, one more preload adds one call, with the flag
    // false as for loading.
    QCOMPARE(gSaveCalls.size(), size_t(3));
    QVERIFY(!gSaveCalls[2].saving);
}

namespace {

// A plug-in keeping one value in the collection file.
struct PluginSettings {
    // One element for each call, so the length shows how often the callback ran. A value of -1
    // means that it was handed no settings object.
    std::vector<long long> loaded;
    std::vector<long long> preloaded;
};

// Plays both directions of one callback: on saving it writes 42 into the shared object, on loading
// it notes what came back. The param must be the PluginSettings given at registration.
void PluginSave(kiv_data_t *modules, bool saving, void *param)
{
    auto *plugin = static_cast<PluginSettings *>(param);
    if (saving)
        kiv_data_set_int(modules, "plugin_value", 42);
    else
        plugin->loaded.push_back(modules ? kiv_data_get_int(modules, "plugin_value") : -1);
}

void PluginPreload(kiv_data_t *modules, bool, void *param)
{
    static_cast<PluginSettings *>(param)->preloaded.push_back(
        modules ? kiv_data_get_int(modules, "plugin_value") : -1);
}

} // namespace

// Makes the round trip through the real file: saving lets the plug-in write its value, and loading
// the same file must hand that value back.
void TestFrontendApi::collectionFileKeepsPluginSettings()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    PluginSettings plugin;
    kiv_frontend_add_save_callback(PluginSave, &plugin);
    kiv_frontend_add_preload_callback(PluginPreload, &plugin);

    f.Window().SaveProjectNow();
    QVERIFY(Fixture::Read(f.CollectionFile()).contains("plugin_value"));

    // The temporary byte array lives until the end of this full expression, so the pointer stays
    // valid for the whole of Load().
    f.Window().Load(f.CollectionFile().toUtf8().constData());
    // A list of exactly {42} checks two things, that the value survived and that each callback ran
    // once for one load.
    QCOMPARE(plugin.preloaded, std::vector<long long>{42});
    QCOMPARE(plugin.loaded, std::vector<long long>{42});
    // The scenes must come through the same reload, neither lost nor doubled.
    QCOMPARE(f.SceneNames().size(), 4);
}

void TestFrontendApi::eventsDroppedWhileSavingSuspended()
{
    Fixture f;
    KIVBasic &w = f.Window();
    FrontendEvents events;
    // Saving is suspended from construction until the start-up sequence ends.
    kiv_frontend_on_event(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED);
    // The clean-up event gets through despite the suspension, while the scene list event before it
    // does not.
    kiv_frontend_on_event(KIV_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
    QCOMPARE(events.Received(), QList<int>{KIV_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP});

    KIVBasicTestAccess::SetSaveSuspension(w, 0);
    events.Clear();
    // The deferral suspends saving again from zero. The event sent within it is dropped, not
    // queued: after the end only the later profile event has arrived.
    kiv_frontend_defer_save_begin();
    kiv_frontend_on_event(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED);
    kiv_frontend_defer_save_end();
    kiv_frontend_on_event(KIV_FRONTEND_EVENT_PROFILE_CHANGED);
    QCOMPARE(events.Received(), QList<int>{KIV_FRONTEND_EVENT_PROFILE_CHANGED});
}

void TestFrontendApi::windowGetters()
{
    Fixture f;
    KIVBasic &w = f.Window();
    QCOMPARE(kiv_frontend_get_main_window(), static_cast<void *>(&w));
    // winId() makes Qt create the native window if there is none yet, so the handle exists even
    // though the window was not shown by this test.
    QCOMPARE(kiv_frontend_get_main_window_handle(), reinterpret_cast<void *>(w.winId()));
    QVERIFY(!kiv_frontend_get_system_tray());
    QCOMPARE(kiv_frontend_get_global_config(), App()->GlobalConfig());
    // The getter hands over a string of its own, which TakeText() frees; the one from
    // config_get_string() is only read.
    QCOMPARE(TakeText(kiv_frontend_get_current_scene_collection()),
             QString::fromUtf8(config_get_string(App()->GlobalConfig(), "Basic",
                                                 "SceneCollection")));
    QCOMPARE(TakeText(kiv_frontend_get_current_profile()),
             QString::fromUtf8(config_get_string(App()->GlobalConfig(), "Basic", "Profile")));
}

void TestFrontendApi::scenesAndTransitions()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    kiv_frontend_source_list scenes;
    kiv_frontend_get_scenes(&scenes);
    QCOMPARE(SourceNames(scenes), f.SceneNames());
    // Freed only after SourceNames() has copied the names.
    kiv_frontend_source_list_free(&scenes);

    KIVSource scene3 = kiv_get_source_by_name("Scene3");
    kiv_frontend_set_current_scene(scene3);
    KIVSource current = kiv_frontend_get_current_scene();
    QCOMPARE(current.Get(), scene3.Get());

    // The hidden transition selector holds the transitions as item data.
    QComboBox *selector = nullptr;
    // Only direct children count, which leaves out combo boxes nested in docks and other panels.
    // With several direct ones the last found would win.
    for (QComboBox *box : w.findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly))
        selector = box;
    QVERIFY(selector);
    KIVSource fade = kiv_source_create_private("fade_transition", "Fade", nullptr);
    KIVSource cut = kiv_source_create_private("cut_transition", "Cut", nullptr);
    QVERIFY(fade && cut);
    // After the window's own default transitions.
    selector->addItem("Fade", QVariant::fromValue(fade));
    // Cut goes in last and is then selected, so the list ends in Fade, Cut after the two defaults
    // Cut, Fade.
    selector->addItem("Cut", QVariant::fromValue(cut));
    selector->setCurrentIndex(selector->count() - 1);

    kiv_frontend_source_list transitions;
    kiv_frontend_get_transitions(&transitions);
    QCOMPARE(SourceNames(transitions), (QStringList{"Cut", "Fade", "Fade", "Cut"}));
    kiv_frontend_source_list_free(&transitions);
    // There are two transitions named "Cut" by now. Comparing the pointers, not the names, proves
    // that the selected one is returned and not the default.
    KIVSource currentTransition = kiv_frontend_get_current_transition();
    QCOMPARE(currentTransition.Get(), cut.Get());

    kiv_frontend_set_transition_duration(1250);
    QCOMPARE(kiv_frontend_get_transition_duration(), 1250);
}

void TestFrontendApi::collectionsAndProfiles_data()
{
    QTest::addColumn<QString>("menuName");
    QTest::newRow("scene collections") << "sceneCollectionMenu";
    QTest::newRow("profiles") << "profileMenu";
}

// Runs the same checks for collections and profiles; the menu name from the data row decides which
// set of operations the two lambdas call.
void TestFrontendApi::collectionsAndProfiles()
{
    QFETCH(QString, menuName);
    const bool collections = menuName == "sceneCollectionMenu";
    auto list = [collections]() {
        std::vector<std::string> names;
        if (collections)
            kiv_frontend_get_scene_collections(&names);
        else
            kiv_frontend_get_profiles(&names);
        QStringList result;
        for (const std::string &name : names)
            result << QString::fromStdString(name);
        return result;
    };
    auto select = [collections](const char *name) {
        if (collections)
            kiv_frontend_set_current_scene_collection(name);
        else
            kiv_frontend_set_current_profile(name);
    };

    Fixture f;
    QCOMPARE(f.Start(), QString());
    // The lists come from the files and folders themselves.
    if (collections)
        Fixture::Write(f.ConfigFile("basic/scenes/Second.json"), R"({"name":"Second"})");
    else
        Fixture::Write(f.ConfigFile("basic/profiles/Other/basic.ini"), "[General]\nName=Other\n");
    // Sorted because the order in which the files are found is not part of what is tested.
    QStringList listed = list();
    listed.sort();
    QCOMPARE(listed, (QStringList{collections ? "Second" : "Other", "Untitled"}));

    // Switching by name triggers the first menu entry of that name.
    QMenu *menu = f.Window().findChild<QMenu *>(menuName);
    QVERIFY(menu);
    // Removes the window's own entries so that only the ones made here can match a name. The lists
    // above were read from disk first and do not depend on this menu.
    menu->clear();
    AddEntry(menu, "Fixed action", false);
    QAction *a = AddEntry(menu, "A", true);
    QAction *b1 = AddEntry(menu, "B", true);
    QAction *b2 = AddEntry(menu, "B", true);
    QAction *plain = AddEntry(menu, "C", false);
    QStringList triggered;
    for (QAction *action : {a, b1, b2, plain})
        connect(action, &QAction::triggered, this, [&triggered, action, a, b1, b2]() {
            triggered << (action == a ? "a" : action == b1 ? "b1" : action == b2 ? "b2" : "c");
        });

    // Two entries are called "B" and just the first may be triggered. The three calls after it
    // must trigger nothing: an action without a file name, an unknown name, and null.
    select("B");
    select("C");       // carries no file name
    select("Missing"); // no such entry
    select(nullptr);
    QCOMPARE(triggered, QStringList{"b1"});
}

void TestFrontendApi::addSceneCollection()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    FrontendEvents events;
    QVERIFY(kiv_frontend_add_scene_collection("Plugin Made"));
    QCOMPARE(TakeText(kiv_frontend_get_current_scene_collection()), QString("Plugin Made"));
    // Either spelling of the file name is accepted, with the space kept or replaced by an
    // underscore.
    QVERIFY(QFile::exists(f.ConfigFile("basic/scenes/Plugin_Made.json")) ||
            QFile::exists(f.ConfigFile("basic/scenes/Plugin Made.json")));
    QVERIFY(events.Received().contains(KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED));
    // A name already in use is refused.
    QVERIFY(!kiv_frontend_add_scene_collection("Plugin Made"));
}

// Outputs are null until the start-up has run, which is why the getters are asked once before
// Start() and again after it.
void TestFrontendApi::outputsBeforeAndAfterStart()
{
    Fixture f;
    f.Window();
    QVERIFY(!kiv_frontend_get_streaming_output());
    QVERIFY(!kiv_frontend_get_recording_output());
    QVERIFY(!kiv_frontend_get_replay_buffer_output());
    QCOMPARE(f.Start(), QString());

    kiv_output_t *recording = kiv_frontend_get_recording_output();
    QVERIFY(recording);
    QCOMPARE(recording, f.Window().GetOutputHandler()->recordOutput.get());
    // The getter returned a reference of its own, which has to be given back. This comes after the
    // comparison with the window's borrowed pointer.
    kiv_output_release(recording);
    QCOMPARE(kiv_frontend_get_profile_config(), f.Window().Config());
    QVERIFY(!kiv_frontend_streaming_active());
    QVERIFY(!kiv_frontend_recording_active());
}

namespace {

// Atomic, so the callback may store from any thread. It starts as null, which differs from the
// address the test expects.
std::atomic<void *> gToolData{nullptr};
void ToolClicked(void *data)
{
    gToolData = data;
}

} // namespace

void TestFrontendApi::toolsMenuAndDock()
{
    Fixture f;
    QMenu *tools = f.Window().findChild<QMenu *>("menuTools");
    QVERIFY(tools);

    // The entry goes after the window's own tools (the configuration wizard).
    const int before = tools->actions().size();
    kiv_frontend_add_tools_menu_item("Helper", ToolClicked, &dataQ);
    QVERIFY(tools->isEnabled());
    QCOMPARE(tools->actions().size(), before + 1);
    QCOMPARE(tools->actions().last()->text(), QString("Helper"));
    // Triggering the action stands in for a click and must reach ToolClicked() with the data
    // pointer given when the entry was added.
    tools->actions().last()->trigger();
    QCOMPARE(gToolData.load(), static_cast<void *>(&dataQ));

    auto *plain = static_cast<QAction *>(kiv_frontend_add_tools_menu_qaction("Plain"));
    QVERIFY(plain);
    QCOMPARE(plain->text(), QString("Plain"));

    QWidget dock;
    // A dock is not taken: the call gives back nothing and the widget stays hidden. The widget
    // remains owned by this function.
    QVERIFY(!kiv_frontend_add_dock(&dock));
    QVERIFY(!dock.isVisible());
}

void TestFrontendApi::previewAndStudioMode()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    auto *preview = f.Window().findChild<KIVBasicPreview *>("preview");

    kiv_frontend_set_preview_enabled(false);
    QVERIFY(!kiv_frontend_preview_enabled());
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false when
    // merely a parent is not shown, and so would prove less.
    QVERIFY(preview->isHidden());
    kiv_frontend_set_preview_enabled(true);
    QVERIFY(kiv_frontend_preview_enabled());
    QVERIFY(!preview->isHidden());

    // Outside studio mode there is no preview scene, so null is the right answer here.
    QVERIFY(!kiv_frontend_get_current_preview_scene());
    kiv_frontend_set_preview_program_mode(true);
    QVERIFY(kiv_frontend_preview_program_mode_active());
    KIVSource previewScene = kiv_frontend_get_current_preview_scene();
    QVERIFY(previewScene);
    // The preview is handed out as a source, whereas the window holds a scene, so the source is
    // converted before the pointers are compared.
    QCOMPARE(kiv_scene_from_source(previewScene), f.Window().GetCurrentScene().Get());
    kiv_frontend_set_preview_program_mode(false);
    QVERIFY(!kiv_frontend_preview_program_mode_active());
}

namespace {

// A translation hook: returns false and leaves *out alone for keys it does not know, so that the
// lookup can go on elsewhere. The text is a literal and stays valid after the call.
bool TranslateTestKey(const char *key, const char **out)
{
    if (strcmp(key, "Frontend.Test") != 0)
        return false;
    *out = "translated by a plug-in";
    return true;
}

} // namespace

void TestFrontendApi::translationHooks()
{
    Fixture f;
    f.Window();
    const char *out = nullptr;
    // Asked before the push and again after the pop, so the test shows that the text comes from
    // the hook and goes away with it.
    QVERIFY(!App()->TranslateString("Frontend.Test", &out));
    kiv_frontend_push_ui_translation(TranslateTestKey);
    QVERIFY(App()->TranslateString("Frontend.Test", &out));
    QCOMPARE(QString(out), QString("translated by a plug-in"));
    kiv_frontend_pop_ui_translation();
    QVERIFY(!App()->TranslateString("Frontend.Test", &out));
}

void TestFrontendApi::streamingService()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    kiv_service_t *service = kiv_frontend_get_streaming_service();
    QVERIFY(service);
    QCOMPARE(service, f.Window().GetService());
    // Null must not clear the service: the next call still returns the same pointer.
    kiv_frontend_set_streaming_service(nullptr);
    QCOMPARE(kiv_frontend_get_streaming_service(), service);
    kiv_frontend_save_streaming_service();
    QVERIFY(QFile::exists(f.ProfileFile("service.json")));
}

void TestFrontendApi::pluginOnWorkerThread()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    QTemporaryDir folder;
    windowrecording::UseFastEncoders(f, folder.path());
    windowrecording::StopOnExit stopLater(f.Window());
    FrontendEvents events;

    QStringList names;
    KIVSource scene3 = kiv_get_source_by_name("Scene3");
    // Written by the worker while this thread polls them, hence atomic. The plain names list needs
    // no such care because it is read only after join().
    std::atomic<bool> switched{false}, recorded{false}, stopped{false}, done{false};
    std::thread plugin([&]() {
        kiv_frontend_source_list scenes;
        kiv_frontend_get_scenes(&scenes);
        names = SourceNames(scenes);
        kiv_frontend_source_list_free(&scenes);

        kiv_frontend_set_current_scene(scene3);
        kiv_source_t *current = kiv_frontend_get_current_scene();
        // Compared before the release, while the reference is still held.
        switched = current == scene3.Get();
        kiv_source_release(current);

        kiv_frontend_recording_start();
        // Starting takes effect later, so the worker polls: 400 rounds of 50 ms, at most about 20
        // s. The wait for the stop has the same bound.
        for (int i = 0; i < 400 && !kiv_frontend_recording_active(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kiv_output_t *output = kiv_frontend_get_recording_output();
        recorded = kiv_frontend_recording_active() && output;
        kiv_output_release(output);

        kiv_frontend_recording_stop();
        for (int i = 0; i < 400 && kiv_frontend_recording_active(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopped = !kiv_frontend_recording_active();
        done = true;
    });
    windowrecording::NoticeCloser closer;
    // Waiting this way keeps the main thread's event loop running while the worker makes its
    // calls; a bare join() would block it. It also waits until a notice has been closed.
    const bool finished = QTest::qWaitFor([&]() { return done && closer.closed > 0; }, 30000);
    // Joined before any check: a failing QVERIFY returns at once, and destroying a thread that is
    // still joinable ends the program. The worker also uses this function's locals by reference.
    plugin.join();
    QVERIFY(finished);

    QCOMPARE(names, f.SceneNames());
    QVERIFY(switched);
    QVERIFY(recorded);
    QVERIFY(stopped);
    QList<int> recordingEvents;
    // Other events arrive too, such as the scene change, so only those between the first and last
    // recording constants are kept. This relies on the four values lying next to each other in the
    // enumeration.
    for (int event : events.Received())
        if (event >= KIV_FRONTEND_EVENT_RECORDING_STARTING &&
            event <= KIV_FRONTEND_EVENT_RECORDING_STOPPED)
            recordingEvents << event;
    QCOMPARE(recordingEvents,
             (QList<int>{KIV_FRONTEND_EVENT_RECORDING_STARTING, KIV_FRONTEND_EVENT_RECORDING_STARTED,
                         KIV_FRONTEND_EVENT_RECORDING_STOPPING,
                         KIV_FRONTEND_EVENT_RECORDING_STOPPED}));
}

// The worker calls operations without pause while the main thread closes and deletes the window.
// Each call must either work or give its empty value, and after the window is gone all must be
// empty.
void TestFrontendApi::workerSurvivesMainWindowClosing()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());

    std::atomic<int> rounds{0};
    std::atomic<bool> emptyAfterwards{false}, done{false};
    std::thread plugin([&]() {
        // Busy as a plug-in could be, until it sees the window gone.
        for (int i = 0; i < 100000 && kiv_frontend_get_main_window(); i++) {
            kiv_frontend_source_list scenes;
            kiv_frontend_get_scenes(&scenes);
            kiv_frontend_source_list_free(&scenes);
            kiv_source_release(kiv_frontend_get_current_scene());
            kiv_output_release(kiv_frontend_get_recording_output());
            kiv_frontend_get_transition_duration();
            kiv_frontend_preview_enabled();
            kiv_frontend_on_event(KIV_FRONTEND_EVENT_SCENE_CHANGED);
            rounds++;
        }
        // Runs once the main window getter has returned null, or when the round limit is reached.
        emptyAfterwards = EverythingEmpty();
        done = true;
    });

    // Makes sure that the worker is well into its loop before the window closes, so that the two
    // really overlap.
    QVERIFY(QTest::qWaitFor([&]() { return rounds > 20; }, 20000));
    CloseAnswer answer;
    answer.Next(true);
    // Posted, not called directly, so that the close happens inside the event loop started below,
    // as it would for a user.
    QTimer::singleShot(0, &f.Window(), [&f]() { f.Window().close(); });
    QTimer guard;
    guard.setSingleShot(true);
    // Ends a loop that would otherwise hang: after 15 s the exit code becomes 99 and the
    // comparison with 0 fails.
    connect(&guard, &QTimer::timeout, []() { QCoreApplication::exit(99); });
    guard.start(15000);
    QCOMPARE(QCoreApplication::exec(), 0);
    // The worker may still be calling at this moment, which is the case under test. The fixture's
    // pointer is cleared so that it does not keep the address of a deleted window.
    delete f.window;
    f.window = nullptr;

    // Events go on being handled while the worker notices the end and makes its last calls. As
    // above, the join comes before the checks.
    const bool finished = QTest::qWaitFor([&]() { return done.load(); }, 20000);
    plugin.join();
    QVERIFY(finished);
    QVERIFY(emptyAfterwards);
}

int main(int argc, char *argv[])
{
    // Declared before the application, so it is in place when that starts and is removed only
    // after the application is destroyed.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    // Tests open and close windows one after another; without this, closing the last one would ask
    // the application to quit. In the closing test, exec() therefore does not return merely
    // because no window is left.
    app.setQuitOnLastWindowClosed(false);
    TestFrontendApi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_frontend_api.moc"
