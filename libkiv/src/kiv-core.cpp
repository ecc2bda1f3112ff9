/* Engine start-up and shut-down, the global handlers, output channels and the
 * object-model lock with its deferred signal delivery. */
#include "engine-internal.h"
#include "engine-texts.h"
#include "render/render-frame.h"

#include "util/base.h"
#include "util/bmem.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Holds the engine's process-wide state and drives its start-up and shut-down, the output channels
// and delayed signal delivery. Two locks split the work: the mutex in CoreState guards settings
// and global handlers, the graph mutex guards the channels. Code that changes the graph holds a
// GraphLock; signals raised meanwhile go into a queue of the calling thread and run when its
// outermost GraphLock ends, so handlers are called without that lock. Queued signals hold
// references to their handler and source until delivered. kiv_startup must succeed before the
// global handlers exist, and kiv_shutdown takes them away last.
struct CoreState {
    std::mutex mutex; /* guards everything below */
    bool initialized = false;
    std::string locale;
    std::string module_config_path;
    signal_handler_t *signals = nullptr;
    proc_handler_t *procs = nullptr;
    std::vector<std::pair<std::string, std::string>> module_paths;
};

CoreState &core()
{
    static CoreState state;
    return state;
}

/* Output channels; guarded by the graph mutex. */
kiv_source_t *g_channels[MAX_CHANNELS] = {};

// pointers leads into the buffers of texts, so a change to texts means pointers must be rebuilt.
struct CmdlineArgs {
    std::vector<std::string> texts;
    std::vector<char *> pointers;
};

CmdlineArgs &cmdline()
{
    static CmdlineArgs args;
    return args;
}

// The closing nullptr marks the end of the list, as signal_handler_add_array is given no count.
const char *const global_signal_decls[] = {
    "void source_create(ptr source)",
    "void source_remove(ptr source)",
    "void source_activate(ptr source)",
    "void source_deactivate(ptr source)",
    "void source_audio_activate(ptr source)",
    "void source_audio_deactivate(ptr source)",
    "void source_rename(ptr source, string new_name, string prev_name)",
    "void channel_change(int channel, in out ptr source, ptr prev_source)",
    "void hotkey_register(ptr key)",
    "void hotkey_unregister(ptr key)",
    "void hotkey_bindings_changed(ptr key)",
    "void hotkey_layout_change()",
    nullptr,
};

/* No ingest list to refresh in this engine: answers at once. */
void refresh_ingests_proc(void *, calldata_t *cd)
{
    calldata_set_bool(cd, "success", true);
}

// Number of GraphLocks alive on this thread. Being per thread, the depth and the queues need no
// mutex.
thread_local int t_lock_depth = 0;
thread_local std::vector<std::function<void()>> t_pending;
/* The batch being delivered; both keep their room between locks, so that
 * the many short locks of a collection's load do not grow them each time. */
thread_local std::vector<std::function<void()>> t_delivering;

// Runs the queue in order, from a local batch, because a callback may take a GraphLock and queue
// more: that would grow t_pending during the loop. Such a nested lock flushes its own entries when
// it ends, before the rest of the outer batch runs.
void flush_pending()
{
    while (!t_pending.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(t_delivering);
        batch.swap(t_pending);
        for (auto &fn : batch)
            fn();
        batch.clear();
        // Hands the emptied buffer back to whichever queue has less room. After a first batch with
        // room for 4, t_pending has room for 0 and takes it, so the next lock queues without
        // allocating.
        if (t_pending.empty() && t_pending.capacity() < batch.capacity())
            t_pending.swap(batch);
        else if (t_delivering.capacity() < batch.capacity())
            t_delivering.swap(batch);
    }
}

} // namespace

/* ------------------------------------------------------------------------ */

namespace engine {

// Take it through GraphLock: locking it directly leaves t_lock_depth unchanged, so deliver would
// call handlers while the mutex is held. It is recursive because GraphLocks nest.
std::recursive_mutex &graph_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

GraphLock::GraphLock()
{
    graph_mutex().lock();
    ++t_lock_depth;
}

GraphLock::~GraphLock()
{
    // Unlocking comes before the flush so that handlers run without the graph mutex. With two
    // nested locks the depth goes from 2 to 1 and nothing is delivered until the outer one ends.
    graph_mutex().unlock();
    if (--t_lock_depth == 0)
        flush_pending();
}

bool in_graph_lock()
{
    return t_lock_depth > 0;
}

// Runs fn at once outside a GraphLock, else queues it. Queued work may outlive the caller's frame,
// so fn must own or hold references to what it uses.
void deliver(std::function<void()> fn)
{
    if (t_lock_depth == 0) {
        fn();
        return;
    }
    t_pending.push_back(std::move(fn));
}

// The reference is added under the mutex, so a concurrent shut-down cannot take the handler away
// in between. The caller releases it; the result is null before start-up and after shut-down.
signal_handler_t *global_signals_ref()
{
    std::lock_guard<std::mutex> lock(core().mutex);
    if (core().signals)
        signal_handler_addref(core().signals);
    return core().signals;
}

} // namespace engine

namespace {

void emit(signal_handler_t *handler, const char *name,
          const std::function<void(calldata_t *)> &fill)
{
    calldata_t cd;
    calldata_init(&cd);
    if (fill)
        fill(&cd);
    signal_handler_signal(handler, name, &cd);
    calldata_free(&cd);
}

} // namespace

namespace engine {

// Under a GraphLock, fill runs at delivery and not here, so it must capture values rather than
// refer to locals. A null handler drops the signal.
void signal(signal_handler_t *handler, const char *name, std::function<void(calldata_t *)> fill)
{
    if (!handler)
        return;
    if (!in_graph_lock()) { /* delivered now: nothing to keep for later */
        emit(handler, name, fill);
        return;
    }
    // The queued call keeps its own handler reference and a copy of the name, since the caller's
    // may be gone by then.
    signal_handler_addref(handler);
    std::string signal_name(name);
    deliver([handler, signal_name, fill = std::move(fill)] {
        emit(handler, signal_name.c_str(), fill);
        signal_handler_release(handler);
    });
}

void signal_source(kiv_source_t *source, const char *global_name, const char *local_name,
                   const std::function<void(calldata_t *)> &fill)
{
    if (!source)
        return;
    kiv_source_addref(source);
    auto with_source = [source, fill](calldata_t *cd) {
        calldata_set_ptr(cd, "source", source);
        if (fill)
            fill(cd);
    };
    if (global_name) {
        signal_handler_t *global = global_signals_ref();
        signal(global, global_name, with_source);
        if (global)
            signal_handler_release(global);
    }
    if (local_name)
        signal(source->events, local_name, with_source);
    // Queued behind both signals, so the source outlives their delivery; outside a lock they have
    // already run and this releases at once.
    deliver([source] { kiv_source_release(source); });
}

void clear_output_channels()
{
    for (uint32_t channel = 0; channel < MAX_CHANNELS; ++channel)
        kiv_set_output_source(channel, nullptr);
}

} // namespace engine

/* ------------------------------------------------------------------------ */

void kiv_set_cmdline_args(int argc, const char *const *argv)
{
    CmdlineArgs &args = cmdline();
    args.texts.clear();
    args.pointers.clear();
    for (int i = 0; i < argc && argv; ++i)
        args.texts.emplace_back(argv[i] ? argv[i] : "");
    // Pointers are taken only once texts is complete, because growing the vector moves the strings
    // and would leave earlier pointers dangling. Two arguments give three entries, the last one
    // null.
    for (auto &text : args.texts)
        args.pointers.push_back(&text[0]);
    args.pointers.push_back(nullptr);
}

// argv stays owned by the engine and is valid until the next kiv_set_cmdline_args.
struct kiv_cmdline_args kiv_get_cmdline_args(void)
{
    CmdlineArgs &args = cmdline();
    kiv_cmdline_args result;
    result.argc = int(args.texts.size());
    result.argv = args.texts.empty() ? nullptr : args.pointers.data();
    return result;
}

// A second call without a shut-down between returns false and changes nothing. A config folder
// that cannot be created is only logged, and start-up goes on.
bool kiv_startup(const char *locale, const char *module_config_path,
                 profiler_name_store_t *store)
{
    (void)store; /* the profiler keeps its own names */
    {
        std::lock_guard<std::mutex> lock(core().mutex);
        if (core().initialized) {
            blog(LOG_WARNING, "Tried to call kiv_startup more than once");
            return false;
        }
        core().locale = locale && *locale ? locale : "en-US";
        core().module_config_path = module_config_path ? module_config_path : "";
        core().signals = signal_handler_create();
        signal_handler_add_array(core().signals, const_cast<const char **>(global_signal_decls));
        core().procs = proc_handler_create();
        proc_handler_add(core().procs, "void twitch_ingests_refresh(int seconds)",
                         refresh_ingests_proc, nullptr);
        core().initialized = true;
    }

    if (module_config_path && *module_config_path) {
        std::error_code error;
        std::filesystem::create_directories(module_config_path, error);
        if (error)
            blog(LOG_WARNING, "Could not create module config folder '%s'", module_config_path);
    }

    // Must follow the block above: kiv_get_locale takes the same non-recursive mutex and gives
    // null until initialized is set.
    engine::load_engine_texts(kiv_get_locale());
    engine::register_builtin_source_types();
    render::startup();
    engine::hotkeys_startup();
    blog(LOG_INFO, "Engine started (locale %s)", core().locale.c_str());
    return true;
}

void kiv_shutdown(void)
{
    if (!kiv_initialized())
        return;

    engine::stop_video();
    engine::stop_audio();
    engine::hotkeys_shutdown();
    render::shutdown();
    // The global handlers still exist here, so channel_change goes out for each channel that is
    // emptied. Doing it before the count keeps the channels' own references from showing up as
    // live sources.
    engine::clear_output_channels();

    size_t live = 0;
    {
        engine::GraphLock lock;
        live = engine::live_source_count();
        engine::clear_source_list();
    }
    if (live)
        blog(LOG_INFO, "Engine shut down with %zu sources still referenced", live);

    engine::clear_source_types();
    engine::free_engine_texts();

    signal_handler_t *signals;
    proc_handler_t *procs;
    {
        // The handlers are detached under the mutex and destroyed after it is released, so new
        // callers find null instead of a dying handler.
        std::lock_guard<std::mutex> lock(core().mutex);
        signals = core().signals;
        procs = core().procs;
        core().signals = nullptr;
        core().procs = nullptr;
        core().module_paths.clear();
        core().initialized = false;
    }
    proc_handler_destroy(procs);
    signal_handler_destroy(signals);
    blog(LOG_INFO, "Engine stopped");
}

bool kiv_initialized(void)
{
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().initialized;
}

// The pointer leads into the stored text, which the next successful start-up overwrites. Null
// while the engine is not running.
const char *kiv_get_locale(void)
{
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().initialized ? core().locale.c_str() : nullptr;
}

const char *kiv_get_module_config_path(void)
{
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().initialized ? core().module_config_path.c_str() : nullptr;
}


// Adds no reference, unlike global_signals_ref.
signal_handler_t *kiv_get_signal_handler(void)
{
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().signals;
}

proc_handler_t *kiv_get_proc_handler(void)
{
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().procs;
}

/* ------------------------------------------------------------------------ */

kiv_source_t *kiv_get_output_source(uint32_t channel)
{
    if (channel >= MAX_CHANNELS)
        return nullptr;
    engine::GraphLock lock;
    return kiv_source_get_ref(g_channels[channel]);
}

// The channel holds one reference to its source. A null source empties the channel; setting the
// same source again does nothing and sends no signal.
void kiv_set_output_source(uint32_t channel, kiv_source_t *source)
{
    if (channel >= MAX_CHANNELS)
        return;

    engine::GraphLock lock;
    kiv_source_t *previous = g_channels[channel];
    if (previous == source)
        return;
    if (source)
        kiv_source_addref(source);
    g_channels[channel] = source;

    signal_handler_t *global = engine::global_signals_ref();
    // A second reference, for the queued signal: the channel's own may be dropped by another call
    // before delivery. The release queued after the signal balances it.
    if (source)
        kiv_source_addref(source);
    engine::signal(global, "channel_change", [channel, source](calldata_t *cd) {
        calldata_set_int(cd, "channel", channel);
        calldata_set_ptr(cd, "source", source);
    });
    engine::deliver([source] { kiv_source_release(source); });
    if (global)
        signal_handler_release(global);

    if (source)
        engine::change_active(source, 1);
    if (previous) {
        // The old source's channel reference goes last, as change_active still needs the object.
        engine::change_active(previous, -1);
        kiv_source_release(previous);
    }
}
