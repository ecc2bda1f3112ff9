/* Sources: creation, references, weak references, the public list, names,
 * removal, settings and the activity/showing counters. */
#include "engine-internal.h"
#include "signal-decl.h"

#include "util/base.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

/* The sources listed under one name, in creation order. Names are nearly
 * always unique: the first is kept in place, namesakes beside it. */
class NamedSources {
public:
    bool empty() const { return !first; }

    // Keeps first as the oldest source of the name and later sorted by list_seq. While first is
    // null, later is empty, because erase moves a namesake up before it would clear first.
    void insert(kiv_source_t *source)
    {
        if (!first) {
            first = source;
            return;
        }
        // A renamed source keeps its list_seq, so it may be older than the one in place. With
        // first at 5 and a newcomer at 2, the swap leaves 2 in first and sends 5 into later.
        if (source->list_seq < first->list_seq)
            std::swap(first, source);
        // lower_bound needs later sorted by list_seq. A source just created has the highest number
        // so far and lands at the end.
        later.insert(std::lower_bound(later.begin(), later.end(), source, ListedBefore), source);
    }

    // Erasing a source that is not held here changes nothing.
    void erase(kiv_source_t *source)
    {
        later.erase(std::remove(later.begin(), later.end(), source), later.end());
        if (first != source)
            return;
        if (later.empty()) {
            first = nullptr;
            return;
        }
        // The front of later is the next oldest, so moving it up keeps creation order.
        first = later.front();
        later.erase(later.begin());
    }

    // The first source, in creation order, that pick takes (a non-null result).
    template <typename Pick> kiv_source_t *Find(Pick pick) const
    {
        if (!first)
            return nullptr;
        if (kiv_source_t *found = pick(first))
            return found;
        for (kiv_source_t *source : later)
            if (kiv_source_t *found = pick(source))
                return found;
        return nullptr;
    }

private:
    static bool ListedBefore(const kiv_source_t *a, const kiv_source_t *b)
    {
        return a->list_seq < b->list_seq;
    }

    kiv_source_t *first = nullptr;
    std::vector<kiv_source_t *> later;
};

/* Public sources in creation order, and the same sources by name (each name's
 * sources in creation order too), so that finding a source by name does not
 * walk the list; graph lock. */
struct SourceList {
    // Plain pointers without references: listing does not keep a source alive, so destroy_source
    // has to unlist it before deleting it.
    std::vector<kiv_source_t *> order;
    std::unordered_map<std::string, NamedSources> by_name;
    // Clearing the list does not reset this, so a list_seq is not given out twice and still orders
    // sources listed afterwards.
    uint64_t next_seq = 0;
};

SourceList &public_sources()
{
    static SourceList list;
    return list;
}

std::vector<kiv_source_t *> &source_list()
{
    return public_sources().order;
}

// Files the source under the name it has now, so source->name must already hold the new name. The
// subscript creates the entry for a name not seen before.
void index_name(kiv_source_t *source)
{
    public_sources().by_name[source->name].insert(source);
}

// Finds the entry through source->name, so this has to run before the name changes. Afterwards the
// lookup would miss and leave the pointer under the old name.
void unindex_name(kiv_source_t *source)
{
    auto entry = public_sources().by_name.find(source->name);
    if (entry == public_sources().by_name.end())
        return;
    entry->second.erase(source);
    // Dropping empty entries keeps the map from growing with names no longer in use.
    if (entry->second.empty())
        public_sources().by_name.erase(entry);
}

void list_source(kiv_source_t *source)
{
    // The number must be set before index_name, which sorts namesakes by it.
    source->list_seq = public_sources().next_seq++;
    source->listed = true;
    public_sources().order.push_back(source);
    index_name(source);
}

// Counts from allocation to deletion, private sources and filters included.
std::atomic<size_t> g_live_sources{0};

const char *const source_signal_decls[] = {
    "void destroy(ptr source)",
    "void remove(ptr source)",
    "void rename(ptr source, string new_name, string prev_name)",
    "void enable(ptr source, bool enabled)",
    "void activate(ptr source)",
    "void deactivate(ptr source)",
    "void mute(ptr source, bool muted)",
    "void volume(ptr source, in out float volume)",
    "void audio_sync(ptr source, int offset)",
    "void update_flags(ptr source, int flags)",
    "void audio_mixers(ptr source, in out int mixers)",
    "void update_properties(ptr source)",
    "void filter_add(ptr source, ptr filter)",
    "void filter_remove(ptr source, ptr filter)",
    "void reorder_filters(ptr source)",
    "void push_to_mute_changed(ptr source, bool enabled)",
    "void push_to_talk_changed(ptr source, bool enabled)",
    "void push_to_mute_delay(ptr source, int delay)",
    "void push_to_talk_delay(ptr source, int delay)",
    "void transition_video_stop(ptr source)",
    "void transition_stop(ptr source)",
    nullptr,
};

// Added on top of the source signals when the type is registered and its id is "scene" or "group".
const char *const scene_signal_decls[] = {
    "void item_add(ptr scene, ptr item)",
    "void item_remove(ptr scene, ptr item)",
    "void item_select(ptr scene, ptr item)",
    "void item_deselect(ptr scene, ptr item)",
    "void item_transform(ptr scene, ptr item)",
    "void item_visible(ptr scene, ptr item, bool visible)",
    "void item_locked(ptr scene, ptr item, bool locked)",
    "void reorder(ptr scene)",
    "void refresh(ptr scene)",
    nullptr,
};

// Runs under the graph lock. The listed flag makes a second call harmless: a removed source comes
// here once from kiv_source_remove and again from destroy_source.
void unlist_source(kiv_source_t *source)
{
    if (!source->listed)
        return;
    source->listed = false;
    auto &list = source_list();
    list.erase(std::remove(list.begin(), list.end(), source), list.end());
    unindex_name(source);
}

// Final teardown, reached through kiv_source_release when the last strong reference goes. The
// order matters: the source leaves the list, handlers hear of it while its data is intact, then
// filters, type data, settings and handlers go, and the struct itself follows.
void destroy_source(kiv_source_t *source)
{
    {
        engine::GraphLock lock;
        unlist_source(source);
    }

    /* Handlers may still read the source; kiv_source_get_ref gives NULL now. */
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "source", source);
    signal_handler_signal(source->events, "destroy", &cd);
    calldata_free(&cd);

    engine::release_filters(source);

    // data is null when the type has no create callback or its create failed, so destroy is not
    // called for something that was never built.
    if (source->info.destroy && source->data)
        source->info.destroy(source->data);
    source->data = nullptr;

    kiv_data_release(source->settings);
    kiv_data_release(source->private_settings);
    proc_handler_destroy(source->procs);
    signal_handler_destroy(source->events);

    // Saved because the source is deleted before the control block is released. The block may
    // outlive the source: weak holders still read refs from it, find zero and get null.
    kiv_weak_source_t *control = source->control;
    delete source;
    --g_live_sources;
    kiv_weak_source_release(control);
}

/* Raises a source's signal at once: the global one, then (if named) the
 * source's own, each with "source". Built here without the queued form's
 * copies: a collection's load raises one per source. */
void raise_now(kiv_source_t *source, const char *global_name, const char *local_name)
{
    // Builds fresh calldata for each signal, so what a global handler writes into it does not
    // reach the source's own handlers.
    auto emit = [source](signal_handler_t *handler, const char *name) {
        calldata_t cd;
        calldata_init(&cd);
        calldata_set_ptr(&cd, "source", source);
        signal_handler_signal(handler, name, &cd);
        calldata_free(&cd);
    };
    // The reference holds the global handler while its callbacks run, and is given back right
    // after.
    if (signal_handler_t *global = engine::global_signals_ref()) {
        emit(global, global_name);
        signal_handler_release(global);
    }
    if (local_name)
        emit(source->events, local_name);
}

/* Outside the graph lock "source_create" goes out at once; inside one, it
 * waits like any signal. */
void announce_created(kiv_source_t *source)
{
    if (engine::in_graph_lock())
        engine::signal_source(source, "source_create", nullptr);
    else
        raise_now(source, "source_create", nullptr);
}

// Returns null only for a null id or a stopped engine. An unknown type or a failed create still
// yields a source, with its name and settings but without working type data.
kiv_source_t *create_source(const char *id, const char *name, kiv_data_t *settings,
                            bool is_private)
{
    if (!id)
        return nullptr;
    if (!kiv_initialized()) {
        blog(LOG_WARNING, "Source '%s' created while the engine is stopped", name ? name : "");
        return nullptr;
    }

    auto *source = new kiv_source();
    ++g_live_sources;
    source->control = new kiv_weak_source();
    source->control->source = source;
    source->id = id;
    source->name = name ? name : "";
    source->is_private = is_private;

    bool known = engine::find_source_type(id, &source->info);
    source->context.type = KIV_OBJ_TYPE_SOURCE;
    // Points into source->id, so that string must not be reassigned while the source lives.
    // kiv_obj_get_id hands this pointer out.
    source->context.id = source->id.c_str();
    source->context.invalid = !known;
    source->is_scene = known && (source->id == "scene" || source->id == "group");
    if (!known)
        blog(LOG_WARNING, "Source type '%s' of '%s' not found", id, source->name.c_str());

    source->events = signal_handler_create();
    kiv::signal_handler_add_constant_array(source->events, source_signal_decls);
    if (source->is_scene)
        kiv::signal_handler_add_constant_array(source->events, scene_signal_decls);
    source->procs = proc_handler_create();

    // The source gets its own settings object: defaults go in first, then the caller's values are
    // applied over them. The caller's object is not kept.
    source->settings = kiv_data_create();
    if (source->info.get_defaults)
        source->info.get_defaults(source->settings);
    if (settings)
        kiv_data_apply(source->settings, settings);
    source->private_settings = kiv_data_create();

    // create runs before the source is listed, so a lookup by name or an enumeration cannot meet a
    // half-built source. Name, settings, signals and procs are already in place for the callback
    // to use.
    if (source->info.create) {
        source->data = source->info.create(source->settings, source);
        if (!source->data)
            blog(LOG_WARNING, "Source '%s' (%s) failed to start", source->name.c_str(), id);
    }

    if (!is_private) {
        /* Filters belong to their source: announced, never listed. */
        if (source->info.type != KIV_SOURCE_TYPE_FILTER) {
            // The lock ends with this block, before announce_created, so "source_create" goes out
            // at once unless the caller holds a graph lock of its own.
            engine::GraphLock lock;
            list_source(source);
        }
        announce_created(source);
    }
    return source;
}

/* Walks a source and, on a change of state, its children. Runs under the
 * graph lock; signals are queued and go out when the lock ends. */
void walk_counter(kiv_source_t *source, int delta, bool active);

// param is the delta and active pair that walk_counter passes down, so a child changes the same
// counter by the same amount.
void walk_child(kiv_source_t *, kiv_source_t *child, void *param)
{
    auto *args = static_cast<std::pair<int, bool> *>(param);
    walk_counter(child, args->first, args->second);
}

// Children are touched only when the count leaves or reaches zero, so a parent counts once in its
// child however often it is shown itself. Going 0 to 1 adds one to the children, 1 to 2 and 2 to 1
// leave them alone, and 1 to 0 takes one away.
void walk_counter(kiv_source_t *source, int delta, bool active)
{
    // The load and the later store are two steps; the graph lock keeps other walkers out between
    // them. The counter is atomic for readers such as kiv_source_active, which take no lock.
    std::atomic<int> &counter = active ? source->active_refs : source->showing_refs;
    int before = counter.load();
    int after = before + delta;
    if (after < 0) {
        blog(LOG_WARNING, "Source '%s' %s count below zero", source->name.c_str(),
             active ? "active" : "showing");
        // Clamped so that an extra decrement does not swallow the next increment. From 0 with -1
        // the count stays 0, which is no change, and the children are not walked.
        after = 0;
    }
    counter = after;
    bool changed = (before == 0) != (after == 0);
    if (!changed)
        return;

    std::pair<int, bool> args(delta, active);
    if (source->is_scene)
        engine::scene_type_enum_children(source->data, walk_child, &args);
    else if (source->info.enum_active_sources && source->data)
        source->info.enum_active_sources(source->data, walk_child, &args);

    // A change in showing ends here: it has no type callback and no signal in this function.
    if (!active)
        return;
    bool now_active = after > 0;
    /* One queued call for the change and its signals: showing a scene
     * changes every item's source. */
    kiv_source_addref(source);
    // The reference taken above keeps the source alive until the queued call has run. now_active
    // is captured by value, so an activation and a deactivation queued under one lock each report
    // their own state, whatever the counter says by then.
    engine::deliver([source, now_active] {
        if (now_active && source->info.activate && source->data)
            source->info.activate(source->data);
        if (!now_active && source->info.deactivate && source->data)
            source->info.deactivate(source->data);
        // Signals follow the type's callback, so handlers find the type already switched.
        raise_now(source, now_active ? "source_activate" : "source_deactivate",
                  now_active ? "activate" : "deactivate");
        // May drop the last reference, so nothing after this may use the source.
        kiv_source_release(source);
    });
}

} // namespace

/* ------------------------------------------------------------------------ */

namespace engine {

// Forgets the listing but releases nothing, as the list holds no references. With listed cleared,
// a source destroyed later skips unlist_source's work.
void clear_source_list()
{
    for (kiv_source_t *source : source_list())
        source->listed = false;
    source_list().clear();
    public_sources().by_name.clear();
}

// Also counts sources whose last reference is gone but whose destroy_source has not finished.
size_t live_source_count()
{
    return g_live_sources.load();
}

void change_active(kiv_source_t *source, int delta)
{
    if (!source)
        return;
    GraphLock lock;
    walk_counter(source, delta, true);
}

void change_showing(kiv_source_t *source, int delta)
{
    if (!source)
        return;
    GraphLock lock;
    walk_counter(source, delta, false);
}

} // namespace engine

/* ------------------------------------------------------------------------ */

kiv_source_t *kiv_source_create(const char *id, const char *name, kiv_data_t *settings,
                                kiv_data_t *hotkey_data)
{
    kiv_source_t *source = create_source(id, name, settings, false);
    // Handed over after create_source has returned, so "source_create" is already sent or queued
    // by then.
    engine::hotkeys_keep_source_data(source, hotkey_data);
    return source;
}

// A private source is neither listed nor announced: kiv_get_source_by_name and kiv_enum_sources do
// not find it.
kiv_source_t *kiv_source_create_private(const char *id, const char *name, kiv_data_t *settings)
{
    return create_source(id, name, settings, true);
}

kiv_source_t *kiv_source_duplicate(kiv_source_t *source, const char *new_name,
                                   bool create_private)
{
    if (!source)
        return nullptr;
    // Scenes are copied by the scene code, with items that refer to the same sources. A group
    // takes the plain path below.
    if (source->is_scene && !kiv_source_is_group(source)) {
        kiv_scene_t *copy = kiv_scene_duplicate(
            kiv_scene_from_source(source), new_name,
            create_private ? KIV_SCENE_DUP_PRIVATE_REFS : KIV_SCENE_DUP_REFS);
        return copy ? kiv_scene_get_source(copy) : nullptr;
    }

    // The settings are applied to a new object, so later changes to one source do not show in the
    // other.
    kiv_source_t *copy = create_source(source->id.c_str(), new_name, source->settings,
                                       create_private);
    if (!copy)
        return nullptr;
    // Applied after creation, so neither the type's create callback nor a "source_create" handler
    // called at once sees these values. Flags and enabled are stored directly, without their
    // signals.
    kiv_data_apply(copy->private_settings, source->private_settings);
    copy->flags = source->flags.load();
    copy->enabled = source->enabled.load();
    return copy;
}

// The caller must already hold a strong reference. This adds to the count without checking for
// zero, and raising a count that has reached zero does not call off the destruction;
// kiv_source_get_ref does check.
void kiv_source_addref(kiv_source_t *source)
{
    if (source)
        source->control->refs.fetch_add(1);
}

void kiv_source_release(kiv_source_t *source)
{
    if (!source)
        return;
    // fetch_sub gives the old value, so 1 means this was the last reference. Destruction goes
    // through engine::deliver like the queued signals, since it calls handlers and type callbacks.
    if (source->control->refs.fetch_sub(1) == 1)
        engine::deliver([source] { destroy_source(source); });
}

kiv_source_t *kiv_source_get_ref(kiv_source_t *source)
{
    if (!source)
        return nullptr;
    return kiv_weak_source_get_source(source->control);
}

// Hands out the same control block on every call, with one more weak reference that the caller
// gives back through kiv_weak_source_release.
kiv_weak_source_t *kiv_source_get_weak_source(kiv_source_t *source)
{
    if (!source)
        return nullptr;
    kiv_weak_source_addref(source->control);
    return source->control;
}

kiv_source_t *kiv_weak_source_get_source(kiv_weak_source_t *weak)
{
    if (!weak)
        return nullptr;
    long refs = weak->refs.load();
    // Raises the count only from a positive value, so a dying source is not revived. If another
    // thread drops it from 1 to 0 after the load, the exchange fails, reloads refs as 0 and the
    // loop ends with null.
    while (refs > 0) {
        if (weak->refs.compare_exchange_weak(refs, refs + 1))
            return weak->source;
    }
    return nullptr;
}

void kiv_weak_source_addref(kiv_weak_source_t *weak)
{
    if (weak)
        weak->weak_refs.fetch_add(1);
}

// Frees the control block alone; the source's own life depends on refs.
void kiv_weak_source_release(kiv_weak_source_t *weak)
{
    if (weak && weak->weak_refs.fetch_sub(1) == 1)
        delete weak;
}

bool kiv_weak_source_references_source(kiv_weak_source_t *weak, kiv_source_t *source)
{
    // The pointer in the block is not cleared on destruction, and a new source could get the same
    // address, so the match counts only while refs is above zero.
    return weak && source && weak->source == source && weak->refs.load() > 0;
}

void kiv_source_remove(kiv_source_t *source)
{
    // exchange lets just the first caller through, so the signals go out once. Removing drops none
    // of the caller's references; the source lives on until they are released.
    if (!source || source->removed.exchange(true))
        return;
    engine::GraphLock lock;
    unlist_source(source);
    // Queued because of the lock, so handlers run after the scenes have been dealt with below.
    engine::signal_source(source, "source_remove", "remove");
    engine::remove_source_from_scenes(source);
}

bool kiv_source_removed(const kiv_source_t *source)
{
    return source && source->removed.load();
}

// Returns a new strong reference that the caller must release. Among namesakes the oldest usable
// one wins.
kiv_source_t *kiv_get_source_by_name(const char *name)
{
    if (!name)
        return nullptr;
    engine::GraphLock lock;
    auto entry = public_sources().by_name.find(name);
    if (entry == public_sources().by_name.end())
        return nullptr;
    return entry->second.Find([](kiv_source_t *source) {
        // A source with no references left stays listed until destroy_source runs.
        // kiv_source_get_ref gives null for it, and Find moves on to the next namesake.
        return source->removed.load() ? nullptr : kiv_source_get_ref(source);
    });
}

void kiv_enum_sources(kiv_enum_source_cb enum_proc, void *param)
{
    if (!enum_proc)
        return;
    // References to the listed sources are gathered under the lock and the callback runs after it,
    // so the callback may create, rename or remove sources without disturbing the walk.
    std::vector<kiv_source_t *> held;
    {
        engine::GraphLock lock;
        for (kiv_source_t *source : source_list()) {
            kiv_source_t *ref = kiv_source_get_ref(source);
            if (ref)
                held.push_back(ref);
        }
    }
    bool go_on = true;
    for (kiv_source_t *source : held) {
        // No break on a false result, because the remaining references still have to be released.
        // removed is read again here since an earlier callback may have removed this source.
        if (go_on && !source->removed.load())
            go_on = enum_proc(param, source);
        kiv_source_release(source);
    }
}

// obj must point to a struct that begins with its kiv_context_data; the cast does not check it.
const char *kiv_obj_get_id(void *obj)
{
    return obj ? static_cast<kiv_context_data *>(obj)->id : nullptr;
}

bool kiv_obj_invalid(void *obj)
{
    return !obj || static_cast<kiv_context_data *>(obj)->invalid;
}

// The pointer leads into source->name, so a rename or the source's destruction ends its life. Copy
// the text to keep it.
const char *kiv_source_get_name(const kiv_source_t *source)
{
    if (!source)
        return nullptr;
    engine::GraphLock lock;
    return source->name.c_str();
}

void kiv_source_set_name(kiv_source_t *source, const char *name)
{
    if (!source || !name)
        return;
    engine::GraphLock lock;
    if (source->name == name)
        return;
    // The old name leaves the index before the assignment and the new one enters after it, as both
    // index functions look at source->name. list_seq stays, so the source keeps its place in
    // creation order.
    std::string previous = source->name;
    if (source->listed)
        unindex_name(source);
    source->name = name;
    if (source->listed)
        index_name(source);
    std::string current = name;
    // The signal waits for the lock to end, so the lambda holds its own copies of both names; the
    // caller's pointer may be gone by then.
    engine::signal_source(source, "source_rename", "rename",
                          [current, previous](calldata_t *cd) {
                              calldata_set_string(cd, "new_name", current.c_str());
                              calldata_set_string(cd, "prev_name", previous.c_str());
                          });
}

const char *kiv_source_get_id(const kiv_source_t *source)
{
    return source ? source->id.c_str() : nullptr;
}

enum kiv_source_type kiv_source_get_type(const kiv_source_t *source)
{
    // A null source reports the input type, which cannot be told from a real input.
    return source ? source->info.type : KIV_SOURCE_TYPE_INPUT;
}

bool kiv_source_is_group(const kiv_source_t *source)
{
    return source && source->is_scene && source->id == "group";
}

uint32_t kiv_source_get_output_flags(const kiv_source_t *source)
{
    return source ? source->info.output_flags : 0;
}

uint32_t kiv_source_get_flags(const kiv_source_t *source)
{
    return source ? source->flags.load() : 0;
}

void kiv_source_set_flags(kiv_source_t *source, uint32_t flags)
{
    // exchange stores and compares in one step, so setting the same value again raises no signal.
    if (!source || source->flags.exchange(flags) == flags)
        return;
    engine::signal_source(source, nullptr, "update_flags",
                          [flags](calldata_t *cd) { calldata_set_int(cd, "flags", flags); });
}

// Returns the live object with an added reference, not a copy: edits to it change the source's
// settings without calling its update callback.
kiv_data_t *kiv_source_get_settings(const kiv_source_t *source)
{
    if (!source)
        return nullptr;
    kiv_data_addref(source->settings);
    return source->settings;
}

void kiv_source_update(kiv_source_t *source, kiv_data_t *settings)
{
    if (!source)
        return;
    // Null, or the source's own object from kiv_source_get_settings, skips the merge and just runs
    // the type's update with the current settings.
    if (settings && settings != source->settings)
        kiv_data_apply(source->settings, settings);
    if (source->info.update && source->data)
        source->info.update(source->data, source->settings);
}

kiv_data_t *kiv_source_get_private_settings(kiv_source_t *source)
{
    if (!source)
        return nullptr;
    kiv_data_addref(source->private_settings);
    return source->private_settings;
}

bool kiv_source_configurable(const kiv_source_t *source)
{
    return source && source->info.get_properties != nullptr;
}

bool kiv_source_active(const kiv_source_t *source)
{
    return source && source->active_refs.load() > 0;
}

bool kiv_source_get_async_active(const kiv_source_t *source)
{
    return source && source->async_active.load();
}

bool kiv_source_showing(const kiv_source_t *source)
{
    // An active source counts as showing too, because activation raises active_refs and leaves
    // showing_refs alone.
    return source && (source->showing_refs.load() > 0 || source->active_refs.load() > 0);
}

bool kiv_source_enabled(const kiv_source_t *source)
{
    return source && source->enabled.load();
}

void kiv_source_set_enabled(kiv_source_t *source, bool enabled)
{
    if (!source || source->enabled.exchange(enabled) == enabled)
        return;
    engine::signal_source(source, nullptr, "enable",
                          [enabled](calldata_t *cd) { calldata_set_bool(cd, "enabled", enabled); });
}

// Pair with kiv_source_dec_showing; the count carries over to children as walk_counter describes.
void kiv_source_inc_showing(kiv_source_t *source)
{
    engine::change_showing(source, 1);
}

void kiv_source_dec_showing(kiv_source_t *source)
{
    engine::change_showing(source, -1);
}

void kiv_source_inc_active(kiv_source_t *source)
{
    engine::change_active(source, 1);
}

void kiv_source_dec_active(kiv_source_t *source)
{
    engine::change_active(source, -1);
}

void engine::source_base_size(kiv_source_t *source, uint32_t &width, uint32_t &height)
{
    // Both sizes are set before the checks, so a null source, or one without data, reports 0x0
    // instead of leaving the caller's values.
    width = height = 0;
    if (!source || !source->data)
        return;
    if (source->info.get_width)
        width = source->info.get_width(source->data);
    if (source->info.get_height)
        height = source->info.get_height(source->data);
}

uint32_t kiv_source_get_width(kiv_source_t *source)
{
    uint32_t width = 0, height = 0;
    engine::filtered_size(source, width, height);
    return width;
}

uint32_t kiv_source_get_height(kiv_source_t *source)
{
    uint32_t width = 0, height = 0;
    engine::filtered_size(source, width, height);
    return height;
}

void kiv_source_set_deinterlace_mode(kiv_source_t *source, int mode)
{
    // A mode outside 0 to 8 is ignored and the previous one stays.
    if (source && mode >= 0 && mode <= 8)
        source->deinterlace_mode = mode;
}

int kiv_source_get_deinterlace_mode(const kiv_source_t *source)
{
    return source ? source->deinterlace_mode.load() : 0;
}

void kiv_source_set_deinterlace_field_order(kiv_source_t *source, int order)
{
    if (source && (order == 0 || order == 1))
        source->deinterlace_order = order;
}

int kiv_source_get_deinterlace_field_order(const kiv_source_t *source)
{
    return source ? source->deinterlace_order.load() : 0;
}

// The handler belongs to the source and is destroyed with it; no reference is added here.
signal_handler_t *kiv_source_get_signal_handler(const kiv_source_t *source)
{
    return source ? source->events : nullptr;
}

proc_handler_t *kiv_source_get_proc_handler(const kiv_source_t *source)
{
    return source ? source->procs : nullptr;
}
