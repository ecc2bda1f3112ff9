/* Audio controls: the audio state of sources (volume, mute, balance, sync
 * offset, mixers, monitoring, push-to-mute/-talk), faders that turn a slider
 * position into a volume and volume meters that report levels. */
#pragma once

#include "kiv-defs.h"
#include "kiv-core.h"

KIV_BEGIN_DECLS

/* --- decibels ------------------------------------------------------------ */

/* 0 gives -inf. */
EXPORT float kiv_mul_to_db(float mul);
/* -inf gives 0. */
EXPORT float kiv_db_to_mul(float db);

/* --- source audio state ---------------------------------------------------
 * Every change raises the named per-source signal on the calling thread,
 * only when the value really changes. */

enum kiv_monitoring_type {
    KIV_MONITORING_TYPE_NONE = 0,
    KIV_MONITORING_TYPE_MONITOR_ONLY = 1,
    KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT = 2,
};

/* Linear multiplier (1 = unchanged); "volume" ("volume" double). */
EXPORT float kiv_source_get_volume(const kiv_source_t *source);
EXPORT void kiv_source_set_volume(kiv_source_t *source, float volume);
/* "mute" ("muted"). */
EXPORT bool kiv_source_muted(const kiv_source_t *source);
EXPORT void kiv_source_set_muted(kiv_source_t *source, bool muted);
EXPORT enum kiv_monitoring_type kiv_source_get_monitoring_type(const kiv_source_t *source);
EXPORT void kiv_source_set_monitoring_type(kiv_source_t *source, enum kiv_monitoring_type type);
/* 0 = left, 0.5 = centre, 1 = right. */
EXPORT float kiv_source_get_balance_value(const kiv_source_t *source);
EXPORT void kiv_source_set_balance_value(kiv_source_t *source, float balance);
/* Nanoseconds; "audio_sync" ("offset"). */
EXPORT int64_t kiv_source_get_sync_offset(const kiv_source_t *source);
EXPORT void kiv_source_set_sync_offset(kiv_source_t *source, int64_t offset);
EXPORT enum speaker_layout kiv_source_get_speaker_layout(kiv_source_t *source);
/* Bits 0..5 = output tracks 1..6; "audio_mixers" ("mixers"). */
EXPORT uint32_t kiv_source_get_audio_mixers(const kiv_source_t *source);
EXPORT void kiv_source_set_audio_mixers(kiv_source_t *source, uint32_t mixers);

/* "push_to_mute_changed"/"push_to_talk_changed" ("enabled"),
 * "push_to_mute_delay"/"push_to_talk_delay" ("delay", milliseconds). */
EXPORT bool kiv_source_push_to_mute_enabled(kiv_source_t *source);
EXPORT void kiv_source_enable_push_to_mute(kiv_source_t *source, bool enabled);
EXPORT uint64_t kiv_source_get_push_to_mute_delay(kiv_source_t *source);
EXPORT void kiv_source_set_push_to_mute_delay(kiv_source_t *source, uint64_t delay);
EXPORT bool kiv_source_push_to_talk_enabled(kiv_source_t *source);
EXPORT void kiv_source_enable_push_to_talk(kiv_source_t *source, bool enabled);
EXPORT uint64_t kiv_source_get_push_to_talk_delay(kiv_source_t *source);
EXPORT void kiv_source_set_push_to_talk_delay(kiv_source_t *source, uint64_t delay);

/* Whether the source's audio takes part (on by default for audio sources);
 * a change raises the global "source_audio_activate"/"source_audio_deactivate". */
EXPORT bool kiv_source_audio_active(const kiv_source_t *source);
EXPORT void kiv_source_set_audio_active(kiv_source_t *source, bool active);

/* Monitoring devices: this engine has one, the system default. */
typedef bool (*kiv_enum_audio_device_cb)(void *data, const char *name, const char *id);
EXPORT void kiv_enum_audio_monitoring_devices(kiv_enum_audio_device_cb cb, void *data);
EXPORT bool kiv_set_audio_monitoring_device(const char *name, const char *id);

/* --- faders ---------------------------------------------------------------
 * A fader maps a deflection 0..1 (a slider position) to a volume. Attached
 * to a source it follows the source's volume both ways. Callbacks get the new
 * level in dB on the thread that changed the volume; once remove returns no
 * call of that callback is running or will start. */

enum kiv_fader_type {
    KIV_FADER_CUBIC = 0,
    KIV_FADER_IEC = 1,
    KIV_FADER_LOG = 2,
};

/* Below this many dB a fader counts as silent (deflection 0). */
#define KIV_FADER_MIN_DB (-96.0f)

typedef void (*kiv_fader_changed_t)(void *data, float db);

EXPORT kiv_fader_t *kiv_fader_create(enum kiv_fader_type type);
EXPORT void kiv_fader_destroy(kiv_fader_t *fader);
/* False for NULL or a source without audio. */
EXPORT bool kiv_fader_attach_source(kiv_fader_t *fader, kiv_source_t *source);
EXPORT void kiv_fader_detach_source(kiv_fader_t *fader);
EXPORT bool kiv_fader_set_db(kiv_fader_t *fader, float db);
EXPORT float kiv_fader_get_db(kiv_fader_t *fader);
EXPORT bool kiv_fader_set_deflection(kiv_fader_t *fader, float def);
EXPORT float kiv_fader_get_deflection(kiv_fader_t *fader);
EXPORT bool kiv_fader_set_mul(kiv_fader_t *fader, float mul);
EXPORT float kiv_fader_get_mul(kiv_fader_t *fader);
EXPORT void kiv_fader_add_callback(kiv_fader_t *fader, kiv_fader_changed_t callback, void *data);
EXPORT void kiv_fader_remove_callback(kiv_fader_t *fader, kiv_fader_changed_t callback,
                                      void *data);

/* --- volume meters --------------------------------------------------------
 * Levels of an attached source (after its volume and mute), reported on the
 * audio thread once per audio block: magnitude (RMS), peak and input peak
 * (before volume), in dBFS for up to 8 channels; silence and unused channels
 * give -inf. Once remove returns no call of that callback is running. */

#define KIV_MAX_AUDIO_CHANNELS 8

enum kiv_peak_meter_type {
    KIV_PEAK_METER_SAMPLE = 0,
    KIV_PEAK_METER_TRUE = 1,
};

typedef void (*kiv_volmeter_updated_t)(void *data,
                                       const float magnitude[KIV_MAX_AUDIO_CHANNELS],
                                       const float peak[KIV_MAX_AUDIO_CHANNELS],
                                       const float input_peak[KIV_MAX_AUDIO_CHANNELS]);

EXPORT kiv_volmeter_t *kiv_volmeter_create(enum kiv_fader_type type);
EXPORT void kiv_volmeter_destroy(kiv_volmeter_t *volmeter);
EXPORT bool kiv_volmeter_attach_source(kiv_volmeter_t *volmeter, kiv_source_t *source);
EXPORT void kiv_volmeter_detach_source(kiv_volmeter_t *volmeter);
/* Channels of the audio output (0 before the first audio reset). */
EXPORT int kiv_volmeter_get_nr_channels(kiv_volmeter_t *volmeter);
EXPORT void kiv_volmeter_set_peak_meter_type(kiv_volmeter_t *volmeter,
                                             enum kiv_peak_meter_type type);
EXPORT void kiv_volmeter_add_callback(kiv_volmeter_t *volmeter, kiv_volmeter_updated_t callback,
                                      void *data);
EXPORT void kiv_volmeter_remove_callback(kiv_volmeter_t *volmeter,
                                         kiv_volmeter_updated_t callback, void *data);

KIV_END_DECLS
