// Source types and sources: registry, creation signals, references and weak
// references, names, removal, enumeration, settings, flags and counters.
#include <QTest>
#include <kiv.h>

#include "test_core_support.h"

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace {

/* A test type whose destroy callback and data are observable. */
struct ProbeData {
    // A plain pointer with no reference taken. A strong reference here would keep the source
    // alive, and probe_destroy would never run.
    kiv_source_t *source;
    // Counts probe_update calls only; creating the source adds nothing.
    int updates = 0;
    int activations = 0;
    // A copy of "text" as create or update last saw it, so it lags behind the live settings until
    // the next update.
    std::string last_text;
};

// Goes up only when a destroy callback also finds that a new reference is refused. It lasts for
// the whole process, so a test has to reset it before counting.
std::atomic<int> g_probe_destroyed{0};
// Not owned, and valid only until its source is destroyed. Worker threads create probes too, hence
// the atomic; a test reads it right after its own create.
std::atomic<ProbeData *> g_last_probe{nullptr}; // the most recently created probe

// The settings already contain the defaults at this point, so "text" can be read even if the
// creator did not set it. The returned pointer comes back as data in the other callbacks and
// belongs to the source until probe_destroy frees it.
void *probe_create(kiv_data_t *settings, kiv_source_t *source)
{
    auto *data = new ProbeData();
    data->source = source;
    g_last_probe = data;
    data->last_text = kiv_data_get_string(settings, "text");
    return data;
}

void probe_destroy(void *data)
{
    auto *probe = static_cast<ProbeData *>(data);
    // Destruction is under way: no new strong reference may be handed out.
    if (kiv_source_get_ref(probe->source) == nullptr)
        ++g_probe_destroyed;
    // Ends the allocation made in probe_create. It comes last because the check above reads the
    // source pointer out of the probe.
    delete probe;
}

// Receives the source's settings even when kiv_source_update was given null, which is how a value
// written directly to the live settings reaches last_text.
void probe_update(void *data, kiv_data_t *settings)
{
    auto *probe = static_cast<ProbeData *>(data);
    ++probe->updates;
    probe->last_text = kiv_data_get_string(settings, "text");
}

void probe_defaults(kiv_data_t *settings)
{
    // A default shows through only while no value is set, so a later "hello" takes its place.
    kiv_data_set_default_string(settings, "text", "default text");
}

// Runs when the source goes from inactive to active, not for each increment: two increments and
// one decrement leave activations at 1.
void probe_activate(void *data)
{
    ++static_cast<ProbeData *>(data)->activations;
}

// A fixed value that can only come from this callback. A source of unknown type, which has no such
// callback, reports 0 instead.
uint32_t probe_width(void *)
{
    return 320;
}

const char *probe_name(void *)
{
    return "Probe";
}

// Runs from init, after kiv_startup, before each test. The first registration can succeed again
// each time only because kiv_shutdown forgets the registered types; otherwise this would fail from
// the second test on.
void registerProbe()
{
    // Value-initialised, so the members that are not set below are null or zero instead of
    // indeterminate.
    kiv_source_info info{};
    info.id = "test_probe";
    info.type = KIV_SOURCE_TYPE_INPUT;
    info.output_flags = KIV_SOURCE_VIDEO | KIV_SOURCE_AUDIO;
    info.get_name = probe_name;
    info.create = probe_create;
    info.destroy = probe_destroy;
    info.update = probe_update;
    info.get_defaults = probe_defaults;
    info.activate = probe_activate;
    info.get_width = probe_width;
    QVERIFY(kiv_register_source(&info));
    QVERIFY(!kiv_register_source(&info)); // duplicate id
}

// Collects the ids by index from 0 upwards. enumerate returning false is the only thing that ends
// the loop, and the ids are copied, so the result does not depend on the library's strings.
std::vector<std::string> enumTypes(bool (*enumerate)(size_t, const char **))
{
    std::vector<std::string> ids;
    const char *id = nullptr;
    for (size_t i = 0; enumerate(i, &id); ++i)
        ids.emplace_back(id);
    return ids;
}

} // namespace

class TestSource : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function, and before each row of a data-driven one, so a
    // test cannot rely on sources or settings from an earlier one.
    void init()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        registerProbe();
    }
    void cleanup() { kiv_shutdown(); }

    // Supplies the rows for builtInTypes. kind is the expected numeric source type: 0 for inputs,
    // 1 for filters, 2 for transitions and 3 for scenes and groups.
    void builtInTypes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("configurable");
        // The masks are compared whole, so an unexpected extra bit fails a row just as a missing
        // one does.
        const uint v = KIV_SOURCE_VIDEO, a = KIV_SOURCE_AUDIO, av = 0x7;
        QTest::newRow("scene") << "scene" << 3 << v << 0 << false;
        QTest::newRow("group") << "group" << 3 << v << 0 << false;
        QTest::newRow("camera") << "av_capture_input" << 0 << av << 9 << true;
        QTest::newRow("dshow") << "dshow_input" << 0 << (av | 0x400) << 9 << true;
        QTest::newRow("display") << "display_capture" << 0 << v << 6 << true;
        QTest::newRow("window") << "window_capture" << 0 << v << 7 << true;
        QTest::newRow("media") << "ffmpeg_source" << 0 << av << 11 << true;
        QTest::newRow("image") << "image_source" << 0 << v << 1 << true;
        QTest::newRow("color") << "color_source" << 0 << v << 2 << true;
        // Both text ids have to be registered side by side; the rows differ only in the id and the
        // extra 0x100 bit.
        QTest::newRow("text v1") << "text_ft2_source" << 0 << (v | 0x100) << 10 << true;
        QTest::newRow("text v2") << "text_ft2_source_v2" << 0 << v << 10 << true;
        QTest::newRow("browser") << "browser_source" << 0 << (v | a | 0x20 | 0x800) << 12 << true;
        QTest::newRow("audio in") << "coreaudio_input_capture" << 0 << a << 4 << true;
        QTest::newRow("audio out") << "coreaudio_output_capture" << 0 << a << 5 << true;
        QTest::newRow("noise") << "noise_suppress_filter" << 1 << a << 0 << true;
        QTest::newRow("scroll") << "scroll_filter" << 1 << v << 0 << true;
        QTest::newRow("color key") << "color_key_filter" << 1 << v << 0 << true;
        QTest::newRow("chroma key") << "chroma_key_filter" << 1 << v << 0 << true;
        QTest::newRow("crop") << "crop_filter" << 1 << v << 0 << true;
        QTest::newRow("sharpness") << "sharpness_filter" << 1 << v << 0 << true;
        QTest::newRow("scale") << "scale_filter" << 1 << v << 0 << true;
        // Of the transitions, only the stinger is expected to be configurable.
        QTest::newRow("cut") << "cut_transition" << 2 << v << 0 << false;
        QTest::newRow("fade") << "fade_transition" << 2 << v << 0 << false;
        QTest::newRow("stinger") << "kiv_stinger_transition" << 2 << v << 0 << true;
    }

    // Asks about each type twice, first by id and then through a created instance, and expects the
    // same flags, kind and configurability from both.
    void builtInTypes()
    {
        QFETCH(QString, id);
        QFETCH(int, kind);
        QFETCH(uint, flags);
        QFETCH(int, icon);
        QFETCH(bool, configurable);
        // Holds the UTF-8 bytes for the constData() pointers used below. Calling toUtf8() inside
        // an expression would leave a pointer that is dead after that statement.
        QByteArray raw = id.toUtf8();
        const char *display = kiv_source_get_display_name(raw.constData());
        QVERIFY(display && *display);
        QCOMPARE(kiv_get_source_output_flags(raw.constData()), uint32_t(flags));
        QCOMPARE(int(kiv_source_get_icon_type(raw.constData())), icon);
        QCOMPARE(kiv_is_source_configurable(raw.constData()), configurable);

        std::vector<std::string> listed;
        if (kind == 0)
            listed = enumTypes(kiv_enum_input_types);
        else if (kind == 1)
            listed = enumTypes(kiv_enum_filter_types);
        else if (kind == 2)
            listed = enumTypes(kiv_enum_transition_types);
        // No enumeration is queried for kind 3, so listed is still empty there and the search
        // would fail.
        if (kind != 3)
            QVERIFY(std::find(listed.begin(), listed.end(), raw.constData()) != listed.end());

        kiv_source_t *source = kiv_source_create_private(raw.constData(), "x", nullptr);
        QVERIFY(source);
        QVERIFY(!kiv_obj_invalid(source));
        QCOMPARE(QString(kiv_obj_get_id(source)), id);
        QCOMPARE(int(kiv_source_get_type(source)), kind);
        QCOMPARE(kiv_source_get_output_flags(source), uint32_t(flags));
        QCOMPARE(kiv_source_configurable(source), configurable);
        QCOMPARE(kiv_source_is_group(source), id == "group");
        // A group has the same kind as a scene, but kiv_scene_from_source must return null for it.
        QCOMPARE(kiv_scene_from_source(source) != nullptr, id == "scene");
        kiv_source_release(source);
    }

    void unknownTypes()
    {
        QVERIFY(kiv_source_get_display_name("no_such_type") == nullptr);
        QVERIFY(kiv_source_get_display_name(nullptr) == nullptr);
        // Queries on an unknown id give an empty answer of their own kind: null for the name, 0
        // for the flags and false for configurable.
        QCOMPARE(kiv_get_source_output_flags("no_such_type"), 0u);
        QVERIFY(!kiv_is_source_configurable("no_such_type"));
        // A null id gives no object at all, unlike the unknown id below.
        QVERIFY(kiv_source_create(nullptr, "x", nullptr, nullptr) == nullptr);

        // An unknown type still gives an object, reported invalid, keeping its settings.
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "path", "/tmp/a.png");
        kiv_source_t *source = kiv_source_create_private("old_plugin_source", "Old", settings);
        // The source keeps what it needs from the settings, so the creator can let go at once;
        // "path" is read back below.
        kiv_data_release(settings);
        QVERIFY(source);
        QVERIFY(kiv_obj_invalid(source));
        QCOMPARE(QString(kiv_obj_get_id(source)), QString("old_plugin_source"));
        kiv_data_t *kept = kiv_source_get_settings(source);
        QCOMPARE(QString(kiv_data_get_string(kept, "path")), QString("/tmp/a.png"));
        kiv_data_release(kept);
        QCOMPARE(kiv_source_get_width(source), 0u);
        kiv_source_release(source);
        // Null counts as invalid too, so a caller needs no separate check before asking.
        QVERIFY(kiv_obj_invalid(nullptr));
    }

    void createRaisesSourceCreateOnTheCallingThread()
    {
        // Has to be attached before the first create, or that signal would be missed.
        kivtest::SignalRecorder global(kiv_get_signal_handler());
        kiv_source_t *fromMain = kiv_source_create("test_probe", "Main", nullptr, nullptr);
        kiv_source_t *fromWorker = nullptr;
        std::thread::id workerId;
        std::thread worker([&] {
            workerId = std::this_thread::get_id();
            fromWorker = kiv_source_create("test_probe", "Worker", nullptr, nullptr);
        });
        // Joining first makes fromWorker and workerId readable here. The order of the records is
        // also certain, since the main thread's source was created before the worker started.
        worker.join();

        auto created = global.named("source_create");
        QCOMPARE(int(created.size()), 2);
        QVERIFY(created[0].source == fromMain);
        QVERIFY(created[0].thread == std::this_thread::get_id());
        QVERIFY(created[1].source == fromWorker);
        QVERIFY(created[1].thread == workerId);

        // Private sources raise nothing and are not found by name.
        kiv_source_t *hidden = kiv_source_create_private("test_probe", "Hidden", nullptr);
        QCOMPARE(global.count("source_create"), 2);
        QVERIFY(kiv_get_source_by_name("Hidden") == nullptr);

        // The look-up hands out a reference of its own, which is released apart from the
        // creator's.
        kiv_source_t *found = kiv_get_source_by_name("Worker");
        QVERIFY(found == fromWorker);
        kiv_source_release(found);
        QVERIFY(kiv_get_source_by_name("worker") == nullptr); // exact match only

        for (kiv_source_t *s : {fromMain, fromWorker, hidden})
            kiv_source_release(s);
        QVERIFY(kiv_get_source_by_name("Worker") == nullptr); // gone with its last reference
    }

    void getRefIsRefusedDuringDestruction()
    {
        struct DestroyProbe {
            kiv_source_t *source;
            bool refused = false;
            bool weakRefused = false;
            kiv_weak_source_t *weak;
            // Runs from the source's "destroy" signal, after the last strong reference has gone. A
            // direct request and one through the weak reference must both be refused, or a
            // callback could bring back a source that is about to be freed.
            static void onDestroy(void *param, calldata_t *cd)
            {
                auto *self = static_cast<DestroyProbe *>(param);
                auto *source = static_cast<kiv_source_t *>(calldata_ptr(cd, "source"));
                self->refused = source == self->source && kiv_source_get_ref(source) == nullptr;
                self->weakRefused = kiv_weak_source_get_source(self->weak) == nullptr;
                // Still readable while its handlers run.
                QCOMPARE(QString(kiv_source_get_name(source)), QString("Doomed"));
            }
        } probe;
        // Probes destroyed by earlier tests have counted here as well, so the expected 1 holds
        // only after a reset.
        g_probe_destroyed = 0;
        probe.source = kiv_source_create("test_probe", "Doomed", nullptr, nullptr);
        probe.weak = kiv_source_get_weak_source(probe.source);
        signal_handler_t *handler = kiv_source_get_signal_handler(probe.source);
        // The connection holds a reference on the handler, so the handler pointer is still valid
        // for the disconnect after the source is gone.
        signal_handler_connect_ref(handler, "destroy", DestroyProbe::onDestroy, &probe);

        // While the owner still holds its reference a new one is granted, and giving it back must
        // not start the destruction.
        kiv_source_t *extra = kiv_source_get_ref(probe.source);
        QVERIFY(extra == probe.source);
        kiv_source_release(extra);
        kiv_source_release(probe.source);
        QVERIFY(probe.refused);
        QVERIFY(probe.weakRefused);
        QCOMPARE(g_probe_destroyed.load(), 1);

        // The weak reference outlives the source; the held handler too.
        QVERIFY(kiv_weak_source_get_source(probe.weak) == nullptr);
        // The weak reference no longer stands for a source, so it does not match even the address
        // it was made from.
        QVERIFY(!kiv_weak_source_references_source(probe.weak, probe.source));
        kiv_weak_source_release(probe.weak);
        // Gives back the reference that connect_ref took on the handler.
        signal_handler_disconnect(handler, "destroy", DestroyProbe::onDestroy, &probe);
        // Both release functions have to accept null and do nothing.
        kiv_source_release(nullptr);
        kiv_weak_source_release(nullptr);
    }

    void weakReferencesRaceWithRelease()
    {
        // Threads turn weak references into strong ones while the owner lets go.
        for (int round = 0; round < 50; ++round) {
            kiv_source_t *source = kiv_source_create_private("test_probe", "Racy", nullptr);
            kiv_weak_source_t *weak = kiv_source_get_weak_source(source);
            // Holds the threads back until all three exist, so that their look-ups overlap with
            // the owner's release.
            std::atomic<bool> go{false};
            std::atomic<int> broken{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 3; ++t)
                threads.emplace_back([&] {
                    while (!go) {
                    }
                    for (int i = 0; i < 200; ++i) {
                        // The outcome is either a strong reference, which keeps the name readable
                        // until the release below, or null. Null is final, as a destroyed source
                        // does not come back, so the thread can stop.
                        kiv_source_t *strong = kiv_weak_source_get_source(weak);
                        if (!strong)
                            break;
                        if (std::strcmp(kiv_source_get_name(strong), "Racy") != 0)
                            ++broken;
                        kiv_source_release(strong);
                    }
                });
            go = true;
            // The threads may hold strong references at this moment. The source goes with
            // whichever release comes last, which can be on a worker thread.
            kiv_source_release(source);
            for (auto &thread : threads)
                thread.join();
            QCOMPARE(broken.load(), 0);
            // After the joins no strong reference is left. The weak one may be released only now,
            // since the threads were using it.
            QVERIFY(kiv_weak_source_get_source(weak) == nullptr);
            kiv_weak_source_release(weak);
        }
    }

    void renameRaisesBothSignals()
    {
        kiv_source_t *source = kiv_source_create("test_probe", "Before", nullptr, nullptr);
        // Both recorders are attached after the creation, so what they hold stems from the
        // renames. The same change appears as "source_rename" on the global handler and as
        // "rename" on the source's own.
        kivtest::SignalRecorder global(kiv_get_signal_handler());
        kivtest::SignalRecorder local(kiv_source_get_signal_handler(source));

        kiv_source_set_name(source, "After");
        QCOMPARE(QString(kiv_source_get_name(source)), QString("After"));
        auto renamed = global.named("source_rename");
        QCOMPARE(int(renamed.size()), 1);
        QVERIFY(renamed[0].source == source);
        QCOMPARE(renamed[0].new_name, std::string("After"));
        QCOMPARE(renamed[0].prev_name, std::string("Before"));
        auto localRenamed = local.named("rename");
        QCOMPARE(int(localRenamed.size()), 1);
        QCOMPARE(localRenamed[0].new_name, std::string("After"));
        QCOMPARE(localRenamed[0].prev_name, std::string("Before"));

        kiv_source_set_name(source, "After"); // unchanged: nothing
        // A null name is ignored as well: the signal count stays at 1 and "After" is still found
        // below.
        kiv_source_set_name(source, nullptr);
        QCOMPARE(global.count("source_rename"), 1);

        QVERIFY(kiv_get_source_by_name("Before") == nullptr);
        kiv_source_t *found = kiv_get_source_by_name("After");
        QVERIFY(found == source);
        kiv_source_release(found);
        kiv_source_release(source);
    }

    // Sources sharing a name: the look-up gives the one created first, also
    // after renames move sources away from the name and back to it.
    void sharedNameFindsTheFirstCreated()
    {
        kiv_source_t *first = kiv_source_create("test_probe", "Same", nullptr, nullptr);
        kiv_source_t *second = kiv_source_create("test_probe", "Same", nullptr, nullptr);
        // Drops the reference before returning, so the result is good only for comparing
        // addresses. If nothing is found the null passes through both calls, which the last check
        // depends on.
        auto found = [] {
            kiv_source_t *source = kiv_get_source_by_name("Same");
            kiv_source_release(source);
            return source;
        };
        QVERIFY(found() == first);
        kiv_source_set_name(first, "Other");
        QVERIFY(found() == second);
        // Taking the name back puts first ahead of second again, so precedence follows creation
        // and not the moment a name was taken.
        kiv_source_set_name(first, "Same");
        QVERIFY(found() == first);
        // Takes first out of the look-up although the test still holds its reference and its name
        // is still "Same".
        kiv_source_remove(first);
        QVERIFY(found() == second);
        kiv_source_release(first);
        kiv_source_release(second);
        QVERIFY(found() == nullptr);
    }

    void removeKeepsHandlesButLeavesLookups()
    {
        kiv_source_t *source = kiv_source_create("test_probe", "Camera", nullptr, nullptr);
        kiv_scene_t *sceneA = kiv_scene_create("A");
        kiv_scene_t *sceneB = kiv_scene_create("B");
        kiv_sceneitem_t *itemA = kiv_scene_add(sceneA, source);
        // Added twice here and once to sceneA. The different numbers show that a scene loses both
        // of its items, and that it hears only about its own.
        kiv_scene_add(sceneB, source);
        kiv_scene_add(sceneB, source);
        // itemA is used after it has left the scene, so the test needs a reference of its own.
        kiv_sceneitem_addref(itemA);

        kivtest::SignalRecorder global(kiv_get_signal_handler());
        kivtest::SignalRecorder local(kiv_source_get_signal_handler(source));
        kivtest::SignalRecorder onA(kiv_source_get_signal_handler(kiv_scene_get_source(sceneA)));
        kivtest::SignalRecorder onB(kiv_source_get_signal_handler(kiv_scene_get_source(sceneB)));

        kiv_source_remove(source);
        kiv_source_remove(source); // idempotent
        QVERIFY(kiv_source_removed(source));
        // Two calls to kiv_source_remove but one signal on each handler. The scenes report one and
        // two items, matching how often the source was added.
        QCOMPARE(global.count("source_remove"), 1);
        QCOMPARE(local.count("remove"), 1);
        QCOMPARE(onA.count("item_remove"), 1);
        QCOMPARE(onB.count("item_remove"), 2);
        QVERIFY(onA.named("item_remove")[0].item == itemA);
        QVERIFY(onA.named("item_remove")[0].scene == sceneA);

        QVERIFY(kiv_get_source_by_name("Camera") == nullptr);
        QVERIFY(kiv_scene_find_source(sceneB, "Camera") == nullptr);
        int listed = 0;
        // The callback is a plain function pointer and cannot capture, so listed travels through
        // param. Returning true keeps the walk going.
        kiv_enum_sources(
            [](void *param, kiv_source_t *s) {
                if (std::strcmp(kiv_source_get_name(s), "Camera") == 0)
                    ++*static_cast<int *>(param);
                return true;
            },
            &listed);
        QCOMPARE(listed, 0);

        // Held handles stay usable.
        QCOMPARE(QString(kiv_source_get_name(source)), QString("Camera"));
        QVERIFY(kiv_sceneitem_get_source(itemA) == source);
        // A removed item still answers for its source but no longer belongs to a scene, so callers
        // that keep items must expect null here.
        QVERIFY(kiv_sceneitem_get_scene(itemA) == nullptr);
        QVERIFY(kiv_scene_add(sceneA, source) == nullptr); // a removed source stays out

        kiv_sceneitem_release(itemA);
        // Removal did not use up the creator's reference; it still has to be released.
        kiv_source_release(source);
        kiv_scene_release(sceneA);
        kiv_scene_release(sceneB);
    }

    void enumerationMayRemoveItsSource()
    {
        const char *names[] = {"One", "Two", "Three"};
        std::vector<kiv_source_t *> sources;
        for (const char *name : names)
            sources.push_back(kiv_source_create("test_probe", name, nullptr, nullptr));

        std::vector<std::string> seen;
        // Each source is removed during its own visit. The walk must neither skip a neighbour nor
        // stop early because of that, so three names are expected.
        kiv_enum_sources(
            [](void *param, kiv_source_t *s) {
                static_cast<std::vector<std::string> *>(param)->push_back(kiv_source_get_name(s));
                kiv_source_remove(s);
                return true;
            },
            &seen);
        QCOMPARE(int(seen.size()), 3);
        QCOMPARE(seen[0], std::string("One")); // creation order
        for (kiv_source_t *s : sources)
            QVERIFY(kiv_source_removed(s));

        // False stops the walk.
        kiv_source_t *a = kiv_source_create("test_probe", "A", nullptr, nullptr);
        kiv_source_t *b = kiv_source_create("test_probe", "B", nullptr, nullptr);
        int calls = 0;
        kiv_enum_sources(
            [](void *param, kiv_source_t *) {
                ++*static_cast<int *>(param);
                return false;
            },
            &calls);
        // A and B are both still listed, so a walk that ignored the false would make 2 calls.
        QCOMPARE(calls, 1);
        // The three removed sources still carry the references from their creation.
        for (kiv_source_t *s : sources)
            kiv_source_release(s);
        kiv_source_release(a);
        kiv_source_release(b);
    }

    void settingsAreLiveAndUpdatesReachTheSource()
    {
        kiv_data_t *initial = kiv_data_create();
        // Only "size" is given, so the "text" seen in probe_create has to come from
        // probe_defaults.
        kiv_data_set_int(initial, "size", 12);
        kiv_source_t *source = kiv_source_create("test_probe", "Text", initial, nullptr);
        kiv_data_release(initial);
        ProbeData *probe = g_last_probe;
        QCOMPARE(probe->last_text, std::string("default text")); // defaults before create

        // This is the source's own settings object and not a snapshot. The reference is kept
        // across the updates below so that their effect can be seen through it.
        kiv_data_t *settings = kiv_source_get_settings(source);
        QCOMPARE(kiv_data_get_int(settings, "size"), 12LL);
        QCOMPARE(QString(kiv_data_get_string(settings, "text")), QString("default text"));

        kiv_data_t *change = kiv_data_create();
        kiv_data_set_string(change, "text", "hello");
        // Merges the change into the settings instead of replacing them: "text" becomes "hello"
        // while "size" stays 12.
        kiv_source_update(source, change);
        kiv_data_release(change);
        QCOMPARE(QString(kiv_data_get_string(settings, "text")), QString("hello")); // live
        QCOMPARE(kiv_data_get_int(settings, "size"), 12LL);                      // kept
        QCOMPARE(probe->updates, 1);
        QCOMPARE(probe->last_text, std::string("hello"));

        // Writing to the live object does not notify the source by itself. updates goes from 1 to
        // 2 only through the call that follows.
        kiv_data_set_string(settings, "text", "direct");
        kiv_source_update(source, nullptr); // re-applies the current settings
        QCOMPARE(probe->updates, 2);
        QCOMPARE(probe->last_text, std::string("direct"));
        QCOMPARE(kiv_source_get_width(source), 320u);
        kiv_data_release(settings);

        kiv_data_t *priv = kiv_source_get_private_settings(source);
        kiv_data_set_bool(priv, "mixer_hidden", true);
        kiv_data_release(priv);
        // Fetched a second time to show that the flag was stored in the source and not in a
        // temporary copy.
        priv = kiv_source_get_private_settings(source);
        QVERIFY(kiv_data_get_bool(priv, "mixer_hidden"));
        kiv_data_release(priv);

        // The copy takes over the settings and the private settings. With false as the last
        // argument it can also be looked up by name, as checked below.
        kiv_source_t *copy = kiv_source_duplicate(source, "Text 2", false);
        QVERIFY(copy && copy != source);
        kiv_data_t *copied = kiv_source_get_settings(copy);
        QCOMPARE(QString(kiv_data_get_string(copied, "text")), QString("direct"));
        kiv_data_release(copied);
        priv = kiv_source_get_private_settings(copy);
        QVERIFY(kiv_data_get_bool(priv, "mixer_hidden"));
        kiv_data_release(priv);
        kiv_source_t *found = kiv_get_source_by_name("Text 2");
        QVERIFY(found == copy);
        kiv_source_release(found);

        kiv_source_release(copy);
        kiv_source_release(source);
    }

    void flagsEnableAndCounters()
    {
        kiv_source_t *source = kiv_source_create("test_probe", "Mic", nullptr, nullptr);
        ProbeData *probe = g_last_probe;
        kivtest::SignalRecorder global(kiv_get_signal_handler());
        kivtest::SignalRecorder local(kiv_source_get_signal_handler(source));

        kiv_source_set_flags(source, KIV_SOURCE_FLAG_FORCE_MONO);
        // Setting the same flags again is no change, so it must not raise a second "update_flags".
        // The repeated kiv_source_set_enabled below follows the same rule.
        kiv_source_set_flags(source, KIV_SOURCE_FLAG_FORCE_MONO);
        QCOMPARE(kiv_source_get_flags(source), uint32_t(KIV_SOURCE_FLAG_FORCE_MONO));
        QCOMPARE(local.count("update_flags"), 1);
        QCOMPARE(local.named("update_flags")[0].flags, 2LL);

        QVERIFY(kiv_source_enabled(source));
        kiv_source_set_enabled(source, false);
        kiv_source_set_enabled(source, false);
        QVERIFY(!kiv_source_enabled(source));
        QCOMPARE(local.count("enable"), 1);
        QVERIFY(!local.named("enable")[0].enabled);

        // The active count goes 1, 2, 1 here, and only the step from 0 to 1 activates. The next
        // decrement takes it to 0 and raises the one "source_deactivate".
        kiv_source_inc_active(source);
        kiv_source_inc_active(source);
        kiv_source_dec_active(source);
        QVERIFY(kiv_source_active(source));
        QCOMPARE(global.count("source_activate"), 1);
        QCOMPARE(probe->activations, 1);
        kiv_source_dec_active(source);
        QVERIFY(!kiv_source_active(source));
        QCOMPARE(global.count("source_deactivate"), 1);
        // Compares the whole sequence on the source's own handler, so a repeated, missing or
        // misplaced signal fails here.
        QCOMPARE(local.names(), (std::vector<std::string>{"update_flags", "enable", "activate",
                                                          "deactivate"}));

        // Showing has a count of its own: raising it must leave the source inactive.
        kiv_source_inc_showing(source);
        QVERIFY(kiv_source_showing(source));
        QVERIFY(!kiv_source_active(source));
        kiv_source_dec_showing(source);
        QVERIFY(!kiv_source_showing(source));
        kiv_source_release(source);
    }

    void concurrentCreationAndLookups()
    {
        std::vector<std::thread> threads;
        std::atomic<int> found{0};
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t, &found] {
                for (int i = 0; i < 50; ++i) {
                    // Unique per thread and round, for example "S2_7" and then "S2_7r", so a
                    // look-up can match only the source this thread has just made.
                    std::string name = "S" + std::to_string(t) + "_" + std::to_string(i);
                    kiv_source_t *s = kiv_source_create("test_probe", name.c_str(), nullptr, nullptr);
                    kiv_source_set_name(s, (name + "r").c_str());
                    kiv_source_t *look = kiv_get_source_by_name((name + "r").c_str());
                    if (look == s)
                        ++found;
                    kiv_source_release(look);
                    // Odd rounds remove the source explicitly and even rounds only release it;
                    // either way it has to leave the list.
                    if (i % 2)
                        kiv_source_remove(s);
                    kiv_source_release(s);
                }
            });
        for (auto &thread : threads)
            thread.join();
        // Four threads with 50 rounds each make 200. Fewer would mean that a look-up missed a
        // rename its own thread had already finished.
        QCOMPARE(found.load(), 200);
        int left = 0;
        kiv_enum_sources(
            [](void *param, kiv_source_t *) {
                ++*static_cast<int *>(param);
                return true;
            },
            &left);
        // With the threads joined and their references gone, no source may still be listed.
        QCOMPARE(left, 0);
    }
};

QTEST_GUILESS_MAIN(TestSource)
#include "test_source.moc"
