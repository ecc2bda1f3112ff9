/* The source mix on the engine's audio thread: every audio source makes one
 * block per period from what its implementation handed in (silence when
 * nothing came lately), volume, mute and balance apply, the meters see the
 * result, the active sources are summed into the block that goes to the
 * frame bus and the monitored ones into the block that plays on the
 * monitoring device. */
#include "audio-internal.h"
#include "PulseMonitor.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// SourceAudio keeps two input queues, so output channels beyond the first two stay at the silence
// that produce_input writes first.
constexpr uint32_t kMaxSourceChannels = 2;
constexpr uint64_t kFedRecentlyNs = 500000000ULL;
// At 48000 Hz this allows 96000 queued frames per channel; queue_input discards the oldest beyond
// it.
constexpr size_t kMaxBufferedSeconds = 2;
/* A live capture queued this many times its jitter allowance beyond a block
 * has drifted ahead of the mix; the excess is dropped. */
constexpr uint32_t kLiveDriftFactor = 4;

// A steady clock keeps the age of the last input correct when the wall clock is changed.
// queue_input stamps with it and produce_input compares against it.
uint64_t now_ns()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// Scratch for one mix() call, handed to mix_source through kiv_enum_sources. Each source
// overwrites input and output, while planes and monitor gather the sum over the sources.
struct MixContext {
    float **planes;
    uint32_t channels;
    uint32_t frames;
    uint32_t sample_rate;
    // Set once a source has added to monitor; otherwise mix() does not call the monitoring player
    // at all.
    bool monitored = false;
    std::vector<float> input[KIV_MAX_AUDIO_CHANNELS];
    std::vector<float> output[KIV_MAX_AUDIO_CHANNELS];
    std::vector<float> monitor[KIV_MAX_AUDIO_CHANNELS];
};

// Needs the buffer mutex held. The count is clamped to each queue's size, so asking for more than
// is queued just empties it.
void drop_oldest(audio::SourceAudio &state, size_t frames)
{
    for (std::vector<float> &queued : state.buffered)
        queued.erase(queued.begin(), queued.begin() + std::min(frames, queued.size()));
}

/* How many queued frames this block takes (under the buffer mutex). */
size_t frames_to_take(audio::SourceAudio &state, uint32_t frames)
{
    // queue_input appends the same number of frames to both queues and trims them alike, so the
    // first queue's length stands for both.
    const size_t queued = state.buffered[0].size();
    const uint32_t jitter = state.jitter_frames.load();
    if (!jitter)
        return std::min<size_t>(queued, frames);
    // With blocks of 1024 frames and a jitter of 480, nothing is taken until 1504 frames are
    // queued. The wait applies only while not primed, so later dips do not silence the source at
    // once.
    if (!state.primed && queued < size_t(frames) + jitter)
        return 0;
    state.primed = true;
    // For 1024 frames and a jitter of 480 the limit is 2944. At 3000 queued, 1496 are dropped and
    // 1504 stay: this block plus a cushion of 480.
    if (queued > size_t(frames) + size_t(jitter) * kLiveDriftFactor) {
        drop_oldest(state, queued - frames - jitter);
        return frames;
    }
    // The short remainder still plays, and the rest of the block stays silent.
    if (queued < frames) {
        state.primed = false; /* ran dry: queue up again before going on */
        return queued;
    }
    return frames;
}

/* Fills ctx.input with the source's own audio for this period. */
void produce_input(kiv_source_t *source, audio::SourceAudio &state, MixContext &ctx)
{
    // The vectors are shared by all sources of the period, so without this the previous source's
    // samples would play again. The early returns below rely on it to mean silence.
    for (uint32_t c = 0; c < ctx.channels; ++c)
        std::fill(ctx.input[c].begin(), ctx.input[c].end(), 0.0f);
    if (!source->enabled.load() || !state.audio_active.load())
        return;

    const uint32_t own = std::min(ctx.channels, kMaxSourceChannels);
    std::lock_guard<std::mutex> lock(state.buffer_mutex);
    // Zero means the source was never fed. The stamp is written under this same mutex, so it is
    // not later than now and the unsigned difference cannot wrap. Clearing primed makes a live
    // capture build its cushion anew when it resumes.
    if (!state.last_input_ns || now_ns() - state.last_input_ns >= kFedRecentlyNs) {
        state.primed = false;
        return;
    }
    const size_t take = frames_to_take(state, ctx.frames);
    for (uint32_t c = 0; c < own; ++c) {
        std::vector<float> &queued = state.buffered[c];
        // take never exceeds ctx.frames, which is the size of the input vectors, so the copy stays
        // in bounds.
        std::copy(queued.begin(), queued.begin() + std::min(take, queued.size()),
                  ctx.input[c].begin());
    }
    drop_oldest(state, take);
}

void apply_controls(kiv_source_t *source, audio::SourceAudio &state, MixContext &ctx)
{
    float gain = state.muted.load() ? 0.0f : state.volume.load();
    bool mono = source->flags.load() & KIV_SOURCE_FLAG_FORCE_MONO;
    float balance = state.balance.load();
    // Balance only lowers the side it moves away from: 0.5 leaves both gains at 1, 0.75 gives left
    // 0.5 and right 1, 0.25 gives left 1 and right 0.5.
    float left = balance <= 0.5f ? 1.0f : (1.0f - balance) * 2.0f;
    float right = balance >= 0.5f ? 1.0f : balance * 2.0f;

    for (uint32_t c = 0; c < ctx.channels; ++c) {
        float channel_gain = gain;
        if (ctx.channels >= 2 && c == 0)
            channel_gain *= left;
        else if (ctx.channels >= 2 && c == 1)
            channel_gain *= right;
        for (uint32_t i = 0; i < ctx.frames; ++i) {
            float sample = ctx.input[c][i];
            // The average is read from input, not output, so both sides get the same value: 0.8
            // and 0.2 become 0.5 on each, before the gains.
            if (mono && ctx.channels >= 2 && c < 2)
                sample = 0.5f * (ctx.input[0][i] + ctx.input[1][i]);
            ctx.output[c][i] = sample * channel_gain;
        }
    }
}

bool goes_to_output(kiv_source_t *source, audio::SourceAudio &state)
{
    // Of the mixer bits only the lowest is looked at here; a source with it cleared can still be
    // monitored.
    return kiv_source_active(source) &&
           state.monitoring.load() != KIV_MONITORING_TYPE_MONITOR_ONLY &&
           (state.mixers.load() & 0x1);
}

/* A source recording the very sink the monitoring plays into would hear
 * itself again and again. */
bool feeds_back(audio::SourceAudio &state)
{
    std::string captured;
    {
        // The name is copied so that the mutex is released before the monitor is asked for its
        // sink.
        std::lock_guard<std::mutex> lock(state.buffer_mutex);
        captured = state.captured_sink;
    }
    return !captured.empty() && captured == PulseMonitor::instance().sink();
}

bool is_monitored(kiv_source_t *source, audio::SourceAudio &state)
{
    return kiv_source_active(source) && state.monitoring.load() != KIV_MONITORING_TYPE_NONE &&
           !feeds_back(state);
}

// A plain sum without limiting: 0.8 and 0.7 give 1.5.
void add_to(float **sum, const std::vector<float> *block, const MixContext &ctx)
{
    for (uint32_t c = 0; c < ctx.channels; ++c)
        for (uint32_t i = 0; i < ctx.frames; ++i)
            sum[c][i] += block[c][i];
}

// The callback of kiv_enum_sources. It returns true on each path, also for the sources it skips.
bool mix_source(void *param, kiv_source_t *source)
{
    auto &ctx = *static_cast<MixContext *>(param);
    if (!(source->info.output_flags & KIV_SOURCE_AUDIO) || source->is_scene)
        return true;
    auto state = audio::state_of(source);
    if (!state)
        return true;

    produce_input(source, *state, ctx);
    apply_controls(source, *state, ctx);

    const float *in[KIV_MAX_AUDIO_CHANNELS] = {};
    const float *out[KIV_MAX_AUDIO_CHANNELS] = {};
    for (uint32_t c = 0; c < ctx.channels; ++c) {
        in[c] = ctx.input[c].data();
        out[c] = ctx.output[c].data();
    }
    // Metering comes before routing, so a source that reaches neither output nor monitor still has
    // its levels measured, both before and after the controls.
    audio::meters_process(source, in, out, ctx.channels, ctx.frames);

    if (goes_to_output(source, *state))
        add_to(ctx.planes, ctx.output, ctx);
    // Independent of the test above: a source set to monitor and output is added to both sums.
    if (is_monitored(source, *state)) {
        float *monitor[KIV_MAX_AUDIO_CHANNELS];
        for (uint32_t c = 0; c < ctx.channels; ++c)
            monitor[c] = ctx.monitor[c].data();
        add_to(monitor, ctx.output, ctx);
        ctx.monitored = true;
    }
    return true;
}

void mix(void *, float **planes, uint32_t channels, uint32_t frames, uint32_t sample_rate,
         uint64_t)
{
    MixContext ctx;
    ctx.planes = planes;
    // The arrays in MixContext have this many entries, so further channels are left untouched.
    ctx.channels = std::min<uint32_t>(channels, KIV_MAX_AUDIO_CHANNELS);
    ctx.frames = frames;
    ctx.sample_rate = sample_rate ? sample_rate : 48000;
    for (uint32_t c = 0; c < ctx.channels; ++c) {
        // Sizes each vector to the block, which the loops over ctx.frames index without checking.
        ctx.input[c].assign(frames, 0.0f);
        ctx.output[c].assign(frames, 0.0f);
        ctx.monitor[c].assign(frames, 0.0f);
    }
    kiv_enum_sources(mix_source, &ctx);
    if (ctx.monitored) {
        const float *monitor[KIV_MAX_AUDIO_CHANNELS] = {};
        for (uint32_t c = 0; c < ctx.channels; ++c)
            monitor[c] = ctx.monitor[c].data();
        PulseMonitor::instance().play(monitor, ctx.channels, frames, ctx.sample_rate);
    }
}

} // namespace

namespace audio {

// state_of calls this on every use, so the mixer is in place before the first source has a state.
// The once flag turns later calls into a quick check.
void install_mixer()
{
    static std::once_flag once;
    std::call_once(once, [] { engine::set_audio_mixer(mix, nullptr); });
}

} // namespace audio

namespace audio {

void queue_input(SourceAudio &state, const float *const planes[], uint32_t channels,
                 uint32_t frames)
{
    uint32_t rate = audio_output_get_sample_rate(kiv_get_audio());
    size_t limit = size_t(rate ? rate : 48000) * kMaxBufferedSeconds;

    std::lock_guard<std::mutex> lock(state.buffer_mutex);
    for (uint32_t c = 0; c < kMaxSourceChannels; ++c) {
        /* A mono source plays on both sides. */
        const float *plane = c < channels ? planes[c] : (channels ? planes[0] : nullptr);
        std::vector<float> &queued = state.buffered[c];
        if (plane)
            queued.insert(queued.end(), plane, plane + frames);
        else
            queued.insert(queued.end(), frames, 0.0f);
        // At a limit of 96000, a queue of 95000 that gets 1024 more loses its 24 oldest frames, so
        // the newest audio is kept.
        if (queued.size() > limit)
            queued.erase(queued.begin(), queued.begin() + (queued.size() - limit));
    }
    state.last_input_ns = now_ns();
}

} // namespace audio

// The first call for a source creates its state. A null source yields no state, and the audio is
// then ignored.
void audio_source_output(kiv_source_t *source, const float *const planes[], uint32_t channels,
                         uint32_t frames)
{
    auto state = audio::state_of(source);
    if (state && planes)
        audio::queue_input(*state, planes, channels, frames);
}
