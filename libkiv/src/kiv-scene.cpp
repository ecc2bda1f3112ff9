/* Scenes and scene items: the item stack of a scene, item state and
 * transform records, and the signals of the scene's source. */
#include "engine-internal.h"

#include "util/base.h"

#include <algorithm>
#include <cstring>

namespace {

/* Every scene and group alive, private ones included; graph lock. */
std::vector<kiv_scene_t *> &scene_list()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // files are set up.
    static std::vector<kiv_scene_t *> list;
    return list;
}

// Counting starts at 1, which keeps new items apart from the 0 that kiv_sceneitem_get_id returns
// for a null item.
std::atomic<int64_t> g_next_item_id{1};

// Runs when the last item reference goes, and gives back the source reference and settings that
// add_item stored.
void destroy_item(kiv_sceneitem_t *item)
{
    kiv_source_release(item->source);
    kiv_data_release(item->private_settings);
    delete item;
}

/* Raises a signal of the item's scene with "scene" and "item"; the item and
 * the scene's source are held until delivered. Graph lock held. */
void signal_item(kiv_scene_t *scene, kiv_sceneitem_t *item, const char *name,
                 const std::function<void(calldata_t *)> &fill = nullptr)
{
    /* A scene whose last reference is gone is being destroyed (perhaps on
     * another thread): nobody hears of its items any more, and taking a new
     * reference would destroy it a second time. */
    kiv_source_t *owner = kiv_source_get_ref(scene->source);
    if (!owner)
        return;
    // Callers such as kiv_sceneitem_remove drop the scene's reference right after signalling, so
    // without this one the queued call could meet a freed item.
    kiv_sceneitem_addref(item);
    if (!fill) {
        /* One queued call that raises the signal and lets both go: loading
         * a collection raises one per item. Names are literals. */
        engine::deliver([owner, scene, item, name] {
            calldata_t cd;
            calldata_init(&cd);
            calldata_set_ptr(&cd, "scene", scene);
            calldata_set_ptr(&cd, "item", item);
            signal_handler_signal(owner->events, name, &cd);
            calldata_free(&cd);
            kiv_sceneitem_release(item);
            kiv_source_release(owner);
        });
        return;
    }
    // With extra fields the signal and the releases are two separate steps, and their order
    // matters: the item and owner must outlast the handlers. The captured scene pointer stays good
    // because the scene lives as long as its source, which owner keeps alive.
    engine::signal(owner->events, name, [scene, item, fill](calldata_t *cd) {
        calldata_set_ptr(cd, "scene", scene);
        calldata_set_ptr(cd, "item", item);
        fill(cd);
    });
    engine::deliver([owner, item] {
        kiv_sceneitem_release(item);
        kiv_source_release(owner);
    });
}

void signal_scene(kiv_scene_t *scene, const char *name)
{
    // As with item signals, a scene whose source yields no new reference stays silent.
    kiv_source_t *owner = kiv_source_get_ref(scene->source);
    if (!owner)
        return;
    engine::signal(owner->events, name,
                   [scene](calldata_t *cd) { calldata_set_ptr(cd, "scene", scene); });
    engine::deliver([owner] { kiv_source_release(owner); });
}

/* Passes the scene's activity and showing state on to a child joining (+1)
 * or leaving (-1). Graph lock held. */
void follow_scene_state(kiv_scene_t *scene, kiv_source_t *child, int delta)
{
    // The child gets a single count however often the scene itself is active. With active_refs at
    // 3, a joining child still goes up by 1, and a leaving one goes down by 1.
    if (scene->source->active_refs.load() > 0)
        engine::change_active(child, delta);
    if (scene->source->showing_refs.load() > 0)
        engine::change_showing(child, delta);
}

/* Takes the item out of its scene; the scene's reference goes to the caller.
 * Graph lock held. */
void detach_item(kiv_sceneitem_t *item)
{
    // Needs an item that has a parent. It neither signals nor releases, so the caller decides
    // whether the item is leaving for good or is about to enter another container. The scene is
    // kept in a local because parent is cleared before the activity is withdrawn.
    kiv_scene_t *scene = item->parent;
    auto &items = scene->items;
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    item->parent = nullptr;
    item->removed = true;
    follow_scene_state(scene, item->source, -1);
}

// Shared by plain adding, scene duplication and scene_add_like. The returned pointer carries no
// reference for the caller: the item belongs to the scene's list, so anyone keeping it longer must
// add a reference.
kiv_sceneitem_t *add_item(kiv_scene_t *scene, kiv_source_t *source, const kiv_sceneitem_t *model)
{
    if (!scene || !source || source->removed.load())
        return nullptr;

    engine::GraphLock lock;
    // Walks down from the source being added to look for this scene. If A already holds B, adding
    // A to B finds B inside A and is refused; adding a scene to itself is caught too. Without
    // this, walks through the children would never end.
    if (engine::source_contains(source, scene->source)) {
        blog(LOG_WARNING, "Refused to add '%s' to scene '%s': it would contain itself",
             source->name.c_str(), scene->source->name.c_str());
        return nullptr;
    }

    auto *item = new kiv_scene_item();
    item->id = g_next_item_id++;
    item->parent = scene;
    item->source = source;
    kiv_source_addref(source);
    item->private_settings = kiv_data_create();
    // A model passes on its visibility, lock, transform, crop and private settings, but the new
    // item keeps its own id. The settings are applied to a separate object, so later edits to one
    // item do not show up in the other.
    if (model) {
        item->visible = model->visible;
        item->locked = model->locked;
        item->transform = model->transform;
        item->crop = model->crop;
        kiv_data_apply(item->private_settings, model->private_settings);
    } else {
        // Without a model the item starts unscaled and is anchored at its top left corner.
        item->transform.scale = {1.0f, 1.0f};
        item->transform.alignment = KIV_ALIGN_LEFT | KIV_ALIGN_TOP;
    }

    // The end of the list is the top of the stack, so new items appear above the rest. The child
    // receives the scene's activity before "item_add" is raised.
    scene->items.push_back(item);
    follow_scene_state(scene, source, 1);
    signal_item(scene, item, "item_add");
    return item;
}

} // namespace

namespace engine {

kiv_sceneitem_t *scene_add_like(kiv_scene_t *scene, kiv_source_t *source,
                                const kiv_sceneitem_t &model)
{
    return add_item(scene, source, &model);
}

} // namespace engine

namespace {

/* Reads a field of an item under the graph lock; the fallback without an item. */
template <typename T, typename Get>
T read_item(const kiv_sceneitem_t *item, T fallback, Get get)
{
    // The getter's result is returned by value, so nothing refers to the item once the lock is
    // released.
    if (!item)
        return fallback;
    engine::GraphLock lock;
    return get(*item);
}

/* Changes an item under the graph lock; nothing without an item. */
template <typename Change> void change_item(kiv_sceneitem_t *item, Change change)
{
    // The change runs with the lock still held, which lets change_transform raise its signal from
    // inside it.
    if (!item)
        return;
    engine::GraphLock lock;
    change(*item);
}

template<typename Change> void change_transform(kiv_sceneitem_t *item, Change change)
{
    // While an update is deferred, changes are stored at once but only marked as pending, and
    // kiv_sceneitem_defer_update_end sends one signal for all of them. Begin, set position, set
    // rotation, end therefore raises one "item_transform" instead of two. An item outside any
    // scene changes silently. Values are not compared, so setting the same one signals again.
    change_item(item, [&change](kiv_scene_item &i) {
        change(i);
        if (i.defer_update > 0)
            i.transform_pending = true;
        else if (i.parent)
            signal_item(i.parent, &i, "item_transform");
    });
}

} // namespace

/* ------------------------------------------------------------------------ */

namespace engine {

kiv_scene_t *scene_of(const kiv_source_t *source)
{
    // Accepts groups as well as scenes, as both keep a kiv_scene_t in their source's data.
    // kiv_scene_from_source is the narrower look-up that turns groups away.
    if (!source || !source->is_scene)
        return nullptr;
    return static_cast<kiv_scene_t *>(source->data);
}

void *scene_type_create(kiv_data_t *, kiv_source_t *source, bool group)
{
    auto *scene = new kiv_scene();
    // The back pointer takes no reference: the source owns the scene through its data, and a
    // counted link back would keep both alive for good.
    scene->source = source;
    scene->is_group = group;
    GraphLock lock;
    // Being listed is what lets remove_source_from_scenes find this scene's items.
    scene_list().push_back(scene);
    return scene;
}

void scene_type_destroy(void *data)
{
    auto *scene = static_cast<kiv_scene_t *>(data);
    std::vector<kiv_sceneitem_t *> items;
    {
        GraphLock lock;
        auto &list = scene_list();
        list.erase(std::remove(list.begin(), list.end(), scene), list.end());
        // A copy is walked because detach_item erases from the scene's own list. An item that
        // someone else still holds survives this, with no parent and marked as removed, so later
        // calls on it do not reach the deleted scene.
        items = scene->items;
        /* The scene goes away with its items: no "item_remove" for them. */
        for (kiv_sceneitem_t *item : items)
            detach_item(item);
        for (kiv_sceneitem_t *item : items)
            kiv_sceneitem_release(item);
    }
    delete scene;
}

void scene_type_enum_children(void *data, kiv_source_enum_proc_t cb, void *param)
{
    auto *scene = static_cast<kiv_scene_t *>(data);
    if (!scene)
        return;
    // add_item already holds the graph lock when its search for loops arrives here, so the lock
    // must allow the same thread to take it again.
    GraphLock lock;
    // Iterating over a copy of the list keeps the loop valid if the callback changes the scene.
    auto items = scene->items;
    for (kiv_sceneitem_t *item : items)
        cb(scene->source, item->source, param);
}

uint32_t scene_type_width(void *)
{
    // A scene is as wide as the base canvas, whatever its items cover, and 0 wide while no video
    // information is available.
    kiv_video_info ovi;
    return kiv_get_video_info(&ovi) ? ovi.base_width : 0;
}

uint32_t scene_type_height(void *)
{
    kiv_video_info ovi;
    return kiv_get_video_info(&ovi) ? ovi.base_height : 0;
}

void remove_source_from_scenes(kiv_source_t *source)
{
    GraphLock lock;
    auto scenes = scene_list();
    for (kiv_scene_t *scene : scenes) {
        // Detaching erases from the live list, hence the copy. The inner loop does not stop at the
        // first match, because one source may sit in a scene several times.
        auto items = scene->items;
        for (kiv_sceneitem_t *item : items) {
            if (item->source != source)
                continue;
            // The order counts: detach first so that handlers find the item gone, signal next
            // because that takes its own reference, and release the list's reference last.
            detach_item(item);
            signal_item(scene, item, "item_remove");
            kiv_sceneitem_release(item);
        }
    }
}

namespace {
// Carries the search through the void pointer of the child callback; found is never reset once it
// is set.
struct ContainsSearch {
    kiv_source_t *target;
    bool found;
};

void contains_child(kiv_source_t *, kiv_source_t *child, void *param)
{
    auto *search = static_cast<ContainsSearch *>(param);
    // The enumeration cannot be stopped from here, so after a hit the remaining children are
    // visited without searching inside them.
    if (!search->found && source_contains(child, search->target))
        search->found = true;
}
} // namespace

bool source_contains(kiv_source_t *container, kiv_source_t *source)
{
    // A source counts as containing itself, which ends the recursion on a match and makes add_item
    // refuse a scene inside itself.
    if (container == source)
        return true;
    ContainsSearch search{source, false};
    // Depth-first search: scenes and groups list their items, other sources are asked through
    // enum_active_sources if they offer it. A source with neither has no children, so the answer
    // is false. The recursion ends only because add_item keeps loops out of the graph.
    if (container->is_scene)
        scene_type_enum_children(container->data, contains_child, &search);
    else if (container->info.enum_active_sources && container->data)
        container->info.enum_active_sources(container->data, contains_child, &search);
    return search.found;
}

} // namespace engine

/* ------------------------------------------------------------------------ */

kiv_scene_t *kiv_scene_create(const char *name)
{
    // The scene has no count of its own, so the reference from creating its source is the caller's
    // and is given back with kiv_scene_release.
    return kiv_scene_from_source(kiv_source_create("scene", name, nullptr, nullptr));
}

kiv_scene_t *kiv_scene_create_private(const char *name)
{
    return kiv_scene_from_source(kiv_source_create_private("scene", name, nullptr));
}

kiv_scene_t *kiv_scene_duplicate(kiv_scene_t *scene, const char *name,
                                 enum kiv_scene_duplicate_type type)
{
    if (!scene)
        return nullptr;
    // The type splits into two independent choices. KIV_SCENE_DUP_PRIVATE_COPY sets both,
    // KIV_SCENE_DUP_COPY only the copying, and a value named in neither test gives a public scene
    // that shares its sources.
    bool make_private = type == KIV_SCENE_DUP_PRIVATE_REFS || type == KIV_SCENE_DUP_PRIVATE_COPY;
    bool copy_sources = type == KIV_SCENE_DUP_COPY || type == KIV_SCENE_DUP_PRIVATE_COPY;

    kiv_source_t *copy_source =
        make_private ? kiv_source_create_private("scene", name, scene->source->settings)
                     : kiv_source_create("scene", name, scene->source->settings, nullptr);
    kiv_scene_t *copy = kiv_scene_from_source(copy_source);
    if (!copy) {
        kiv_source_release(copy_source);
        return nullptr;
    }
    kiv_data_apply(copy_source->private_settings, scene->source->private_settings);

    std::vector<kiv_sceneitem_t *> items;
    {
        // References are taken under the lock so that the sources can be duplicated outside it
        // without an item vanishing in between.
        engine::GraphLock lock;
        for (kiv_sceneitem_t *item : scene->items) {
            kiv_sceneitem_addref(item);
            items.push_back(item);
        }
    }
    for (kiv_sceneitem_t *item : items) {
        kiv_source_t *source = item->source;
        // Nested scenes and groups are shared by reference even when copying is asked for. The
        // comma expression adds a reference and then yields the source, so both branches leave
        // exactly one to release below.
        kiv_source_t *used = copy_sources && !source->is_scene
                                 ? kiv_source_duplicate(source, kiv_source_get_name(source),
                                                        make_private)
                                 : (kiv_source_addref(source), source);
        // The old item serves as the model. Items are added from bottom to top, which reproduces
        // the stacking order.
        add_item(copy, used, item);
        kiv_source_release(used);
        kiv_sceneitem_release(item);
    }
    return copy;
}

void kiv_scene_addref(kiv_scene_t *scene)
{
    // A scene is counted through its source, so scene and source references are interchangeable.
    if (scene)
        kiv_source_addref(scene->source);
}

void kiv_scene_release(kiv_scene_t *scene)
{
    if (scene)
        kiv_source_release(scene->source);
}

kiv_scene_t *kiv_scene_from_source(const kiv_source_t *source)
{
    // The id test shuts out groups, which also have is_scene set but another id.
    if (!source || !source->is_scene || source->id != "scene")
        return nullptr;
    return static_cast<kiv_scene_t *>(source->data);
}

kiv_source_t *kiv_scene_get_source(const kiv_scene_t *scene)
{
    // Hands out the pointer without a new reference; it is valid as long as the scene is.
    return scene ? scene->source : nullptr;
}

kiv_sceneitem_t *kiv_scene_find_source(kiv_scene_t *scene, const char *name)
{
    if (!scene || !name)
        return nullptr;
    engine::GraphLock lock;
    // With several items of the same source name the lowest in the stack wins. Groups are not
    // searched inside, and the item comes back without an added reference.
    for (kiv_sceneitem_t *item : scene->items)
        if (item->source->name == name)
            return item;
    return nullptr;
}

kiv_sceneitem_t *kiv_scene_find_sceneitem_by_id(kiv_scene_t *scene, int64_t id)
{
    if (!scene)
        return nullptr;
    engine::GraphLock lock;
    for (kiv_sceneitem_t *item : scene->items)
        if (item->id == id)
            return item;
    return nullptr;
}

void kiv_scene_enum_items(kiv_scene_t *scene, kiv_scene_enum_items_cb callback, void *param)
{
    if (!scene || !callback)
        return;
    std::vector<kiv_sceneitem_t *> items;
    {
        // The lock covers only the snapshot. The callback can thus remove items, including the
        // current one, since each is held until its turn is over.
        engine::GraphLock lock;
        for (kiv_sceneitem_t *item : scene->items) {
            kiv_sceneitem_addref(item);
            items.push_back(item);
        }
    }
    bool go_on = true;
    for (kiv_sceneitem_t *item : items) {
        // A false result stops further callbacks, but the loop runs on because the references of
        // the remaining items must still be released.
        if (go_on)
            go_on = callback(scene, item, param);
        kiv_sceneitem_release(item);
    }
}

kiv_sceneitem_t *kiv_scene_add(kiv_scene_t *scene, kiv_source_t *source)
{
    return add_item(scene, source, nullptr);
}

void kiv_scene_atomic_update(kiv_scene_t *scene, kiv_scene_atomic_update_func func, void *data)
{
    if (!scene || !func)
        return;
    // The function may drop the last outside reference to the scene, so one is held across the
    // call. It is released after the lock's scope, so a scene that ends here is not destroyed
    // under the lock taken here.
    kiv_scene_addref(scene);
    {
        engine::GraphLock lock;
        // The whole function runs under the graph lock, so other threads see either none or all of
        // its changes; anyone else needing the lock waits until it returns.
        func(data, scene);
    }
    kiv_scene_release(scene);
}

/* ------------------------------------------------------------------------ */

void kiv_sceneitem_addref(kiv_sceneitem_t *item)
{
    if (item)
        item->refs.fetch_add(1);
}

void kiv_sceneitem_release(kiv_sceneitem_t *item)
{
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference.
    if (item && item->refs.fetch_sub(1) == 1)
        destroy_item(item);
}

kiv_source_t *kiv_sceneitem_get_source(const kiv_sceneitem_t *item)
{
    // The source is borrowed from the item; add a reference to keep it beyond the item's life.
    return item ? item->source : nullptr;
}

kiv_scene_t *kiv_sceneitem_get_scene(const kiv_sceneitem_t *item)
{
    // Null for an item that has left its scene. For an item inside a group this is the group's
    // scene, not the outer one.
    return read_item<kiv_scene_t *>(item, nullptr,
                                    [](const kiv_scene_item &i) { return i.parent; });
}

int64_t kiv_sceneitem_get_id(const kiv_sceneitem_t *item)
{
    return item ? item->id : 0;
}

void kiv_sceneitem_remove(kiv_sceneitem_t *item)
{
    if (!item)
        return;
    engine::GraphLock lock;
    // The parent is read before detaching clears it, because the signal still needs it. An item
    // without a parent returns early, so a second removal cannot drop the scene's reference twice.
    kiv_scene_t *scene = item->parent;
    if (!scene)
        return;
    detach_item(item);
    signal_item(scene, item, "item_remove");
    kiv_sceneitem_release(item);
}

bool kiv_sceneitem_removed(const kiv_sceneitem_t *item)
{
    // A null item counts as removed, unlike the other state getters, which fall back to false.
    return read_item(item, true, [](const kiv_scene_item &i) { return i.removed; });
}

bool kiv_sceneitem_visible(const kiv_sceneitem_t *item)
{
    return read_item(item, false, [](const kiv_scene_item &i) { return i.visible; });
}

namespace {

// Changes one on/off state of an item and tells its scene, only on a change.
bool set_item_flag(kiv_sceneitem_t *item, bool kiv_scene_item::*flag, const char *signal,
                   const char *key, bool value)
{
    if (!item)
        return false;
    engine::GraphLock lock;
    // Reports success for an unchanged value as well; false means only that there was no item.
    if (item->*flag == value)
        return true;
    item->*flag = value;
    // The fields are filled in through a captured copy of key and value. Only the pointer of key
    // is copied, so it must be a string that outlives the queued signal, such as the literals
    // passed by the two setters.
    if (item->parent)
        signal_item(item->parent, item, signal,
                    [key, value](calldata_t *cd) { calldata_set_bool(cd, key, value); });
    return true;
}

} // namespace

bool kiv_sceneitem_set_visible(kiv_sceneitem_t *item, bool visible)
{
    return set_item_flag(item, &kiv_scene_item::visible, "item_visible", "visible", visible);
}

bool kiv_sceneitem_locked(const kiv_sceneitem_t *item)
{
    return read_item(item, false, [](const kiv_scene_item &i) { return i.locked; });
}

bool kiv_sceneitem_set_locked(kiv_sceneitem_t *item, bool locked)
{
    return set_item_flag(item, &kiv_scene_item::locked, "item_locked", "locked", locked);
}

bool kiv_sceneitem_selected(const kiv_sceneitem_t *item)
{
    return read_item(item, false, [](const kiv_scene_item &i) { return i.selected; });
}

void kiv_sceneitem_select(kiv_sceneitem_t *item, bool select)
{
    if (!item)
        return;
    engine::GraphLock lock;
    // Selecting an already selected item raises nothing, which keeps handlers that select in
    // response from looping.
    if (item->selected == select)
        return;
    item->selected = select;
    if (item->parent)
        signal_item(item->parent, item, select ? "item_select" : "item_deselect");
}

// Needs the graph lock and an item with a parent.
static void move_item_to(kiv_sceneitem_t *item, long target)
{
    kiv_scene_t *scene = item->parent;
    auto &items = scene->items;
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return;
    long current = long(it - items.begin());
    // Out-of-range targets land on the nearest end: in a stack of three, 3 becomes 2 and -1
    // becomes 0. A move that changes nothing raises no "reorder".
    target = std::max(0L, std::min(target, long(items.size()) - 1));
    if (target == current)
        return;
    items.erase(it);
    // Indexing starts afresh from begin() because the erase has invalidated the iterator. The
    // target counts positions in the finished stack.
    items.insert(items.begin() + target, item);
    signal_scene(scene, "reorder");
}

void kiv_sceneitem_set_order(kiv_sceneitem_t *item, enum kiv_order_movement movement)
{
    if (!item)
        return;
    engine::GraphLock lock;
    kiv_scene_t *scene = item->parent;
    if (!scene)
        return;
    auto &items = scene->items;
    long current = long(std::find(items.begin(), items.end(), item) - items.begin());
    // Index 0 is the bottom of the stack, so moving up adds one. Stepping past an end is harmless
    // since move_item_to clamps: with three items, moving index 2 up asks for 3, becomes 2 and
    // ends as no change.
    switch (movement) {
    case KIV_ORDER_MOVE_UP:
        move_item_to(item, current + 1);
        break;
    case KIV_ORDER_MOVE_DOWN:
        move_item_to(item, current - 1);
        break;
    case KIV_ORDER_MOVE_TOP:
        move_item_to(item, long(items.size()) - 1);
        break;
    case KIV_ORDER_MOVE_BOTTOM:
        move_item_to(item, 0);
        break;
    }
}

void kiv_sceneitem_set_order_position(kiv_sceneitem_t *item, int position)
{
    if (!item)
        return;
    engine::GraphLock lock;
    // Position 0 is the bottom. Negative or too large positions are clamped by move_item_to.
    if (item->parent)
        move_item_to(item, position);
}

kiv_data_t *kiv_sceneitem_get_private_settings(kiv_sceneitem_t *item)
{
    if (!item)
        return nullptr;
    // The caller receives a reference to the live settings, not a copy, and must release it.
    kiv_data_addref(item->private_settings);
    return item->private_settings;
}

void kiv_sceneitem_set_scale_filter(kiv_sceneitem_t *item, int filter)
{
    // Values outside 0 to 5 are ignored, not clamped, so the former filter stays. The field is
    // atomic, hence no graph lock, and no signal is raised.
    if (item && filter >= 0 && filter <= 5)
        item->scale_filter = filter;
}

int kiv_sceneitem_get_scale_filter(const kiv_sceneitem_t *item)
{
    return item ? item->scale_filter.load() : 0;
}

/* ------------------------------------------------------------------------ */

namespace {

/* Copies a field of an item out under the graph lock; nothing without both. */
template <typename T, typename Get> void copy_item(const kiv_sceneitem_t *item, T *out, Get get)
{
    // Without an item the output is left as it was, so callers should preset it if the item may be
    // null.
    if (!item || !out)
        return;
    engine::GraphLock lock;
    *out = get(*item);
}

template <typename T>
void copy_transform(const kiv_sceneitem_t *item, T *out, T kiv_transform_info::*field)
{
    // The member pointer picks the field, so one template serves position, scale and bounds.
    copy_item(item, out, [field](const kiv_scene_item &i) { return i.transform.*field; });
}

template <typename T>
T read_transform(const kiv_sceneitem_t *item, T fallback, T kiv_transform_info::*field)
{
    return read_item(item, fallback,
                     [field](const kiv_scene_item &i) { return i.transform.*field; });
}

template <typename T>
void set_transform(kiv_sceneitem_t *item, T value, T kiv_transform_info::*field)
{
    // Goes through change_transform, so every setter built on this takes part in deferred updates
    // and signalling.
    change_transform(item, [value, field](kiv_scene_item &i) { i.transform.*field = value; });
}

/* Nothing changes without a value. */
template <typename T>
void set_transform_from(kiv_sceneitem_t *item, const T *value, T kiv_transform_info::*field)
{
    if (value)
        set_transform(item, *value, field);
}

} // namespace

void kiv_sceneitem_get_info(const kiv_sceneitem_t *item, struct kiv_transform_info *info)
{
    // The whole record is copied under one lock, so its fields belong together, which separate
    // getter calls cannot promise.
    copy_item(item, info, [](const kiv_scene_item &i) { return i.transform; });
}

void kiv_sceneitem_set_info(kiv_sceneitem_t *item, const struct kiv_transform_info *info)
{
    if (!info)
        return;
    // Capturing the pointer is fine because the change is applied before this call returns. Crop
    // is kept outside the transform record and stays as it is.
    change_transform(item, [info](kiv_scene_item &i) { i.transform = *info; });
}

void kiv_sceneitem_get_pos(const kiv_sceneitem_t *item, struct vec2 *pos)
{
    copy_transform(item, pos, &kiv_transform_info::pos);
}

void kiv_sceneitem_set_pos(kiv_sceneitem_t *item, const struct vec2 *pos)
{
    set_transform_from(item, pos, &kiv_transform_info::pos);
}

float kiv_sceneitem_get_rot(const kiv_sceneitem_t *item)
{
    return read_transform(item, 0.0f, &kiv_transform_info::rot);
}

void kiv_sceneitem_set_rot(kiv_sceneitem_t *item, float rot_deg)
{
    set_transform(item, rot_deg, &kiv_transform_info::rot);
}

void kiv_sceneitem_get_scale(const kiv_sceneitem_t *item, struct vec2 *scale)
{
    copy_transform(item, scale, &kiv_transform_info::scale);
}

void kiv_sceneitem_set_scale(kiv_sceneitem_t *item, const struct vec2 *scale)
{
    set_transform_from(item, scale, &kiv_transform_info::scale);
}

uint32_t kiv_sceneitem_get_alignment(const kiv_sceneitem_t *item)
{
    // The cast is needed for template deduction: a plain 0 would make T an int, in conflict with
    // the uint32_t of the member pointer.
    return read_transform(item, uint32_t(0), &kiv_transform_info::alignment);
}

void kiv_sceneitem_set_alignment(kiv_sceneitem_t *item, uint32_t alignment)
{
    set_transform(item, alignment, &kiv_transform_info::alignment);
}

enum kiv_bounds_type kiv_sceneitem_get_bounds_type(const kiv_sceneitem_t *item)
{
    return read_transform(item, KIV_BOUNDS_NONE, &kiv_transform_info::bounds_type);
}

void kiv_sceneitem_set_bounds_type(kiv_sceneitem_t *item, enum kiv_bounds_type type)
{
    set_transform(item, type, &kiv_transform_info::bounds_type);
}

uint32_t kiv_sceneitem_get_bounds_alignment(const kiv_sceneitem_t *item)
{
    return read_transform(item, uint32_t(0), &kiv_transform_info::bounds_alignment);
}

void kiv_sceneitem_set_bounds_alignment(kiv_sceneitem_t *item, uint32_t alignment)
{
    set_transform(item, alignment, &kiv_transform_info::bounds_alignment);
}

void kiv_sceneitem_get_bounds(const kiv_sceneitem_t *item, struct vec2 *bounds)
{
    copy_transform(item, bounds, &kiv_transform_info::bounds);
}

void kiv_sceneitem_set_bounds(kiv_sceneitem_t *item, const struct vec2 *bounds)
{
    set_transform_from(item, bounds, &kiv_transform_info::bounds);
}

namespace engine {

int clamp_crop(long long value)
{
    // The limit applies to both signs: 20000 becomes 16384 and -20000 becomes -16384. The wide
    // parameter lets large values be clamped before they are narrowed to int.
    const long long limit = 16384;
    return int(std::max(-limit, std::min(limit, value)));
}

} // namespace engine

void kiv_sceneitem_get_crop(const kiv_sceneitem_t *item, struct kiv_sceneitem_crop *crop)
{
    copy_item(item, crop, [](const kiv_scene_item &i) { return i.crop; });
}

void kiv_sceneitem_set_crop(kiv_sceneitem_t *item, const struct kiv_sceneitem_crop *crop)
{
    if (!crop)
        return;
    // Each side is clamped alone and without regard to the source's size, so left and right
    // together may exceed its width.
    const kiv_sceneitem_crop clamped{engine::clamp_crop(crop->left), engine::clamp_crop(crop->top),
                                     engine::clamp_crop(crop->right),
                                     engine::clamp_crop(crop->bottom)};
    change_transform(item, [clamped](kiv_scene_item &i) { i.crop = clamped; });
}

/* ------------------------------------------------------------------------ */

namespace {

bool is_camera(const kiv_sceneitem_t *item)
{
    const std::string &id = item->source->id;
    // Recognised by the source type's id alone; the item must not be null.
    return id == "av_capture_input" || id == "dshow_input";
}

/* The first camera item above position start; graph lock held. */
kiv_sceneitem_t *camera_from(kiv_scene_t *scene, size_t start)
{
    // The position start is itself included, and a start past the end finds nothing.
    for (size_t i = start; i < scene->items.size(); ++i)
        if (is_camera(scene->items[i]))
            return scene->items[i];
    return nullptr;
}

} // namespace

kiv_sceneitem_t *kiv_find_dshow_item(kiv_scene_t *scene)
{
    if (!scene)
        return nullptr;
    engine::GraphLock lock;
    return camera_from(scene, 0);
}

kiv_sceneitem_t *kiv_get_next_sceneitem(kiv_scene_t *scene, kiv_sceneitem_t *item)
{
    if (!scene || !item)
        return nullptr;
    engine::GraphLock lock;
    auto &items = scene->items;
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return nullptr;
    // Starting one above the given item lets callers walk all cameras from kiv_find_dshow_item
    // until null. The given item need not be a camera, but it must lie directly in this scene.
    // Cameras inside groups are not found.
    return camera_from(scene, size_t(it - items.begin()) + 1);
}

/* ------------------------------------------------------------------------ */
/* Groups */

namespace {

bool item_is_group(const kiv_sceneitem_t *item)
{
    // Accepts null, so the group helpers can be called without a check of their own.
    return item && kiv_source_is_group(item->source);
}

kiv_scene_t *group_scene(const kiv_sceneitem_t *item)
{
    return item_is_group(item) ? engine::scene_of(item->source) : nullptr;
}

/* Puts a detached item into a scene at a position; graph lock held. */
void attach_item(kiv_scene_t *scene, kiv_sceneitem_t *item, size_t position)
{
    auto &items = scene->items;
    // A position beyond the end means the top of the stack.
    position = std::min(position, items.size());
    items.insert(items.begin() + long(position), item);
    item->parent = scene;
    item->removed = false;
    follow_scene_state(scene, item->source, 1);
}

/* Moves an item between containers, keeping the container's reference. */
void move_item(kiv_sceneitem_t *item, kiv_scene_t *to, size_t position)
{
    // No reference is added or dropped, as the one held by the old list passes to the new. No
    // "item_remove" or "item_add" is raised either; the callers announce the whole change with one
    // "refresh".
    detach_item(item);
    attach_item(to, item, position);
}

long position_in(const kiv_scene_t *scene, const kiv_sceneitem_t *item)
{
    auto it = std::find(scene->items.begin(), scene->items.end(), item);
    return it == scene->items.end() ? -1 : long(it - scene->items.begin());
}

} // namespace

kiv_sceneitem_t *kiv_scene_add_group(kiv_scene_t *scene, const char *name)
{
    if (!scene)
        return nullptr;
    kiv_source_t *group = kiv_source_create("group", name, nullptr, nullptr);
    kiv_sceneitem_t *item = add_item(scene, group, nullptr);
    // The new item holds its own reference to the group's source. If adding was refused, this
    // release is the last one and the unused group goes away.
    kiv_source_release(group);
    return item;
}

kiv_sceneitem_t *kiv_scene_insert_group(kiv_scene_t *scene, const char *name,
                                        kiv_sceneitem_t **items, size_t count)
{
    if (!scene)
        return nullptr;
    // Held across all steps so that no other thread sees items halfway between the containers.
    // kiv_scene_add_group takes the same lock again inside.
    engine::GraphLock lock;
    kiv_sceneitem_t *group = kiv_scene_add_group(scene, name);
    kiv_scene_t *members = group_scene(group);
    if (!members)
        return nullptr;

    /* The chosen items in their stacking order; groups do not nest. */
    std::vector<kiv_sceneitem_t *> chosen;
    // Walking the scene instead of the given array fixes the order and also drops duplicates,
    // nulls and items of other scenes. A null array chooses nothing.
    for (kiv_sceneitem_t *item : scene->items)
        if (item != group && !item_is_group(item) && items &&
            std::find(items, items + count, item) != items + count)
            chosen.push_back(item);
    // The empty group stays on top of the stack, where adding it put it, and no "refresh" follows.
    if (chosen.empty())
        return group;

    /* The group goes where the top-most chosen item was. */
    const long place = position_in(scene, chosen.back()) + 1 - long(chosen.size());
    // The place had to be worked out before these moves shift the indices. With [A, B, C, D, G]
    // and A and C chosen, it is 2 + 1 - 2 = 1. The moves leave [B, D, G], and putting G at 1 gives
    // [B, G, D], so G sits where C was.
    for (kiv_sceneitem_t *item : chosen)
        move_item(item, members, members->items.size());
    // The group is shifted within the list directly, not detached, because it never leaves the
    // scene: its parent, reference and activity stay as they are.
    scene->items.erase(scene->items.begin() + position_in(scene, group));
    scene->items.insert(scene->items.begin() + place, group);
    signal_scene(scene, "refresh");
    return group;
}

kiv_sceneitem_t *kiv_scene_get_group(kiv_scene_t *scene, const char *name)
{
    if (!scene || !name)
        return nullptr;
    engine::GraphLock lock;
    for (kiv_sceneitem_t *item : scene->items)
        if (item_is_group(item) && item->source->name == name)
            return item;
    return nullptr;
}

bool kiv_sceneitem_is_group(const kiv_sceneitem_t *item)
{
    return item_is_group(item);
}

kiv_sceneitem_t *kiv_sceneitem_get_group(kiv_scene_t *scene, const kiv_sceneitem_t *item)
{
    if (!scene || !item)
        return nullptr;
    engine::GraphLock lock;
    for (kiv_sceneitem_t *candidate : scene->items) {
        kiv_scene_t *members = group_scene(candidate);
        // The test for members is essential: a candidate that is no group gives null, which would
        // otherwise match an item whose parent is null. An item lying directly in the scene has no
        // group and yields null.
        if (members && item->parent == members)
            return candidate;
    }
    return nullptr;
}

kiv_scene_t *kiv_sceneitem_group_get_scene(const kiv_sceneitem_t *group)
{
    return group_scene(group);
}

void kiv_sceneitem_group_enum_items(kiv_sceneitem_t *group, kiv_scene_enum_items_cb callback,
                                    void *param)
{
    // Anything that is not a group leads to no callbacks at all.
    if (kiv_scene_t *members = group_scene(group))
        kiv_scene_enum_items(members, callback, param);
}

void kiv_sceneitem_group_ungroup(kiv_sceneitem_t *group)
{
    kiv_scene_t *members = group_scene(group);
    if (!members)
        return;
    engine::GraphLock lock;
    kiv_scene_t *scene = group->parent;
    if (!scene)
        return;
    size_t place = size_t(position_in(scene, group));
    // A copy is needed because each move erases from the group's own list.
    auto moving = members->items;
    // Members take over the group's place in order. For [A, G, B] with X and Y in G, X goes to 1
    // and Y to 2, giving [A, X, Y, G, B]; once G is removed, [A, X, Y, B] remains.
    for (kiv_sceneitem_t *item : moving)
        move_item(item, scene, place++);
    kiv_source_t *source = group->source;
    // Removing the item may destroy it and drop its hold on the source, so the source is kept
    // separately for kiv_source_remove. The group pointer must not be used after that removal. The
    // reference is given back only behind the queued "refresh".
    kiv_source_addref(source);
    kiv_sceneitem_remove(group);
    kiv_source_remove(source);
    signal_scene(scene, "refresh");
    engine::deliver([source] { kiv_source_release(source); });
}

namespace {

/* The scene's containers: the scene itself and the scenes of its groups. */
std::vector<kiv_scene_t *> containers_of(kiv_scene_t *scene)
{
    // One level is enough, since neither grouping nor reordering puts a group inside another.
    std::vector<kiv_scene_t *> containers{scene};
    for (kiv_sceneitem_t *item : scene->items)
        if (kiv_scene_t *members = group_scene(item))
            containers.push_back(members);
    return containers;
}

bool contains(const std::vector<kiv_scene_t *> &containers, const kiv_scene_t *scene)
{
    return std::find(containers.begin(), containers.end(), scene) != containers.end();
}

} // namespace

bool kiv_scene_reorder_items2(kiv_scene_t *scene, struct kiv_sceneitem_order_info *order,
                              size_t count)
{
    if (!scene || !order)
        return false;
    engine::GraphLock lock;
    const std::vector<kiv_scene_t *> containers = containers_of(scene);

    /* Where each valid entry goes, in list order. */
    std::vector<std::pair<kiv_sceneitem_t *, kiv_scene_t *>> placed;
    // A bad entry is skipped without failing the call. An entry counts if its item lies in one of
    // the containers, its target is one of them too, and it does not put a group into a group. For
    // an item listed twice the first entry wins.
    for (size_t i = 0; i < count; ++i) {
        kiv_sceneitem_t *item = order[i].item;
        kiv_scene_t *target = order[i].group ? group_scene(order[i].group) : scene;
        bool duplicate = std::any_of(placed.begin(), placed.end(),
                                     [item](const auto &entry) { return entry.first == item; });
        if (!item || duplicate || !item->parent || !contains(containers, item->parent) ||
            !target || !contains(containers, target) ||
            (target != scene && item_is_group(item)))
            continue;
        placed.emplace_back(item, target);
    }
    // False here means that no entry was usable; nothing has changed and no signal is raised.
    if (placed.empty())
        return false;

    /* Unlisted items keep their container and go below the listed ones. */
    std::vector<std::pair<kiv_scene_t *, std::vector<kiv_sceneitem_t *>>> stacks;
    // All new stacks are worked out from the untouched lists before anything is changed. The order
    // given runs from bottom to top: with [A, B, C] and the entries C, A, the unlisted B comes
    // first and the result is [B, C, A].
    for (kiv_scene_t *container : containers) {
        std::vector<kiv_sceneitem_t *> stack;
        for (kiv_sceneitem_t *item : container->items)
            if (std::none_of(placed.begin(), placed.end(),
                             [item](const auto &entry) { return entry.first == item; }))
                stack.push_back(item);
        for (const auto &entry : placed)
            if (entry.second == container)
                stack.push_back(entry.first);
        stacks.emplace_back(container, stack);
    }

    // Only items changing container swap activity and parent. This must follow the building of the
    // stacks and come before the lists are replaced, while each item's old parent is still known.
    for (const auto &entry : placed) {
        kiv_sceneitem_t *item = entry.first;
        if (item->parent == entry.second)
            continue;
        follow_scene_state(item->parent, item->source, -1);
        item->parent = entry.second;
        follow_scene_state(entry.second, item->source, 1);
    }
    // Every item is in exactly one stack before and after, so the lists can be replaced without
    // touching reference counts.
    for (auto &stack : stacks)
        stack.first->items = stack.second;
    // One signal on the outer scene covers the groups as well, even if only their members moved.
    signal_scene(scene, "reorder");
    return true;
}

void kiv_sceneitem_defer_update_begin(kiv_sceneitem_t *item)
{
    // Deferrals nest; each begin needs its own end before signals flow again.
    change_item(item, [](kiv_scene_item &i) { ++i.defer_update; });
}

void kiv_sceneitem_defer_update_end(kiv_sceneitem_t *item)
{
    if (!item)
        return;
    engine::GraphLock lock;
    // The order of the tests matters. A count of 0 stops before the decrement, so an extra end
    // cannot go negative; a count still above 0 leaves the signal to an outer end. After two
    // begins and one move, the first end goes from 2 to 1 and stays silent, the second reaches 0
    // and signals.
    if (item->defer_update == 0 || --item->defer_update > 0 || !item->transform_pending)
        return;
    item->transform_pending = false;
    if (item->parent)
        signal_item(item->parent, item, "item_transform");
}

void kiv_sceneitem_defer_group_resize_begin(kiv_sceneitem_t *item)
{
    change_item(item, [](kiv_scene_item &i) { ++i.defer_group_resize; });
}

void kiv_sceneitem_defer_group_resize_end(kiv_sceneitem_t *item)
{
    change_item(item, [](kiv_scene_item &i) {
        // An end without a begin is ignored, keeping the count at 0 or above.
        if (i.defer_group_resize > 0)
            --i.defer_group_resize;
    });
}
