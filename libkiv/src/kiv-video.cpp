/* Engine video: settings, the graphics thread ticking at the frame rate, the
 * graphics mutex, main render callbacks and render statistics. */
#include "engine-internal.h"
#include "WakeableThread.h"
#include "sources/builtin-sources.h"

#include "util/base.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

// The fields are atomic because getters read them without a lock while a reset or an encoder count
// changes them.
struct video_output {
    std::atomic<uint32_t> total_frames{0};
    std::atomic<uint32_t> skipped_frames{0};
    std::atomic<uint32_t> format{VIDEO_FORMAT_NONE};
    std::atomic<uint32_t> width{0};
    std::atomic<uint32_t> height{0};
    std::atomic<double> frame_rate{0.0};
};

namespace {

using Clock = std::chrono::steady_clock;

// info.graphics_module points into module, so both have to change together under the mutex.
struct VideoSettings {
    std::mutex mutex;
    bool configured = false;
    kiv_video_info info{};
    std::string module; /* storage of info.graphics_module */
};

VideoSettings &settings()
{
    static VideoSettings s;
    return s;
}

/* The handle lives for the whole process so holders never dangle. */
video_output g_video;
// Decides whether kiv_get_video hands out g_video or null; the object itself stays in place either
// way.
std::atomic<bool> g_video_handle_valid{false};
// While this is above zero, kiv_reset_video refuses to run.
std::atomic<int> g_video_users{0};

/* Render statistics, each pinnable by its setter. */
struct Stat64 {
    std::atomic<uint64_t> value{0};
    // Once a setter has fixed the value, set_stat leaves it alone until reset_stats clears this
    // flag.
    std::atomic<bool> pinned{false};
};
Stat64 g_total_frames, g_lagged_frames, g_frame_time_ns;
std::atomic<double> g_active_fps{0.0};
std::atomic<bool> g_active_fps_pinned{false};

void set_stat(Stat64 &stat, uint64_t value)
{
    if (!stat.pinned.load())
        stat.value = value;
}

/* Frames missed for rendering lag, by frame time: a frame the renderer
 * skipped and the picture every output repeated in its place are one missed
 * frame, however many report it. */
class MissedFrames {
public:
    void set_interval(uint64_t ns)
    {
        std::lock_guard<std::mutex> lock(mutex);
        interval_ns = ns;
        // Old times were spaced by the previous interval and would be matched with the wrong
        // tolerance.
        counted.clear();
    }

    // Two reports within half an interval are taken as one frame. At 60 fps the interval is
    // 16666666 ns and half is 8333333, so a report 3 ms from a counted time is dropped, while one
    // a full interval away counts as new.
    void count(uint64_t frame_time_ns)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // At least 1, because with half at 0 the test below would not match a time even with
        // itself. That is the case while no interval has been set.
        const uint64_t half = std::max<uint64_t>(interval_ns / 2, 1);
        // The comparison keeps the unsigned subtraction from wrapping for times smaller than half.
        // lower_bound then gives the earliest counted time in the window, and the next line checks
        // that it lies before the upper edge.
        auto near = counted.lower_bound(frame_time_ns > half ? frame_time_ns - half : 0);
        if (near != counted.end() && *near < frame_time_ns + half)
            return;
        counted.insert(frame_time_ns);
        forget_before(frame_time_ns);
        // A pinned counter stays put, but the time has been recorded all the same.
        if (!g_lagged_frames.pinned.load())
            ++g_lagged_frames.value;
    }

private:
    /* An output whose encoder cannot keep up names the frames it repeats
     * long after the renderer missed or made them: times are kept for
     * far longer than any output lags. */
    void forget_before(uint64_t newest_ns)
    {
        const uint64_t keep_ns = 120000000000ULL;
        // Adding on the left avoids a subtraction that would wrap when newest_ns is below keep_ns.
        // The set is sorted, so the loop can stop at the first time that is recent enough.
        while (!counted.empty() && *counted.begin() + keep_ns < newest_ns)
            counted.erase(counted.begin());
    }

    std::mutex mutex;
    uint64_t interval_ns = 0;
    std::set<uint64_t> counted;
};
MissedFrames g_missed_frames;

uint64_t steady_ns(Clock::time_point time)
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
}

// Unpins the values as well, handing them back to the graphics thread. kiv_reset_video calls this
// between stopping and starting that thread, so no frame writes in between.
void reset_stats()
{
    for (Stat64 *stat : {&g_total_frames, &g_lagged_frames, &g_frame_time_ns}) {
        stat->pinned = false;
        stat->value = 0;
    }
    g_active_fps_pinned = false;
    g_active_fps = 0.0;
}

std::recursive_mutex &graphics_mutex()
{
    // Recursive, so a callback that runs inside a frame can enter graphics again or change the
    // callback lists without blocking on its own thread.
    static std::recursive_mutex mutex;
    return mutex;
}

/* Callback lists; guarded by the graphics mutex, which the graphics thread
 * holds while calling them, so removal waits for a running call. */
template<typename Fn> struct CallbackList {
    std::vector<std::pair<Fn, void *>> entries;

    void add(Fn fn, void *param) { entries.emplace_back(fn, param); }
    void remove(Fn fn, void *param)
    {
        auto it = std::find(entries.begin(), entries.end(), std::make_pair(fn, param));
        // Takes out one entry, so a pair added twice has to be removed twice.
        if (it != entries.end())
            entries.erase(it);
    }
    bool contains(Fn fn, void *param) const
    {
        return std::find(entries.begin(), entries.end(), std::make_pair(fn, param)) !=
               entries.end();
    }
    /* A callback may remove itself or others while the list runs. */
    template<typename... Args> void call(Args... args)
    {
        // The copy keeps the loop valid while entries changes. The check against the live list
        // skips a callback removed earlier in the same run, and one added during the run is first
        // called next time.
        auto copy = entries;
        for (auto &entry : copy)
            if (contains(entry.first, entry.second))
                entry.first(entry.second, args...);
    }
};

CallbackList<kiv_main_render_cb> g_main_render_callbacks;
// When true, tick leaves these callbacks alone and engine::call_main_render_callbacks is the way
// they run.
bool g_main_render_hosted = false; /* graphics mutex */
CallbackList<engine::graphics_hook_t> g_graphics_hooks;
engine::program_renderer_t g_program_renderer = nullptr;
void *g_program_renderer_param = nullptr;
engine::program_picture_t g_program_picture = nullptr;
void *g_program_picture_param = nullptr;

class GraphicsThread {
public:
    // Must be called with the worker stopped, because run reads these fields without a lock.
    void start(const kiv_video_info &info)
    {
        // Multiplies before dividing to keep precision: 30000/1001 fps gives 33366666 ns. validate
        // has ruled out a zero fps_num and keeps the result between 1 ms and 1 s.
        interval = std::chrono::nanoseconds(uint64_t(1000000000ULL) * info.fps_den / info.fps_num);
        g_missed_frames.set_interval(uint64_t(interval.count()));
        base_width = info.base_width;
        base_height = info.base_height;
        output_width = info.output_width;
        output_height = info.output_height;
        frame.clear();
        worker.start("kiv-graphics", [this] { run(); });
    }

    void stop() { worker.stop(); }

    bool is_current_thread() const { return worker.is_current_thread(); }

private:
    void run()
    {
        auto next = Clock::now();
        auto fps_window_start = Clock::now();
        uint32_t fps_window_frames = 0;
        while (true) {
            // Steps from the last deadline rather than from the current time, so late wake-ups do
            // not add up to drift.
            next += interval;
            if (worker.wait_until(next))
                return;
            auto now = Clock::now();
            // Being late by up to one interval is tolerated. With a 10 ms interval, a deadline at
            // 100 ms and a wake-up at 135 ms, missed is 3: the frames at 100, 110 and 120 are
            // counted and the one at 130 is rendered.
            if (now > next + interval) {
                /* Too late for one or more frames: count them and catch up. */
                uint64_t missed = uint64_t((now - next) / interval);
                for (uint64_t i = 0; i < missed; ++i, next += interval)
                    g_missed_frames.count(steady_ns(next));
            }
            if (!tick(next))
                return;

            ++fps_window_frames;
            auto window = Clock::now() - fps_window_start;
            // Divides by the real length of the window, which runs a little over a second: 60
            // frames in 1.01 s give about 59.4.
            if (window >= std::chrono::seconds(1)) {
                double seconds = std::chrono::duration<double>(window).count();
                if (!g_active_fps_pinned.load())
                    g_active_fps = fps_window_frames / seconds;
                fps_window_frames = 0;
                fps_window_start = Clock::now();
            }
        }
    }

    /* One frame with the graphics mutex held; false when asked to stop
     * while waiting for the mutex. */
    bool tick(Clock::time_point frame_time)
    {
        /* Polling keeps a stop request from waiting on a thread that holds
         * the graphics mutex (kiv_enter_graphics) while it resets video. */
        while (!graphics_mutex().try_lock())
            if (worker.wait_for(std::chrono::milliseconds(2)))
                return false;
        // Started after the mutex is taken, so waiting for it does not count as frame time. The
        // timestamp is the planned time of the frame, which stays evenly spaced when the thread
        // wakes late.
        auto start = Clock::now();
        uint64_t timestamp = steady_ns(frame_time);

        if (!g_main_render_hosted)
            g_main_render_callbacks.call(base_width, base_height);
        g_graphics_hooks.call(timestamp);
        // Composing the program picture is skipped when nobody would receive it.
        if (media_bus_has_video_subscribers())
            push_program_frame(timestamp);

        set_stat(g_total_frames, g_total_frames.value + 1);
        uint64_t spent = uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        /* Moving average over about a second of frames. */
        uint64_t average = g_frame_time_ns.value.load();
        // The old average weighs 15 parts and the new frame one: 8 ms and a frame of 24 ms give
        // (120 + 24) / 16 = 9 ms. With no average yet, the first frame's time is taken as it is.
        set_stat(g_frame_time_ns, average ? (average * 15 + spent) / 16 : spent);
        // Unlocked by hand, so a return added between the try_lock and this line would leave the
        // mutex held.
        graphics_mutex().unlock();
        return true;
    }

    // Sends one picture per frame. A renderer, when set, takes precedence; otherwise the program
    // picture function may supply a frame, and if it declines or is missing, a black frame goes
    // out.
    void push_program_frame(uint64_t timestamp)
    {
        media_video_frame video_frame{};
        if (!g_program_renderer && g_program_picture &&
            g_program_picture(g_program_picture_param, output_width, output_height,
                              &video_frame)) {
            video_frame.timestamp_ns = timestamp;
            media_bus_push_video(&video_frame);
            return;
        }
        // Four bytes per pixel, so 1920x1080 takes 8294400 bytes. The buffer is reused from frame
        // to frame, which is why it has to be filled again: resize leaves old pixels in place.
        frame.resize(size_t(output_width) * output_height * 4);
        for (size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = frame[i + 1] = frame[i + 2] = 0;
            frame[i + 3] = 255;
        }
        if (g_program_renderer) {
            kiv_frame_canvas canvas{frame.data(), output_width, output_height, output_width * 4};
            g_program_renderer(g_program_renderer_param, &canvas);
        }
        // Points into frame, which the next composed picture overwrites.
        video_frame = media_video_frame{frame.data(), output_width, output_height,
                                        output_width * 4, timestamp, MEDIA_PIXEL_RGBA, nullptr,
                                        nullptr};
        media_bus_push_video(&video_frame);
    }

    engine::WakeableThread worker;
    std::chrono::nanoseconds interval{0};
    uint32_t base_width = 0, base_height = 0, output_width = 0, output_height = 0;
    std::vector<uint8_t> frame;
};

GraphicsThread g_graphics_thread;
std::mutex g_thread_control_mutex; /* serialises start/stop of the thread */

const uint64_t max_frame_rate = 1000;

// A range check, so a format added to the enum passes only if its value lies between these two.
bool known_format(uint32_t format)
{
    return format >= VIDEO_FORMAT_I420 && format <= VIDEO_FORMAT_I444;
}

/* Callers may pass any number in the enum field: read it as a number. */
uint32_t raw_format(const kiv_video_info &info)
{
    uint32_t format = 0;
    static_assert(sizeof(info.output_format) == sizeof(format), "format is 32 bits");
    std::memcpy(&format, &info.output_format, sizeof(format));
    return format;
}

/* The graphics thread waits a whole number of nanoseconds per frame. */
bool sane_frame_rate(const kiv_video_info &info)
{
    // Widened to 64 bits so that den * max_frame_rate cannot overflow. Rates from 1 to 1000 fps
    // pass: 30000/1001 is accepted, 1/2 and 2000/1 are refused.
    const uint64_t num = info.fps_num, den = info.fps_den;
    return num >= den && num <= den * max_frame_rate;
}

/* The software compositor draws at most a picture of the largest source
 * size each frame in time; a larger canvas would stall every output. */
bool renderable_canvas(uint32_t width, uint32_t height)
{
    // The area is multiplied in 64 bits, as two large sides could overflow 32.
    const bool fits = width <= uint32_t(sources::max_picture_side) &&
                      height <= uint32_t(sources::max_picture_side) &&
                      uint64_t(width) * height <= uint64_t(sources::max_picture_area);
    if (!fits)
        blog(LOG_WARNING,
             "Video reset refused: a %ux%u canvas is larger than frames can be composed in "
             "time (at most %d a side and %lld pixels)",
             width, height, sources::max_picture_side, sources::max_picture_area);
    return fits;
}

// The first failing check decides the result code. A null or empty module name is accepted.
int validate(const kiv_video_info &info)
{
    const char *module = info.graphics_module;
    if (module && *module && std::strcmp(module, "libkiv-opengl.so") != 0)
        return KIV_VIDEO_MODULE_NOT_FOUND;
    // The zero checks guard the division by fps_num in GraphicsThread::start and the one by
    // fps_den in kiv_reset_video.
    if (!info.fps_num || !info.fps_den || !info.base_width || !info.base_height ||
        !info.output_width || !info.output_height || !known_format(raw_format(info)) ||
        !sane_frame_rate(info))
        return KIV_VIDEO_INVALID_PARAM;
    /* The software compositor keeps whole frames in memory. */
    const uint32_t max_size = 16384;
    // At this limit the RGBA buffer of push_program_frame would reach 16384 * 16384 * 4 bytes,
    // which is 1 GiB.
    if (info.base_width > max_size || info.base_height > max_size ||
        info.output_width > max_size || info.output_height > max_size)
        return KIV_VIDEO_NOT_SUPPORTED;
    // The drawing limit applies to the base canvas; the output size is bound by max_size alone.
    if (!renderable_canvas(info.base_width, info.base_height))
        return KIV_VIDEO_NOT_SUPPORTED;
    return KIV_VIDEO_SUCCESS;
}

} // namespace

/* ------------------------------------------------------------------------ */

namespace engine {

bool on_graphics_thread()
{
    return g_graphics_thread.is_current_thread();
}

// The thread is stopped before the callbacks are cleared. The program renderer, program picture
// and graphics hooks stay registered.
void stop_video()
{
    {
        std::lock_guard<std::mutex> control(g_thread_control_mutex);
        g_graphics_thread.stop();
    }
    {
        /* Callbacks of the application do not outlive the engine. */
        std::lock_guard<std::recursive_mutex> graphics(graphics_mutex());
        g_main_render_callbacks.entries.clear();
    }
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().configured = false;
    g_video_handle_valid = false;
}

void video_add_user()
{
    ++g_video_users;
}

void video_remove_user()
{
    // fetch_sub gives the old value, so zero or less means a removal without a matching add. The
    // count is put back to 0 so that the next user counts as one.
    if (g_video_users.fetch_sub(1) <= 0)
        g_video_users = 0;
}

void video_count_encoded_frames(uint32_t encoded, uint32_t skipped)
{
    g_video.total_frames += encoded;
    g_video.skipped_frames += skipped;
}

// Shares its record with the graphics thread, so a frame both sides report adds one to the lagged
// count.
void video_count_missed_frame(uint64_t frame_time_ns)
{
    g_missed_frames.count(frame_time_ns);
}

void add_graphics_hook(graphics_hook_t hook, void *param)
{
    std::lock_guard<std::recursive_mutex> lock(graphics_mutex());
    g_graphics_hooks.add(hook, param);
}

// Called from another thread, this waits for a running frame to end. After it returns, that
// registration is not called again, so its param can be freed.
void remove_graphics_hook(graphics_hook_t hook, void *param)
{
    std::lock_guard<std::recursive_mutex> lock(graphics_mutex());
    g_graphics_hooks.remove(hook, param);
}

void set_program_renderer(program_renderer_t renderer, void *param)
{
    // Function and param change together under the mutex, so a frame cannot pair the old renderer
    // with the new param.
    std::lock_guard<std::recursive_mutex> lock(graphics_mutex());
    g_program_renderer = renderer;
    g_program_renderer_param = param;
}

void set_program_picture(program_picture_t picture, void *param)
{
    std::lock_guard<std::recursive_mutex> lock(graphics_mutex());
    g_program_picture = picture;
    g_program_picture_param = param;
}

// Takes no lock itself; the caller has to hold the graphics mutex, which guards the list.
bool has_main_render_callbacks()
{
    return !g_main_render_callbacks.entries.empty();
}

// Needs the graphics mutex held, as tick holds it when it calls the same list.
void call_main_render_callbacks(uint32_t cx, uint32_t cy)
{
    g_main_render_callbacks.call(cx, cy);
}

void set_main_render_hosted(bool hosted)
{
    std::lock_guard<std::recursive_mutex> lock(graphics_mutex());
    g_main_render_hosted = hosted;
}

} // namespace engine

/* ------------------------------------------------------------------------ */

int kiv_reset_video(struct kiv_video_info *ovi)
{
    if (!kiv_initialized())
        return KIV_VIDEO_FAIL;
    // Checked before the parameters, so while there are users even a null or bad request reports
    // that video is in use.
    if (g_video_users.load() > 0)
        return KIV_VIDEO_CURRENTLY_ACTIVE;
    if (!ovi)
        return KIV_VIDEO_INVALID_PARAM;
    int check = validate(*ovi);
    if (check != KIV_VIDEO_SUCCESS) {
        blog(LOG_WARNING, "Video reset refused (%d)", check);
        return check;
    }

    std::lock_guard<std::mutex> control(g_thread_control_mutex);
    // A callback run by tick could lead here, and the thread cannot stop and restart itself from
    // within its own frame.
    if (g_graphics_thread.is_current_thread()) {
        blog(LOG_ERROR, "Video reset called from the graphics thread");
        return KIV_VIDEO_FAIL;
    }
    // Stopped before anything changes, so no frame runs with a mix of old and new settings.
    g_graphics_thread.stop();

    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        settings().module = ovi->graphics_module ? ovi->graphics_module : "";
        settings().info = *ovi;
        // The struct copy above brought in the caller's pointer. It is replaced with the stored
        // text, so the caller's string may go away after the call.
        settings().info.graphics_module = settings().module.c_str();
        settings().configured = true;
    }
    g_video.format = ovi->output_format;
    g_video.width = ovi->output_width;
    g_video.height = ovi->output_height;
    g_video.frame_rate = double(ovi->fps_num) / ovi->fps_den;
    g_video.total_frames = 0;
    g_video.skipped_frames = 0;
    g_video_handle_valid = true;
    reset_stats();

    blog(LOG_INFO, "Video reset: base %ux%u, output %ux%u, %u/%u fps, format %d",
         ovi->base_width, ovi->base_height, ovi->output_width, ovi->output_height, ovi->fps_num,
         ovi->fps_den, int(ovi->output_format));
    // Comes last: the thread starts with the counters reset and the handle already describing the
    // new format.
    g_graphics_thread.start(*ovi);
    return KIV_VIDEO_SUCCESS;
}

// Returns false until a reset has succeeded and again after stop_video. A null ovi just asks
// whether video is configured. The module name in the result points to engine storage that the
// next reset rewrites.
bool kiv_get_video_info(struct kiv_video_info *ovi)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    if (!settings().configured)
        return false;
    if (ovi)
        *ovi = settings().info;
    return true;
}

bool kiv_video_active(void)
{
    return g_video_users.load() > 0;
}

video_t *kiv_get_video(void)
{
    return g_video_handle_valid.load() ? &g_video : nullptr;
}

bool video_output_active(const video_t *video)
{
    // The handle is only checked for null; the answer comes from the shared user count.
    return video && g_video_users.load() > 0;
}

enum video_format video_output_get_format(const video_t *video)
{
    return video ? video_format(video->format.load()) : VIDEO_FORMAT_NONE;
}

uint32_t video_output_get_width(const video_t *video)
{
    return video ? video->width.load() : 0;
}

uint32_t video_output_get_height(const video_t *video)
{
    return video ? video->height.load() : 0;
}

double video_output_get_frame_rate(const video_t *video)
{
    return video ? video->frame_rate.load() : 0.0;
}

uint32_t video_output_get_skipped_frames(const video_t *video)
{
    return video ? video->skipped_frames.load() : 0;
}

uint32_t video_output_get_total_frames(const video_t *video)
{
    return video ? video->total_frames.load() : 0;
}

// Sets a new starting point: unlike the pinned render statistics, encoders keep adding to it.
void video_output_set_skipped_frames(video_t *video, uint32_t frames)
{
    if (video)
        video->skipped_frames = frames;
}

void video_output_set_total_frames(video_t *video, uint32_t frames)
{
    if (video)
        video->total_frames = frames;
}

uint32_t kiv_get_total_frames(void)
{
    // The count is kept in 64 bits and cut to 32 here, so it wraps past 4294967295.
    return uint32_t(g_total_frames.value.load());
}

uint32_t kiv_get_lagged_frames(void)
{
    return uint32_t(g_lagged_frames.value.load());
}

uint64_t kiv_get_average_frame_time_ns(void)
{
    return g_frame_time_ns.value.load();
}

double kiv_get_active_fps(void)
{
    return g_active_fps.load();
}

void kiv_set_total_frames(uint32_t frames)
{
    // Pinned before the value is stored, so a frame that checks the flag from here on leaves the
    // caller's number alone. The next video reset undoes it.
    g_total_frames.pinned = true;
    g_total_frames.value = frames;
}

void kiv_set_lagged_frames(uint32_t frames)
{
    g_lagged_frames.pinned = true;
    g_lagged_frames.value = frames;
}

void kiv_set_average_frame_time_ns(uint64_t ns)
{
    g_frame_time_ns.pinned = true;
    g_frame_time_ns.value = ns;
}

void kiv_set_active_fps(double fps)
{
    // This flag is tested in the thread's run loop rather than by set_stat, with the same effect:
    // the measured rate is no longer stored.
    g_active_fps_pinned = true;
    g_active_fps = fps;
}

/* ------------------------------------------------------------------------ */

void kiv_enter_graphics(void)
{
    // Needs one kiv_leave_graphics per call on the same thread. Holding it keeps frames from
    // starting, and when that lasts longer than an interval past a deadline, the skipped frames
    // are counted as missed.
    graphics_mutex().lock();
}

void kiv_leave_graphics(void)
{
    graphics_mutex().unlock();
}

// The same pair added twice is called twice per frame.
void kiv_add_main_render_callback(kiv_main_render_cb draw, void *param)
{
    if (!draw)
        return;
    std::lock_guard<std::recursive_mutex> lock(graphics_mutex());
    g_main_render_callbacks.add(draw, param);
}

// From another thread this returns after the frame in progress. From inside a callback it returns
// at once, and the removed entry is skipped for the rest of that run.
void kiv_remove_main_render_callback(kiv_main_render_cb draw, void *param)
{
    std::lock_guard<std::recursive_mutex> lock(graphics_mutex());
    g_main_render_callbacks.remove(draw, param);
}
