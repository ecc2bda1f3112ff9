/* Volume meters: the mixer hands each source block to the meters attached to
 * that source, which measure it and call their callbacks on the audio thread.
 * A meter's mutex is held around its callbacks, so removal waits for a
 * running call. */
#include "audio-internal.h"

#include <algorithm>
#include <cmath>

// One meter. The list below holds it through a shared_ptr while callers hold the bare pointer as a
// handle. The mutex is recursive because a callback runs with it held and may call the add,
// remove, detach or destroy functions for this same meter on the same thread.
struct kiv_volmeter {
    std::recursive_mutex mutex; /* callbacks, source, peak type */
    kiv_fader_type type = KIV_FADER_LOG;
    kiv_peak_meter_type peak_type = KIV_PEAK_METER_SAMPLE;
    // A weak reference owned by the meter: attach, detach and destroy release the old one before
    // storing another or null.
    kiv_weak_source_t *source = nullptr;
    std::vector<std::pair<kiv_volmeter_updated_t, void *>> callbacks;
};

namespace {

// The list mutex guards just the vector. It is released before a meter's own mutex is taken, so
// the two are never nested in that order.
struct MeterList {
    std::mutex mutex;
    std::vector<std::shared_ptr<kiv_volmeter>> meters;
};

MeterList &meter_list()
{
    static MeterList list;
    return list;
}

float to_db(float level)
{
    // Full scale 1.0 gives 0 dB and 0.5 gives about -6.02 dB. Zero has no logarithm, so silence is
    // reported as minus infinity, and a NaN fails the comparison and ends up there too.
    return level > 0.0f ? 20.0f * std::log10(level) : -INFINITY;
}

float sample_peak(const float *samples, uint32_t frames)
{
    // An empty block yields 0. The running peak is the first argument of std::max, so a NaN sample
    // compares false and leaves it unchanged.
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

/* Peak of the signal between the samples, estimated by evaluating a cubic
 * through four neighbours at three points inside each interval. */
float true_peak(const float *x, uint32_t frames)
{
    // Starting from the sample peak means the estimate can never fall below it, and blocks of
    // fewer than four frames simply return it.
    float peak = sample_peak(x, frames);
    // The test is written as i + 2 < frames because frames - 2 would wrap for tiny blocks. The
    // first and last intervals of a block lack a neighbour and are not interpolated.
    for (uint32_t i = 1; i + 2 < frames; ++i) {
        float p0 = x[i - 1], p1 = x[i], p2 = x[i + 1], p3 = x[i + 2];
        for (float t : {0.25f, 0.5f, 0.75f}) {
            // For the samples 0, 1, 1, 0 at t = 0.5 this is 0.5 * (2 + 0.5 - 0.25 + 0) = 1.125, a
            // peak above any of the samples.
            float value = 0.5f * ((2.0f * p1) + (-p0 + p2) * t +
                                  (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                                  (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
            peak = std::max(peak, std::fabs(value));
        }
    }
    return peak;
}

float rms(const float *samples, uint32_t frames)
{
    if (!frames)
        return 0.0f;
    // Summed in double so that small squares are not lost against a large running total in long
    // blocks.
    double sum = 0.0;
    for (uint32_t i = 0; i < frames; ++i)
        sum += double(samples[i]) * samples[i];
    return float(std::sqrt(sum / frames));
}

// The caller must hold the meter's mutex, since the peak type and the callbacks are read here.
// Levels are in dB, with magnitude and peak taken from the output and the input peak from the
// input.
void measure(kiv_volmeter &meter, const float *const input[], const float *const output[],
             uint32_t channels, uint32_t frames)
{
    float magnitude[KIV_MAX_AUDIO_CHANNELS];
    float peak[KIV_MAX_AUDIO_CHANNELS];
    float input_peak[KIV_MAX_AUDIO_CHANNELS];
    for (uint32_t c = 0; c < KIV_MAX_AUDIO_CHANNELS; ++c) {
        // All entries up to KIV_MAX_AUDIO_CHANNELS are filled, so a callback can read the whole
        // arrays; channels without data stay at minus infinity.
        magnitude[c] = peak[c] = input_peak[c] = -INFINITY;
        // The channel count is tested first, so the pointer arrays are not read past what the
        // caller supplied.
        if (c >= channels || !input[c] || !output[c])
            continue;
        bool true_type = meter.peak_type == KIV_PEAK_METER_TRUE;
        magnitude[c] = to_db(rms(output[c], frames));
        peak[c] = to_db(true_type ? true_peak(output[c], frames) : sample_peak(output[c], frames));
        input_peak[c] =
            to_db(true_type ? true_peak(input[c], frames) : sample_peak(input[c], frames));
    }
    // Iterates over a copy, because a callback that adds or removes one would invalidate iterators
    // into the live vector. A callback added during this loop is first called with the next block.
    auto callbacks = meter.callbacks;
    for (auto &callback : callbacks) {
        /* A callback may remove another; removed ones are not called. */
        if (std::find(meter.callbacks.begin(), meter.callbacks.end(), callback) ==
            meter.callbacks.end())
            continue;
        callback.first(callback.second, magnitude, peak, input_peak);
    }
}

} // namespace

namespace audio {

void meters_process(kiv_source_t *source, const float *const input[], const float *const output[],
                    uint32_t channels, uint32_t frames)
{
    std::vector<std::shared_ptr<kiv_volmeter>> meters;
    {
        std::lock_guard<std::mutex> lock(meter_list().mutex);
        // Copying the shared pointers keeps each meter alive for this pass even if it is destroyed
        // meanwhile. Releasing the list mutex before measuring lets callbacks create or destroy
        // meters without deadlocking on it.
        meters = meter_list().meters;
    }
    for (auto &meter : meters) {
        std::lock_guard<std::recursive_mutex> lock(meter->mutex);
        // Meters nobody listens to are skipped before the costly measurement; this is also how a
        // destroyed meter in the copied list drops out.
        if (meter->callbacks.empty() ||
            !kiv_weak_source_references_source(meter->source, source))
            continue;
        measure(*meter, input, output, channels, frames);
    }
}

} // namespace audio

/* ------------------------------------------------------------------------ */

kiv_volmeter_t *kiv_volmeter_create(enum kiv_fader_type type)
{
    auto meter = std::make_shared<kiv_volmeter>();
    meter->type = type;
    audio::install_mixer();
    std::lock_guard<std::mutex> lock(meter_list().mutex);
    meter_list().meters.push_back(meter);
    return meter.get();
}

// The pointer is only compared with the list entries until it is found, so one that is not in the
// list is ignored without being dereferenced.
void kiv_volmeter_destroy(kiv_volmeter_t *volmeter)
{
    if (!volmeter)
        return;
    std::shared_ptr<kiv_volmeter> held;
    {
        std::lock_guard<std::mutex> lock(meter_list().mutex);
        auto &meters = meter_list().meters;
        auto it = std::find_if(meters.begin(), meters.end(),
                               [volmeter](const auto &m) { return m.get() == volmeter; });
        if (it == meters.end())
            return;
        // Keeps the meter alive after the erase. It is declared before the lock below and so is
        // destroyed after it, which means the mutex still exists when it is unlocked.
        held = *it;
        meters.erase(it);
    }
    std::lock_guard<std::recursive_mutex> lock(held->mutex);
    held->callbacks.clear();
    kiv_weak_source_release(held->source);
    held->source = nullptr;
    /* The audio thread may still hold a copy; it finds no callbacks. */
}

bool kiv_volmeter_attach_source(kiv_volmeter_t *volmeter, kiv_source_t *source)
{
    // A refused source leaves the previous attachment in place.
    if (!volmeter || !source || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return false;
    audio::state_of(source);
    std::lock_guard<std::recursive_mutex> lock(volmeter->mutex);
    kiv_weak_source_release(volmeter->source);
    volmeter->source = kiv_source_get_weak_source(source);
    return true;
}

void kiv_volmeter_detach_source(kiv_volmeter_t *volmeter)
{
    if (!volmeter)
        return;
    std::lock_guard<std::recursive_mutex> lock(volmeter->mutex);
    kiv_weak_source_release(volmeter->source);
    volmeter->source = nullptr;
}

int kiv_volmeter_get_nr_channels(kiv_volmeter_t *volmeter)
{
    if (!volmeter)
        return 0;
    // The count comes from the global audio output, not from the attached source, and is capped to
    // the array size that callbacks receive.
    size_t channels = audio_output_get_channels(kiv_get_audio());
    return int(std::min<size_t>(channels, KIV_MAX_AUDIO_CHANNELS));
}

void kiv_volmeter_set_peak_meter_type(kiv_volmeter_t *volmeter, enum kiv_peak_meter_type type)
{
    if (!volmeter)
        return;
    std::lock_guard<std::recursive_mutex> lock(volmeter->mutex);
    volmeter->peak_type = type == KIV_PEAK_METER_TRUE ? KIV_PEAK_METER_TRUE : KIV_PEAK_METER_SAMPLE;
}

void kiv_volmeter_add_callback(kiv_volmeter_t *volmeter, kiv_volmeter_updated_t callback,
                               void *data)
{
    if (!volmeter || !callback)
        return;
    std::lock_guard<std::recursive_mutex> lock(volmeter->mutex);
    // Duplicates are kept: a pair added twice is called twice per block and needs two removals.
    volmeter->callbacks.emplace_back(callback, data);
}

void kiv_volmeter_remove_callback(kiv_volmeter_t *volmeter, kiv_volmeter_updated_t callback,
                                  void *data)
{
    if (!volmeter)
        return;
    std::lock_guard<std::recursive_mutex> lock(volmeter->mutex);
    auto &callbacks = volmeter->callbacks;
    // Both the function and its data must match, and only the first match goes.
    auto it = std::find(callbacks.begin(), callbacks.end(), std::make_pair(callback, data));
    if (it != callbacks.end())
        callbacks.erase(it);
}
