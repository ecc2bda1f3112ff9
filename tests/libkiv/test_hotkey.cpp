// Hotkeys: key names and texts (multi-character keys), native key codes,
// registration signals, save/load round trips, load_bindings, injected
// presses and releases, pairs, rerouting and registerer data.
#include <QTest>
#include <kiv.h>

#include "test_core_support.h"

#include <string>
#include <vector>

// Each test starts the engine, registers hotkeys whose callbacks write to a local record, binds
// them, injects key events and compares the record with what should have fired. The callbacks are
// plain functions, so their state travels through the data pointer given at registration. Hotkeys
// belong either to the frontend, as single ones or pairs, or to a source, output or service, which
// takes them along when it is destroyed. Signals and enumeration show the same registrations from
// outside. Engine-wide switches that a test changes are put back after it, before the engine shuts
// down.
Q_DECLARE_METATYPE(kiv_key_combination)

namespace {

struct Fired {
    kiv_hotkey_id id;
    bool pressed;
};

// The receiver behind the test hotkeys. Registration takes its address as callback data, so it has
// to stay alive for as long as a hotkey can still fire into it.
struct Sink {
    std::vector<Fired> fired;
    // What a pair half reports back: true means it acted, false passes the press on to the other
    // half.
    bool pair_result = true;
    static void single(void *data, kiv_hotkey_id id, kiv_hotkey_t *, bool pressed)
    {
        static_cast<Sink *>(data)->fired.push_back({id, pressed});
    }
    // Both halves share one pair id, so the id is read from the hotkey itself. That lets a test
    // tell the start half from the stop half.
    static bool half(void *data, kiv_hotkey_pair_id, kiv_hotkey_t *key, bool pressed)
    {
        auto *self = static_cast<Sink *>(data);
        self->fired.push_back({kiv_hotkey_get_id(key), pressed});
        return self->pair_result;
    }
};

// Takes the place of the hotkey callbacks while rerouting is on. It only notes the event; the test
// decides when the real callback is triggered.
struct Router {
    std::vector<Fired> routed;
    static void route(void *data, kiv_hotkey_id id, bool pressed)
    {
        static_cast<Router *>(data)->routed.push_back({id, pressed});
    }
};

std::string text_of(kiv_key_combination combination)
{
    dstr text;
    dstr_init(&text);
    kiv_key_combination_to_str(combination, &text);
    // The array can be null when no text was written, and a std::string must not be built from
    // null. The copy is made before dstr_free releases the buffer.
    std::string result = text.array ? text.array : "";
    dstr_free(&text);
    return result;
}

kiv_key_combination combo(uint32_t modifiers, kiv_key_t key)
{
    kiv_key_combination c;
    c.modifiers = modifiers;
    c.key = key;
    return c;
}

} // namespace

class TestHotkey : public QObject {
    Q_OBJECT

private slots:
    // Qt runs this before each test function and each data row, so every case starts with a fresh
    // engine. A failure here skips the case.
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    // Runs even when a check has ended the test early. The routing function may still point to a
    // Router on that test's stack, so it is removed before shutdown.
    void cleanup()
    {
        kiv_hotkey_enable_callback_rerouting(false);
        kiv_hotkey_set_callback_routing_func(nullptr, nullptr);
        kiv_hotkey_enable_background_press(true);
        kiv_shutdown();
    }

    // Qt pairs this table with keyNames by the _data suffix and runs that test once per row.
    void keyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("nativeKey");
        QTest::addColumn<QString>("text");
        // The native code is that of the lower-case letter, while the displayed text is the
        // capital.
        QTest::newRow("letter") << "KIV_KEY_A" << int('a') << "A";
        QTest::newRow("digit") << "KIV_KEY_7" << int('7') << "7";
        QTest::newRow("F12") << "KIV_KEY_F12" << 0xffc9 << "F12";
        QTest::newRow("F1") << "KIV_KEY_F1" << 0xffbe << "F1";
        QTest::newRow("space") << "KIV_KEY_SPACE" << 0x20 << "Space";
        QTest::newRow("up") << "KIV_KEY_UP" << 0xff52 << "Up";
        QTest::newRow("page down") << "KIV_KEY_PAGEDOWN" << 0xff56 << "Page Down";
        QTest::newRow("escape") << "KIV_KEY_ESCAPE" << 0xff1b << "Escape";
        QTest::newRow("numpad 5") << "KIV_KEY_NUM5" << 0xffb5 << "Num 5";
        QTest::newRow("comma") << "KIV_KEY_COMMA" << int(',') << ",";
    }

    void keyNames()
    {
        QFETCH(QString, name);
        QFETCH(int, nativeKey);
        QFETCH(QString, text);
        kiv_key_t key = kiv_key_from_name(name.toUtf8().constData());
        QVERIFY(key != KIV_KEY_NONE);
        QCOMPARE(QString(kiv_key_to_name(key)), name);
        QCOMPARE(kiv_key_from_virtual_key(nativeKey), key);
        // Goes from key to native code and back, comparing keys rather than codes. A key may
        // therefore map to a different native code than the row's, as long as that code leads back
        // to the same key.
        QCOMPARE(kiv_key_from_virtual_key(kiv_key_to_virtual_key(key)), key);
        QCOMPARE(QString::fromStdString(text_of(combo(0, key))), text);
    }

    void unknownNamesAndMouseButtons()
    {
        QCOMPARE(kiv_key_from_name("KIV_KEY_NOPE"), KIV_KEY_NONE);
        QCOMPARE(kiv_key_from_name(nullptr), KIV_KEY_NONE);
        // Mouse buttons are numbered without gaps: MOUSE3 is 435, so MOUSE27 is 435 + 24 = 459,
        // the value used on the next line.
        QCOMPARE(int(kiv_key_from_name("KIV_KEY_MOUSE3")), 435);
        QCOMPARE(QString(kiv_key_to_name(kiv_key_t(459))), QString("KIV_KEY_MOUSE27"));
        QCOMPARE(kiv_key_from_virtual_key(0x12345), KIV_KEY_NONE);
    }

    void combinationText()
    {
        // Modifier symbols in a fixed order, then the key's text, no separators.
        QCOMPARE(text_of(combo(INTERACT_ALT_KEY, KIV_KEY_A)), std::string("\u2325A"));
        // The flags are combined into one mask, so the order written here is lost. The text comes
        // out as control, option, shift, command, then F12.
        QCOMPARE(text_of(combo(INTERACT_COMMAND_KEY | INTERACT_SHIFT_KEY | INTERACT_ALT_KEY |
                                   INTERACT_CONTROL_KEY,
                               KIV_KEY_F12)),
                 std::string("\u2303\u2325\u21e7\u2318F12"));
        // With neither a key nor modifiers the text is empty; there is no placeholder.
        QCOMPARE(text_of(combo(0, KIV_KEY_NONE)), std::string());

        // Zeroed first, so the space text is the only one supplied. The size passed along tells
        // the library how much of the struct the caller has.
        kiv_hotkeys_translations texts{};
        texts.space = "空格";
        kiv_hotkeys_set_translations_s(&texts, sizeof(texts));
        QCOMPARE(text_of(combo(INTERACT_CONTROL_KEY, KIV_KEY_SPACE)), std::string("\u2303空格"));
    }

    void saveLoadRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<uint>("modifiers");
        QTest::newRow("alt A") << "KIV_KEY_A" << uint(INTERACT_ALT_KEY);
        QTest::newRow("F12") << "KIV_KEY_F12" << 0u;
        QTest::newRow("ctrl shift Space") << "KIV_KEY_SPACE"
                                          << uint(INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY);
        QTest::newRow("command Left") << "KIV_KEY_LEFT" << uint(INTERACT_COMMAND_KEY);
        QTest::newRow("numpad minus") << "KIV_KEY_NUMMINUS" << 0u;
        QTest::newRow("mouse 4") << "KIV_KEY_MOUSE4" << uint(INTERACT_SHIFT_KEY);
    }

    // Binds the first hotkey directly and the second only from the first one's saved data. If one
    // injected event then fires both, nothing was lost on the way through JSON.
    void saveLoadRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(uint, modifiers);
        Sink sink;
        // Both hotkeys write to the same sink, so the order of its entries shows which one fired
        // first.
        kiv_hotkey_id first = kiv_hotkey_register_frontend("Test.First", "first", Sink::single, &sink);
        kiv_hotkey_id second =
            kiv_hotkey_register_frontend("Test.Second", "second", Sink::single, &sink);

        kiv_key_combination bound = combo(modifiers, kiv_key_from_name(key.toUtf8().constData()));
        kiv_hotkey_load_bindings(first, &bound, 1);
        // The caller owns the saved array and each item taken from it, hence the separate releases
        // below.
        kiv_data_array_t *saved = kiv_hotkey_save(first);
        QCOMPARE(kiv_data_array_count(saved), size_t(1));
        kiv_data_t *item = kiv_data_array_item(saved, 0);
        QCOMPARE(QString(kiv_data_get_string(item, "key")), key);
        // Only alt and control are read from the item here. Shift and command are covered by the
        // injected event further down, which needs all modifiers to match.
        QCOMPARE(kiv_data_get_bool(item, "alt"), bool(modifiers & INTERACT_ALT_KEY));
        QCOMPARE(kiv_data_get_bool(item, "control"), bool(modifiers & INTERACT_CONTROL_KEY));
        kiv_data_release(item);

        // Through the JSON text of a settings object, as the profile stores it.
        kiv_data_t *entry = kiv_data_create();
        kiv_data_set_array(entry, "bindings", saved);
        // Copied into a string of its own because the entry is released on the next line.
        std::string json = kiv_data_get_json(entry);
        kiv_data_release(entry);
        kiv_data_array_release(saved);
        kiv_data_t *parsed = kiv_data_create_from_json(json.c_str());
        kiv_data_array_t *bindings = kiv_data_get_array(parsed, "bindings");
        kiv_hotkey_load(second, bindings);
        kiv_data_array_release(bindings);
        kiv_data_release(parsed);

        kiv_hotkey_inject_event(bound, true);
        kiv_hotkey_inject_event(bound, false);
        QCOMPARE(int(sink.fired.size()), 4); // both hotkeys, press and release
        QCOMPARE(sink.fired[0].id, first);
        QCOMPARE(sink.fired[1].id, second);
        // One event serves both hotkeys before the next is handled: entries 0 and 1 are the
        // presses, 2 and 3 the releases.
        QVERIFY(sink.fired[0].pressed && !sink.fired[2].pressed);

        kiv_hotkey_unregister(first);
        kiv_hotkey_unregister(second);
    }

    void loadNullUnbindsAndUnknownIdSavesNothing()
    {
        Sink sink;
        kiv_hotkey_id id = kiv_hotkey_register_frontend("Test.X", "x", Sink::single, &sink);
        kiv_key_combination bound = combo(0, KIV_KEY_F5);
        kiv_hotkey_load_bindings(id, &bound, 1);
        // A null array removes the binding that was just set; it does not leave it as it was.
        kiv_hotkey_load(id, nullptr);
        // A known hotkey without bindings saves as an empty array, while an unknown id gives null.
        // Callers can tell the two apart.
        kiv_data_array_t *saved = kiv_hotkey_save(id);
        QCOMPARE(kiv_data_array_count(saved), size_t(0));
        kiv_data_array_release(saved);
        QVERIFY(kiv_hotkey_save(KIV_INVALID_HOTKEY_ID) == nullptr);
        // An empty combination clears.
        kiv_hotkey_load_bindings(id, &bound, 1);
        // The binding was loaded again just before, so the silent sink below proves that the empty
        // combination removed it.
        kiv_key_combination empty = combo(0, KIV_KEY_NONE);
        kiv_hotkey_load_bindings(id, &empty, 1);
        kiv_hotkey_inject_event(bound, true);
        QVERIFY(sink.fired.empty());
        kiv_hotkey_unregister(id);
    }

    void signalsAndGetters()
    {
        kivtest::SignalRecorder recorder(kiv_get_signal_handler());
        std::vector<std::pair<std::string, kiv_hotkey_id>> seen;
        // Captures nothing, so it converts to the plain function pointer that the signal handler
        // takes. Disconnecting needs this same function and data pointer again.
        auto handler = [](void *data, const char *signal, calldata_t *cd) {
            auto *list = static_cast<std::vector<std::pair<std::string, kiv_hotkey_id>> *>(data);
            auto *key = static_cast<kiv_hotkey_t *>(calldata_ptr(cd, "key"));
            // The hotkey is still readable when "hotkey_unregister" arrives.
            list->emplace_back(signal, kiv_hotkey_get_id(key));
        };
        // Connected before the hotkey exists, so that its registration is the first entry in the
        // list.
        signal_handler_connect_global(kiv_get_signal_handler(), handler, &seen);

        Sink sink;
        kiv_hotkey_id id = kiv_hotkey_register_frontend("Test.Name", "Desc", Sink::single, &sink);
        kiv_key_combination bound = combo(INTERACT_SHIFT_KEY, KIV_KEY_B);
        kiv_hotkey_load_bindings(id, &bound, 1);
        // Exactly two signals so far: one for the registration at index 0, one for the changed
        // bindings at index 1.
        QCOMPARE(seen.size(), size_t(2));
        QCOMPARE(seen[1], std::make_pair(std::string("hotkey_bindings_changed"), id));

        kiv_hotkey_set_description(id, "New");
        // The type starts at -1, which is no expected result, so reading 0 later proves that the
        // callback ran and wrote it.
        struct Found {
            kiv_hotkey_id id;
            std::string name, description;
            int type;
            kiv_hotkey_id partner;
        } found{KIV_INVALID_HOTKEY_ID, "", "", -1, 0};
        kiv_enum_hotkeys(
            [](void *data, kiv_hotkey_id hid, kiv_hotkey_t *key) {
                auto *f = static_cast<Found *>(data);
                f->id = hid;
                // Name and description are copied into strings, so the comparisons after the
                // enumeration do not depend on the hotkey's own memory.
                f->name = kiv_hotkey_get_name(key);
                f->description = kiv_hotkey_get_description(key);
                f->type = kiv_hotkey_get_registerer_type(key);
                f->partner = kiv_hotkey_get_pair_partner_id(key);
                return true;
            },
            &found);
        QCOMPARE(found.id, id);
        QCOMPARE(found.name, std::string("Test.Name"));
        QCOMPARE(found.description, std::string("New"));
        // Type 0 is a frontend hotkey; one registered by a source reports 1, as a later test
        // shows.
        QCOMPARE(found.type, 0);
        QCOMPARE(found.partner, KIV_INVALID_HOTKEY_ID);

        int bindings = 0;
        kiv_enum_hotkey_bindings(
            [](void *data, size_t, kiv_hotkey_binding_t *binding) {
                ++*static_cast<int *>(data);
                kiv_key_combination c = kiv_hotkey_binding_get_key_combination(binding);
                return c.key == KIV_KEY_B && c.modifiers == INTERACT_SHIFT_KEY &&
                       kiv_hotkey_binding_get_hotkey_id(binding) != KIV_INVALID_HOTKEY_ID;
            },
            &bindings);
        QCOMPARE(bindings, 1);

        kiv_hotkey_unregister(id);
        QCOMPARE(seen.back(), std::make_pair(std::string("hotkey_unregister"), id));
        // The handler holds the address of a local list, so it has to go before the list does;
        // shutdown comes only after this function returns.
        signal_handler_disconnect_global(kiv_get_signal_handler(), handler, &seen);
        QCOMPARE(recorder.count("hotkey_register"), 1);
    }

    // A press must carry exactly the bound modifiers, while a release is matched by the key alone,
    // since a user may let go of the modifiers first.
    void injectionNeedsExactModifiers()
    {
        Sink sink;
        kiv_hotkey_id id = kiv_hotkey_register_frontend("Test.Rec", "rec", Sink::single, &sink);
        kiv_key_combination bound = combo(INTERACT_CONTROL_KEY, KIV_KEY_F12);
        kiv_hotkey_load_bindings(id, &bound, 1);

        // For a binding of control+F12, plain F12 has too few modifiers and control+alt+F12 too
        // many. Neither fires.
        kiv_hotkey_inject_event(combo(0, KIV_KEY_F12), true);
        kiv_hotkey_inject_event(combo(INTERACT_CONTROL_KEY | INTERACT_ALT_KEY, KIV_KEY_F12), true);
        QVERIFY(sink.fired.empty());
        kiv_hotkey_inject_event(bound, true);
        kiv_hotkey_inject_event(bound, true); // held: no second press
        kiv_hotkey_inject_event(combo(0, KIV_KEY_F12), false); // release with modifiers up
        // Two entries from the last three events: the first press and the release. The repeated
        // press added nothing.
        QCOMPARE(int(sink.fired.size()), 2);
        QVERIFY(sink.fired[0].pressed && !sink.fired[1].pressed);

        // The hotkey was released above, so the next press is ignored because of this switch and
        // not because the key still counts as held.
        kiv_hotkey_enable_background_press(false);
        kiv_hotkey_inject_event(bound, true);
        QCOMPARE(int(sink.fired.size()), 2);
        kiv_hotkey_unregister(id);
    }

    // Covers the two halves as linked hotkeys, loading both at once, and the choice between them
    // when they share one key.
    void pairs()
    {
        Sink sink;
        kivtest::SignalRecorder recorder(kiv_get_signal_handler());
        kiv_hotkey_pair_id pair = kiv_hotkey_pair_register_frontend(
            "Test.Start", "start", "Test.Stop", "stop", Sink::half, Sink::half, &sink, &sink);
        QVERIFY(pair != KIV_INVALID_HOTKEY_PAIR_ID);
        QCOMPARE(recorder.count("hotkey_register"), 2);

        // These pointers belong to the engine and are used only while the pair is registered. The
        // start half is expected first, in the order of registration.
        std::vector<kiv_hotkey_t *> halves;
        kiv_enum_hotkeys(
            [](void *data, kiv_hotkey_id, kiv_hotkey_t *key) {
                static_cast<std::vector<kiv_hotkey_t *> *>(data)->push_back(key);
                return true;
            },
            &halves);
        QCOMPARE(int(halves.size()), 2);
        kiv_hotkey_id start = kiv_hotkey_get_id(halves[0]);
        kiv_hotkey_id stop = kiv_hotkey_get_id(halves[1]);
        QCOMPARE(kiv_hotkey_get_pair_partner_id(halves[0]), stop);
        QCOMPARE(kiv_hotkey_get_pair_partner_id(halves[1]), start);

        // Separate keys through pair_load.
        kiv_key_combination f1 = combo(0, KIV_KEY_F1), f2 = combo(0, KIV_KEY_F2);
        kiv_hotkey_load_bindings(start, &f1, 1);
        kiv_hotkey_load_bindings(stop, &f2, 1);
        kiv_data_array_t *a0 = kiv_hotkey_save(start);
        kiv_data_array_t *a1 = kiv_hotkey_save(stop);
        // The start half was saved with F1 and the stop half with F2. Passing the arrays the other
        // way round gives F1 to the stop half, which is why the press below reports stop.
        kiv_hotkey_pair_load(pair, a1, a0); // swapped
        kiv_data_array_release(a0);
        kiv_data_array_release(a1);
        kiv_hotkey_inject_event(f1, true);
        QCOMPARE(int(sink.fired.size()), 1);
        QCOMPARE(sink.fired[0].id, stop);
        kiv_hotkey_inject_event(f1, false);

        // One key for both halves: the start half first, the stop half when
        // the start half did not act.
        kiv_hotkey_load_bindings(start, &f2, 1);
        kiv_hotkey_load_bindings(stop, &f2, 1);
        sink.fired.clear();
        kiv_hotkey_inject_event(f2, true);
        QCOMPARE(int(sink.fired.size()), 1);
        QCOMPARE(sink.fired[0].id, start);
        // Released before the sink is cleared, so the next press counts as a new one and the
        // release leaves no entry behind.
        kiv_hotkey_inject_event(f2, false);
        sink.fired.clear();
        // Now the start half is called and reports that it did not act, so the same press goes on
        // to the stop half: entry 0 is start, entry 1 is stop.
        sink.pair_result = false;
        kiv_hotkey_inject_event(f2, true);
        QCOMPARE(int(sink.fired.size()), 2);
        QCOMPARE(sink.fired[1].id, stop);

        // Drops the signals recorded so far, leaving just the two from unregistering, one for each
        // half.
        recorder.clear();
        kiv_hotkey_pair_unregister(pair);
        QCOMPARE(recorder.count("hotkey_unregister"), 2);
        // The old pointers refer to hotkeys that are gone, so they are dropped before the list is
        // filled again.
        halves.clear();
        kiv_enum_hotkeys(
            [](void *data, kiv_hotkey_id, kiv_hotkey_t *key) {
                static_cast<std::vector<kiv_hotkey_t *> *>(data)->push_back(key);
                return true;
            },
            &halves);
        QVERIFY(halves.empty());
    }

    // With rerouting on, an event goes to the routing function instead of the callback. The
    // callback runs only once the id and state are handed back through the trigger.
    void rerouting()
    {
        Sink sink;
        Router router;
        kiv_hotkey_id id = kiv_hotkey_register_frontend("Test.R", "r", Sink::single, &sink);
        kiv_key_combination bound = combo(0, KIV_KEY_SPACE);
        kiv_hotkey_load_bindings(id, &bound, 1);
        kiv_hotkey_enable_callback_rerouting(true);
        kiv_hotkey_set_callback_routing_func(Router::route, &router);

        kiv_hotkey_inject_event(bound, true);
        QVERIFY(sink.fired.empty());
        QCOMPARE(int(router.routed.size()), 1);
        QCOMPARE(router.routed[0].id, id);
        QVERIFY(router.routed[0].pressed);

        // The callback runs inside the trigger, on the calling thread.
        kiv_hotkey_trigger_routed_callback(router.routed[0].id, router.routed[0].pressed);
        QCOMPARE(int(sink.fired.size()), 1);
        QCOMPARE(sink.fired[0].id, id);

        // Rerouting itself stays on, but there is no function left to call, so the release that
        // follows adds no entry to the router.
        kiv_hotkey_set_callback_routing_func(nullptr, nullptr);
        kiv_hotkey_inject_event(bound, false);
        QCOMPARE(int(router.routed.size()), 1);
        kiv_hotkey_unregister(id);
    }

    void sourceHotkeysGoWithTheSource()
    {
        Sink sink;
        kiv_source_t *scene = kiv_source_create("scene", "Scene", nullptr, nullptr);
        kiv_hotkey_id id =
            kiv_hotkey_register_source(scene, "KIVBasic.SelectScene", "Select", Sink::single, &sink);
        kiv_key_combination bound = combo(0, KIV_KEY_F3);
        kiv_hotkey_load_bindings(id, &bound, 1);

        // The saved object holds one array of bindings per hotkey, stored under the hotkey's name.
        kiv_data_t *saved = kiv_hotkeys_save_source(scene);
        kiv_data_array_t *array = kiv_data_get_array(saved, "KIVBasic.SelectScene");
        QCOMPARE(kiv_data_array_count(array), size_t(1));
        kiv_data_array_release(array);
        kiv_data_release(saved);

        int type = -1;
        void *registerer = nullptr;
        // The callback gets a single data pointer, so both results travel in one struct of
        // pointers.
        struct Out { int *type; void **registerer; } out{&type, &registerer};
        kiv_enum_hotkeys(
            [](void *data, kiv_hotkey_id, kiv_hotkey_t *key) {
                auto *o = static_cast<Out *>(data);
                *o->type = kiv_hotkey_get_registerer_type(key);
                *o->registerer = kiv_hotkey_get_registerer(key);
                // Stops at the first hotkey, which is the only one registered here.
                return false;
            },
            &out);
        QCOMPARE(type, 1);
        // The registerer is a weak reference, not the source pointer itself, so it is compared by
        // asking which source it refers to.
        QVERIFY(kiv_weak_source_references_source(static_cast<kiv_weak_source_t *>(registerer),
                                                  scene));

        kivtest::SignalRecorder recorder(kiv_get_signal_handler());
        // Drops the test's only reference. The source goes, and its hotkey is unregistered without
        // a call from here.
        kiv_source_release(scene);
        QCOMPARE(recorder.count("hotkey_unregister"), 1);
        kiv_hotkey_inject_event(bound, true);
        QVERIFY(sink.fired.empty());
    }

    void outputServiceEncoderHotkeysGoWithTheirObject()
    {
        // The registerer is a weak reference: once the object is gone the
        // hotkey is unregistered and never reaches the released object.
        Sink sink;
        kiv_output_t *output = kiv_output_create("null_output", "Out", nullptr, nullptr);
        kiv_service_t *service = kiv_service_create("rtmp_custom", "Svc", nullptr, nullptr);
        QVERIFY(output && service);
        kiv_hotkey_id outputKey =
            kiv_hotkey_register_output(output, "Out.Key", "o", Sink::single, &sink);
        kiv_hotkey_id serviceKey =
            kiv_hotkey_register_service(service, "Svc.Key", "s", Sink::single, &sink);
        // A null name is refused and registers nothing, so the count of unregistered hotkeys below
        // is two and not three.
        QCOMPARE(kiv_hotkey_register_output(output, nullptr, "x", Sink::single, &sink),
                 KIV_INVALID_HOTKEY_ID);

        struct Seen {
            kiv_hotkey_id outputKey, serviceKey;
            kiv_output_t *output = nullptr;
            kiv_service_t *service = nullptr;
        } seen{outputKey, serviceKey};
        kiv_enum_hotkeys(
            [](void *data, kiv_hotkey_id id, kiv_hotkey_t *key) {
                auto *s = static_cast<Seen *>(data);
                void *weak = kiv_hotkey_get_registerer(key);
                // The id tells which kind of weak reference this is, so the cast is made only
                // after the id has matched.
                if (id == s->outputKey)
                    s->output = kiv_weak_output_get_output(static_cast<kiv_weak_output_t *>(weak));
                if (id == s->serviceKey)
                    s->service =
                        kiv_weak_service_get_service(static_cast<kiv_weak_service_t *>(weak));
                return true;
            },
            &seen);
        QCOMPARE(seen.output, output);
        QCOMPARE(seen.service, service);
        // Looking up an object through its weak reference added a strong one. Without these
        // releases the objects would outlive the final releases below and their hotkeys would stay
        // registered.
        kiv_output_release(seen.output);
        kiv_service_release(seen.service);

        kivtest::SignalRecorder recorder(kiv_get_signal_handler());
        kiv_output_release(output);
        kiv_service_release(service);
        QCOMPARE(recorder.count("hotkey_unregister"), 2);
        int left = 0;
        kiv_enum_hotkeys(
            [](void *data, kiv_hotkey_id, kiv_hotkey_t *) {
                ++*static_cast<int *>(data);
                return true;
            },
            &left);
        QCOMPARE(left, 0);
    }

    void shutdownDropsHotkeys()
    {
        // A hotkey left registered must not call into its owner after a restart.
        Sink sink;
        kiv_hotkey_id id = kiv_hotkey_register_frontend("Test.Left", "l", Sink::single, &sink);
        kiv_key_combination bound = combo(0, KIV_KEY_F9);
        kiv_hotkey_load_bindings(id, &bound, 1);
        // Shuts down with the hotkey still registered and bound. The restart is needed for the
        // calls below and for the shutdown in cleanup.
        kiv_shutdown();
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_hotkey_inject_event(bound, true);
        QVERIFY(sink.fired.empty());
        int count = 0;
        kiv_enum_hotkeys(
            [](void *data, kiv_hotkey_id, kiv_hotkey_t *) {
                ++*static_cast<int *>(data);
                return true;
            },
            &count);
        QCOMPARE(count, 0);
    }

    void sourceStartsWithItsSavedBindings()
    {
        // The saved form of one source's hotkeys gives a new source its bindings.
        kiv_source_t *first = kiv_source_create("scene", "Scene", nullptr, nullptr);
        Sink sink;
        kiv_hotkey_id id =
            kiv_hotkey_register_source(first, "KIVBasic.SelectScene", "Select", Sink::single, &sink);
        kiv_key_combination bound = combo(INTERACT_ALT_KEY, KIV_KEY_PAGEUP);
        kiv_hotkey_load_bindings(id, &bound, 1);
        kiv_data_t *saved = kiv_hotkeys_save_source(first);
        // The first source and its hotkey are gone before the second is created, so only the new
        // hotkey can answer the press.
        kiv_source_release(first);

        kiv_source_t *second = kiv_source_create("scene", "Scene 2", nullptr, saved);
        kiv_data_release(saved);
        // No bindings are loaded for this hotkey. It finds them in the data given to the new
        // source, under the same hotkey name.
        kiv_hotkey_id again =
            kiv_hotkey_register_source(second, "KIVBasic.SelectScene", "Select", Sink::single, &sink);
        kiv_hotkey_inject_event(bound, true);
        QCOMPARE(int(sink.fired.size()), 1);
        QCOMPARE(sink.fired[0].id, again);
        kiv_source_release(second);
    }

    void bindingsChangedInsideAtomicUpdate()
    {
        Sink sink;
        kiv_hotkey_id id = kiv_hotkey_register_frontend("Test.A", "a", Sink::single, &sink);
        // The flag is true only while the update function is loading the bindings, so a signal
        // sent before or after that is not counted.
        struct Ctx { kiv_hotkey_id id; bool inside = false; int signalled_inside = 0; } ctx{id};
        auto handler = [](void *data, calldata_t *) {
            auto *c = static_cast<Ctx *>(data);
            if (c->inside)
                ++c->signalled_inside;
        };
        signal_handler_connect(kiv_get_signal_handler(), "hotkey_bindings_changed", handler, &ctx);
        kiv_hotkey_update_atomic(
            [](void *data) {
                auto *c = static_cast<Ctx *>(data);
                c->inside = true;
                kiv_key_combination bound = combo(0, KIV_KEY_Q);
                kiv_hotkey_load_bindings(c->id, &bound, 1);
                c->inside = false;
            },
            &ctx);
        // The signal arrives before kiv_hotkey_load_bindings returns; it is not held back until
        // the atomic update ends. Handlers therefore run inside the update.
        QCOMPARE(ctx.signalled_inside, 1);
        // The context is a local variable, so the handler is removed before it goes out of scope.
        signal_handler_disconnect(kiv_get_signal_handler(), "hotkey_bindings_changed", handler,
                                  &ctx);
        kiv_hotkey_unregister(id);
    }
};

// Runs the tests with a core application only: keys are injected, so no window or GUI is needed.
QTEST_GUILESS_MAIN(TestHotkey)
#include "test_hotkey.moc"
