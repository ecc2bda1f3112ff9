// Transitions of the main window: the default list, switching scenes through
// cut and fade (the end arrives from the engine's thread), per-scene
// overrides, quick and fade-to-black variants, the duration, saving and
// loading with the collection, and the front-end operations from a worker.
#include <QComboBox>
#include <QSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <thread>

#include <kiv-frontend-api.h>

#include "frontend-events.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

// Upper limit in milliseconds for the waits of this test. The QTRY macros and qWaitFor return as
// soon as their condition holds, so the full 20 seconds are spent when something fails.
const int kWaitMs = 20000;

// Finds the list by widget type and parentage: the first combo box that is a direct child of the
// window. Boxes nested deeper are skipped, so a second combo box placed directly in the window
// could be picked up instead. Gives null when there is none.
QComboBox *TransitionList(KIVBasic &w)
{
    for (QComboBox *box : w.findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly))
        return box;
    return nullptr;
}

// Same lookup as for the list, by type among direct children. Callers use the result without a
// null check, so the window has to own a spin box directly.
QSpinBox *DurationBox(KIVBasic &w)
{
    for (QSpinBox *box : w.findChildren<QSpinBox *>(QString(), Qt::FindDirectChildrenOnly))
        return box;
    return nullptr;
}

// Reads the names from the engine sources stored in the items' data, not from the displayed text,
// and keeps the order of the list. Without a list the result is empty, so a comparison fails
// instead of crashing.
QStringList TransitionNames(KIVBasic &w)
{
    QStringList names;
    QComboBox *list = TransitionList(w);
    for (int i = 0; list && i < list->count(); i++)
        names << QString::fromUtf8(kiv_source_get_name(list->itemData(i).value<KIVSource>()));
    return names;
}

// The source on output channel 0 is expected to be a transition, with the scene inside it.
// Pointers returned by the engine's get functions go straight into a KIVSource here, while
// pointers handed out by the window are wrapped with FromBorrowed.
KIVSource Channel0()
{
    return KIVSource(kiv_get_output_source(0));
}

// A null source gives a null string, which compares equal to QString(). The fade-to-black test
// relies on this to tell that nothing is shown.
QString Name(kiv_source_t *source)
{
    return source ? QString::fromUtf8(kiv_source_get_name(source)) : QString();
}

// What the program shows: the transition's destination while it runs.
QString ProgramName()
{
    // Two steps are needed: the channel holds the transition, and the transition holds the scene.
    // The channel's own name would be "Fade" where the tests want "Scene2".
    KIVSource transition = Channel0();
    KIVSource shown = kiv_transition_get_active_source(transition);
    return Name(shown);
}

// Any time other than exactly zero counts as running. The tests use this both to see that a switch
// has begun and to wait for its end.
bool TransitionIdle()
{
    KIVSource transition = Channel0();
    return kiv_transition_get_time(transition) == 0.0f;
}

KIVSource Scene(const char *name)
{
    return KIVSource(kiv_get_source_by_name(name));
}

// The scene's own transition, kept in its private settings.
void SetOverride(kiv_source_t *scene, const char *transition, int duration = 0)
{
    // A duration of 0 leaves the "transition_duration" key untouched, so the override then names a
    // transition without giving it a length.
    KIVData settings = kiv_source_get_private_settings(scene);
    kiv_data_set_string(settings, "transition", transition);
    if (duration)
        kiv_data_set_int(settings, "transition_duration", duration);
}

// Text that does not parse gives an empty object instead of an error. Missing keys then read as an
// empty string, 0 or an empty array, and a comparison with a real value fails.
QJsonObject ReadJson(const QString &path)
{
    return QJsonDocument::fromJson(Fixture::Read(path)).object();
}

// Records on which thread each front-end event arrived.
class EventThreads {
public:
    // The callback is registered with this object's address, and the destructor passes the same
    // pair to remove it, so no event reaches a destroyed object. The mutex member also makes the
    // class non-copyable, which keeps one registration per object.
    EventThreads() { kiv_frontend_add_event_callback(&EventThreads::Receive, this); }
    ~EventThreads() { kiv_frontend_remove_event_callback(&EventThreads::Receive, this); }

    // False if the event has not arrived at all, so a lost event cannot pass as correctly
    // delivered. The main thread is taken to be the one the application object lives in.
    bool AllOnMainThread(int event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        bool seen = false;
        for (const auto &entry : received) {
            if (entry.first != event)
                continue;
            seen = true;
            if (entry.second != qApp->thread())
                return false;
        }
        return seen;
    }

private:
    // Static because the front-end takes a plain function pointer; the object comes back through
    // data. The thread must be read here, inside the callback, since this is the thread the event
    // is delivered on.
    static void Receive(kiv_frontend_event event, void *data)
    {
        auto *self = static_cast<EventThreads *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->received.push_back({int(event), QThread::currentThread()});
    }

    // Guards received, which is filled on whatever thread delivers an event and read by the test.
    std::mutex mutex;
    std::vector<std::pair<int, QThread *>> received;
};

} // namespace

// Qt Test runs the private slots in turn, taking rows from the function of the same name ending in
// _data. Every test builds its own Fixture, so windows and collections do not carry over, and
// checks that Start returns an empty string before it touches the window. A collection that a test
// supplies has to be written before Start, which loads it.
class TestTransitions : public QObject {
    Q_OBJECT

private slots:
    void defaultCollectionHasDefaultTransitions();
    void switchingRunsTheCurrentTransition_data();
    void switchingRunsTheCurrentTransition();
    void sceneMenuSwitchesThroughTheTransition();
    void sceneOverrideIsUndoneAfterTheTransition();
    void quickTransitionIgnoresOverride();
    void fadeToBlackAndBack();
    void setTransitionTakesOverTheProgram();
    void collectionRoundTrip();
    void missingKeysGiveFadeAnd300();
    void collectionFromAnotherLanguage_data();
    void collectionFromAnotherLanguage();
    void frontendOperationsFromWorker();
    void studioModeTransitionFromFrontend();
    void quickTransitionHotkeysRegisteredAtLoad();
};

void TestTransitions::defaultCollectionHasDefaultTransitions()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    // Non-configurable types in the engine's order; the stinger has settings.
    QCOMPARE(TransitionNames(w), (QStringList{"Cut", "Fade"}));
    // Compared by pointer: the source running on the channel and the one selected in the window
    // must be the very same fade, not two transitions with equal names.
    QCOMPARE(Channel0().Get(), w.GetFadeTransition());
    QCOMPARE(w.GetCurrentTransition().Get(), w.GetFadeTransition());
    QCOMPARE(w.GetTransitionDuration(), 300);
    QCOMPARE(ProgramName(), f.SceneNames().first());

    const auto &quick = w.QuickTransitions();
    QCOMPARE(int(quick.size()), 3);
    QCOMPARE(quick[0]->id, 1);
    QCOMPARE(quick[1]->id, 2);
    QCOMPARE(quick[2]->id, 3);
    // The text of a cut leaves out the duration, since a cut takes no time. The other two show
    // theirs, and the black variant replaces the transition's name.
    QCOMPARE(KIVBasic::QuickTransitionText(*quick[0]), QString("Cut"));
    QCOMPARE(KIVBasic::QuickTransitionText(*quick[1]), QString("Fade (300ms)"));
    QCOMPARE(KIVBasic::QuickTransitionText(*quick[2]), QString("Fade to Black (300ms)"));

    // Only configurable transitions are written; the default ones are made anew.
    KIVDataArray saved = w.SaveTransitions();
    QCOMPARE(kiv_data_array_count(saved), size_t(0));
    // This test does not call SaveProjectNow, so it waits for the window to write the file on its
    // own before reading it.
    QTRY_VERIFY(QFile::exists(f.CollectionFile()));
    const QJsonObject file = ReadJson(f.CollectionFile());
    QCOMPARE(file["current_transition"].toString(), QString("Fade"));
    QCOMPARE(file["transition_duration"].toInt(), 300);
    QCOMPARE(file["transitions"].toArray().size(), 0);
    QCOMPARE(file["quick_transitions"].toArray().size(), 3);
    QCOMPARE(file["quick_transitions"].toArray()[2].toObject()["fade_to_black"].toBool(), true);
}

void TestTransitions::switchingRunsTheCurrentTransition_data()
{
    QTest::addColumn<QString>("transition");
    // Tells whether the transition takes time, and so whether there is a running state to check
    // right after the switch.
    QTest::addColumn<bool>("blends");
    QTest::newRow("cut") << "Cut" << false;
    QTest::newRow("fade") << "Fade" << true;
}

void TestTransitions::switchingRunsTheCurrentTransition()
{
    QFETCH(QString, transition);
    QFETCH(bool, blends);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVBasicTestAccess::SetSaveSuspension(w, 0);
    QComboBox *list = TransitionList(w);

    w.SetTransition(KIVSource::FromBorrowed(w.FindTransition(transition.toUtf8().constData())));
    QCOMPARE(Name(Channel0()), transition);
    QCOMPARE(list->currentText(), transition);

    // Both recorders start after SetTransition and before the switch, so events of the setup stay
    // out and none of the switch is missed.
    FrontendEvents events;
    EventThreads threads;
    KIVSource scene2 = Scene("Scene2");
    // Long enough that the blend is still running when the call returns.
    DurationBox(w)->setValue(1500);
    w.SetCurrentScene(scene2.Get(), false);
    // A cut may already be over at this point, so the running state is checked for the fade alone.
    // The list is locked during the run, which keeps the transition from being changed halfway.
    if (blends) {
        QVERIFY(!TransitionIdle());
        QVERIFY(!list->isEnabled());
    }

    // Holds for both rows even before the end, because the destination counts as the active source
    // from the start of the run.
    QCOMPARE(ProgramName(), QString("Scene2"));
    QCOMPARE(w.GetCurrentScene().Get(), kiv_scene_from_source(scene2));
    QVERIFY(f.log.Contains("User switched to scene 'Scene2'"));

    // The end comes from the engine's thread and is handled on the main thread.
    QTRY_VERIFY_WITH_TIMEOUT(events.Received().contains(KIV_FRONTEND_EVENT_TRANSITION_STOPPED),
                             kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
    // The lock taken at the start of the blend has to be lifted again when it ends.
    QVERIFY(list->isEnabled());
    const QList<int> received = events.Received();
    const int stopped = received.indexOf(KIV_FRONTEND_EVENT_TRANSITION_STOPPED);
    // The search starts at the stop event, so a scene change reported earlier does not count. With
    // the stop at index 1 and the change at index 2 the check holds; if no change follows, indexOf
    // gives -1 and it fails.
    QVERIFY(received.indexOf(KIV_FRONTEND_EVENT_SCENE_CHANGED, stopped) > stopped);
    QVERIFY(threads.AllOnMainThread(KIV_FRONTEND_EVENT_TRANSITION_STOPPED));
    QCOMPARE(ProgramName(), QString("Scene2"));
    QCOMPARE(Name(Channel0()), transition);

    // A forced switch shows the scene at once, without a transition run.
    events.Clear();
    // The temporary returned by Scene lives until the end of the whole statement, so the pointer
    // from Get stays valid during the call.
    w.SetCurrentScene(Scene("Scene3").Get(), true);
    QVERIFY(TransitionIdle());
    QCOMPARE(ProgramName(), QString("Scene3"));
    QVERIFY(f.log.Contains("Switched to scene 'Scene3'"));
    QVERIFY(events.Received().contains(KIV_FRONTEND_EVENT_SCENE_CHANGED));
}

void TestTransitions::sceneMenuSwitchesThroughTheTransition()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // One second leaves time to observe the running fade after the menu action returns.
    DurationBox(w)->setValue(1000);
    FrontendEvents events;

    w.on_pushButton_sceneMenu_clicked();
    QMenu *menu = KIVBasicTestAccess::SceneMenu(w);
    QVERIFY(menu);
    // Index 2 is the third entry. It is compared with the third scene name below, so the menu must
    // list the scenes in the order of the collection.
    menu->actions().at(2)->trigger();
    // The fade runs towards the chosen scene, and ends by itself.
    QVERIFY(!TransitionIdle());
    QCOMPARE(Channel0().Get(), w.GetFadeTransition());
    QCOMPARE(ProgramName(), f.SceneNames().at(2));
    QTRY_VERIFY_WITH_TIMEOUT(events.Received().contains(KIV_FRONTEND_EVENT_TRANSITION_STOPPED),
                             kWaitMs);
    QVERIFY(TransitionIdle());
    QCOMPARE(ProgramName(), f.SceneNames().at(2));
    menu->hide();
}

void TestTransitions::sceneOverrideIsUndoneAfterTheTransition()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    kiv_source_t *fade = w.GetFadeTransition();
    kiv_source_t *cut = w.FindTransition("Cut");
    // Without this check two null pointers would compare equal further down, and the test would
    // pass with no transitions at all.
    QVERIFY(fade && cut);

    KIVSource scene2 = Scene("Scene2");
    SetOverride(scene2, "Cut");
    FrontendEvents events;
    w.SetCurrentScene(scene2.Get(), false);
    // The override runs on channel 0 while the list keeps its transition.
    QCOMPARE(Channel0().Get(), cut);
    QCOMPARE(w.GetCurrentTransition().Get(), fade);
    // Waits for the fade to come back rather than for an idle transition: a finished cut could
    // read as idle while it still occupies the channel.
    QTRY_VERIFY_WITH_TIMEOUT(Channel0() == fade, kWaitMs);
    QCOMPARE(ProgramName(), QString("Scene2"));
    QTRY_VERIFY_WITH_TIMEOUT(events.Received().contains(KIV_FRONTEND_EVENT_TRANSITION_STOPPED),
                             kWaitMs);

    // An override naming a transition that is not in the list is ignored.
    KIVSource scene3 = Scene("Scene3");
    SetOverride(scene3, "Gone");
    w.SetCurrentScene(scene3.Get(), false);
    QCOMPARE(Channel0().Get(), fade);
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
    QCOMPARE(ProgramName(), QString("Scene3"));
}

void TestTransitions::quickTransitionIgnoresOverride()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVSource scene2 = Scene("Scene2");
    // Both parts of the override differ from the quick request: a cut of 5000 ms against the
    // current fade at 60000 ms.
    SetOverride(scene2, "Cut", 5000);
    w.TransitionToScene(scene2, false, true, 60000);
    // Still the fade, running with the quick duration.
    QCOMPARE(Channel0().Get(), w.GetFadeTransition());
    QVERIFY(!TransitionIdle());
    // At 60000 ms the fade would outlast the 20000 ms wait, so it is stopped by force. The program
    // must then show the destination, as after a normal end.
    kiv_transition_force_stop(Channel0());
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
    QCOMPARE(ProgramName(), QString("Scene2"));
}

void TestTransitions::fadeToBlackAndBack()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    const QString first = f.SceneNames().first();
    KIVSource scene2 = Scene("Scene2");
    // Each call asks for the same black transition to Scene2 and waits for its end. The target
    // scene does not appear in any of the results below. A failed wait returns from the lambda,
    // not from the test function.
    auto black = [&w, &scene2]() {
        w.TransitionToScene(scene2, false, true, 50, true);
        QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
    };

    // The first fades to nothing and remembers what showed; the second returns.
    black();
    QCOMPARE(ProgramName(), QString());
    black();
    // The second run brings back the scene shown before the first one, although Scene2 was passed
    // again.
    QCOMPARE(ProgramName(), first);

    // Any other transition in between forgets the remembered source.
    black();
    QCOMPARE(ProgramName(), QString());
    w.SetCurrentScene(Scene("Scene3").Get(), false);
    // The name alone is not enough, because the destination is already reported while the fade
    // runs. Both conditions together mean that Scene3 has fully arrived.
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle() && ProgramName() == "Scene3", kWaitMs);
    // If the first scene were still remembered, this run would bring it back. Going black shows
    // that the sequence has started over.
    black();
    QCOMPARE(ProgramName(), QString());
}

void TestTransitions::setTransitionTakesOverTheProgram()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    const QString first = f.SceneNames().first();
    FrontendEvents events;
    KIVBasicTestAccess::SetSaveSuspension(w, 0);

    kiv_source_t *cut = w.FindTransition("Cut");
    w.SetTransition(KIVSource::FromBorrowed(cut));
    QCOMPARE(Channel0().Get(), cut);
    QCOMPARE(w.GetCurrentTransition().Get(), cut);
    // Changing the transition must not change the picture: the cut takes over the scene that the
    // fade was showing.
    QCOMPARE(ProgramName(), first);
    QVERIFY(events.Received().contains(KIV_FRONTEND_EVENT_TRANSITION_CHANGED));

    // The lookup is case-sensitive, so "cut" does not find "Cut", and an unknown name gives null.
    QCOMPARE(w.FindTransition("cut"), nullptr);
    QCOMPARE(w.FindTransition("Nothing"), nullptr);

    // The new duration is the one a switch uses.
    w.SetTransition(KIVSource::FromBorrowed(w.GetFadeTransition()));
    DurationBox(w)->setValue(20000);
    QCOMPARE(w.GetTransitionDuration(), 20000);
    w.SetCurrentScene(Scene("Scene4").Get(), false);
    QTest::qWait(200);
    // After 200 ms a fade of 20000 ms is about a hundredth done, so it must still be running.
    QVERIFY(!TransitionIdle());
    // Left alone, the fade would last as long as the whole wait limit.
    kiv_transition_force_stop(Channel0());
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
}

void TestTransitions::collectionRoundTrip()
{
    Fixture f;
    // A configurable transition, one of an unknown type, and quick transitions
    // of which one names a missing transition and one has id 0.
    f.Write(f.CollectionFile(), R"({
        "name": "Untitled",
        "current_scene": "Alpha",
        "current_program_scene": "Alpha",
        "scene_order": [{"name": "Alpha"}, {"name": "Beta"}],
        "sources": [
            {"id": "scene", "name": "Alpha", "settings": {"items": []}},
            {"id": "scene", "name": "Beta", "settings": {"items": []}}
        ],
        "transitions": [
            {"name": "Sting", "id": "kiv_stinger_transition", "settings": {"path": "/tmp/x.mov", "transition_point": 450}},
            {"name": "Unknown", "id": "no_such_transition", "settings": {}}
        ],
        "current_transition": "Sting",
        "transition_duration": 1200,
        "quick_transitions": [
            {"name": "Fade", "duration": 700, "hotkeys": [], "id": 2, "fade_to_black": true},
            {"name": "Missing", "duration": 100, "hotkeys": [], "id": 4, "fade_to_black": false},
            {"name": "Cut", "duration": 100, "hotkeys": [], "id": 0, "fade_to_black": false},
            {"name": "Sting", "duration": 900, "hotkeys": [], "id": 7, "fade_to_black": false}
        ]
    })");
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    // The defaults come first and the loaded transition follows. The entry with the unknown type
    // is dropped without making the load fail.
    QCOMPARE(TransitionNames(w), (QStringList{"Cut", "Fade", "Sting"}));
    QCOMPARE(Name(Channel0()), QString("Sting"));
    QCOMPARE(Name(w.GetCurrentTransition()), QString("Sting"));
    QCOMPARE(w.GetTransitionDuration(), 1200);
    QCOMPARE(ProgramName(), QString("Alpha"));
    {
        KIVData settings = kiv_source_get_settings(Channel0());
        QCOMPARE(kiv_data_get_int(settings, "transition_point"), 450LL);
    }

    const auto &quick = w.QuickTransitions();
    // Two of the four entries remain. "Missing" has no transition behind it, and the cut is
    // dropped for its id 0 although its transition exists. Ids 2 and 7 keep their order and their
    // numbers.
    QCOMPARE(int(quick.size()), 2);
    QCOMPARE(quick[0]->id, 2);
    QCOMPARE(quick[0]->duration, 700);
    QVERIFY(quick[0]->fadeToBlack);
    QCOMPARE(quick[1]->id, 7);
    QCOMPARE(Name(quick[1]->source), QString("Sting"));

    // Written back: the configurable transition with its settings, the rest
    // as loaded.
    KIVBasicTestAccess::SetSaveSuspension(w, 0);
    w.SaveProjectNow();
    const QJsonObject file = ReadJson(f.CollectionFile());
    const QJsonArray transitions = file["transitions"].toArray();
    // The list holds three transitions but one is written: Cut and Fade are left out as defaults,
    // and the unknown one was not kept at load.
    QCOMPARE(transitions.size(), 1);
    QCOMPARE(transitions[0].toObject()["name"].toString(), QString("Sting"));
    QCOMPARE(transitions[0].toObject()["id"].toString(), QString("kiv_stinger_transition"));
    QCOMPARE(transitions[0].toObject()["settings"].toObject()["transition_point"].toInt(), 450);
    QCOMPARE(file["current_transition"].toString(), QString("Sting"));
    QCOMPARE(file["transition_duration"].toInt(), 1200);
    const QJsonArray quickSaved = file["quick_transitions"].toArray();
    QCOMPARE(quickSaved.size(), 2);
    QCOMPARE(quickSaved[1].toObject()["id"].toInt(), 7);
    QCOMPARE(quickSaved[1].toObject()["name"].toString(), QString("Sting"));
    QCOMPARE(quickSaved[1].toObject()["duration"].toInt(), 900);
}

void TestTransitions::missingKeysGiveFadeAnd300()
{
    Fixture f;
    // The current transition names nothing in the list, the duration is 0, and the keys for
    // transitions and quick transitions are absent. Each of these has to fall back without failing
    // the load.
    f.Write(f.CollectionFile(), R"({
        "name": "Untitled",
        "current_scene": "Alpha",
        "sources": [{"id": "scene", "name": "Alpha", "settings": {"items": []}}],
        "current_transition": "Removed meanwhile",
        "transition_duration": 0
    })");
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    QCOMPARE(TransitionNames(w), (QStringList{"Cut", "Fade"}));
    QCOMPARE(Channel0().Get(), w.GetFadeTransition());
    QCOMPARE(w.GetCurrentTransition().Get(), w.GetFadeTransition());
    // A saved duration of 0 is treated like a missing one and replaced by the default.
    QCOMPARE(w.GetTransitionDuration(), 300);
    QCOMPARE(ProgramName(), QString("Alpha"));
    // Quick transitions are not filled in for an existing collection that lacks the key, whereas a
    // new collection starts with three.
    QVERIFY(w.QuickTransitions().empty());
}

void TestTransitions::collectionFromAnotherLanguage_data()
{
    // The locale sets the engine's language, savedCut and savedFade are the names written in the
    // file, and names is the list expected after loading, in the order cut, fade, stinger. "Sting"
    // is a name from the collection, so it is the same in both rows.
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("savedCut");
    QTest::addColumn<QString>("savedFade");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("English file, Chinese engine")
        << QByteArray("zh-CN") << "Cut" << "Fade"
        << QStringList{"直接切换", "淡入淡出", "Sting"};
    QTest::newRow("Chinese file, English engine")
        << QByteArray("en-US") << "直接切换" << "淡入淡出" << QStringList{"Cut", "Fade", "Sting"};
}

// Default transitions are saved by name and named in the language of the
// engine: the current transition, a scene's own transition and the quick
// transitions find theirs under any shipped language's name, and the file
// is saved back under the new one.
void TestTransitions::collectionFromAnotherLanguage()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, savedCut);
    QFETCH(QString, savedFade);
    QFETCH(QStringList, names);
    Fixture f(locale.constData());
    // Passing both names to one arg call fills every %1 and %2 in a single pass, so the inserted
    // text is not searched for placeholders again. %1 stands in two places: the current transition
    // and the first quick transition.
    f.Write(f.CollectionFile(), QString(R"({
        "name": "Untitled",
        "current_scene": "Beta",
        "current_program_scene": "Beta",
        "scene_order": [{"name": "Alpha"}, {"name": "Beta"}],
        "sources": [
            {"id": "scene", "name": "Alpha", "settings": {"items": []}},
            {"id": "scene", "name": "Beta", "settings": {"items": []}}
        ],
        "transitions": [
            {"name": "Sting", "id": "kiv_stinger_transition", "settings": {"transition_point": 450}}
        ],
        "current_transition": "%1",
        "transition_duration": 800,
        "quick_transitions": [
            {"name": "%1", "duration": 300, "hotkeys": [], "id": 1, "fade_to_black": false},
            {"name": "%2", "duration": 300, "hotkeys": [], "id": 2, "fade_to_black": true},
            {"name": "Sting", "duration": 900, "hotkeys": [], "id": 3, "fade_to_black": false}
        ]
    })").arg(savedCut, savedFade).toUtf8());
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    QCOMPARE(TransitionNames(w), names);
    // The cut is looked up under the engine's name, while the file refers to it by the other
    // language's name. The pointer comparisons below prove that both lead to the same source.
    kiv_source_t *cut = w.FindTransition(names[0].toUtf8().constData());
    QVERIFY(cut);
    QCOMPARE(w.GetCurrentTransition().Get(), cut);
    QCOMPARE(Channel0().Get(), cut);
    QCOMPARE(w.GetTransitionDuration(), 800);
    QCOMPARE(f.SceneNames(), (QStringList{"Alpha", "Beta"}));
    QCOMPARE(ProgramName(), QString("Beta"));

    const auto &quick = w.QuickTransitions();
    QCOMPARE(int(quick.size()), 3);
    QCOMPARE(Name(quick[0]->source), names[0]);
    QCOMPARE(quick[1]->source, w.GetFadeTransition());
    QVERIFY(quick[1]->fadeToBlack);
    QCOMPARE(quick[2]->id, 3);
    QCOMPARE(Name(quick[2]->source), QString("Sting"));

    KIVSource alpha = Scene("Alpha");
    // The override is set after loading and still uses the file's language, so the name has to be
    // resolved at the moment of the switch. In the second row "淡入淡出" must find the transition
    // named "Fade".
    SetOverride(alpha, savedFade.toUtf8().constData());
    w.SetCurrentScene(alpha.Get(), false);
    QCOMPARE(Channel0().Get(), w.GetFadeTransition());
    // Once the fade has ended, the channel returns to the selected cut, as with an override in the
    // same language.
    QTRY_VERIFY_WITH_TIMEOUT(Channel0() == cut, kWaitMs);

    KIVBasicTestAccess::SetSaveSuspension(w, 0);
    w.SaveProjectNow();
    QCOMPARE(ReadJson(f.CollectionFile())["current_transition"].toString(), names[0]);
    const QJsonArray quickSaved = ReadJson(f.CollectionFile())["quick_transitions"].toArray();
    QCOMPARE(quickSaved.size(), 3);
    // The entries were written as cut, fade, stinger with ids 1 to 3, which is the order of names,
    // so one index serves both checks. The ids survive while the names change to the engine's
    // language.
    for (int i = 0; i < 3; i++) {
        QCOMPARE(quickSaved[i].toObject()["id"].toInt(), i + 1);
        QCOMPARE(quickSaved[i].toObject()["name"].toString(), names[i]);
    }
}

void TestTransitions::frontendOperationsFromWorker()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVSource cut = KIVSource::FromBorrowed(w.FindTransition("Cut"));
    KIVSource scene4 = Scene("Scene4");

    // The one variable read while the worker runs, hence atomic. The plain strings and the
    // duration are read after join, which makes the worker's writes visible here.
    std::atomic<bool> done{false};
    QStringList names;
    QString before, after, currentScene;
    int duration = 0;
    std::thread plugin([&]() {
        kiv_frontend_source_list list;
        kiv_frontend_get_transitions(&list);
        for (size_t i = 0; i < list.num; i++)
            names << Name(list.array[i]);
        kiv_frontend_source_list_free(&list);

        KIVSource current = kiv_frontend_get_current_transition();
        before = Name(current);
        kiv_frontend_set_current_transition(cut);
        // The change may take effect after the call returns, so the worker polls, for at most 400
        // times 25 ms, about 10 seconds.
        for (int i = 0; i < 400; i++) {
            KIVSource now = kiv_frontend_get_current_transition();
            if (now == cut.Get())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // Read once more after the loop: if the loop ran out, this holds the old name and the
        // comparison below reports it.
        after = Name(KIVSource(kiv_frontend_get_current_transition()));

        kiv_frontend_set_transition_duration(850);
        for (int i = 0; i < 400 && kiv_frontend_get_transition_duration() != 850; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        duration = kiv_frontend_get_transition_duration();

        // Waits until the main thread has switched.
        kiv_frontend_set_current_scene(scene4);
        currentScene = Name(KIVSource(kiv_frontend_get_current_scene()));

        // Outside studio mode the trigger does nothing.
        kiv_frontend_preview_program_trigger_transition();
        done = true;
    });
    // Waiting must keep the event loop running, because the worker's requests are carried out on
    // the main thread. A plain join here would block both threads, one waiting for the other.
    const bool finished = QTest::qWaitFor([&]() { return done.load(); }, kWaitMs);
    // Joined before any check, since a failing QVERIFY returns from the function and destroying a
    // thread that is still joinable ends the process.
    plugin.join();
    QVERIFY(finished);

    QCOMPARE(names, (QStringList{"Cut", "Fade"}));
    QCOMPARE(before, QString("Fade"));
    QCOMPARE(after, QString("Cut"));
    QCOMPARE(Channel0().Get(), cut.Get());
    QCOMPARE(duration, 850);
    QCOMPARE(currentScene, QString("Scene4"));
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
    QCOMPARE(ProgramName(), QString("Scene4"));
    // Gives events still queued by the last trigger a chance to run, so that a late switch would
    // show up in the repeated check.
    QTest::qWait(50);
    QCOMPARE(ProgramName(), QString("Scene4"));
}

void TestTransitions::studioModeTransitionFromFrontend()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    w.SetTransition(KIVSource::FromBorrowed(w.FindTransition("Cut")));

    std::atomic<bool> done{false};
    QString preview, programBefore, programAfter;
    std::thread plugin([&]() {
        kiv_frontend_set_preview_program_mode(true);
        KIVSource scene2 = kiv_get_source_by_name("Scene2");
        kiv_frontend_set_current_preview_scene(scene2);
        // Same polling as for the current transition: the preview must hold Scene2 before the
        // trigger, or the old scene would be sent to the program.
        for (int i = 0; i < 400; i++) {
            KIVSource now = kiv_frontend_get_current_preview_scene();
            if (now == scene2.Get())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        preview = Name(KIVSource(kiv_frontend_get_current_preview_scene()));
        // Taken after the preview has changed and before the trigger, to show that choosing a
        // preview scene leaves the program alone.
        programBefore = Name(KIVSource(kiv_frontend_get_current_scene()));
        kiv_frontend_preview_program_trigger_transition();
        for (int i = 0; i < 400; i++) {
            KIVSource now = kiv_frontend_get_current_scene();
            if (now == scene2.Get())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        programAfter = Name(KIVSource(kiv_frontend_get_current_scene()));
        done = true;
    });
    // The main thread has to process events here as well, for the worker's requests to be carried
    // out.
    const bool finished = QTest::qWaitFor([&]() { return done.load(); }, kWaitMs);
    plugin.join();
    QVERIFY(finished);

    QCOMPARE(preview, QString("Scene2"));
    QCOMPARE(programBefore, f.SceneNames().first());
    QCOMPARE(programAfter, QString("Scene2"));
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
    // Leaves studio mode before the fixture takes the window down.
    kiv_frontend_set_preview_program_mode(false);
}

void TestTransitions::quickTransitionHotkeysRegisteredAtLoad()
{
    Fixture f;
    f.Write(f.CollectionFile(), R"({
        "name": "Untitled",
        "current_scene": "Alpha",
        "sources": [{"id": "scene", "name": "Alpha", "settings": {"items": []}}],
        "quick_transitions": [
            {"name": "Fade", "duration": 400, "id": 3, "fade_to_black": false,
             "hotkeys": [{"key": "KIV_KEY_F9", "shift": true}]}
        ]
    })");
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    const auto &quick = w.QuickTransitions();
    QCOMPARE(int(quick.size()), 1);
    QVERIFY(quick[0]->hotkey != KIV_INVALID_HOTKEY_ID);
    // The binding is read back from the engine through the hotkey's id, which shows that the key
    // from the file was registered there and not merely kept by the window.
    KIVDataArray bindings = kiv_hotkey_save(quick[0]->hotkey);
    QCOMPARE(kiv_data_array_count(bindings), size_t(1));
    KIVData binding = kiv_data_array_item(bindings, 0);
    QCOMPARE(QString(kiv_data_get_string(binding, "key")), QString("KIV_KEY_F9"));

    // Outside studio mode a trigger does nothing.
    w.TriggerQuickTransition(3);
    QVERIFY(TransitionIdle());
    QCOMPARE(ProgramName(), QString("Alpha"));
}

int main(int argc, char *argv[])
{
    // The temporary home is created before the application, so paths looked up during start-up
    // already lie in it. Destruction runs in reverse order, so it outlives the application.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    // Tests create and close a main window one after another. By default Qt would ask the
    // application to quit when the last one closes.
    app.setQuitOnLastWindowClosed(false);
    TestTransitions test;
    // The result is the number of failed tests, so the process exits with 0 when all have passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_transitions.moc"
