/* Transitions: the built-in transition types show source A and, while
 * running, blend towards source B. A worker thread ends automatic
 * transitions when their time is up and raises the stop signals, so they
 * never come from inside the caller's call. */
#include "kiv-transition.h"

#include "engine-internal.h"
#include "thread-name.h"
#include "render/source-render.h"
#include "sources/builtin-sources.h"
#include "util/base.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

enum class Blend { Cut, Fade };

struct Transition {
    // A counted reference to its own source would keep that source from ever being destroyed.
    kiv_source_t *self = nullptr; /* owner, not referenced */
    Blend blend = Blend::Fade;

    // Guards the fields below. Where GraphLock or the worker's mutex is held as well, that one is
    // taken first; keep this order or two threads can block each other.
    std::mutex mutex;
    kiv_source_t *a = nullptr; /* shown; referenced */
    kiv_source_t *b = nullptr; /* destination while running; referenced */
    bool running = false;
    bool manual = false;
    bool finish_requested = false; /* the worker ends it and signals */
    Clock::time_point start;
    uint32_t duration_ms = 0;
    float manual_time = 0.0f;
    float torque = 8.0f, clamp = 0.05f;
};

/* --- the worker that ends transitions ------------------------------------- */

struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    // Plain pointers: transition_create inserts and transition_destroy erases under the mutex, so
    // the worker, scanning under the same mutex, does not meet a freed one.
    std::set<Transition *> transitions;
    std::thread thread;
    bool stop = false;
};

// Built on first use. The thread must have been joined through transitions_shutdown before this
// static is destroyed, since destroying a joinable std::thread terminates the program.
Worker &worker()
{
    static Worker w;
    return w;
}

// Tells whether the transition should end now; the caller holds t->mutex. The request flag is
// tested before manual, because a manual transition ends only through that flag. An automatic cut,
// or a duration of 0, is due at once; a 300 ms fade is due from 300 ms after its start.
bool due(Transition *t)
{
    if (!t->running)
        return false;
    if (t->finish_requested)
        return true;
    if (t->manual)
        return false;
    if (t->blend == Blend::Cut || t->duration_ms == 0)
        return true;
    return Clock::now() - t->start >= std::chrono::milliseconds(t->duration_ms);
}

/* Activity follows what the transition shows while the transition is on
 * an output channel. */
void swap_shown(Transition *t, kiv_source_t *incoming, kiv_source_t *outgoing)
{
    if (!kiv_source_active(t->self))
        return;
    // The incoming source is counted before the outgoing one is dropped, so a source that is both
    // does not go inactive in between.
    if (incoming)
        engine::change_active(incoming, 1);
    if (outgoing)
        engine::change_active(outgoing, -1);
}

// Runs on the worker thread with no lock of this code held, so a handler may call the transition
// functions. The video stop is raised before the general stop.
void raise_stop_signals(kiv_source_t *source)
{
    signal_handler_t *handler = kiv_source_get_signal_handler(source);
    for (const char *name : {"transition_video_stop", "transition_stop"}) {
        calldata_t cd;
        calldata_init(&cd);
        calldata_set_ptr(&cd, "source", source);
        signal_handler_signal(handler, name, &cd);
        calldata_free(&cd);
    }
}

/* Ends a due transition: B becomes the shown source. True when it ended. */
bool finish(Transition *t)
{
    kiv_source_t *old_a = nullptr;
    {
        engine::GraphLock graph;
        std::lock_guard<std::mutex> lock(t->mutex);
        // Checked again under the locks, because the transition may have been replaced, restarted
        // or cancelled since the worker listed it.
        if (!due(t))
            return false;
        old_a = t->a;
        t->a = t->b;
        t->b = nullptr;
        t->running = false;
        t->manual = false;
        t->finish_requested = false;
        /* B was counted active when it started; A leaves. */
        if (old_a && kiv_source_active(t->self))
            engine::change_active(old_a, -1);
    }
    // Released after both locks are gone, as dropping the last reference may destroy the source.
    kiv_source_release(old_a);
    return true;
}

// Collects the running transitions under the worker's mutex, ends the due ones without it, and
// repeats about every 5 ms while there are any. With none running it sleeps until poke_worker or
// the shut-down wakes it.
void worker_loop()
{
    engine::name_current_thread("kiv-transition");
    Worker &w = worker();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.stop) {
        std::vector<kiv_source_t *> running;
        for (Transition *t : w.transitions) {
            std::lock_guard<std::mutex> tl(t->mutex);
            // The reference keeps the transition alive once the mutex is let go. A source that
            // gives no reference is left out of this pass.
            if (t->running)
                if (kiv_source_t *held = kiv_source_get_ref(t->self))
                    running.push_back(held);
        }
        if (running.empty()) {
            // No wake-up is lost: the mutex is held from the scan to this wait, and poke_worker
            // needs it to notify. A start that the scan missed therefore notifies only once the
            // worker is waiting.
            w.wake.wait(lock);
            continue;
        }
        // Must be unlocked here: stop handlers may start another transition, which takes this
        // mutex in poke_worker, and a final release takes it in transition_destroy.
        lock.unlock();
        for (kiv_source_t *source : running) {
            auto *t = static_cast<Transition *>(source->data);
            if (finish(t))
                raise_stop_signals(source);
            kiv_source_release(source); /* may destroy it: no lock held */
        }
        lock.lock();
        // The timeout also covers a stop set while the mutex was free, as that notification found
        // nobody waiting.
        w.wake.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// Starts the thread on first need and wakes it. Call it without holding a transition's mutex,
// because the worker locks its own mutex first and the transition's second.
void poke_worker()
{
    Worker &w = worker();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.thread.joinable()) {
        // Set back because transitions_shutdown leaves it true, and a new thread would otherwise
        // leave its loop at once.
        w.stop = false;
        w.thread = std::thread(worker_loop);
    }
    w.wake.notify_all();
}

/* --- the type ----------------------------------------------------------------- */

void transition_render(void *data, kiv_frame_canvas *canvas);

// Gives the Transition behind a source, or null when the source is null, has no data or is of
// another kind. Comparing the render function proves that data really points to a Transition; the
// type alone would also admit transitions implemented elsewhere.
Transition *transition_of(kiv_source_t *source)
{
    if (!source || source->info.type != KIV_SOURCE_TYPE_TRANSITION || !source->data ||
        source->info.video_render != transition_render)
        return nullptr;
    return static_cast<Transition *>(source->data);
}

void *transition_create(kiv_data_t *, kiv_source_t *source)
{
    auto *t = new Transition;
    t->self = source;
    // Any id other than "cut_transition" fades.
    t->blend = std::strcmp(kiv_source_get_id(source), "cut_transition") == 0 ? Blend::Cut
                                                                               : Blend::Fade;
    std::lock_guard<std::mutex> lock(worker().mutex);
    worker().transitions.insert(t);
    return t;
}

void transition_destroy(void *data)
{
    auto *t = static_cast<Transition *>(data);
    {
        // Erased before anything is freed; once this block is left the worker can no longer reach
        // t.
        std::lock_guard<std::mutex> lock(worker().mutex);
        worker().transitions.erase(t);
    }
    kiv_source_release(t->a);
    kiv_source_release(t->b);
    delete t;
}

// The size is the base size whatever the sources measure; transition_picture scales them to it.
uint32_t transition_width(void *)
{
    uint32_t width, height;
    sources::base_size(width, height);
    return width;
}

uint32_t transition_height(void *)
{
    uint32_t width, height;
    sources::base_size(width, height);
    return height;
}

float current_time(const Transition *t)
{
    if (!t->running)
        return 0.0f;
    float time;
    if (t->manual) {
        time = t->manual_time;
    } else if (t->blend == Blend::Cut || t->duration_ms == 0) {
        time = 1.0f;
    } else {
        const double elapsed =
            std::chrono::duration<double, std::milli>(Clock::now() - t->start).count();
        time = float(elapsed / t->duration_ms);
    }
    /* Running means strictly between 0 and 1 for the callers. */
    return std::min(0.9999f, std::max(0.0001f, time));
}

void transition_enum_active(void *data, kiv_source_enum_proc_t callback, void *param)
{
    auto *t = static_cast<Transition *>(data);
    // The callback runs with this mutex held, and the mutex is not recursive, so the callback must
    // not call functions that lock the same transition.
    std::lock_guard<std::mutex> lock(t->mutex);
    if (t->a)
        callback(t->self, t->a, param);
    if (t->b)
        callback(t->self, t->b, param);
}

QImage transition_picture(void *data)
{
    auto *t = static_cast<Transition *>(data);
    kiv_source_t *a, *b;
    float time;
    bool running;
    {
        // Takes references and a snapshot of the state, so the slow drawing below runs without the
        // mutex while other threads may change the transition.
        std::lock_guard<std::mutex> lock(t->mutex);
        a = kiv_source_get_ref(t->a);
        b = kiv_source_get_ref(t->b);
        running = t->running;
        time = current_time(t);
    }
    uint32_t width, height;
    sources::base_size(width, height);
    // A running cut shows B from its first picture, even before the worker has ended it.
    if (!running || t->blend == Blend::Cut) {
        /* One source shown: its own picture when it has the full size. */
        QImage shown = render::source_picture_deferred(running ? b : a);
        if (shown.isNull() || (shown.width() == int(width) && shown.height() == int(height))) {
            kiv_source_release(a);
            kiv_source_release(b);
            return shown;
        }
    }
    QImage picture(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const QRectF area(0, 0, width, height);
    {
        // The inner block ends the painter before the picture is returned.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!running || t->blend == Blend::Cut) {
            const QImage shown = render::source_picture(running ? b : a);
            if (!shown.isNull())
                painter.drawImage(area, shown);
        } else {
            /* Cross-fade: A * (1 - t) + B * t. */
            const QImage from = render::source_picture(a), to = render::source_picture(b);
            // Adding keeps opaque sources opaque: at time 0.25 the alphas are 0.75 + 0.25 = 1.
            // Normal drawing of B over A would give 0.25 + 0.75 * 0.75 = 0.8125 and let the
            // background show through mid-fade.
            painter.setCompositionMode(QPainter::CompositionMode_Plus);
            if (!from.isNull()) {
                painter.setOpacity(1.0 - time);
                painter.drawImage(area, from);
            }
            if (!to.isNull()) {
                painter.setOpacity(time);
                painter.drawImage(area, to);
            }
        }
    }
    kiv_source_release(a);
    kiv_source_release(b);
    return picture;
}

void transition_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(transition_picture(data), canvas);
}

/* Replaces what the transition shows and drops a running transition. */
void show_now(Transition *t, kiv_source_t *source)
{
    kiv_source_t *old_a, *old_b;
    {
        engine::GraphLock graph;
        std::lock_guard<std::mutex> lock(t->mutex);
        old_a = t->a;
        old_b = t->b;
        // The new reference is taken before the old ones are released, so setting the source that
        // is already shown cannot destroy it.
        t->a = source ? kiv_source_get_ref(source) : nullptr;
        t->b = nullptr;
        t->running = false;
        t->manual = false;
        t->finish_requested = false;
        swap_shown(t, t->a, old_a);
        // B was counted active when the transition started, so dropping it takes that count back.
        // No stop signal is raised for a transition dropped this way.
        if (old_b && kiv_source_active(t->self))
            engine::change_active(old_b, -1);
    }
    kiv_source_release(old_a);
    kiv_source_release(old_b);
}

} // namespace

namespace sources {

void transition_info(kiv_source_info &info)
{
    info.create = transition_create;
    info.destroy = transition_destroy;
    info.get_width = transition_width;
    info.get_height = transition_height;
    // transition_of recognises these sources by this very pointer, so another render function here
    // would make the kiv_transition functions ignore them.
    info.video_render = transition_render;
    set_picture_fn(transition_render, transition_picture);
    info.enum_active_sources = transition_enum_active;
}

} // namespace sources

namespace engine {

/* Stops the worker; called at engine shut-down. */
void transitions_shutdown()
{
    Worker &w = worker();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = true;
        w.wake.notify_all();
        // The thread is moved out under the lock but joined after it, because the worker needs the
        // mutex to leave its loop. The empty w.thread lets a later poke_worker start a new one.
        thread.swap(w.thread);
    }
    if (thread.joinable())
        thread.join();
}

} // namespace engine

void kiv_transition_set(kiv_source_t *transition, kiv_source_t *source)
{
    if (Transition *t = transition_of(transition))
        show_now(t, source);
}

void kiv_transition_clear(kiv_source_t *transition)
{
    kiv_transition_set(transition, nullptr);
}

// Only asks for the end; the worker makes B the shown source and raises the signals. Does nothing
// when no transition runs.
void kiv_transition_force_stop(kiv_source_t *transition)
{
    Transition *t = transition_of(transition);
    if (!t)
        return;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        if (!t->running)
            return;
        t->finish_requested = true;
    }
    poke_worker();
}

// Starts blending from the shown source to dest and returns before the transition ends. A running
// manual transition refuses the start with false. A running automatic one is cut short: with A to
// B under way, starting C releases A, shows B and blends to C, without stop signals for the first.
bool kiv_transition_start(kiv_source_t *transition, enum kiv_transition_mode mode,
                          uint32_t duration_ms, kiv_source_t *dest)
{
    Transition *t = transition_of(transition);
    if (!t || !kiv_initialized())
        return false;
    kiv_source_t *dropped_a = nullptr, *dropped_b = nullptr;
    {
        engine::GraphLock graph;
        std::lock_guard<std::mutex> lock(t->mutex);
        if (t->running && t->manual)
            return false;
        if (t->running) {
            /* Jump to the running transition's destination, start from there. */
            dropped_a = t->a;
            if (dropped_a && kiv_source_active(t->self))
                engine::change_active(dropped_a, -1);
            // B moves over with its reference and its active count, so neither changes here.
            t->a = t->b;
            t->b = nullptr;
        }
        t->b = dest ? kiv_source_get_ref(dest) : nullptr;
        if (t->b && kiv_source_active(t->self))
            engine::change_active(t->b, 1);
        t->running = true;
        t->manual = mode == KIV_TRANSITION_MODE_MANUAL;
        t->finish_requested = false;
        t->manual_time = 0.0f;
        t->duration_ms = duration_ms;
        t->start = Clock::now();
    }
    kiv_source_release(dropped_a);
    kiv_source_release(dropped_b);
    poke_worker();
    return true;
}

float kiv_transition_get_time(kiv_source_t *transition)
{
    Transition *t = transition_of(transition);
    if (!t)
        return 0.0f;
    std::lock_guard<std::mutex> lock(t->mutex);
    return current_time(t);
}

// While a transition runs this is its destination, not the source being left. The result carries a
// reference that the caller must release.
kiv_source_t *kiv_transition_get_active_source(kiv_source_t *transition)
{
    Transition *t = transition_of(transition);
    if (!t)
        return nullptr;
    std::lock_guard<std::mutex> lock(t->mutex);
    return kiv_source_get_ref(t->running ? t->b : t->a);
}

bool kiv_transition_fixed(kiv_source_t *transition)
{
    Transition *t = transition_of(transition);
    return t && t->blend == Blend::Cut;
}

void kiv_transition_set_manual_torque(kiv_source_t *transition, float torque, float clamp)
{
    if (Transition *t = transition_of(transition)) {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->torque = torque;
        t->clamp = clamp;
    }
}

// Ignored unless a manual transition is running. A time of 1 or more hands the end to the worker,
// which raises the stop signals; 0 or less cancels; a value between, such as 0.4, becomes the
// progress shown.
void kiv_transition_set_manual_time(kiv_source_t *transition, float time)
{
    Transition *t = transition_of(transition);
    if (!t)
        return;
    bool cancel = false;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        if (!t->running || !t->manual)
            return;
        if (time >= 1.0f) {
            t->finish_requested = true;
        } else if (time <= 0.0f) {
            // Only noted here: cancelling needs GraphLock, which has to be taken before t->mutex.
            cancel = true;
        } else {
            t->manual_time = time;
        }
    }
    if (cancel) {
        /* Back to the shown source; the caller handles the end itself. */
        kiv_source_t *dropped = nullptr;
        {
            engine::GraphLock graph;
            std::lock_guard<std::mutex> lock(t->mutex);
            dropped = t->b;
            t->b = nullptr;
            t->running = false;
            t->manual = false;
            if (dropped && kiv_source_active(t->self))
                engine::change_active(dropped, -1);
        }
        kiv_source_release(dropped);
        return;
    }
    poke_worker();
}

void kiv_transition_swap_begin(kiv_source_t *tr_dest, kiv_source_t *tr_source)
{
    (void)tr_dest;
    (void)tr_source;
}

void kiv_transition_swap_end(kiv_source_t *tr_dest, kiv_source_t *tr_source)
{
    Transition *dest = transition_of(tr_dest);
    if (!dest || !tr_source || tr_dest == tr_source)
        return;
    kiv_source_t *shown = kiv_transition_get_active_source(tr_source);
    // show_now takes its own reference, so the one from the call above is released afterwards. A
    // tr_source that transition_of does not accept gives null, which clears dest.
    show_now(dest, shown);
    kiv_source_release(shown);
}
