// Scenes and items: creation, stacking order, item state signals, removal,
// atomic updates, signals raised from worker threads, duplicates, transforms.
#include <QTest>
#include <kiv.h>

#include "test_core_support.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace {

// Drives scenes and their items through the engine's calls and checks both the state read back and
// the signals raised. Recorders attached to a scene's signal handler or to the global one collect
// the events, which are compared by name, order, count and thread. Two tests connect handlers of
// their own that start or wait for another thread, which would hang if the engine held a lock
// during the call. The engine starts before each test and stops after it, with the tests giving
// back their references in between.
std::vector<std::string> itemNames(kiv_scene_t *scene)
{
    std::vector<std::string> names;
    // The lambda captures nothing, so that it converts to a plain function pointer; it reaches
    // names through param.
    kiv_scene_enum_items(
        scene,
        [](kiv_scene_t *, kiv_sceneitem_t *item, void *param) {
            static_cast<std::vector<std::string> *>(param)->push_back(
                kiv_source_get_name(kiv_sceneitem_get_source(item)));
            return true;
        },
        &names);
    return names;
}

// Turns "A,C,B,D" into four names that compare directly with itemNames. Empty parts are dropped,
// so an empty text gives an empty vector and not one empty name.
std::vector<std::string> split(const QString &text)
{
    std::vector<std::string> parts;
    for (const QString &part : text.split(',', Qt::SkipEmptyParts))
        parts.push_back(part.toStdString());
    return parts;
}

/* A scene with sources named by letters, bottom first; released on exit. */
struct LetterScene {
    kiv_scene_t *scene;
    // One reference each, released in the destructor. sources[i] is the source shown by items[i].
    std::vector<kiv_source_t *> sources;
    // Borrowed from the scene and kept in the order of creation: after a reordering items[0] is
    // still the item added first, wherever it now lies.
    std::vector<kiv_sceneitem_t *> items;

    // Adds the letters from left to right, each above the one before, so "AB" puts A at the bottom
    // and B on top.
    explicit LetterScene(const char *letters, const char *name = "Letters")
    {
        scene = kiv_scene_create(name);
        for (const char *c = letters; *c; ++c) {
            // The letter and a terminating zero make a C string that serves as the source's name.
            char text[2] = {*c, 0};
            sources.push_back(kiv_source_create("color_source", text, nullptr, nullptr));
            items.push_back(kiv_scene_add(scene, sources.back()));
        }
    }
    // The sources may go before the scene, because an item holds its source by itself until the
    // scene lets go of the item.
    ~LetterScene()
    {
        for (kiv_source_t *source : sources)
            kiv_source_release(source);
        kiv_scene_release(scene);
    }
    // The signals about a scene's items are raised on the handler of the scene's source, so this
    // is where recorders attach.
    signal_handler_t *handler() { return kiv_source_get_signal_handler(kiv_scene_get_source(scene)); }
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class TestScene : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void sceneIsASourceOfTypeScene()
    {
        // Attached before the scene is made, so that the creation itself is recorded.
        kivtest::SignalRecorder global(kiv_get_signal_handler());
        kiv_scene_t *scene = kiv_scene_create("Scene 1");
        // This source is a view of the scene and not a reference of its own: it is never released
        // here, and releasing the scene covers both.
        kiv_source_t *source = kiv_scene_get_source(scene);
        QVERIFY(source);
        QCOMPARE(QString(kiv_source_get_id(source)), QString("scene"));
        QCOMPARE(int(kiv_source_get_type(source)), int(KIV_SOURCE_TYPE_SCENE));
        QVERIFY(kiv_scene_from_source(source) == scene);
        auto created = global.named("source_create");
        QCOMPARE(int(created.size()), 1);
        QVERIFY(created[0].source == source);
        // The scene can also be reached from the source that the signal carried.
        QVERIFY(kiv_scene_from_source(static_cast<kiv_source_t *>(created[0].source)) == scene);

        kiv_source_t *color = kiv_source_create("color_source", "Color", nullptr, nullptr);
        // Other sources and null both give a null scene, so the result of a lookup that may fail
        // can be passed straight in.
        QVERIFY(kiv_scene_from_source(color) == nullptr);
        QVERIFY(kiv_scene_from_source(nullptr) == nullptr);

        // A scene measures the canvas.
        QCOMPARE(kiv_source_get_width(source), 0u);
        // Without video there is no canvas, hence the width of 0 above. The same scene reports
        // 1280 by 720 once the reset succeeds, without being made anew.
        kiv_video_info ovi{};
        ovi.fps_num = 30;
        ovi.fps_den = 1;
        ovi.base_width = ovi.output_width = 1280;
        ovi.base_height = ovi.output_height = 720;
        ovi.output_format = VIDEO_FORMAT_NV12;
        QCOMPARE(kiv_reset_video(&ovi), 0);
        QCOMPARE(kiv_source_get_width(source), 1280u);
        QCOMPARE(kiv_source_get_height(source), 720u);

        // A scene made through the generic call is a scene too.
        kiv_source_t *viaCreate = kiv_source_create("scene", "Scene 2", nullptr, nullptr);
        QVERIFY(kiv_scene_from_source(viaCreate) != nullptr);
        // The lookup returns a reference of its own, which is released separately from the one
        // held in viaCreate.
        kiv_source_t *found = kiv_get_source_by_name("Scene 2");
        QVERIFY(found == viaCreate);
        kiv_source_release(found);

        kiv_source_release(viaCreate);
        kiv_source_release(color);
        kiv_scene_release(scene);
        kiv_scene_release(nullptr);
    }

    void addStacksOnTopAndEnumeratesBottomFirst()
    {
        kiv_scene_t *scene = kiv_scene_create("Scene");
        kivtest::SignalRecorder events(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));
        kiv_source_t *a = kiv_source_create("color_source", "A", nullptr, nullptr);
        kiv_source_t *b = kiv_source_create("image_source", "B", nullptr, nullptr);

        kiv_sceneitem_t *first = kiv_scene_add(scene, a);
        kiv_sceneitem_t *second = kiv_scene_add(scene, b);
        kiv_sceneitem_t *third = kiv_scene_add(scene, a); // a source may appear twice
        QVERIFY(first && second && third);
        QCOMPARE(itemNames(scene), (std::vector<std::string>{"A", "B", "A"}));

        auto added = events.named("item_add");
        QCOMPARE(int(added.size()), 3);
        QVERIFY(added[1].item == second);
        QVERIFY(added[1].scene == scene);

        QVERIFY(kiv_sceneitem_get_source(second) == b);
        QVERIFY(kiv_sceneitem_get_scene(second) == scene);
        // Two items of the same source have different ids, so the id tells them apart where the
        // source cannot.
        QVERIFY(kiv_sceneitem_get_id(first) != kiv_sceneitem_get_id(third));
        // A is in the scene twice; the search by name gives the lower item, the one added first.
        QVERIFY(kiv_scene_find_source(scene, "A") == first);
        QVERIFY(kiv_scene_find_source(scene, "C") == nullptr);
        QVERIFY(kiv_scene_find_sceneitem_by_id(scene, kiv_sceneitem_get_id(third)) == third);
        QVERIFY(kiv_sceneitem_visible(first));
        QVERIFY(!kiv_sceneitem_locked(first));
        QVERIFY(!kiv_sceneitem_selected(first));

        // A missing source or a missing scene gives no item.
        QVERIFY(kiv_scene_add(scene, nullptr) == nullptr);
        QVERIFY(kiv_scene_add(nullptr, a) == nullptr);

        // Walking stops on false and may remove the items it sees.
        int seen = 0;
        kiv_scene_enum_items(
            scene,
            [](kiv_scene_t *, kiv_sceneitem_t *item, void *param) {
                // Removes the item first and then counts it. The first call returns 1 < 2, true,
                // and the second 2 < 2, false, so the lower A and B are gone and the upper A,
                // never visited, remains.
                kiv_sceneitem_remove(item);
                return ++*static_cast<int *>(param) < 2;
            },
            &seen);
        QCOMPARE(seen, 2);
        QCOMPARE(itemNames(scene), (std::vector<std::string>{"A"}));

        kiv_source_release(a);
        kiv_source_release(b);
        kiv_scene_release(scene);
    }

    void setOrder_data()
    {
        // The position of the moved item in "ABCD", counted from the bottom.
        QTest::addColumn<int>("index");
        // The number of a kiv_order_movement: 0 is up, 1 down, 2 to the top and 3 to the bottom.
        QTest::addColumn<int>("movement");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("reordered");
        // Item 1 is B; it changes places with C, the item directly above it.
        QTest::newRow("up") << 1 << 0 << "A,C,B,D" << true;
        QTest::newRow("down") << 1 << 1 << "B,A,C,D" << true;
        // A leaves the bottom and the other three close up, keeping their order among themselves.
        QTest::newRow("top") << 0 << 2 << "B,C,D,A" << true;
        QTest::newRow("bottom") << 2 << 3 << "C,A,B,D" << true;
        // From here on the item is already where the move would take it: the order stays and no
        // signal is expected.
        QTest::newRow("up at the top") << 3 << 0 << "A,B,C,D" << false;
        QTest::newRow("down at the bottom") << 0 << 1 << "A,B,C,D" << false;
        QTest::newRow("top at the top") << 3 << 2 << "A,B,C,D" << false;
    }

    void setOrder()
    {
        QFETCH(int, index);
        QFETCH(int, movement);
        QFETCH(QString, expected);
        QFETCH(bool, reordered);
        LetterScene letters("ABCD");
        // Attached after the letters were added, so their additions are not recorded.
        kivtest::SignalRecorder events(letters.handler());
        kiv_sceneitem_set_order(letters.items[index], kiv_order_movement(movement));
        QCOMPARE(itemNames(letters.scene), split(expected));
        // A move raises one signal however many items it passes, and none when nothing changes.
        QCOMPARE(events.count("reorder"), reordered ? 1 : 0);
        // A null item is accepted.
        kiv_sceneitem_set_order(nullptr, KIV_ORDER_MOVE_UP);
    }

    void itemStateSignalsOnlyOnChange()
    {
        LetterScene letters("AB");
        kivtest::SignalRecorder events(letters.handler());
        kiv_sceneitem_t *item = letters.items[0];

        // Of the nine calls from here on, four change something: hiding, locking, selecting and
        // deselecting. The other five repeat the state the item already has and must stay silent.
        kiv_sceneitem_set_visible(item, true); // already visible
        kiv_sceneitem_set_visible(item, false);
        kiv_sceneitem_set_visible(item, false);
        kiv_sceneitem_set_locked(item, true);
        kiv_sceneitem_set_locked(item, true);
        kiv_sceneitem_select(item, false); // not selected yet
        kiv_sceneitem_select(item, true);
        kiv_sceneitem_select(item, true);
        kiv_sceneitem_select(item, false);

        QCOMPARE(events.names(), (std::vector<std::string>{"item_visible", "item_locked",
                                                           "item_select", "item_deselect"}));
        // Visibility and locking have one signal each, which carries the new state, whereas
        // selecting and deselecting are told apart by name.
        auto visible = events.named("item_visible");
        QVERIFY(visible[0].item == item);
        QVERIFY(visible[0].scene == letters.scene);
        QVERIFY(!visible[0].visible);
        QVERIFY(events.named("item_locked")[0].locked);
        QVERIFY(!kiv_sceneitem_visible(item));
        QVERIFY(kiv_sceneitem_locked(item));
        QVERIFY(!kiv_sceneitem_selected(item));
    }

    void removedItemStaysValidWhileHeld()
    {
        LetterScene letters("AB");
        kivtest::SignalRecorder events(letters.handler());
        kiv_sceneitem_t *item = letters.items[0];
        // A second reference beside the scene's own, so the item can still be examined after its
        // removal.
        kiv_sceneitem_addref(item);
        // A weak reference shows when the source dies without keeping it alive.
        kiv_weak_source_t *weak = kiv_source_get_weak_source(letters.sources[0]);

        kiv_sceneitem_remove(item);
        // Removing the item a second time has no effect, so a single signal is expected.
        kiv_sceneitem_remove(item);
        QCOMPARE(events.count("item_remove"), 1);
        QVERIFY(events.named("item_remove")[0].item == item);
        QVERIFY(kiv_sceneitem_removed(item));
        // A removed item no longer knows its scene but still knows its source.
        QVERIFY(kiv_sceneitem_get_scene(item) == nullptr);
        QVERIFY(kiv_sceneitem_get_source(item) == letters.sources[0]);
        kiv_sceneitem_set_visible(item, false); // no scene any more: no signal
        QCOMPARE(events.count("item_visible"), 0);
        QCOMPARE(itemNames(letters.scene), (std::vector<std::string>{"B"}));

        // The held item keeps its source alive.
        kiv_source_release(letters.sources[0]);
        // Already released by hand, so it leaves the vector; otherwise the destructor of letters
        // would release it again.
        letters.sources.erase(letters.sources.begin());
        // While the source lives, the weak reference yields a new strong one, which has to be
        // released as well.
        kiv_source_t *alive = kiv_weak_source_get_source(weak);
        QVERIFY(alive != nullptr);
        kiv_source_release(alive);
        // The item was the last holder of A, so the source goes with it and the weak reference
        // then yields null.
        kiv_sceneitem_release(item);
        QVERIFY(kiv_weak_source_get_source(weak) == nullptr);
        kiv_weak_source_release(weak);
    }

    void signalsFromAWorkerThreadArriveOnIt()
    {
        kiv_scene_t *scene = kiv_scene_create("Scene");
        kiv_source_t *color = kiv_source_create("color_source", "Color", nullptr, nullptr);
        kivtest::SignalRecorder events(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));

        std::thread::id workerId;
        std::thread worker([&] {
            // Written on the worker and read only after join(), which orders the two accesses
            // without a lock.
            workerId = std::this_thread::get_id();
            kiv_sceneitem_t *item = kiv_scene_add(scene, color);
            kiv_sceneitem_set_visible(item, false);
            kiv_sceneitem_select(item, true);
            kiv_sceneitem_set_order(item, KIV_ORDER_MOVE_BOTTOM); // already there
            kiv_sceneitem_remove(item);
        });
        worker.join();

        // There is no "reorder": the only item already lies at the bottom, so that call changes
        // nothing.
        QCOMPARE(events.names(), (std::vector<std::string>{"item_add", "item_visible",
                                                           "item_select", "item_remove"}));
        // The four names differ, so the first event of each name is also its only one.
        for (const std::string &name : events.names())
            QVERIFY(events.named(name)[0].thread == workerId);
        kiv_source_release(color);
        kiv_scene_release(scene);
    }

    void atomicUpdateDeliversSignalsAfterUnlocking()
    {
        struct Update {
            kiv_source_t *source;
            kivtest::SignalRecorder *events;
            // Starts at -1, so that a callback that never ran cannot be mistaken for one that saw
            // no signal, which gives 0.
            int addsSeenInside = -1;
            std::thread::id thread;
            static void run(void *param, kiv_scene_t *scene)
            {
                auto *self = static_cast<Update *>(param);
                self->thread = std::this_thread::get_id();
                // Both this addition and the hiding below would normally signal at once; inside
                // the update their signals have to wait.
                kiv_sceneitem_t *item = kiv_scene_add(scene, self->source);
                kiv_sceneitem_set_visible(item, false);
                // Asks the recorder while the update is still running: 0 means that "item_add" has
                // not been delivered yet.
                self->addsSeenInside = self->events->count("item_add");
            }
        };
        // A handler that calls back into the engine must not meet a held lock.
        struct Reentrant {
            // Atomic because a thread other than the test's writes it; -1 means that the handler
            // never ran.
            std::atomic<int> itemsSeen{-1};
            static void onAdd(void *param, calldata_t *cd)
            {
                auto *self = static_cast<Reentrant *>(param);
                auto *scene = static_cast<kiv_scene_t *>(calldata_ptr(cd, "scene"));
                // The items are listed on a second thread because a recursive lock would let the
                // signalling thread back in unnoticed. Were the scene still locked, the listing
                // would block and join() would never return.
                std::thread other([self, scene] { self->itemsSeen = int(itemNames(scene).size()); });
                other.join();
            }
        } reentrant;

        kiv_scene_t *scene = kiv_scene_create("Scene");
        kiv_source_t *color = kiv_source_create("color_source", "Color", nullptr, nullptr);
        signal_handler_t *handler = kiv_source_get_signal_handler(kiv_scene_get_source(scene));
        kivtest::SignalRecorder events(handler);
        signal_handler_connect(handler, "item_add", Reentrant::onAdd, &reentrant);

        Update update;
        update.source = color;
        update.events = &events;
        // Runs the callback on the calling thread and delivers the collected signals before it
        // returns, so the checks below need no waiting.
        kiv_scene_atomic_update(scene, Update::run, &update);
        QVERIFY(update.thread == std::this_thread::get_id()); // synchronous
        QCOMPARE(update.addsSeenInside, 0);
        // The signals arrive in the order of the calls that caused them.
        QCOMPARE(events.names(), (std::vector<std::string>{"item_add", "item_visible"}));
        // When "item_add" is delivered, the item is already in the scene for other threads to see.
        QCOMPARE(reentrant.itemsSeen.load(), 1);

        // The handler's param is a local object, so it is disconnected before that object goes out
        // of scope.
        signal_handler_disconnect(handler, "item_add", Reentrant::onAdd, &reentrant);
        kiv_source_release(color);
        kiv_scene_release(scene);
    }

    void sourceCreateHandlerMayWaitForTheMainThread()
    {
        // Like the main window: a scene created on a worker blocks that worker in
        // "source_create" until the main thread has listed the scene's items.
        struct Gate {
            // Guards created and listed, which the worker and the main thread both use.
            std::mutex mutex;
            std::condition_variable changed;
            kiv_scene_t *created = nullptr;
            bool listed = false;
            static void onCreate(void *param, calldata_t *cd)
            {
                auto *self = static_cast<Gate *>(param);
                auto *source = static_cast<kiv_source_t *>(calldata_ptr(cd, "source"));
                std::unique_lock<std::mutex> lock(self->mutex);
                self->created = kiv_scene_from_source(source);
                self->changed.notify_all();
                // Waiting gives up the mutex, so the main thread can take it to set listed. The
                // condition is checked again on each wakeup, which covers spurious ones.
                self->changed.wait(lock, [self] { return self->listed; });
            }
        } gate;
        // Made before the handler is connected: a scene created on this thread afterwards would
        // wait in onCreate for a flag that only this thread sets.
        kiv_scene_t *existing = kiv_scene_create("Existing");
        signal_handler_connect(kiv_get_signal_handler(), "source_create", Gate::onCreate, &gate);

        kiv_scene_t *made = nullptr;
        std::thread worker([&] { made = kiv_scene_create("From worker"); });
        {
            std::unique_lock<std::mutex> lock(gate.mutex);
            QVERIFY(gate.changed.wait_for(lock, std::chrono::seconds(20),
                                          [&] { return gate.created != nullptr; }));
        }
        // The worker sits in the handler; the engine stays usable here.
        QVERIFY(itemNames(gate.created).empty());
        // The new scene can already be found by name, although the call that creates it has not
        // returned on the worker.
        kiv_source_t *found = kiv_get_source_by_name("From worker");
        QVERIFY(found != nullptr);
        kiv_source_release(found);
        // A private source raises no "source_create". A public one would run onCreate on this
        // thread and block it for good.
        kiv_source_t *color = kiv_source_create_private("color_source", "c", nullptr);
        QVERIFY(kiv_scene_add(existing, color) != nullptr);
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            // Set under the mutex, so the change cannot fall between the worker's check of the
            // condition and its going to sleep, where the notification would be lost.
            gate.listed = true;
        }
        gate.changed.notify_all();
        worker.join();
        // The handler was given the same scene that the creating call returns; made is read only
        // after join().
        QVERIFY(made == gate.created);

        signal_handler_disconnect(kiv_get_signal_handler(), "source_create", Gate::onCreate,
                                  &gate);
        kiv_source_release(color);
        kiv_scene_release(made);
        kiv_scene_release(existing);
    }

    void aSceneCannotContainItself()
    {
        kiv_scene_t *outer = kiv_scene_create("Outer");
        kiv_scene_t *inner = kiv_scene_create("Inner");
        // The direct case: a scene as an item of itself.
        QVERIFY(kiv_scene_add(outer, kiv_scene_get_source(outer)) == nullptr);
        QVERIFY(kiv_scene_add(outer, kiv_scene_get_source(inner)) != nullptr);
        // The indirect case: outer already holds inner, so this would close a loop that a walk
        // down the nested items could follow without end.
        QVERIFY(kiv_scene_add(inner, kiv_scene_get_source(outer)) == nullptr);
        QCOMPARE(int(itemNames(inner).size()), 0);

        // A nested scene on the program makes its items active as well.
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "Mic", nullptr, nullptr);
        // Mic now lies two levels down, in inner, which is itself an item of outer.
        kiv_scene_add(inner, mic);
        kiv_set_output_source(0, kiv_scene_get_source(outer));
        QVERIFY(kiv_source_active(mic));
        kiv_set_output_source(0, nullptr);
        // Clearing the output takes the activity back through both levels, not only from the outer
        // scene.
        QVERIFY(!kiv_source_active(mic));

        kiv_source_release(mic);
        kiv_scene_release(inner);
        kiv_scene_release(outer);
    }

    void destroyingASceneReleasesItsItemsSilently()
    {
        kiv_scene_t *scene = kiv_scene_create("Scene");
        kiv_source_t *color = kiv_source_create("color_source", "Color", nullptr, nullptr);
        kiv_sceneitem_t *item = kiv_scene_add(scene, color);
        // Keeps the item beyond its scene, so its state can be checked once the scene is gone.
        kiv_sceneitem_addref(item);
        kiv_weak_source_t *weak = kiv_source_get_weak_source(color);
        // From here on only the item keeps the source alive.
        kiv_source_release(color);

        kivtest::SignalRecorder events(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));
        kiv_scene_release(scene);
        // The items go without a signal of their own, so a listener that keeps a list of them has
        // to drop it on "destroy".
        QCOMPARE(events.count("item_remove"), 0);
        QCOMPARE(events.count("destroy"), 1);
        // The held item is detached, not left pointing at the destroyed scene, and counts as
        // removed.
        QVERIFY(kiv_sceneitem_get_scene(item) == nullptr);
        QVERIFY(kiv_sceneitem_removed(item));
        kiv_sceneitem_release(item);
        // Releasing the last reference to the item also freed the source.
        QVERIFY(kiv_weak_source_get_source(weak) == nullptr);
        kiv_weak_source_release(weak);
    }

    void duplicates_data()
    {
        // The number of a kiv_scene_duplicate_type.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("isPrivate");
        // Whether the copy shows the very sources of the original or duplicates of them.
        QTest::addColumn<bool>("sameSources");
        QTest::newRow("references") << 0 << false << true;
        QTest::newRow("private references") << 2 << true << true;
        QTest::newRow("private copies") << 3 << true << false;
    }

    void duplicates()
    {
        QFETCH(int, type);
        QFETCH(bool, isPrivate);
        QFETCH(bool, sameSources);
        LetterScene letters("AB", "Original");
        // B gets a state unlike that of a new item, so the checks on the copy fail if only the
        // sources were taken over.
        kiv_sceneitem_set_visible(letters.items[1], false);
        vec2 pos{10.0f, 20.0f};
        kiv_sceneitem_set_pos(letters.items[1], &pos);
        // Attached after the original was made, so only what the duplication creates is counted.
        kivtest::SignalRecorder global(kiv_get_signal_handler());

        kiv_scene_t *copy =
            kiv_scene_duplicate(letters.scene, "Copy", kiv_scene_duplicate_type(type));
        QVERIFY(copy && copy != letters.scene);
        // A private copy is neither announced nor, as the next check shows, found by its name.
        QCOMPARE(global.count("source_create"), isPrivate ? 0 : 1);
        kiv_source_t *byName = kiv_get_source_by_name("Copy");
        QCOMPARE(byName != nullptr, !isPrivate);
        // byName is null for the private copies, and the release accepts that.
        kiv_source_release(byName);

        // Copied sources keep their names and order too, which lets the search for "B" below work
        // for all three rows.
        QCOMPARE(itemNames(copy), (std::vector<std::string>{"A", "B"}));
        kiv_sceneitem_t *b = kiv_scene_find_source(copy, "B");
        // Compares pointers, as the name is the same either way: equal for references, different
        // for copies.
        QCOMPARE(kiv_sceneitem_get_source(b) == letters.sources[1], sameSources);
        QVERIFY(!kiv_sceneitem_visible(b));
        vec2 got{};
        kiv_sceneitem_get_pos(b, &got);
        QCOMPARE(got.x, 10.0f);
        QCOMPARE(got.y, 20.0f);
        kiv_scene_release(copy);
    }

    void transformRecord()
    {
        LetterScene letters("A");
        kiv_sceneitem_t *item = letters.items[0];
        kiv_transform_info info{};
        // Filled with the values of a new item, which the checks below pin down: unscaled, placed
        // by its top left corner, without bounds.
        kiv_sceneitem_get_info(item, &info);
        QCOMPARE(info.scale.x, 1.0f);
        QCOMPARE(info.scale.y, 1.0f);
        QCOMPARE(info.alignment, uint32_t(KIV_ALIGN_LEFT | KIV_ALIGN_TOP));
        QCOMPARE(int(info.bounds_type), int(KIV_BOUNDS_NONE));

        kivtest::SignalRecorder events(letters.handler());
        info.pos = {100.0f, 50.0f};
        info.rot = 90.0f;
        // A negative scale is a valid value and has to come back with its sign.
        info.scale = {-1.0f, 2.0f};
        // Zero sets none of the alignment bits. It must be kept as given, not replaced by the
        // default of left and top.
        info.alignment = 0;
        info.bounds_type = KIV_BOUNDS_SCALE_INNER;
        info.bounds_alignment = KIV_ALIGN_RIGHT;
        info.bounds = {1920.0f, 1080.0f};
        kiv_sceneitem_set_info(item, &info);
        // Seven members change in one call, yet a single signal is raised.
        QCOMPARE(events.count("item_transform"), 1);

        vec2 v{};
        // The getters for single values must agree with what was written through the whole record.
        kiv_sceneitem_get_pos(item, &v);
        QCOMPARE(v.x, 100.0f);
        kiv_sceneitem_get_scale(item, &v);
        QCOMPARE(v.x, -1.0f);
        kiv_sceneitem_get_bounds(item, &v);
        QCOMPARE(v.y, 1080.0f);
        QCOMPARE(kiv_sceneitem_get_rot(item), 90.0f);
        QCOMPARE(kiv_sceneitem_get_alignment(item), 0u);
        QCOMPARE(int(kiv_sceneitem_get_bounds_type(item)), int(KIV_BOUNDS_SCALE_INNER));
        QCOMPARE(kiv_sceneitem_get_bounds_alignment(item), uint32_t(KIV_ALIGN_RIGHT));

        kiv_sceneitem_crop crop{1, 2, 3, 4};
        kiv_sceneitem_set_crop(item, &crop);
        kiv_sceneitem_set_rot(item, 45.0f);
        kiv_sceneitem_set_bounds_type(item, KIV_BOUNDS_STRETCH);
        // One signal for the whole record and one each for crop, rotation and bounds type: 1 + 3 =
        // 4.
        QCOMPARE(events.count("item_transform"), 4);
        kiv_sceneitem_crop got{};
        kiv_sceneitem_get_crop(item, &got);
        QCOMPARE(got.left, 1);
        QCOMPARE(got.bottom, 4);

        kiv_data_t *priv = kiv_sceneitem_get_private_settings(item);
        kiv_data_set_string(priv, "color-preset", "1");
        kiv_data_release(priv);
        // Fetched anew after the release: the value is still there, so the getter gives the item's
        // live data and not a copy.
        priv = kiv_sceneitem_get_private_settings(item);
        QCOMPARE(QString(kiv_data_get_string(priv, "color-preset")), QString("1"));
        kiv_data_release(priv);
    }
};

// Nothing here draws or needs a window, so the tests run with a QCoreApplication and without a
// display.
QTEST_GUILESS_MAIN(TestScene)
#include "test_scene.moc"
