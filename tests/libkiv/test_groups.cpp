// Groups: making them from items, look-ups, member order, restacking into
// and out of groups, ungrouping, signals, deferred updates, activity,
// rendering and the save/load round trip.
#include "test_core_support.h"
#include "test_render_support.h"

#include <string>
#include <thread>
#include <vector>

using namespace kivtest;

namespace {

// Lists the scene from bottom to top. A group's members follow its name in brackets, each with a
// space after it, so a group G holding a and c reads "G[a c ]" and an empty one "Empty[]".
std::vector<std::string> itemNames(kiv_scene_t *scene)
{
    std::vector<std::string> names;
    // The enumerators take plain function pointers, so the lambdas capture nothing and reach their
    // results through the void pointer. Returning true keeps the enumeration going.
    kiv_scene_enum_items(
        scene,
        [](kiv_scene_t *, kiv_sceneitem_t *item, void *param) {
            std::string name = kiv_source_get_name(kiv_sceneitem_get_source(item));
            auto *out = static_cast<std::vector<std::string> *>(param);
            if (kiv_sceneitem_is_group(item)) {
                name += "[";
                kiv_sceneitem_group_enum_items(
                    item,
                    [](kiv_scene_t *, kiv_sceneitem_t *member, void *p) {
                        *static_cast<std::string *>(p) +=
                            std::string(kiv_source_get_name(kiv_sceneitem_get_source(member))) + " ";
                        return true;
                    },
                    &name);
                name += "]";
            }
            out->push_back(name);
            return true;
        },
        &names);
    return names;
}

using Names = std::vector<std::string>;

} // namespace

namespace QTest {
// Lets QCOMPARE print both lists when they differ. QTest frees the returned text with delete[],
// which is why it is made with qstrdup.
template<> inline char *toString(const Names &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + "|";
    return qstrdup(text.c_str());
}
} // namespace QTest

class TestGroups : public QObject {
    Q_OBJECT

    kiv_scene_t *scene = nullptr;
    // Holds one reference to each source, given back in cleanup.
    std::vector<kiv_source_t *> sources;
    std::vector<kiv_sceneitem_t *> items; // a, b, c, d bottom first

private slots:
    void init()
    {
        QVERIFY(startSmallVideo());
        scene = kiv_scene_create("Scene");
        for (const char *name : {"a", "b", "c", "d"}) {
            sources.push_back(createColorSource(name, Qt::red, 8, 8));
            items.push_back(kiv_scene_add(scene, sources.back()));
        }
    }

    // Runs after each test, and saveLoadRoundTrip also calls it halfway through. It therefore
    // leaves empty vectors and a null scene behind, ready to be filled again. The engine is shut
    // down last, after the references are released.
    void cleanup()
    {
        for (kiv_source_t *source : sources)
            kiv_source_release(source);
        sources.clear();
        items.clear();
        kiv_scene_release(scene);
        scene = nullptr;
        kiv_shutdown();
    }

    // The items are passed as c, a but come out as a, c: members keep their stacking order, not
    // the array's. The group takes the place of its topmost member, c, so it lands above b and
    // below d.
    void insertGroupKeepsOrderAndPlace()
    {
        SignalRecorder recorder(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));
        kiv_sceneitem_t *chosen[] = {items[2], items[0]};
        kiv_sceneitem_t *group = kiv_scene_insert_group(scene, "G", chosen, 2);
        QVERIFY(group);
        QVERIFY(kiv_sceneitem_is_group(group));
        QVERIFY(!kiv_sceneitem_is_group(items[1]));
        QCOMPARE(itemNames(scene), (Names{"b", "G[a c ]", "d"}));
        // Grouping counts as one refresh and one added item; the members moving into the group are
        // not announced as removed.
        QCOMPARE(recorder.count("refresh"), 1);
        QCOMPARE(recorder.count("item_add"), 1);
        QCOMPARE(recorder.count("item_remove"), 0);

        QCOMPARE(kiv_scene_get_group(scene, "G"), group);
        QVERIFY(!kiv_scene_get_group(scene, "b"));
        QCOMPARE(kiv_sceneitem_get_group(scene, items[2]), group);
        QVERIFY(!kiv_sceneitem_get_group(scene, items[1]));
        // A member belongs to the group's own inner scene, no longer to the outer one.
        QCOMPARE(kiv_sceneitem_get_scene(items[0]), kiv_sceneitem_group_get_scene(group));
        QVERIFY(!kiv_sceneitem_group_get_scene(items[1]));

        // The group is a public source, so a collection can list it.
        kiv_source_t *byName = kiv_get_source_by_name("G");
        QCOMPARE(byName, kiv_sceneitem_get_source(group));
        // The look-up by name handed out a reference, which has to be given back.
        kiv_source_release(byName);

        QVERIFY(kiv_scene_add_group(scene, "Empty"));
        QCOMPARE(itemNames(scene), (Names{"b", "G[a c ]", "d", "Empty[]"}));
    }

    void ungroupPutsMembersBack()
    {
        kiv_sceneitem_t *chosen[] = {items[1], items[2]};
        kiv_sceneitem_t *group = kiv_scene_insert_group(scene, "G", chosen, 2);
        // This extra reference keeps the group's source alive past the ungrouping, so that it can
        // still be asked whether it was removed.
        kiv_source_t *groupSource = kiv_source_get_ref(kiv_sceneitem_get_source(group));
        // Created after the group, so the counts below cover the ungrouping alone.
        SignalRecorder recorder(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));

        kiv_sceneitem_group_ungroup(group);
        QCOMPARE(itemNames(scene), (Names{"a", "b", "c", "d"}));
        QCOMPARE(kiv_sceneitem_get_scene(items[1]), scene);
        QCOMPARE(recorder.count("item_remove"), 1);
        QCOMPARE(recorder.count("refresh"), 1);
        QVERIFY(kiv_source_removed(groupSource));
        kiv_sceneitem_group_ungroup(items[0]); // not a group: nothing
        QCOMPARE(itemNames(scene).size(), size_t(4));
        kiv_source_release(groupSource);
    }

    void reorderMovesIntoAndOutOfGroups()
    {
        kiv_sceneitem_t *chosen[] = {items[1]};
        kiv_sceneitem_t *group = kiv_scene_insert_group(scene, "G", chosen, 1);
        SignalRecorder recorder(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));

        // d into the group under b, b out of the group on top, c to the bottom.
        kiv_sceneitem_order_info order[] = {
            {nullptr, items[2]}, {nullptr, items[0]}, {group, items[3]},
            {nullptr, group},    {nullptr, items[1]},
        };
        // Entries run from bottom to top, each naming the group an item goes into, or null for the
        // scene itself. Here that is c, a, d inside G, G, then b; the member's entry comes before
        // its group's.
        QVERIFY(kiv_scene_reorder_items2(scene, order, 5));
        QCOMPARE(itemNames(scene), (Names{"c", "a", "G[d ]", "b"}));
        QCOMPARE(kiv_sceneitem_get_group(scene, items[3]), group);
        QVERIFY(!kiv_sceneitem_get_group(scene, items[1]));
        // All the moves together raise a single signal.
        QCOMPARE(recorder.count("reorder"), 1);

        // Unknown items and groups inside groups are ignored.
        kiv_scene_t *other = kiv_scene_create("Other");
        // The stranger shows source a, which this scene also has, so the refusal must go by the
        // item and not by its source.
        kiv_sceneitem_t *stranger = kiv_scene_add(other, sources[0]);
        kiv_sceneitem_order_info invalid[] = {{nullptr, stranger}, {group, group}};
        // With no usable entry left in the list the call returns false, and the order stays as it
        // was.
        QVERIFY(!kiv_scene_reorder_items2(scene, invalid, 2));
        QCOMPARE(itemNames(scene), (Names{"c", "a", "G[d ]", "b"}));
        kiv_scene_release(other);
    }

    void membersFollowActivity()
    {
        kiv_sceneitem_t *chosen[] = {items[0]};
        kiv_sceneitem_t *group = kiv_scene_insert_group(scene, "G", chosen, 1);
        // Activity reaches a through two levels: the output shows the scene, the scene holds the
        // group, and the group holds a.
        kiv_set_output_source(0, kiv_scene_get_source(scene));
        QVERIFY(kiv_source_active(sources[0]));
        QVERIFY(kiv_source_active(kiv_sceneitem_get_source(group)));

        // Out of the group and removed: inactive.
        kiv_sceneitem_order_info order[] = {{nullptr, group}, {nullptr, items[0]}};
        kiv_scene_reorder_items2(scene, order, 2);
        // Leaving the group doesn't interrupt activity, because a is still in the scene being
        // shown.
        QVERIFY(kiv_source_active(sources[0]));
        kiv_sceneitem_remove(items[0]);
        QVERIFY(!kiv_source_active(sources[0]));
        // Channel 0 is emptied before cleanup releases the scene.
        kiv_set_output_source(0, nullptr);
    }

    void signalsComeOnTheCallingThread()
    {
        SignalRecorder recorder(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));
        std::thread::id worker;
        std::thread thread([&] {
            worker = std::this_thread::get_id();
            kiv_sceneitem_t *chosen[] = {items[0], items[1]};
            kiv_sceneitem_t *group = kiv_scene_insert_group(scene, "G", chosen, 2);
            kiv_sceneitem_group_ungroup(group);
        });
        // Joining first means the recorder and the worker id are read only after the thread has
        // finished writing them.
        thread.join();
        const auto refreshes = recorder.named("refresh");
        // One refresh comes from making the group, the other from ungrouping it.
        QCOMPARE(refreshes.size(), size_t(2));
        for (const auto &signal : refreshes)
            QCOMPARE(signal.thread, worker);
    }

    void deferredUpdateRaisesOneTransform()
    {
        SignalRecorder recorder(kiv_source_get_signal_handler(kiv_scene_get_source(scene)));
        kiv_sceneitem_defer_update_begin(items[0]);
        // Deferrals nest: after two begins the first end raises nothing, and the second raises one
        // signal for both the position and the crop.
        kiv_sceneitem_defer_update_begin(items[0]);
        vec2 pos{3, 4};
        kiv_sceneitem_set_pos(items[0], &pos);
        kiv_sceneitem_crop crop{1, 0, 0, 0};
        kiv_sceneitem_set_crop(items[0], &crop);
        kiv_sceneitem_defer_update_end(items[0]);
        QCOMPARE(recorder.count("item_transform"), 0);
        kiv_sceneitem_defer_update_end(items[0]);
        QCOMPARE(recorder.count("item_transform"), 1);
        kiv_sceneitem_defer_update_end(items[0]); // unbalanced: ignored
        // Had the extra end upset the count, this change might be held back or lost. It signals at
        // once, even though the position is the same as before.
        kiv_sceneitem_set_pos(items[0], &pos);
        QCOMPARE(recorder.count("item_transform"), 2);

        // The item is not a group and the second end has no begin; the calls only have to pass
        // without harm.
        kiv_sceneitem_defer_group_resize_begin(items[0]);
        kiv_sceneitem_defer_group_resize_end(items[0]);
        kiv_sceneitem_defer_group_resize_end(items[0]);
    }

    void saveLoadRoundTrip()
    {
        kiv_sceneitem_t *chosen[] = {items[1], items[2]};
        kiv_sceneitem_t *group = kiv_scene_insert_group(scene, "G", chosen, 2);
        // The getter returns a reference, released once the flag is set; the flag itself stays
        // with the group item and must survive saving.
        kiv_data_t *priv = kiv_sceneitem_get_private_settings(group);
        kiv_data_set_bool(priv, "collapsed", true);
        kiv_data_release(priv);
        vec2 pos{5, 6};
        // Moves c inside its group, so that the load has to restore a member's own placement too.
        kiv_sceneitem_set_pos(items[2], &pos);

        kiv_data_array_t *saved = kiv_save_sources();
        QCOMPARE(kiv_data_array_count(saved), size_t(6)); // 4 sources, the scene, the group
        // From here the old scene, group and items are gone; only the saved array is carried over
        // into the new engine.
        cleanup(); // everything goes, the engine with it

        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        std::vector<kiv_source_t *> loaded;
        kiv_load_sources(
            saved,
            [](void *param, kiv_source_t *source) {
                // The extra reference keeps each source beyond the callback and is the one cleanup
                // later releases through the sources vector.
                kiv_source_addref(source);
                static_cast<std::vector<kiv_source_t *> *>(param)->push_back(source);
            },
            &loaded);
        kiv_data_array_release(saved);
        kiv_source_t *sceneSource = kiv_get_source_by_name("Scene");
        QVERIFY(sceneSource);
        scene = kiv_scene_from_source(sceneSource);
        QCOMPARE(itemNames(scene), (Names{"a", "G[b c ]", "d"}));
        kiv_sceneitem_t *loadedGroup = kiv_scene_get_group(scene, "G");
        priv = kiv_sceneitem_get_private_settings(loadedGroup);
        QVERIFY(kiv_data_get_bool(priv, "collapsed"));
        kiv_data_release(priv);
        // The search runs in the group's inner scene, where c now lives.
        kiv_sceneitem_t *member = kiv_scene_find_source(kiv_sceneitem_group_get_scene(loadedGroup), "c");
        vec2 loadedPos{};
        kiv_sceneitem_get_pos(member, &loadedPos);
        QCOMPARE(loadedPos.x, 5.0f);
        sources = loaded; // released by cleanup (the scene's extra ref below)
        // cleanup releases the scene once on its own account, besides the references in sources,
        // so one more is taken here. The look-up's reference is then returned separately.
        kiv_scene_addref(scene);
        kiv_source_release(sceneSource);
    }

    void groupsRender()
    {
        PresentedPictures pictures;
        gs_init_data data = pictures.initData(64, 36);
        kiv_display_t *display = kiv_display_create(&data, 0xff000000);
        SourceDrawer drawer;
        drawer.source = kiv_scene_get_source(scene);
        // The display keeps a pointer to the local drawer, so it has to be destroyed before this
        // function returns.
        kiv_display_add_draw_callback(display, &SourceDrawer::draw, &drawer);

        vec2 pos{20, 20};
        kiv_sceneitem_set_pos(items[3], &pos);
        kiv_sceneitem_t *chosen[] = {items[3]};
        kiv_scene_insert_group(scene, "G", chosen, 1);
        const QImage picture = pictures.nextPicture();
        // The 8 x 8 source d sits at 20,20 and covers 20 to 27 both ways. Pixel 24,24 is therefore
        // red, while 30,30 shows the black background, so grouping has neither moved nor stretched
        // d.
        QCOMPARE(picture.pixelColor(24, 24).red(), 255);
        QCOMPARE(picture.pixelColor(30, 30).red(), 0);
        kiv_display_destroy(display);
    }
};

QTEST_MAIN(TestGroups)
#include "test_groups.moc"
