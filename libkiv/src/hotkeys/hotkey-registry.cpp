/* The hotkey registry: hotkeys in registration order, their bindings in
 * engine order, pairs, saving and loading of bindings, injected key events
 * and the optional rerouting of callbacks. One recursive mutex guards it all;
 * signals and callbacks run after it is released (except inside
 * kiv_hotkey_update_atomic, whose caller holds it on purpose). */
#include "hotkey-internal.h"
#include "X11KeyMonitor.h"
#include "../output/output-module.h"
#include "kiv-encoder.h"
#include "kiv-output.h"
#include "kiv-service.h"

#include "util/base.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <cstring>
#include <map>
#include <set>

// Each hotkey is allocated on its own and owned by Registry::hotkeys, so a kiv_hotkey_t pointer
// stays the same when that vector grows. It ends when remove_hotkey erases the entry or
// hotkeys_shutdown clears the list.
struct kiv_hotkey {
    kiv_hotkey_id id = KIV_INVALID_HOTKEY_ID;
    std::string name;
    std::string description;
    kiv_hotkey_registerer_type registerer_type = KIV_HOTKEY_REGISTERER_FRONTEND;
    // Compared by address only, never dereferenced. Null for frontend hotkeys, so saving and
    // unregistering by owner must refuse a null owner.
    const void *owner = nullptr; /* the registering object, for look-ups */
    // A weak reference, given back through release_registerer once the hotkey has left the list;
    // null for frontend hotkeys.
    void *registerer = nullptr;  /* what kiv_hotkey_get_registerer returns */
    // Null for the halves of a pair: call_hotkey takes their callbacks from the Pair instead.
    kiv_hotkey_func func = nullptr;
    void *data = nullptr;
    kiv_hotkey_pair_id pair_id = KIV_INVALID_HOTKEY_PAIR_ID;
    kiv_hotkey_id partner_id = KIV_INVALID_HOTKEY_ID;
};

// One combination that triggers one hotkey; a hotkey may have several. The raw hotkey pointer
// holds because remove_hotkey drops the bindings and the hotkey under the same lock.
struct kiv_hotkey_binding {
    kiv_key_combination combination{};
    kiv_hotkey_id hotkey_id = KIV_INVALID_HOTKEY_ID;
    kiv_hotkey_t *hotkey = nullptr;
    // Set by matching() on a press and cleared on the release, so a repeated press of a held key
    // does not fire again and a release fires only what a press started.
    bool pressed = false;
};

namespace {

// Entries with the same index belong together: ids[0], funcs[0] and data[0] are one half, and the
// partner of half h is 1 - h. The callbacks return whether they acted.
struct Pair {
    kiv_hotkey_pair_id id;
    kiv_hotkey_id ids[2];
    kiv_hotkey_active_func funcs[2];
    void *data[2];
};

struct Registry {
    // Recursive because code that holds it calls functions that take it: the pair registration
    // calls register_hotkey, and the function given to kiv_hotkey_update_atomic may call back into
    // the registry.
    std::recursive_mutex mutex;
    // Counts up from 0, so 0 is a real id and must not be taken for "none"; that is
    // KIV_INVALID_HOTKEY_ID.
    kiv_hotkey_id next_id = 0;
    kiv_hotkey_pair_id next_pair_id = 0;
    std::vector<std::unique_ptr<kiv_hotkey>> hotkeys;
    // The order matters: matching() walks from the front, so it decides which hotkey fires first
    // and which half of a pair is tried first. replace_bindings appends, which moves a rebound
    // hotkey to the end.
    std::vector<std::unique_ptr<kiv_hotkey_binding>> bindings;
    std::vector<Pair> pairs;
    std::set<const kiv_source_t *> watched_sources;
    /* Saved bindings of sources, held until the source is destroyed. */
    std::map<const kiv_source_t *, kiv_data_t *> source_data;

    bool background_press = true;
    bool rerouting = false;
    /* Held while the routing function runs: replacing it waits for calls
     * from the key thread that are under way, so that its data (the main
     * window) can go once the replacement returned. */
    std::recursive_mutex router_call;
    // Consulted only while rerouting is on; setting it alone changes nothing for the callbacks.
    kiv_hotkey_callback_router_func router = nullptr;
    void *router_data = nullptr;

    hotkeys::Translations translations{};
    // A deque, because appending leaves the existing strings where they are. In a vector, growth
    // would move the string objects, and the pointers in translations to short texts stored inside
    // them would dangle.
    std::deque<std::string> texts; /* owns every translation text ever set */
    std::string audio_texts[4] = {"Mute", "Unmute", "Push-to-mute", "Push-to-talk"};
    std::string sceneitem_texts[2] = {"Show", "Hide"};
};

Registry &registry()
{
    static Registry r;
    return r;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Linear search, to be called with the mutex held. The pointer outlives the lock only as long as
// nobody removes the hotkey.
kiv_hotkey *find_hotkey(kiv_hotkey_id id)
{
    for (auto &hotkey : registry().hotkeys)
        if (hotkey->id == id)
            return hotkey.get();
    return nullptr;
}

// The result points into a vector of values, so adding or erasing a pair invalidates it. Use it
// under the mutex and copy out what is needed later.
Pair *find_pair(kiv_hotkey_pair_id id)
{
    for (Pair &pair : registry().pairs)
        if (pair.id == id)
            return &pair;
    return nullptr;
}

// Announces a hotkey to the listeners of the global signal handler, which receive it as "key". The
// handler comes with a reference that is released here; when there is no handler, the signal is
// dropped.
void raise_global(const char *name, kiv_hotkey_t *hotkey)
{
    signal_handler_t *global = engine::global_signals_ref();
    if (!global)
        return;
    engine::signal(global, name, [hotkey](calldata_t *cd) { calldata_set_ptr(cd, "key", hotkey); });
    signal_handler_release(global);
}

// The source's address must be forgotten here: a later source at the same address has to be
// watched afresh and must not inherit these saved bindings. The kept data is taken out under the
// lock and released after it.
void source_destroyed(void *, calldata_t *cd)
{
    auto *source = static_cast<kiv_source_t *>(calldata_ptr(cd, "source"));
    kiv_data_t *kept = nullptr;
    {
        Lock lock(registry().mutex);
        registry().watched_sources.erase(source);
        auto it = registry().source_data.find(source);
        if (it != registry().source_data.end()) {
            kept = it->second;
            registry().source_data.erase(it);
        }
    }
    kiv_data_release(kept);
    kiv_hotkeys_unregister_registerer(source);
}

/* Connects the source's "destroy" once. */
void watch_source(kiv_source_t *source)
{
    bool watch;
    {
        Lock lock(registry().mutex);
        // insert().second is true only for a source not yet in the set. A second hotkey of the
        // same source therefore connects nothing, and source_destroyed runs once per source.
        watch = registry().watched_sources.insert(source).second;
    }
    if (watch)
        signal_handler_connect(kiv_source_get_signal_handler(source), "destroy", source_destroyed,
                               nullptr);
}

// Common end of the registering functions. The new hotkey keeps registerer and gives it back on
// removal. With announce false the caller must raise "hotkey_register" itself, as the pair
// registration does after linking both halves.
kiv_hotkey_id register_hotkey(kiv_hotkey_registerer_type type, const void *owner,
                              void *registerer, const char *name, const char *description,
                              kiv_hotkey_func func, void *data, bool announce = true)
{
    if (!name)
        return KIV_INVALID_HOTKEY_ID;
    kiv_hotkey_t *hotkey;
    {
        Lock lock(registry().mutex);
        auto created = std::make_unique<kiv_hotkey>();
        created->id = registry().next_id++;
        created->name = name;
        created->description = description ? description : "";
        created->registerer_type = type;
        created->owner = owner;
        created->registerer = registerer;
        created->func = func;
        created->data = data;
        hotkey = created.get();
        registry().hotkeys.push_back(std::move(created));
    }
    if (announce)
        raise_global("hotkey_register", hotkey);
    return hotkey->id;
}

/* Drops the weak reference a hotkey holds on its registering object. */
void release_registerer(kiv_hotkey_registerer_type type, void *weak)
{
    // The type tells which kind of weak reference the untyped pointer is, so it must be the one
    // the hotkey was registered with. Frontend hotkeys hold none and fall into the default.
    switch (type) {
    case KIV_HOTKEY_REGISTERER_SOURCE:
        kiv_weak_source_release(static_cast<kiv_weak_source_t *>(weak));
        break;
    case KIV_HOTKEY_REGISTERER_OUTPUT:
        kiv_weak_output_release(static_cast<kiv_weak_output_t *>(weak));
        break;
    case KIV_HOTKEY_REGISTERER_ENCODER:
        kiv_weak_encoder_release(static_cast<kiv_weak_encoder_t *>(weak));
        break;
    case KIV_HOTKEY_REGISTERER_SERVICE:
        kiv_weak_service_release(static_cast<kiv_weak_service_t *>(weak));
        break;
    default:
        break;
    }
}

/* Caller holds the registry mutex. */
void drop_bindings(kiv_hotkey_id id)
{
    auto &bindings = registry().bindings;
    bindings.erase(std::remove_if(bindings.begin(), bindings.end(),
                                  [id](const auto &b) { return b->hotkey_id == id; }),
                   bindings.end());
}

/* Removes a hotkey and its bindings (signal already raised). */
void remove_hotkey(kiv_hotkey_id id)
{
    // Type and reference are copied out under the lock because erasing destroys the hotkey; the
    // reference is then released without the lock. An unknown id returns early with nothing to
    // release.
    void *weak = nullptr;
    kiv_hotkey_registerer_type type = KIV_HOTKEY_REGISTERER_FRONTEND;
    {
        Lock lock(registry().mutex);
        drop_bindings(id);
        auto &hotkeys = registry().hotkeys;
        auto it = std::find_if(hotkeys.begin(), hotkeys.end(),
                               [id](const auto &h) { return h->id == id; });
        if (it == hotkeys.end())
            return;
        type = (*it)->registerer_type;
        weak = (*it)->registerer;
        hotkeys.erase(it);
    }
    release_registerer(type, weak);
}

/* The saved name of each modifier, in the order bindings are written. */
const struct {
    uint32_t flag;
    const char *name;
} modifier_names[] = {
    {INTERACT_SHIFT_KEY, "shift"},
    {INTERACT_CONTROL_KEY, "control"},
    {INTERACT_ALT_KEY, "alt"},
    {INTERACT_COMMAND_KEY, "command"},
};

// Reads back what save_bindings writes: a key name and a true flag per modifier. An item with
// shift and alt set gives INTERACT_SHIFT_KEY | INTERACT_ALT_KEY.
kiv_key_combination combination_from(kiv_data_t *item)
{
    kiv_key_combination combination{};
    combination.key = kiv_key_from_name(kiv_data_get_string(item, "key"));
    for (const auto &modifier : modifier_names)
        if (kiv_data_get_bool(item, modifier.name))
            combination.modifiers |= modifier.flag;
    return combination;
}

std::vector<kiv_key_combination> combinations_from(kiv_data_array_t *array)
{
    std::vector<kiv_key_combination> result;
    size_t count = kiv_data_array_count(array);
    for (size_t i = 0; i < count; ++i) {
        kiv_data_t *item = kiv_data_array_item(array, i);
        if (item)
            result.push_back(combination_from(item));
        kiv_data_release(item);
    }
    return result;
}

/* Replaces the bindings of a hotkey; false for an unknown id. */
bool replace_bindings(kiv_hotkey_id id, const kiv_key_combination *combinations, size_t num,
                      kiv_hotkey_t **hotkey_out)
{
    // Old bindings go and new ones come under one lock, so matching() on another thread sees
    // either the old set or the new one, not a hotkey stripped halfway.
    Lock lock(registry().mutex);
    kiv_hotkey *hotkey = find_hotkey(id);
    if (!hotkey)
        return false;
    drop_bindings(id);
    // A null array skips the loop whatever num says, which leaves the hotkey without bindings. Of
    // three combinations with an empty one in the middle, two bindings are made.
    for (size_t i = 0; i < num && combinations; ++i) {
        if (kiv_key_combination_is_empty(combinations[i]))
            continue; /* an empty combination never fires: clearing */
        auto binding = std::make_unique<kiv_hotkey_binding>();
        binding->combination = combinations[i];
        binding->hotkey_id = id;
        binding->hotkey = hotkey;
        registry().bindings.push_back(std::move(binding));
    }
    *hotkey_out = hotkey;
    return true;
}

// The signal goes out after replace_bindings has let go of its lock. It is raised even when the
// new bindings equal the old ones, but not for an unknown id.
void apply_bindings(kiv_hotkey_id id, const kiv_key_combination *combinations, size_t num)
{
    kiv_hotkey_t *hotkey = nullptr;
    if (replace_bindings(id, combinations, num, &hotkey))
        raise_global("hotkey_bindings_changed", hotkey);
}

kiv_data_array_t *save_bindings(kiv_hotkey_id id)
{
    // A hotkey without bindings gives an empty array, not null. save_registerer relies on this:
    // bindings that were cleared then overwrite the kept ones instead of coming back on the next
    // load. The caller owns the array.
    kiv_data_array_t *array = kiv_data_array_create();
    Lock lock(registry().mutex);
    for (auto &binding : registry().bindings) {
        if (binding->hotkey_id != id)
            continue;
        const kiv_key_combination &combination = binding->combination;
        kiv_data_t *item = kiv_data_create();
        for (const auto &modifier : modifier_names)
            if (combination.modifiers & modifier.flag)
                kiv_data_set_bool(item, modifier.name, true);
        const char *name = kiv_key_to_name(combination.key);
        // A key without a name still gets an entry, so that the modifiers of the binding are not
        // lost.
        kiv_data_set_string(item, "key", name ? name : "KIV_KEY_NONE");
        kiv_data_array_push_back(array, item);
        kiv_data_release(item);
    }
    return array;
}

/* The bindings of the owner's hotkeys by name, over a copy of the saved
 * bindings it was created with (kept, may be NULL), so that bindings of
 * hotkeys not registered (yet) are written back as they were loaded. */
kiv_data_t *save_registerer(const void *owner, kiv_data_t *kept = nullptr)
{
    // Null is the owner of every frontend hotkey, so it would match them all.
    if (!owner)
        return nullptr;
    std::vector<std::pair<kiv_hotkey_id, std::string>> owned;
    {
        Lock lock(registry().mutex);
        for (auto &hotkey : registry().hotkeys)
            if (hotkey->owner == owner)
                owned.emplace_back(hotkey->id, hotkey->name);
    }
    // Going through JSON makes a separate copy, so the arrays set below leave the kept data as it
    // was. If "mute" and "hide" were kept and only "mute" is registered, the result has the
    // current bindings of "mute" and the loaded ones of "hide".
    kiv_data_t *data = kept ? kiv_data_create_from_json(kiv_data_get_json(kept)) : nullptr;
    if (!data)
        data = kiv_data_create();
    for (auto &entry : owned) {
        kiv_data_array_t *array = save_bindings(entry.first);
        kiv_data_set_array(data, entry.second.c_str(), array);
        kiv_data_array_release(array);
    }
    return data;
}

/* True when the hotkey has a binding with this combination. */
bool bound_to(kiv_hotkey_id id, const kiv_key_combination &combination)
{
    // Both key and modifiers must be equal. The caller holds the registry mutex.
    for (auto &binding : registry().bindings)
        if (binding->hotkey_id == id && binding->combination.key == combination.key &&
            binding->combination.modifiers == combination.modifiers)
            return true;
    return false;
}

/* Runs the hotkey's own callback. A pair half that did not act hands the
 * event to its partner when the partner is bound to the same combination
 * (one key toggling start/stop). */
void call_hotkey(kiv_hotkey_id id, bool pressed)
{
    kiv_hotkey_func func = nullptr;
    void *data = nullptr;
    kiv_hotkey_t *hotkey = nullptr;
    Pair pair{};
    bool in_pair = false;
    int half = 0;
    kiv_hotkey_id partner_id = KIV_INVALID_HOTKEY_ID;
    bool partner_shares_binding = false;
    {
        // What the callbacks need is copied under the lock and used without it, so a callback may
        // change the registry. The hotkey can have been unregistered since the event was matched;
        // then nothing runs.
        Lock lock(registry().mutex);
        hotkey = find_hotkey(id);
        if (!hotkey)
            return;
        func = hotkey->func;
        data = hotkey->data;
        if (Pair *found = find_pair(hotkey->pair_id)) {
            pair = *found;
            in_pair = true;
            // With pair.ids {4, 5} and id 5, half is 1 and the partner is pair.ids[0], which is 4.
            half = pair.ids[0] == id ? 0 : 1;
            partner_id = pair.ids[1 - half];
            // One combination common to both halves is enough, as the binding that fired is not
            // known here. Halves bound to different keys do not pass events on: the start key then
            // does nothing when its half declines.
            for (auto &binding : registry().bindings)
                if (binding->hotkey_id == id && bound_to(partner_id, binding->combination))
                    partner_shares_binding = true;
        }
    }
    if (!in_pair) {
        if (func)
            func(data, id, hotkey, pressed);
        return;
    }
    // A half without a callback counts as not having acted, so its partner may still get the
    // event.
    bool acted = pair.funcs[half] && pair.funcs[half](pair.data[half], pair.id, hotkey, pressed);
    if (acted || !partner_shares_binding)
        return;
    kiv_hotkey_t *partner;
    {
        // Looked up again because the first callback ran without the lock and may have
        // unregistered the pair.
        Lock lock(registry().mutex);
        partner = find_hotkey(partner_id);
    }
    if (partner && pair.funcs[1 - half])
        pair.funcs[1 - half](pair.data[1 - half], pair.id, partner, pressed);
}

void fire(kiv_hotkey_id id, bool pressed)
{
    // Taken before the registry mutex, in the same order as in kiv_hotkey_update_atomic and
    // kiv_hotkey_set_callback_routing_func. The reverse order here could deadlock with them.
    std::unique_lock<std::recursive_mutex> calling(registry().router_call);
    kiv_hotkey_callback_router_func router = nullptr;
    void *router_data = nullptr;
    {
        Lock lock(registry().mutex);
        if (registry().rerouting) {
            router = registry().router;
            router_data = registry().router_data;
            if (!router)
                return; /* rerouted to nobody */
        }
    }
    if (router) {
        router(router_data, id, pressed);
        return;
    }
    // The hotkey's own callback runs without the routing lock, so a slow one does not hold up a
    // thread that replaces the routing function.
    calling.unlock();
    call_hotkey(id, pressed);
}

/* Hotkeys to fire for an event, one entry per hotkey; of a pair whose halves
 * both match only the first half fires (it passes on when it did not act). */
std::vector<kiv_hotkey_id> matching(const kiv_key_combination &event, bool pressed)
{
    // A press needs the exact modifiers, a release only the key. With shift+A bound, letting go of
    // shift first makes the release of A arrive without modifiers, and it must still free the
    // binding.
    std::vector<kiv_hotkey_id> ids;
    Lock lock(registry().mutex);
    for (auto &binding : registry().bindings) {
        bool match;
        if (pressed) {
            match = binding->combination.key == event.key &&
                    binding->combination.modifiers == event.modifiers && !binding->pressed;
            if (match)
                binding->pressed = true;
        } else {
            match = binding->pressed && binding->combination.key == event.key;
            if (match)
                binding->pressed = false;
        }
        // A hotkey with two bindings that match is listed once, although the pressed state of both
        // bindings changes.
        if (match && std::find(ids.begin(), ids.end(), binding->hotkey_id) == ids.end())
            ids.push_back(binding->hotkey_id);
    }
    // For a pair with ids 4 and 5, the list {4, 5} becomes {4} and {5, 4} becomes {5}. Firing both
    // would toggle twice: the first half acts, and then its partner would undo it.
    std::vector<kiv_hotkey_id> result;
    for (kiv_hotkey_id id : ids) {
        kiv_hotkey *hotkey = find_hotkey(id);
        if (hotkey && hotkey->partner_id != KIV_INVALID_HOTKEY_ID &&
            std::find(result.begin(), result.end(), hotkey->partner_id) != result.end())
            continue;
        result.push_back(id);
    }
    return result;
}

/* The saved bindings a source was created with, +ref, or NULL. */
kiv_data_t *kept_source_data(const kiv_source_t *source)
{
    // The extra reference is taken under the lock because source_destroyed may drop the map's own
    // one as soon as the lock is free.
    Lock lock(registry().mutex);
    auto it = registry().source_data.find(source);
    if (it == registry().source_data.end())
        return nullptr;
    kiv_data_addref(it->second);
    return it->second;
}

/* Saves the owner's bindings over the kept ones and drops the kept reference. */
kiv_data_t *save_over_kept(const void *owner, kiv_data_t *kept)
{
    kiv_data_t *data = save_registerer(owner, kept);
    kiv_data_release(kept);
    return data;
}

/* Reads the ids of a pair's halves; false (ids untouched) for an unknown pair. */
bool pair_ids(kiv_hotkey_pair_id id, kiv_hotkey_id ids[2])
{
    Lock lock(registry().mutex);
    Pair *pair = find_pair(id);
    if (!pair)
        return false;
    ids[0] = pair->ids[0];
    ids[1] = pair->ids[1];
    return true;
}

/* Registers a hotkey of an output, encoder or service, holding a weak reference to it. */
template <typename Object, typename Weak>
kiv_hotkey_id register_owned(kiv_hotkey_registerer_type type, Object *object,
                             Weak *(*weak_of)(Object *), const char *name,
                             const char *description, kiv_hotkey_func func, void *data)
{
    // The name is checked before weak_of takes a reference, since register_hotkey turns a null
    // name away without releasing anything.
    if (!object || !name)
        return KIV_INVALID_HOTKEY_ID;
    return register_hotkey(type, object, weak_of(object), name, description, func, data);
}

/* Outside the registry: its thread takes the registry's lock, so it is
 * stopped without holding that lock. */
std::unique_ptr<hotkeys::X11KeyMonitor> &key_monitor()
{
    static std::unique_ptr<hotkeys::X11KeyMonitor> monitor;
    return monitor;
}

std::string &keep_text(const char *text)
{
    // The caller holds the registry mutex, which guards the deque.
    registry().texts.emplace_back(text ? text : "");
    return registry().texts.back();
}

} // namespace

namespace engine {

// Must come before the source registers its hotkeys, because kiv_hotkey_register_source reads the
// kept data at that moment; keeping data later loads nothing into hotkeys that already exist.
void hotkeys_keep_source_data(kiv_source_t *source, kiv_data_t *hotkey_data)
{
    if (!source || !hotkey_data)
        return;
    // The new reference is taken before the previous one is given up, so passing the data that is
    // already kept does not free it.
    kiv_data_addref(hotkey_data);
    kiv_data_t *previous = nullptr;
    {
        Lock lock(registry().mutex);
        kiv_data_t *&slot = registry().source_data[source];
        previous = slot;
        slot = hotkey_data;
    }
    kiv_data_release(previous);
    // Needed even for a source that registers no hotkey: source_destroyed is what gives the kept
    // reference back.
    watch_source(source);
}

void hotkeys_startup()
{
    // Stays null without a usable X11 session; events injected through kiv_hotkey_inject_event
    // still work then.
    key_monitor() = hotkeys::X11KeyMonitor::open();
}

void hotkeys_shutdown()
{
    // First, and without the registry mutex: the destructor joins the key thread, which may be
    // waiting for that mutex to deliver an event. Once it is joined, no more keys arrive from it
    // while the lists are emptied.
    key_monitor().reset();
    std::vector<std::pair<kiv_hotkey_registerer_type, void *>> registerers;
    std::map<const kiv_source_t *, kiv_data_t *> source_data;
    {
        // The references are moved out under the lock and released after it. No
        // "hotkey_unregister" is raised for the hotkeys dropped here, and the translations are
        // left in place.
        Lock lock(registry().mutex);
        source_data.swap(registry().source_data);
        for (auto &hotkey : registry().hotkeys)
            registerers.emplace_back(hotkey->registerer_type, hotkey->registerer);
        registry().bindings.clear();
        registry().hotkeys.clear();
        registry().pairs.clear();
        registry().watched_sources.clear();
        // Numbering starts over, so an id remembered from before the shutdown may name a different
        // hotkey after the next start.
        registry().next_id = 0;
        registry().next_pair_id = 0;
        registry().background_press = true;
        registry().rerouting = false;
        registry().router = nullptr;
        registry().router_data = nullptr;
    }
    for (auto &registerer : registerers)
        release_registerer(registerer.first, registerer.second);
    for (auto &entry : source_data)
        kiv_data_release(entry.second);
}

} // namespace engine

namespace hotkeys {

Translations translations()
{
    // Copies the pointers, not the texts they point to.
    Lock lock(registry().mutex);
    return registry().translations;
}

} // namespace hotkeys

/* ------------------------------------------------------------------------ */

kiv_hotkey_id kiv_hotkey_register_frontend(const char *name, const char *description,
                                           kiv_hotkey_func func, void *data)
{
    // There is no owner, so saving or unregistering by object does not reach these hotkeys; the
    // caller has to keep the id for both.
    return register_hotkey(KIV_HOTKEY_REGISTERER_FRONTEND, nullptr, nullptr, name, description,
                           func, data);
}

kiv_hotkey_id kiv_hotkey_register_source(kiv_source_t *source, const char *name,
                                         const char *description, kiv_hotkey_func func,
                                         void *data)
{
    if (!source)
        return KIV_INVALID_HOTKEY_ID;
    // Watching the source is what makes its hotkeys go away with it: source_destroyed unregisters
    // them.
    watch_source(source);
    kiv_hotkey_id id = register_hotkey(KIV_HOTKEY_REGISTERER_SOURCE, source,
                                       kiv_source_get_weak_source(source), name, description,
                                       func, data);
    // Listeners hear "hotkey_register" first, then "hotkey_bindings_changed" if the kept data has
    // an array under this name. The functions for outputs, encoders and services load nothing on
    // registration.
    kiv_data_t *kept = kept_source_data(source);
    if (kept)
        kiv_hotkey_load_from_data(id, kept);
    kiv_data_release(kept);
    return id;
}

kiv_hotkey_id kiv_hotkey_register_output(kiv_output_t *output, const char *name,
                                         const char *description, kiv_hotkey_func func,
                                         void *data)
{
    return register_owned(KIV_HOTKEY_REGISTERER_OUTPUT, output, kiv_output_get_weak_output,
                          name, description, func, data);
}

kiv_hotkey_id kiv_hotkey_register_encoder(kiv_encoder_t *encoder, const char *name,
                                          const char *description, kiv_hotkey_func func,
                                          void *data)
{
    return register_owned(KIV_HOTKEY_REGISTERER_ENCODER, encoder, kiv_encoder_get_weak_encoder,
                          name, description, func, data);
}

kiv_hotkey_id kiv_hotkey_register_service(kiv_service_t *service, const char *name,
                                          const char *description, kiv_hotkey_func func,
                                          void *data)
{
    return register_owned(KIV_HOTKEY_REGISTERER_SERVICE, service, kiv_service_get_weak_service,
                          name, description, func, data);
}

kiv_hotkey_pair_id kiv_hotkey_pair_register_frontend(const char *name0, const char *description0,
                                                     const char *name1, const char *description1,
                                                     kiv_hotkey_active_func func0,
                                                     kiv_hotkey_active_func func1, void *data0,
                                                     void *data1)
{
    if (!name0 || !name1)
        return KIV_INVALID_HOTKEY_PAIR_ID;
    Pair pair{};
    kiv_hotkey_t *halves[2];
    {
        /* Both halves are complete before anyone hears of them. */
        Lock lock(registry().mutex);
        // The mutex stays held across both loops, so another thread cannot find a half that has no
        // partner yet.
        pair.id = registry().next_pair_id++;
        pair.funcs[0] = func0;
        pair.funcs[1] = func1;
        pair.data[0] = data0;
        pair.data[1] = data1;
        const char *names[2] = {name0, name1};
        const char *descriptions[2] = {description0, description1};
        // Not announced yet, because the pair and partner ids are filled in only by the next loop.
        // The halves get no callback of their own; the Pair holds both. register_hotkey takes the
        // mutex again, which its recursion allows.
        for (int half = 0; half < 2; ++half)
            pair.ids[half] = register_hotkey(KIV_HOTKEY_REGISTERER_FRONTEND, nullptr, nullptr,
                                             names[half], descriptions[half], nullptr, nullptr,
                                             false);
        for (int half = 0; half < 2; ++half) {
            halves[half] = find_hotkey(pair.ids[half]);
            halves[half]->pair_id = pair.id;
            // With ids {4, 5}, hotkey 4 gets partner 5 and hotkey 5 gets partner 4. matching()
            // uses this link to fire only one of them.
            halves[half]->partner_id = pair.ids[1 - half];
        }
        registry().pairs.push_back(pair);
    }
    raise_global("hotkey_register", halves[0]);
    raise_global("hotkey_register", halves[1]);
    return pair.id;
}

void kiv_hotkey_unregister(kiv_hotkey_id id)
{
    kiv_hotkey_t *hotkey;
    kiv_hotkey_pair_id pair_id;
    {
        Lock lock(registry().mutex);
        hotkey = find_hotkey(id);
        pair_id = hotkey ? hotkey->pair_id : KIV_INVALID_HOTKEY_PAIR_ID;
    }
    if (!hotkey)
        return;
    if (pair_id != KIV_INVALID_HOTKEY_PAIR_ID) {
        /* A half cannot live alone: the partner goes too. */
        kiv_hotkey_pair_unregister(pair_id);
        return;
    }
    // Raised while the hotkey still exists, so that listeners can read its name and id;
    // remove_hotkey destroys it.
    raise_global("hotkey_unregister", hotkey);
    remove_hotkey(id);
}

void kiv_hotkey_pair_unregister(kiv_hotkey_pair_id id)
{
    Pair pair;
    {
        Lock lock(registry().mutex);
        Pair *found = find_pair(id);
        if (!found)
            return;
        // Copied because the erase invalidates found. With the entry gone first, a second call for
        // the same pair, for instance from a listener of the signals below, returns early.
        pair = *found;
        // The distance from the start of the vector's storage is the index of the pair, which
        // gives the iterator to erase.
        registry().pairs.erase(registry().pairs.begin() + (found - registry().pairs.data()));
    }
    for (kiv_hotkey_id hotkey_id : pair.ids) {
        kiv_hotkey_t *hotkey;
        {
            Lock lock(registry().mutex);
            hotkey = find_hotkey(hotkey_id);
        }
        if (hotkey)
            raise_global("hotkey_unregister", hotkey);
        remove_hotkey(hotkey_id);
    }
}

void kiv_hotkeys_unregister_registerer(const void *registerer)
{
    if (!registerer)
        return;
    // The ids are collected first because unregistering changes the list walked here. An id that
    // is gone by its turn is ignored by kiv_hotkey_unregister.
    std::vector<kiv_hotkey_id> ids;
    {
        Lock lock(registry().mutex);
        for (auto &hotkey : registry().hotkeys)
            if (hotkey->owner == registerer)
                ids.push_back(hotkey->id);
    }
    for (kiv_hotkey_id id : ids)
        kiv_hotkey_unregister(id);
}

void kiv_hotkey_set_description(kiv_hotkey_id id, const char *description)
{
    // Raises no signal. Assigning may move the text, so a pointer got earlier from
    // kiv_hotkey_get_description must not be used afterwards.
    Lock lock(registry().mutex);
    if (kiv_hotkey *hotkey = find_hotkey(id))
        hotkey->description = description ? description : "";
}

void kiv_hotkey_load(kiv_hotkey_id id, kiv_data_array_t *data)
{
    // Replaces the bindings instead of adding to them; an array without items clears them.
    std::vector<kiv_key_combination> combinations = combinations_from(data);
    apply_bindings(id, combinations.data(), combinations.size());
}

void kiv_hotkey_pair_load(kiv_hotkey_pair_id id, kiv_data_array_t *data0, kiv_data_array_t *data1)
{
    kiv_hotkey_id ids[2];
    if (!pair_ids(id, ids))
        return;
    // Two separate changes, each with its own lock and its own signal. An event in between can
    // meet new bindings on the first half and old ones on the second.
    kiv_hotkey_load(ids[0], data0);
    kiv_hotkey_load(ids[1], data1);
}

kiv_data_array_t *kiv_hotkey_save(kiv_hotkey_id id)
{
    {
        // Null tells the caller that the id is unknown, while a hotkey that merely has no bindings
        // gives an empty array.
        Lock lock(registry().mutex);
        if (!find_hotkey(id))
            return nullptr;
    }
    return save_bindings(id);
}

void kiv_hotkey_pair_save(kiv_hotkey_pair_id id, kiv_data_array_t **data0,
                          kiv_data_array_t **data1)
{
    // For an unknown pair the ids stay invalid, so kiv_hotkey_save finds no hotkey and the outputs
    // are set to null instead of being left untouched.
    kiv_hotkey_id ids[2] = {KIV_INVALID_HOTKEY_ID, KIV_INVALID_HOTKEY_ID};
    pair_ids(id, ids);
    if (data0)
        *data0 = kiv_hotkey_save(ids[0]);
    if (data1)
        *data1 = kiv_hotkey_save(ids[1]);
}

void kiv_hotkey_load_from_data(kiv_hotkey_id id, kiv_data_t *data)
{
    if (!data)
        return;
    std::string name;
    {
        Lock lock(registry().mutex);
        kiv_hotkey *hotkey = find_hotkey(id);
        if (!hotkey)
            return;
        // Copied because the hotkey may go once the lock is released.
        name = hotkey->name;
    }
    // Without an array under the hotkey's name its bindings stay as they are, whereas an empty
    // array clears them.
    kiv_data_array_t *array = kiv_data_get_array(data, name.c_str());
    if (array)
        kiv_hotkey_load(id, array);
    kiv_data_array_release(array);
}

void kiv_hotkey_load_bindings(kiv_hotkey_id id, struct kiv_key_combination *combinations,
                              size_t num)
{
    apply_bindings(id, combinations, num);
}

kiv_data_t *kiv_hotkeys_save_output(kiv_output_t *output)
{
    // save_over_kept releases the reference this getter hands over.
    return save_over_kept(output, kiv_output_get_hotkey_data_internal(output));
}

kiv_data_t *kiv_hotkeys_save_encoder(kiv_encoder_t *encoder)
{
    // Encoders have no kept data, so only the hotkeys registered now are in the result.
    return save_registerer(encoder);
}

kiv_data_t *kiv_hotkeys_save_service(kiv_service_t *service)
{
    return save_over_kept(service, kiv_service_get_hotkey_data_internal(service));
}

kiv_data_t *kiv_hotkeys_save_source(kiv_source_t *source)
{
    return save_over_kept(source, kept_source_data(source));
}

void kiv_enum_hotkeys(kiv_hotkey_enum_func func, void *data)
{
    if (!func)
        return;
    // Held during the callbacks, so other threads wait until the enumeration ends. func may call
    // back into the registry on this thread. Walking a copy of the list means that hotkeys it
    // registers do not disturb the loop and are not visited.
    Lock lock(registry().mutex);
    std::vector<kiv_hotkey *> hotkeys;
    for (auto &hotkey : registry().hotkeys)
        hotkeys.push_back(hotkey.get());
    for (kiv_hotkey *hotkey : hotkeys)
        if (!func(data, hotkey->id, hotkey))
            break;
}

void kiv_enum_hotkey_bindings(kiv_hotkey_binding_enum_func func, void *data)
{
    if (!func)
        return;
    Lock lock(registry().mutex);
    std::vector<kiv_hotkey_binding *> bindings;
    for (auto &binding : registry().bindings)
        bindings.push_back(binding.get());
    // i is the position in the copied list, not a lasting id: it shifts when bindings are
    // replaced. A false result ends the walk.
    for (size_t i = 0; i < bindings.size(); ++i)
        if (!func(data, i, bindings[i]))
            break;
}

struct kiv_key_combination kiv_hotkey_binding_get_key_combination(kiv_hotkey_binding_t *binding)
{
    // A null binding gives a zeroed combination.
    return binding ? binding->combination : kiv_key_combination{};
}

kiv_hotkey_id kiv_hotkey_binding_get_hotkey_id(kiv_hotkey_binding_t *binding)
{
    return binding ? binding->hotkey_id : KIV_INVALID_HOTKEY_ID;
}

kiv_hotkey_t *kiv_hotkey_binding_get_hotkey(kiv_hotkey_binding_t *binding)
{
    return binding ? binding->hotkey : nullptr;
}

kiv_hotkey_id kiv_hotkey_get_id(const kiv_hotkey_t *key)
{
    return key ? key->id : KIV_INVALID_HOTKEY_ID;
}

const char *kiv_hotkey_get_name(const kiv_hotkey_t *key)
{
    return key ? key->name.c_str() : nullptr;
}

const char *kiv_hotkey_get_description(const kiv_hotkey_t *key)
{
    // Points into the hotkey's own string, so it lasts until the description is set again or the
    // hotkey is removed.
    return key ? key->description.c_str() : nullptr;
}

enum kiv_hotkey_registerer_type kiv_hotkey_get_registerer_type(const kiv_hotkey_t *key)
{
    // A null hotkey is reported as a frontend one, so the type alone does not tell the two apart.
    return key ? key->registerer_type : KIV_HOTKEY_REGISTERER_FRONTEND;
}

void *kiv_hotkey_get_registerer(const kiv_hotkey_t *key)
{
    // Hands out the hotkey's own weak reference without adding one, so the caller must not release
    // it. Its real type follows from kiv_hotkey_get_registerer_type.
    return key ? key->registerer : nullptr;
}

kiv_hotkey_id kiv_hotkey_get_pair_partner_id(const kiv_hotkey_t *key)
{
    return key ? key->partner_id : KIV_INVALID_HOTKEY_ID;
}

void kiv_hotkey_update_atomic(kiv_hotkey_atomic_update_func func, void *data)
{
    if (!func)
        return;
    /* The routing lock first, as everywhere, in case func replaces the routing. */
    std::lock_guard<std::recursive_mutex> calling(registry().router_call);
    // Kept while func runs, so its changes reach other threads as one step: no key event is
    // matched against a half-made set of bindings.
    Lock lock(registry().mutex);
    func(data);
}

void kiv_hotkey_inject_event(struct kiv_key_combination hotkey, bool pressed)
{
    if (kiv_key_combination_is_empty(hotkey))
        return;
    {
        Lock lock(registry().mutex);
        // Only presses are held back. A release always goes on to matching(), so a hotkey that was
        // pressed before the switch-off can still be let go.
        if (pressed && !registry().background_press)
            return;
    }
    // matching() returns a list of its own and drops the lock, so the callbacks are free to change
    // bindings. Of the ids left, those a callback unregisters are skipped by call_hotkey.
    for (kiv_hotkey_id id : matching(hotkey, pressed))
        fire(id, pressed);
}

void kiv_hotkey_enable_background_press(bool enable)
{
    Lock lock(registry().mutex);
    registry().background_press = enable;
}

void kiv_hotkey_enable_callback_rerouting(bool enable)
{
    Lock lock(registry().mutex);
    // When this is on and no routing function is set, fire() drops the events.
    registry().rerouting = enable;
}

void kiv_hotkey_set_callback_routing_func(kiv_hotkey_callback_router_func func, void *data)
{
    // Waits for a routing call on another thread to finish. Being recursive, the lock still lets
    // the routing function replace itself from within its own call.
    std::lock_guard<std::recursive_mutex> calling(registry().router_call);
    Lock lock(registry().mutex);
    registry().router = func;
    registry().router_data = func ? data : nullptr;
}

void kiv_hotkey_trigger_routed_callback(kiv_hotkey_id id, bool pressed)
{
    {
        // Without rerouting, fire() has already run the callback itself, and running it here as
        // well would do the action twice.
        Lock lock(registry().mutex);
        if (!registry().rerouting)
            return;
    }
    // Goes to call_hotkey and not to fire(), which would hand the event to the routing function
    // again.
    call_hotkey(id, pressed);
}

void kiv_hotkeys_set_translations_s(struct kiv_hotkeys_translations *translations, size_t size)
{
    if (!translations)
        return;
    /* An older, shorter record fills only its own members. */
    kiv_hotkeys_translations record{};
    // The smaller size limits the copy on both sides: a longer record is cut off, and a shorter
    // one leaves the remaining members of record null.
    std::memcpy(&record, translations, std::min(size, sizeof(record)));
    Lock lock(registry().mutex);
    // Treats the structure as a plain array of text pointers, which holds only as long as it has
    // no member of another type. With 8-byte pointers, a size of 16 brings in the first two texts,
    // and the loop then sets the others to null.
    const char **source = reinterpret_cast<const char **>(&record);
    const char **target = reinterpret_cast<const char **>(&registry().translations);
    for (size_t i = 0; i < sizeof(record) / sizeof(const char *); ++i)
        target[i] = source[i] ? keep_text(source[i]).c_str() : nullptr;
}

void kiv_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute,
                                                const char *push_to_mute,
                                                const char *push_to_talk)
{
    Lock lock(registry().mutex);
    // Same order as audio_texts. A null argument leaves the earlier text, unlike
    // kiv_hotkeys_set_translations_s, where null clears it.
    const char *texts[4] = {mute, unmute, push_to_mute, push_to_talk};
    for (int i = 0; i < 4; ++i)
        if (texts[i])
            registry().audio_texts[i] = texts[i];
}

void kiv_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide)
{
    Lock lock(registry().mutex);
    if (show)
        registry().sceneitem_texts[0] = show;
    if (hide)
        registry().sceneitem_texts[1] = hide;
}
