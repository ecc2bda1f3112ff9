/* Audio internals: the per-source audio state table and the entry point
 * through which source implementations hand their audio to the mixer. */
#pragma once

#include "../engine-internal.h"
#include "kiv-audio-controls.h"

#include <memory>

namespace audio {

/* Audio state of one source; created on first use, dropped when the source
 * is destroyed. The atomics may be read on the audio thread. */
struct SourceAudio {
    std::atomic<float> volume{1.0f};
    std::atomic<bool> muted{false};
    std::atomic<int> monitoring{KIV_MONITORING_TYPE_NONE};
    std::atomic<float> balance{0.5f};
    std::atomic<int64_t> sync_offset{0};
    std::atomic<uint32_t> mixers{0x3f};
    std::atomic<bool> push_to_mute{false};
    std::atomic<uint64_t> push_to_mute_delay{0};
    std::atomic<bool> push_to_talk{false};
    std::atomic<uint64_t> push_to_talk_delay{0};
    std::atomic<bool> audio_active{true};

    /* Audio handed in by the source implementation (planar, output rate). */
    std::mutex buffer_mutex;
    std::vector<float> buffered[2];
    uint64_t last_input_ns = 0;
    /* Live captures arrive in uneven fragments: the mix starts taking their
     * audio once this much more than a block is queued, and drops what
     * queues up far beyond it (0: every block takes what there is). */
    std::atomic<uint32_t> jitter_frames{0};
    bool primed = false; /* buffer_mutex */
    /* The sink whose sound the source records (buffer_mutex; empty: none):
     * monitoring it into that same sink would feed back. */
    std::string captured_sink;
};

/* The state of a source (created when missing); NULL for NULL. */
EXPORT std::shared_ptr<SourceAudio> state_of(const kiv_source_t *source);
/* The state when it exists already. */
EXPORT std::shared_ptr<SourceAudio> find_state(const kiv_source_t *source);

/* Queues audio handed in for the source (see audio_source_output). */
void queue_input(SourceAudio &state, const float *const planes[], uint32_t channels,
                 uint32_t frames);

/* Installs the source mix on the engine's audio thread (once). */
void install_mixer();

/* Volume meters: called by the mixer for every source block it makes. */
void meters_process(kiv_source_t *source, const float *const input[], const float *const output[],
                    uint32_t channels, uint32_t frames);

} // namespace audio

/* Source implementations call this with the audio they produce, planar float
 * at the engine's sample rate (the output's channel count, at most 2 read).
 * A source fed within the last half second plays what it was given;
 * otherwise it is silent. */
EXPORT void audio_source_output(kiv_source_t *source, const float *const planes[],
                                uint32_t channels, uint32_t frames);

/* The audio state in a saved source object ("volume", "muted", "balance",
 * "sync", "mixers", "monitoring_type", "push-to-mute", "push-to-mute-delay",
 * "push-to-talk", "push-to-talk-delay"), for the source saving code. Loading
 * applies only the members present. */
void audio_save_source_state(kiv_source_t *source, kiv_data_t *data);
void audio_load_source_state(kiv_source_t *source, kiv_data_t *data);
