// Saving and loading sources: a scene with its items round trip (names,
// settings, transform, crop, visibility, order), sources defined after the
// scenes that use them, signals of loading, fields kept for others, the
// filter of kiv_save_sources_filtered and the defaults of sparse objects.
#include "test_core_support.h"
#include "test_render_support.h"

#include <climits>
#include <string>
#include <vector>

using namespace kivtest;

namespace {

// Saves sources to data objects, loads them back and compares the result with what was built or
// written as JSON. Item states are copied into plain records by an enumeration callback, so the
// checks run after the scene's reference has been given back. Loading goes through a callback that
// takes a reference to each source it is given; a holder object releases them when the test
// function ends, before the engine stops. The engine starts before each test and stops after it,
// and the round trip restarts it midway as well, so only the JSON text can carry state across.
struct ItemState {
    std::string name;
    kiv_transform_info info;
    kiv_sceneitem_crop crop;
    bool visible;
    bool locked;
};

// Enumeration callback: param is the vector to append to, and returning true keeps the walk going
// to the last item. The name is copied into a std::string, so the record does not depend on the
// source afterwards.
bool collectItem(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    ItemState state;
    state.name = kiv_source_get_name(kiv_sceneitem_get_source(item));
    kiv_sceneitem_get_info(item, &state.info);
    kiv_sceneitem_get_crop(item, &state.crop);
    state.visible = kiv_sceneitem_visible(item);
    state.locked = kiv_sceneitem_locked(item);
    static_cast<std::vector<ItemState> *>(param)->push_back(state);
    return true;
}

// Gives the items in enumeration order, bottom first. An unknown name gives an empty vector, the
// same as a scene without items, so the tests check the size before they index.
std::vector<ItemState> itemsOf(const char *sceneName)
{
    std::vector<ItemState> items;
    kiv_source_t *source = kiv_get_source_by_name(sceneName);
    if (!source)
        return items;
    kiv_scene_enum_items(kiv_scene_from_source(source), collectItem, &items);
    // The lookup by name returned a reference that has to be given back; the scene pointer derived
    // from it needs no release of its own.
    kiv_source_release(source);
    return items;
}

// Loaded sources live as long as someone holds them (the application's
// lists do); the tests hold them here.
struct Loaded {
    std::vector<std::string> names;
    // One reference per entry, taken in loadedCallback and given back in the destructor.
    std::vector<kiv_source_t *> held;
    // Runs when the test function ends, also when a failing check returns early, so the sources
    // are released before cleanup() shuts the engine down.
    ~Loaded()
    {
        for (kiv_source_t *source : held)
            kiv_source_release(source);
    }
};

// Passed to kiv_load_sources with a Loaded as param. Both vectors grow together, so held[i] is the
// source called names[i].
void loadedCallback(void *param, kiv_source_t *source)
{
    auto *loaded = static_cast<Loaded *>(param);
    loaded->names.push_back(kiv_source_get_name(source));
    loaded->held.push_back(kiv_source_get_ref(source));
}

// Filter for saving: true keeps a source, false leaves it out. kiv_scene_from_source gives null
// for a source that is no scene, so a colour source passes and a scene is refused.
bool refuseScenes(void *, kiv_source_t *source)
{
    return !kiv_scene_from_source(source);
}

// The caller owns the returned object and releases it with kiv_data_release.
kiv_data_t *fromJson(const char *json)
{
    return kiv_data_create_from_json(json);
}

// An item's state as a listener of its addition finds it.
struct AddedItem {
    bool visible;
    bool locked;
    float x;
    int cropLeft;
};

// Reads the item inside the handler, at the moment of the signal. Were the saved state applied
// only after the addition is announced, the record would show the defaults instead.
void itemAdded(void *param, calldata_t *cd)
{
    auto *item = static_cast<kiv_sceneitem_t *>(calldata_ptr(cd, "item"));
    kiv_transform_info info;
    kiv_sceneitem_crop crop;
    kiv_sceneitem_get_info(item, &info);
    kiv_sceneitem_get_crop(item, &crop);
    static_cast<std::vector<AddedItem> *>(param)->push_back(
        {kiv_sceneitem_visible(item), kiv_sceneitem_locked(item), info.pos.x, crop.left});
}

// Listens to the additions of each scene as it is created.
void sceneCreated(void *param, calldata_t *cd)
{
    auto *source = static_cast<kiv_source_t *>(calldata_ptr(cd, "source"));
    // Connecting from within "source_create" is early enough to hear the scene's first item, since
    // the items are added after the scene itself is announced. The vector in param is handed on to
    // itemAdded.
    if (kiv_scene_from_source(source))
        signal_handler_connect(kiv_source_get_signal_handler(source), "item_add", itemAdded,
                               param);
}

} // namespace

class TestSaveLoad : public QObject {
    Q_OBJECT

private slots:
    // When the start fails here, Qt Test does not run the test function itself.
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    // Saves three sources, moves the scene in front of the other two and loads the text in a
    // restarted engine. Items refer to their sources by name, so a loader that filled S on
    // reaching it would find neither C nor D.
    void sceneRoundTripWithSourcesDefinedLater()
    {
        // Build: colour sources C and D, scene S holding C (transformed) under D.
        kiv_source_t *c = createColorSource("C", Qt::red, 20, 10);
        kiv_source_t *d = createColorSource("D", Qt::blue, 8, 8);
        // The getter gives a reference to the live private settings: the value written here stays
        // with the source after the release and is read back as 7 at the end.
        kiv_data_t *priv = kiv_source_get_private_settings(c);
        kiv_data_set_int(priv, "mark", 7);
        kiv_data_release(priv);
        kiv_source_set_flags(c, KIV_SOURCE_FLAG_FORCE_MONO);
        kiv_scene_t *scene = kiv_scene_create("S");
        kiv_sceneitem_t *item = kiv_scene_add(scene, c);
        kiv_scene_add(scene, d);
        // The values differ from what a sparse item gets (scale 1, left and top alignment, no
        // bounds), and x differs from y, so a lost or swapped member cannot pass by chance.
        kiv_transform_info info{};
        info.pos = {5, 6};
        info.rot = 30;
        info.scale = {2, 3};
        info.alignment = KIV_ALIGN_RIGHT | KIV_ALIGN_BOTTOM;
        info.bounds_type = KIV_BOUNDS_SCALE_INNER;
        info.bounds_alignment = KIV_ALIGN_LEFT;
        info.bounds = {10, 20};
        kiv_sceneitem_set_info(item, &info);
        // Four different numbers tell the sides apart: left is 1 and bottom is 4.
        kiv_sceneitem_crop crop{1, 2, 3, 4};
        kiv_sceneitem_set_crop(item, &crop);
        // Hidden and locked are both the opposite of a new item's state, so defaults would not
        // satisfy the checks below.
        kiv_sceneitem_set_visible(item, false);
        kiv_sceneitem_set_locked(item, true);
        kiv_data_t *itemPriv = kiv_sceneitem_get_private_settings(item);
        kiv_data_set_int(itemPriv, "color-preset", 2);
        kiv_data_release(itemPriv);

        kiv_data_array_t *saved = kiv_save_sources();
        QCOMPARE(kiv_data_array_count(saved), size_t(3));
        // Scenes first, so that their items name sources defined later.
        kiv_data_array_t *reordered = kiv_data_array_create();
        // Pass 0 takes the scenes and pass 1 the rest. The condition holds for S in pass 0 and for
        // C and D in pass 1, so each object is pushed once and the order becomes S, C, D.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < kiv_data_array_count(saved); ++i) {
                kiv_data_t *obj = kiv_data_array_item(saved, i);
                const bool isScene = std::string(kiv_data_get_string(obj, "id")) == "scene";
                if (isScene == (pass == 0))
                    kiv_data_array_push_back(reordered, obj);
                // The array access returned a reference, which is due back in both passes, whether
                // the object was pushed or not; the new array keeps its own.
                kiv_data_release(obj);
            }
        kiv_data_t *file = kiv_data_create();
        kiv_data_set_array(file, "sources", reordered);
        // Copied into a std::string, because the text must outlive the file object released next
        // and the restart of the engine.
        const std::string json = kiv_data_get_json(file);
        kiv_data_release(file);
        kiv_data_array_release(reordered);
        kiv_data_array_release(saved);
        // The test's references go before the shutdown, and none of these pointers is used with
        // the second engine.
        kiv_scene_release(scene);
        kiv_source_release(c);
        kiv_source_release(d);

        // A fresh engine loads the text.
        kiv_shutdown();
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_data_t *loadedFile = fromJson(json.c_str());
        kiv_data_array_t *sources = kiv_data_get_array(loadedFile, "sources");
        Loaded loaded;
        {
            // The block limits the recorder to the load, so it counts the three creations made
            // there and nothing later.
            SignalRecorder recorder(kiv_get_signal_handler());
            kiv_load_sources(sources, loadedCallback, &loaded);
            QCOMPARE(recorder.count("source_create"), 3); // synchronous
            for (const RecordedSignal &event : recorder.named("source_create"))
                QVERIFY(event.thread == std::this_thread::get_id());
        }
        // The callback follows the order of the array, scene first, even though the items of S
        // need the sources after it.
        QVERIFY(loaded.names == std::vector<std::string>({"S", "C", "D"}));
        kiv_data_array_release(sources);
        kiv_data_release(loadedFile);

        const std::vector<ItemState> items = itemsOf("S");
        QCOMPARE(int(items.size()), 2);
        QCOMPARE(items[0].name, std::string("C")); // bottom first
        QCOMPARE(items[1].name, std::string("D"));
        const ItemState &first = items[0];
        QCOMPARE(first.info.pos.x, 5.0f);
        QCOMPARE(first.info.pos.y, 6.0f);
        QCOMPARE(first.info.rot, 30.0f);
        QCOMPARE(first.info.scale.x, 2.0f);
        QCOMPARE(first.info.scale.y, 3.0f);
        QCOMPARE(first.info.alignment, uint32_t(KIV_ALIGN_RIGHT | KIV_ALIGN_BOTTOM));
        QCOMPARE(first.info.bounds_type, KIV_BOUNDS_SCALE_INNER);
        QCOMPARE(first.info.bounds_alignment, uint32_t(KIV_ALIGN_LEFT));
        QCOMPARE(first.info.bounds.y, 20.0f);
        QCOMPARE(first.crop.left, 1);
        QCOMPARE(first.crop.bottom, 4);
        QVERIFY(!first.visible);
        QVERIFY(first.locked);
        // D was left as added, so state carried over from C's entry to the next one would show
        // here.
        QVERIFY(items[1].visible);

        kiv_source_t *loadedC = kiv_get_source_by_name("C");
        QVERIFY(loadedC);
        // The width comes from C's own settings, so 20 shows that these were loaded along with the
        // name.
        QCOMPARE(kiv_source_get_width(loadedC), 20u);
        QCOMPARE(kiv_source_get_flags(loadedC), uint32_t(KIV_SOURCE_FLAG_FORCE_MONO));
        kiv_data_t *loadedPriv = kiv_source_get_private_settings(loadedC);
        QCOMPARE(kiv_data_get_int(loadedPriv, "mark"), 7ll);
        kiv_data_release(loadedPriv);
        kiv_source_release(loadedC);

        kiv_source_t *loadedScene = kiv_get_source_by_name("S");
        // The item is found through the name of its source. It is not released by itself; the
        // scene's reference is held until the last use of the item.
        kiv_sceneitem_t *loadedItem = kiv_scene_find_source(kiv_scene_from_source(loadedScene), "C");
        kiv_data_t *loadedItemPriv = kiv_sceneitem_get_private_settings(loadedItem);
        QCOMPARE(kiv_data_get_int(loadedItemPriv, "color-preset"), 2ll);
        kiv_data_release(loadedItemPriv);
        // The live settings of a scene do not keep the saved item list.
        kiv_data_t *sceneSettings = kiv_source_get_settings(loadedScene);
        QVERIFY(!kiv_data_has_user_value(sceneSettings, "items"));
        kiv_data_release(sceneSettings);
        kiv_source_release(loadedScene);
    }

    // Members such as volume, muted and filters must come out of kiv_save_source as they went into
    // kiv_load_source. The keys close to "name" and "id" catch a sloppy key comparison: "nam" is a
    // prefix of "name", and "ids" begins with "id".
    void fieldsOfOthersAreKept()
    {
        kiv_data_t *obj = fromJson(R"({"name": "Mic", "id": "coreaudio_input_capture",
            "settings": {"device_id": "built-in"}, "volume": 0.5, "muted": true,
            "filters": [{"name": "f", "id": "noise_suppress_filter"}],
            "nam": 1, "names": 2, "i": 3, "ids": 4})");
        kiv_source_t *source = kiv_load_source(obj);
        QVERIFY(source);
        kiv_data_t *settings = kiv_source_get_settings(source);
        QCOMPARE(QString(kiv_data_get_string(settings, "device_id")), QString("built-in"));
        kiv_data_release(settings);

        // The checks read this new object and not obj, so the members must have travelled through
        // the source.
        kiv_data_t *saved = kiv_save_source(source);
        QCOMPARE(kiv_data_get_double(saved, "volume"), 0.5);
        QVERIFY(kiv_data_get_bool(saved, "muted"));
        for (const char *near : {"nam", "names", "i", "ids"}) // kept, not taken for own keys
            QVERIFY2(kiv_data_has_user_value(saved, near), near);
        kiv_data_array_t *filters = kiv_data_get_array(saved, "filters");
        QCOMPARE(kiv_data_array_count(filters), size_t(1));
        kiv_data_array_release(filters);
        QCOMPARE(QString(kiv_data_get_string(saved, "id")), QString("coreaudio_input_capture"));
        kiv_data_release(saved);
        kiv_data_release(obj);
        kiv_source_release(source);
    }

    // What an entry does not say must come out as in a freshly added item. The second entry names
    // a source that is defined nowhere in the array, which must not spoil the rest of the scene.
    void sparseObjectsGetDefaults()
    {
        // Objects as the importers write them: no scale, alignment or visibility.
        kiv_data_t *scene = fromJson(R"({"name": "Imported", "id": "scene", "settings": {
            "items": [{"name": "Box", "id": 0, "pos": {"x": 3, "y": 4}},
                      {"name": "Missing", "id": 1}], "id_counter": 2}})");
        kiv_data_t *box = fromJson(R"({"name": "Box", "id": "color_source",
            "settings": {"width": 4, "height": 4}})");
        kiv_data_array_t *array = kiv_data_array_create();
        kiv_data_array_push_back(array, scene);
        kiv_data_array_push_back(array, box);
        Loaded loaded;
        kiv_load_sources(array, loadedCallback, &loaded);
        // The scene and Box. An item that merely names a source does not create it, so "Missing"
        // adds nothing.
        QCOMPARE(int(loaded.held.size()), 2);

        const std::vector<ItemState> items = itemsOf("Imported");
        QCOMPARE(int(items.size()), 1); // the missing source is skipped
        QCOMPARE(items[0].info.scale.x, 1.0f);
        QCOMPARE(items[0].info.scale.y, 1.0f);
        QCOMPARE(items[0].info.pos.x, 3.0f);
        QCOMPARE(items[0].info.alignment, uint32_t(KIV_ALIGN_LEFT | KIV_ALIGN_TOP));
        QVERIFY(items[0].visible);

        // Null and an object without a name are both refused with a null result, so there is no
        // source to release for them.
        QVERIFY(!kiv_load_source(nullptr));
        kiv_data_t *nameless = fromJson(R"({"id": "color_source"})");
        QVERIFY(!kiv_load_source(nameless));
        kiv_data_release(nameless);
        kiv_data_array_release(array);
        kiv_data_release(scene);
        kiv_data_release(box);
    }

    // Whoever follows a scene's additions (the source list, the preview) finds
    // a loaded item already as it was saved.
    void loadedItemsAreAddedWithTheirState()
    {
        kiv_data_t *file = fromJson(R"({"sources": [
            {"name": "S", "id": "scene", "settings": {"items": [
                {"name": "Box", "visible": false, "locked": true, "pos": {"x": 3, "y": 4},
                 "crop_left": 2}, {"name": "Box"}]}},
            {"name": "Box", "id": "color_source"}]})");
        kiv_data_array_t *sources = kiv_data_get_array(file, "sources");
        // Declared before loaded and so destroyed after it: itemAdded stays connected to the scene
        // with this vector as its param until the held sources are released.
        std::vector<AddedItem> added;
        signal_handler_t *global = kiv_get_signal_handler();
        // Must be connected before the load, because the scene is created and filled inside that
        // one call.
        signal_handler_connect(global, "source_create", sceneCreated, &added);
        Loaded loaded;
        kiv_load_sources(sources, loadedCallback, &loaded);
        signal_handler_disconnect(global, "source_create", sceneCreated, &added);

        // Both entries show the same source, so Box is added twice; the records follow the order
        // of the saved list.
        QCOMPARE(int(added.size()), 2);
        QVERIFY(!added[0].visible);
        QVERIFY(added[0].locked);
        QCOMPARE(added[0].x, 3.0f);
        QCOMPARE(added[0].cropLeft, 2);
        // The second entry has only a name, so it must show the defaults and nothing of the
        // hidden, locked entry before it.
        QVERIFY(added[1].visible);
        QVERIFY(!added[1].locked);
        QCOMPARE(added[1].x, 0.0f);
        kiv_data_array_release(sources);
        kiv_data_release(file);
    }

    // Numbers no editor writes: crops near INT_MAX are clamped (the renderer
    // adds them to sizes), unknown enum numbers fall back to the default.
    void outOfRangeItemValuesAreRepaired()
    {
        kiv_data_t *scene = fromJson(R"({"name": "Odd", "id": "scene", "settings": {
            "items": [{"name": "Mic", "bounds_type": 99, "crop_left": 2147483647,
                       "crop_right": 2147483647, "crop_top": -9000000000, "crop_bottom": 5}]}})");
        kiv_data_t *mic = fromJson(R"({"name": "Mic", "id": "coreaudio_input_capture",
            "monitoring_type": 1234567})");
        kiv_data_array_t *array = kiv_data_array_create();
        kiv_data_array_push_back(array, scene);
        kiv_data_array_push_back(array, mic);
        Loaded loaded;
        kiv_load_sources(array, loadedCallback, &loaded);

        const std::vector<ItemState> items = itemsOf("Odd");
        QCOMPARE(int(items.size()), 1);
        QCOMPARE(items[0].info.bounds_type, KIV_BOUNDS_NONE);
        // The limit is 16384 in both directions: 2147483647 comes back as 16384 and -9000000000 as
        // -16384, while 5 lies within it and stays.
        QCOMPARE(items[0].crop.left, 16384);
        QCOMPARE(items[0].crop.right, 16384);
        QCOMPARE(items[0].crop.top, -16384);
        QCOMPARE(items[0].crop.bottom, 5);
        // The setter keeps the same limits as the loader, so a crop set by a call cannot exceed
        // them either: INT_MAX on the left reads back as 16384 and INT_MIN at the top as -16384.
        kiv_sceneitem_crop huge{INT_MAX, INT_MIN, 0, 0};
        kiv_source_t *source = kiv_get_source_by_name("Odd");
        kiv_sceneitem_t *item = kiv_scene_find_source(kiv_scene_from_source(source), "Mic");
        kiv_sceneitem_set_crop(item, &huge);
        kiv_sceneitem_crop got{};
        kiv_sceneitem_get_crop(item, &got);
        QCOMPARE(got.left, 16384);
        QCOMPARE(got.top, -16384);
        kiv_source_release(source);
        kiv_source_t *loadedMic = kiv_get_source_by_name("Mic");
        QCOMPARE(kiv_source_get_monitoring_type(loadedMic), KIV_MONITORING_TYPE_NONE);
        kiv_source_release(loadedMic);

        kiv_data_array_release(array);
        kiv_data_release(scene);
        kiv_data_release(mic);
    }

    // Members of another kind read as zero (or false); an item's defaults
    // count where its reader takes them; elements that are no objects are
    // skipped.
    void itemMembersReadByKindAndLayer()
    {
        kiv_data_t *file = fromJson(R"({"sources": [7,
            {"name": "Odd", "id": "scene", "settings": {"items": [8,
                {"name": "Box", "rot": "90", "visible": "yes", "align": 2.9, "locked": 1,
                 "pos": {"x": "1", "y": 3}, "scale": 2, "crop_left": 4.7}]}},
            {"name": "Box", "id": "color_source", "settings": {"width": 8, "height": 8}}]})");
        kiv_data_array_t *array = kiv_data_get_array(file, "sources");
        Loaded loaded;
        kiv_load_sources(array, loadedCallback, &loaded);
        // The bare 7 at the front of the array leads to no callback and does not stop the objects
        // after it.
        QCOMPARE(loaded.names, (std::vector<std::string>{"Odd", "Box"}));

        std::vector<ItemState> items = itemsOf("Odd");
        QCOMPARE(int(items.size()), 1);
        // The string "90" is not parsed as a number.
        QCOMPARE(items[0].info.rot, 0.0f);
        // The member is present but is no boolean, so it reads as false; the default of true
        // serves only when the member is absent.
        QCOMPARE(items[0].visible, false);
        // Fractions are cut off, not rounded: 2.9 gives 2 here, and the crop of 4.7 gives 4 below.
        QCOMPARE(items[0].info.alignment, 2u);
        QCOMPARE(items[0].locked, false);
        QCOMPARE(items[0].info.pos.x, 0.0f);
        QCOMPARE(items[0].info.pos.y, 3.0f);
        // A number stands where an object with x and y is expected. It counts as absent, so the
        // scale stays at 1 and does not drop to 0.
        QCOMPARE(items[0].info.scale.x, 1.0f);
        QCOMPARE(items[0].crop.left, 4);

        kiv_data_t *item = fromJson(R"({"name": "Box"})");
        // Defaults form a second layer below the values set by the user. JSON text fills only the
        // upper one, so this scene is put together by hand.
        kiv_data_set_default_bool(item, "locked", true);
        kiv_data_set_default_bool(item, "visible", false);
        kiv_data_set_default_double(item, "rot", 45);
        kiv_data_set_default_int(item, "align", 5);
        kiv_data_t *scene = fromJson(R"({"name": "Made", "id": "scene"})");
        kiv_data_t *settings = kiv_data_create();
        kiv_data_array_t *list = kiv_data_array_create();
        kiv_data_array_push_back(list, item);
        kiv_data_set_array(settings, "items", list);
        kiv_data_set_obj(scene, "settings", settings);
        // Box still exists from the load above, because loaded holds it, so the new scene's item
        // finds its source.
        kiv_source_t *made = kiv_load_source(scene);
        items = itemsOf("Made");
        QCOMPARE(int(items.size()), 1);
        // The default layer counts for locked and rot, giving true and 45. It does not count for
        // visible: the default of false set above is passed over and the item is shown.
        QCOMPARE(items[0].locked, true);
        QCOMPARE(items[0].info.rot, 45.0f);
        QCOMPARE(items[0].visible, true);
        QCOMPARE(items[0].info.alignment, uint32_t(KIV_ALIGN_LEFT | KIV_ALIGN_TOP));

        kiv_source_release(made);
        kiv_data_array_release(list);
        kiv_data_release(settings);
        kiv_data_release(scene);
        kiv_data_release(item);
        kiv_data_array_release(array);
        kiv_data_release(file);
    }

    void filteredSaving()
    {
        kiv_source_t *c = createColorSource("C", Qt::red, 4, 4);
        kiv_scene_t *scene = kiv_scene_create("S");
        kiv_data_array_t *array = kiv_save_sources_filtered(refuseScenes, nullptr);
        // S exists too but is refused by the filter, so C alone is left.
        QCOMPARE(kiv_data_array_count(array), size_t(1));
        kiv_data_t *obj = kiv_data_array_item(array, 0);
        QCOMPARE(QString(kiv_data_get_string(obj, "name")), QString("C"));
        kiv_data_release(obj);
        kiv_data_array_release(array);

        // Private and removed sources are not saved.
        kiv_source_t *hidden = kiv_source_create_private("color_source", "hidden", nullptr);
        kiv_source_remove(c);
        array = kiv_save_sources();
        // The count is 1 again, but now it is the scene: C is marked as removed, although the test
        // still holds it, and hidden is private.
        QCOMPARE(kiv_data_array_count(array), size_t(1));
        kiv_data_array_release(array);
        kiv_source_release(hidden);
        kiv_scene_release(scene);
        // Removing the source did not use up the test's own reference, so this release is still
        // due.
        kiv_source_release(c);
    }
};

QTEST_MAIN(TestSaveLoad)
#include "test_save_load.moc"
