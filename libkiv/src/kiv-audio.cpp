/* Engine audio: settings and the audio thread, which mixes a block of 1024
 * planar float frames per period and hands it to hooks and the frame bus. */
#include "engine-internal.h"
#include "audio/PulseServer.h"
#include "WakeableThread.h"

#include "util/base.h"

#include <algorithm>
#include <chrono>

// Produces audio on a timed worker thread and manages the settings it runs with. A reset checks
// the request, stops the worker, stores the settings, publishes rate and channel count here, and
// starts the worker again. For each period the worker clears its buffer, lets the mixer fill it,
// passes the block to the hooks and then to the bus if that has subscribers. The control mutex
// serializes reset and stop, while the hook mutex guards the mixer and the hook list. These fields
// are atomic because the getters read them without a lock.
struct audio_output {
    std::atomic<uint32_t> sample_rate{0};
    std::atomic<uint32_t> channels{0};
};

namespace {

using Clock = std::chrono::steady_clock;

// The mutex guards both other fields; info has no meaning to callers until configured is true.
struct AudioSettings {
    std::mutex mutex;
    bool configured = false;
    kiv_audio_info info{};
};

// A function-local static is constructed on first use, so the settings exist whichever caller
// comes first.
AudioSettings &audio_settings()
{
    static AudioSettings s;
    return s;
}

audio_output g_audio; /* lives for the whole process */
// Decides whether kiv_get_audio hands out g_audio. The object itself is never destroyed on a stop,
// so a pointer obtained earlier still points to a live object.
std::atomic<bool> g_audio_handle_valid{false};

// Returns 0 for a layout without a mapping, which kiv_reset_audio treats as a refusal. The largest
// result is 8, matching the eight plane slots in mix_block.
uint32_t channels_of(speaker_layout layout)
{
    switch (layout) {
    case SPEAKERS_MONO:
        return 1;
    case SPEAKERS_STEREO:
        return 2;
    case SPEAKERS_2POINT1:
        return 3;
    case SPEAKERS_4POINT0:
        return 4;
    case SPEAKERS_4POINT1:
        return 5;
    case SPEAKERS_5POINT1:
        return 6;
    case SPEAKERS_7POINT1:
        return 8;
    default:
        return 0;
    }
}

/* Hooks and the mixer; the audio thread holds this mutex while calling them,
 * so removal waits for a running call (recursive: a hook may remove itself). */
std::recursive_mutex g_hook_mutex;
// Calls follow the order of registration. A hook is identified by function and parameter together,
// so one function can serve several parameters.
std::vector<std::pair<engine::audio_hook_t, void *>> g_hooks;
engine::audio_mixer_t g_mixer = nullptr;
void *g_mixer_param = nullptr;

class AudioThread {
public:
    // The worker must be stopped before this call: rate, channels and buffer are written without a
    // lock and read by the running thread. The rate must not be zero, as run divides by it.
    void start(uint32_t rate, uint32_t channel_count)
    {
        sample_rate = rate;
        channels = channel_count;
        buffer.assign(size_t(channels) * engine::AUDIO_BLOCK_FRAMES, 0.0f);
        worker.start("kiv-audio", [this] { run(); });
    }

    void stop() { worker.stop(); }

private:
    void run()
    {
        // At 48000 Hz this is 1024 * 1000000000 / 48000 = 21333333 ns, the fraction being dropped.
        const auto period = std::chrono::nanoseconds(
            uint64_t(engine::AUDIO_BLOCK_FRAMES) * 1000000000ULL / sample_rate);
        const auto start = Clock::now();
        uint64_t blocks = 0;
        while (true) {
            // The deadline is counted from the start, not from the last wake-up, so a late wake-up
            // doesn't shift the later ones. A true result ends the thread.
            if (worker.wait_until(start + period * (blocks + 1)))
                return;
            /* The timestamp follows the sample count, so blocks never overlap
             * even when the thread falls behind. */
            uint64_t timestamp = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              start.time_since_epoch())
                                              .count()) +
                                 blocks * engine::AUDIO_BLOCK_FRAMES * 1000000000ULL / sample_rate;
            mix_block(timestamp);
            ++blocks;
        }
    }

    void mix_block(uint64_t timestamp)
    {
        // Clearing first means that without a mixer the hooks receive silence and not the previous
        // block.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        float *planes[8] = {};
        // Channels lie one after another in the buffer. In stereo it holds 2048 floats and plane 1
        // starts at index 1024. Planes past the channel count stay null.
        for (uint32_t c = 0; c < channels && c < 8; ++c)
            planes[c] = buffer.data() + size_t(c) * engine::AUDIO_BLOCK_FRAMES;

        media_audio_block block{};
        for (uint32_t c = 0; c < 8; ++c)
            block.planes[c] = planes[c];
        block.channels = channels;
        block.frames = engine::AUDIO_BLOCK_FRAMES;
        block.sample_rate = sample_rate;
        block.timestamp_ns = timestamp;

        {
            std::lock_guard<std::recursive_mutex> lock(g_hook_mutex);
            if (g_mixer)
                g_mixer(g_mixer_param, planes, channels, engine::AUDIO_BLOCK_FRAMES, sample_rate,
                        timestamp);
            // Iterating over a copy keeps the loop valid when a hook adds or removes entries. The
            // lookup in the live list skips a hook removed earlier in this pass; one added now is
            // first called with the next block.
            auto hooks = g_hooks;
            for (auto &hook : hooks)
                if (std::find(g_hooks.begin(), g_hooks.end(), hook) != g_hooks.end())
                    hook.first(hook.second, &block);
        }
        // Runs after the hook mutex is released, so bus delivery doesn't hold up adding or
        // removing hooks. The planes point into the reused buffer, which the next block
        // overwrites.
        if (media_bus_has_audio_subscribers())
            media_bus_push_audio(&block);
    }

    engine::WakeableThread worker;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    std::vector<float> buffer;
};

AudioThread g_audio_thread;
std::mutex g_audio_control_mutex;

} // namespace

/* ------------------------------------------------------------------------ */

namespace engine {

// Takes the control mutex before the settings mutex, the same order as kiv_reset_audio; reversing
// it in one place could deadlock.
void stop_audio()
{
    std::lock_guard<std::mutex> control(g_audio_control_mutex);
    g_audio_thread.stop();
    std::lock_guard<std::mutex> lock(audio_settings().mutex);
    audio_settings().configured = false;
    g_audio_handle_valid = false;
}

// Function and parameter change under one lock, so the audio thread can't call a new mixer with an
// old parameter. A null mixer turns mixing off.
void set_audio_mixer(audio_mixer_t mixer, void *param)
{
    std::lock_guard<std::recursive_mutex> lock(g_hook_mutex);
    g_mixer = mixer;
    g_mixer_param = param;
}

void add_audio_hook(audio_hook_t hook, void *param)
{
    std::lock_guard<std::recursive_mutex> lock(g_hook_mutex);
    g_hooks.emplace_back(hook, param);
}

// Removes one matching entry, so a pair added twice must be removed twice. An unknown pair is
// ignored.
void remove_audio_hook(audio_hook_t hook, void *param)
{
    std::lock_guard<std::recursive_mutex> lock(g_hook_mutex);
    auto it = std::find(g_hooks.begin(), g_hooks.end(), std::make_pair(hook, param));
    if (it != g_hooks.end())
        g_hooks.erase(it);
}

} // namespace engine

/* ------------------------------------------------------------------------ */

bool kiv_reset_audio(const struct kiv_audio_info *oai)
{
    if (!kiv_initialized() || !oai)
        return false;
    uint32_t channels = channels_of(oai->speakers);
    if (!channels || oai->samples_per_sec < 8000 || oai->samples_per_sec > 192000) {
        blog(LOG_WARNING, "Audio reset refused: %u Hz, speaker layout %d", oai->samples_per_sec,
             int(oai->speakers));
        return false;
    }
    if (kiv_video_active()) {
        blog(LOG_WARNING, "Audio reset refused: an output is active");
        return false;
    }

    // Held to the end, so no other reset or stop can slip in between stopping the worker and
    // starting it again.
    std::lock_guard<std::mutex> control(g_audio_control_mutex);
    g_audio_thread.stop();
    {
        std::lock_guard<std::mutex> lock(audio_settings().mutex);
        audio_settings().info = *oai;
        audio_settings().configured = true;
    }
    // Rate and channels are stored before the handle becomes valid, so a caller that gets it after
    // the first reset doesn't read the initial zeros.
    g_audio.sample_rate = oai->samples_per_sec;
    g_audio.channels = channels;
    g_audio_handle_valid = true;
    blog(LOG_INFO, "Audio reset: %u Hz, %u channels", oai->samples_per_sec, channels);
    g_audio_thread.start(oai->samples_per_sec, channels);
    /* The sound server is reached in the background from here on, so that
     * the first device list or capture, when a collection loads, finds the
     * answer there instead of waiting for a connection attempt. */
    PulseServer::instance().request_connect();
    return true;
}

// A null argument is allowed and simply asks whether audio is configured. The result is a copy,
// unaffected by later resets.
bool kiv_get_audio_info(struct kiv_audio_info *oai)
{
    std::lock_guard<std::mutex> lock(audio_settings().mutex);
    if (!audio_settings().configured)
        return false;
    if (oai)
        *oai = audio_settings().info;
    return true;
}

// Null before the first successful reset and after stop_audio; the two getters below accept that
// null and answer 0.
audio_t *kiv_get_audio(void)
{
    return g_audio_handle_valid.load() ? &g_audio : nullptr;
}

size_t audio_output_get_channels(const audio_t *audio)
{
    return audio ? audio->channels.load() : 0;
}

uint32_t audio_output_get_sample_rate(const audio_t *audio)
{
    return audio ? audio->sample_rate.load() : 0;
}
