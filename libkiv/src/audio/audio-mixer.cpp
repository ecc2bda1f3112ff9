/* The source mix on the engine's audio thread: every audio source makes one
 * block per period (what its implementation handed in, or a quiet tone for
 * audio inputs and silence otherwise), volume, mute and balance apply, the
 * meters see the result and the active sources are summed into the block
 * that goes to the frame bus. */
#include "audio-internal.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMaxSourceChannels = 2;
constexpr double kToneHz = 440.0;
constexpr float kToneAmplitude = 0.05f; /* about -26 dBFS */
constexpr uint64_t kFedRecentlyNs = 500000000ULL;
constexpr size_t kMaxBufferedSeconds = 2;

uint64_t now_ns()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

struct MixContext {
    float **planes;
    uint32_t channels;
    uint32_t frames;
    uint32_t sample_rate;
    std::vector<float> input[KIV_MAX_AUDIO_CHANNELS];
    std::vector<float> output[KIV_MAX_AUDIO_CHANNELS];
};

bool makes_tone(const kiv_source_t *source)
{
    return source->id == "coreaudio_input_capture";
}

/* Fills ctx.input with the source's own audio for this period. */
void produce_input(kiv_source_t *source, audio::SourceAudio &state, MixContext &ctx)
{
    for (uint32_t c = 0; c < ctx.channels; ++c)
        std::fill(ctx.input[c].begin(), ctx.input[c].end(), 0.0f);
    if (!source->enabled.load() || !state.audio_active.load())
        return;

    uint32_t own = std::min(ctx.channels, kMaxSourceChannels);
    {
        std::lock_guard<std::mutex> lock(state.buffer_mutex);
        if (state.last_input_ns && now_ns() - state.last_input_ns < kFedRecentlyNs) {
            for (uint32_t c = 0; c < own; ++c) {
                std::vector<float> &queued = state.buffered[c];
                size_t take = std::min<size_t>(queued.size(), ctx.frames);
                std::copy(queued.begin(), queued.begin() + take, ctx.input[c].begin());
                queued.erase(queued.begin(), queued.begin() + take);
            }
            return;
        }
    }
    if (!makes_tone(source))
        return;
    const double step = 2.0 * M_PI * kToneHz / ctx.sample_rate;
    for (uint32_t i = 0; i < ctx.frames; ++i) {
        float sample = kToneAmplitude * float(std::sin(state.tone_phase));
        state.tone_phase = std::fmod(state.tone_phase + step, 2.0 * M_PI);
        for (uint32_t c = 0; c < own; ++c)
            ctx.input[c][i] = sample;
    }
}

void apply_controls(kiv_source_t *source, audio::SourceAudio &state, MixContext &ctx)
{
    float gain = state.muted.load() ? 0.0f : state.volume.load();
    bool mono = source->flags.load() & KIV_SOURCE_FLAG_FORCE_MONO;
    float balance = state.balance.load();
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
            if (mono && ctx.channels >= 2 && c < 2)
                sample = 0.5f * (ctx.input[0][i] + ctx.input[1][i]);
            ctx.output[c][i] = sample * channel_gain;
        }
    }
}

bool goes_to_output(kiv_source_t *source, audio::SourceAudio &state)
{
    return kiv_source_active(source) &&
           state.monitoring.load() != KIV_MONITORING_TYPE_MONITOR_ONLY &&
           (state.mixers.load() & 0x1);
}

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
    audio::meters_process(source, in, out, ctx.channels, ctx.frames);

    if (goes_to_output(source, *state))
        for (uint32_t c = 0; c < ctx.channels; ++c)
            for (uint32_t i = 0; i < ctx.frames; ++i)
                ctx.planes[c][i] += ctx.output[c][i];
    return true;
}

void mix(void *, float **planes, uint32_t channels, uint32_t frames, uint32_t sample_rate,
         uint64_t)
{
    MixContext ctx;
    ctx.planes = planes;
    ctx.channels = std::min<uint32_t>(channels, KIV_MAX_AUDIO_CHANNELS);
    ctx.frames = frames;
    ctx.sample_rate = sample_rate ? sample_rate : 48000;
    for (uint32_t c = 0; c < ctx.channels; ++c) {
        ctx.input[c].assign(frames, 0.0f);
        ctx.output[c].assign(frames, 0.0f);
    }
    kiv_enum_sources(mix_source, &ctx);
}

} // namespace

namespace audio {

void install_mixer()
{
    static std::once_flag once;
    std::call_once(once, [] { engine::set_audio_mixer(mix, nullptr); });
}

} // namespace audio

void audio_source_output(kiv_source_t *source, const float *const planes[], uint32_t channels,
                         uint32_t frames)
{
    auto state = audio::state_of(source);
    if (!state || !planes)
        return;
    uint32_t rate = audio_output_get_sample_rate(kiv_get_audio());
    size_t limit = size_t(rate ? rate : 48000) * kMaxBufferedSeconds;

    std::lock_guard<std::mutex> lock(state->buffer_mutex);
    for (uint32_t c = 0; c < kMaxSourceChannels; ++c) {
        /* A mono source plays on both sides. */
        const float *plane = c < channels ? planes[c] : (channels ? planes[0] : nullptr);
        std::vector<float> &queued = state->buffered[c];
        if (plane)
            queued.insert(queued.end(), plane, plane + frames);
        else
            queued.insert(queued.end(), frames, 0.0f);
        if (queued.size() > limit)
            queued.erase(queued.begin(), queued.begin() + (queued.size() - limit));
    }
    state->last_input_ns = now_ns();
}
