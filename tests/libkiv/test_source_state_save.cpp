// A saved source object keeps its filter chain, audio state and hotkey
// bindings; loading it gives them back. Output and service hotkey saves keep
// the bindings they were created with.
#include <QTest>
#include <kiv.h>

#include <string>

namespace {

// Checks what survives a save by building an object, saving it to a data object and reading the
// values from what is loaded or from a second save. The source test drops the original before
// loading, so its results come from the saved data alone. Hotkeys are followed by name, because a
// loaded source has none registered until the caller registers them again; this callback only
// fills the argument that registration needs.
void noop(void *, kiv_hotkey_id, kiv_hotkey_t *, bool) {}

// Walks the bindings of all hotkeys and counts those that belong to the given id. The lambda
// captures nothing, so it converts to the plain function pointer the call takes, and the id and
// counter travel through param. It returns true for a match too, so that a second binding of the
// same hotkey would also be counted.
size_t bindingCount(kiv_hotkey_id id)
{
    struct Count {
        kiv_hotkey_id id;
        size_t n;
    } count{id, 0};
    kiv_enum_hotkey_bindings(
        [](void *param, size_t, kiv_hotkey_binding_t *binding) {
            auto *c = static_cast<Count *>(param);
            if (kiv_hotkey_binding_get_hotkey_id(binding) == c->id)
                ++c->n;
            return true;
        },
        &count);
    return count.n;
}

} // namespace

class TestSourceStateSave : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void filtersAudioAndHotkeysRoundTrip()
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "Mic", nullptr, nullptr);
        // The values differ from those of a new source, whose volume is 1.0 and which is not
        // muted, so a load that restored nothing would fail. 0.25 has an exact binary form and
        // survives a change between float and double unaltered.
        kiv_source_set_volume(mic, 0.25f);
        kiv_source_set_muted(mic, true);
        kiv_source_set_sync_offset(mic, 5000000);
        kiv_source_set_audio_mixers(mic, 0x5);
        kiv_source_set_monitoring_type(mic, KIV_MONITORING_TYPE_MONITOR_ONLY);

        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "suppress_level", -30);
        kiv_source_t *noise = kiv_source_create("noise_suppress_filter", "NoiseSuppress", settings,
                                                nullptr);
        kiv_data_release(settings);
        kiv_source_t *key = kiv_source_create("color_key_filter", "key", nullptr, nullptr);
        // Disabled on purpose, so that the enabled flag has to be stored with the filter.
        kiv_source_set_enabled(key, false);
        kiv_source_filter_add(mic, noise);
        kiv_source_filter_add(mic, key);

        kiv_hotkey_id id = kiv_hotkey_register_source(mic, "libkiv.mute", "Mute", noop, nullptr);
        kiv_key_combination combo{0x04, kiv_key_from_name("KIV_KEY_M")};
        // Bindings are attached by id, so the hotkey has to be registered first, and both steps
        // come before the save.
        kiv_hotkey_load_bindings(id, &combo, 1);

        // Taken while the source still has its filters and its hotkey; the references are given up
        // only afterwards.
        kiv_data_t *saved = kiv_save_source(mic);
        kiv_source_release(noise);
        kiv_source_release(key);
        kiv_source_remove(mic);
        kiv_source_release(mic);

        kiv_source_t *loaded = kiv_load_source(saved);
        // Released before the checks, so the loaded source has to hold whatever it still needs,
        // including the bindings of hotkeys not yet registered.
        kiv_data_release(saved);
        QVERIFY(loaded);
        QCOMPARE(kiv_source_get_volume(loaded), 0.25f);
        QVERIFY(kiv_source_muted(loaded));
        QCOMPARE(kiv_source_get_sync_offset(loaded), int64_t(5000000));
        QCOMPARE(kiv_source_get_audio_mixers(loaded), 0x5u);
        QCOMPARE(kiv_source_get_monitoring_type(loaded), KIV_MONITORING_TYPE_MONITOR_ONLY);

        // The lookup returns a reference of its own, released at the end of the test together with
        // the loaded source.
        kiv_source_t *loadedNoise = kiv_source_get_filter_by_name(loaded, "NoiseSuppress");
        QVERIFY(loadedNoise);
        kiv_data_t *noiseSettings = kiv_source_get_settings(loadedNoise);
        QCOMPARE(kiv_data_get_int(noiseSettings, "suppress_level"), -30LL);
        kiv_data_release(noiseSettings);
        kiv_source_t *loadedKey = kiv_source_get_filter_by_name(loaded, "key");
        QVERIFY(loadedKey && !kiv_source_enabled(loadedKey));

        // The hotkey registered again under its name gets its binding back,
        // and a save before that keeps the binding.
        kiv_data_t *again = kiv_save_source(loaded);
        // No hotkey is registered on the loaded source at this point, so the one binding found
        // here can only be what the load kept aside under the name.
        kiv_data_t *hotkeys = kiv_data_get_obj(again, "hotkeys");
        kiv_data_array_t *bindings = kiv_data_get_array(hotkeys, "libkiv.mute");
        QCOMPARE(kiv_data_array_count(bindings), size_t(1));
        kiv_data_array_release(bindings);
        kiv_data_release(hotkeys);
        kiv_data_array_t *filters = kiv_data_get_array(again, "filters");
        QCOMPARE(kiv_data_array_count(filters), size_t(2));
        kiv_data_array_release(filters);
        kiv_data_release(again);

        kiv_hotkey_id reloaded =
            kiv_hotkey_register_source(loaded, "libkiv.mute", "Mute", noop, nullptr);
        // Exactly one: zero would mean the kept binding was not handed over, two that it was
        // applied twice.
        QCOMPARE(bindingCount(reloaded), size_t(1));

        kiv_source_release(loadedNoise);
        kiv_source_release(loadedKey);
        kiv_source_release(loaded);
    }

    void unknownFilterTypeIsKept()
    {
        kiv_data_t *saved = kiv_data_create_from_json(
            R"({"name":"Img","id":"color_source","filters":[{"name":"Future","id":"future_filter","settings":{"x":1}}]})");
        kiv_source_t *loaded = kiv_load_source(saved);
        kiv_data_release(saved);
        // No source is made for the unknown type, so the filter can survive only as the saved data
        // it came from, which the next save has to write out again.
        QVERIFY(!kiv_get_source_by_name("Future"));
        kiv_data_t *again = kiv_save_source(loaded);
        kiv_data_array_t *filters = kiv_data_get_array(again, "filters");
        QCOMPARE(kiv_data_array_count(filters), size_t(1));
        kiv_data_t *filter = kiv_data_array_item(filters, 0);
        QCOMPARE(std::string(kiv_data_get_string(filter, "id")), std::string("future_filter"));
        kiv_data_release(filter);
        kiv_data_array_release(filters);
        kiv_data_release(again);
        kiv_source_release(loaded);
    }

    void serviceHotkeysKeepCreationData()
    {
        kiv_data_t *hotkeyData = kiv_data_create_from_json(
            R"({"Service.Thing":[{"key":"KIV_KEY_F5"}]})");
        kiv_service_t *service = kiv_service_create("rtmp_custom", "svc", nullptr, hotkeyData);
        // The test registers no hotkey named Service.Thing, so the saved entry has to come from
        // the data given at creation.
        kiv_data_t *saved = kiv_hotkeys_save_service(service);
        kiv_data_array_t *array = kiv_data_get_array(saved, "Service.Thing");
        QCOMPARE(kiv_data_array_count(array), size_t(1));
        kiv_data_array_release(array);
        kiv_data_release(saved);
        kiv_data_release(hotkeyData);
        kiv_service_release(service);
    }
};

QTEST_MAIN(TestSourceStateSave)
#include "test_source_state_save.moc"
