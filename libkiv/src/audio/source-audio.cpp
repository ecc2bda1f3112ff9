/* Audio state of sources, kept in a side table keyed by source and dropped on
 * the source's "destroy" signal. Setters raise their signal on the calling
 * thread, only on a real change. */
#include "audio-internal.h"
#include "PulseMonitor.h"

#include "util/base.h"

#include <cmath>
#include <type_traits>
#include <unordered_map>

namespace {

// The table shares ownership of the states: a caller that still holds one, such as the mixer in
// the middle of a block, keeps it valid after the entry is erased.
struct StateTable {
    std::mutex mutex;
    std::unordered_map<const kiv_source_t *, std::shared_ptr<audio::SourceAudio>> states;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
StateTable &table()
{
    static StateTable t;
    return t;
}

void forget_source(void *, calldata_t *cd)
{
    auto *source = static_cast<kiv_source_t *>(calldata_ptr(cd, "source"));
    // Declared before the lock guard because locals are destroyed in reverse order: the mutex is
    // released first, then the state goes.
    std::shared_ptr<audio::SourceAudio> dropped; /* freed outside the lock */
    std::lock_guard<std::mutex> lock(table().mutex);
    // The pointer serves only as a key here, and a source without an entry is ignored.
    auto it = table().states.find(source);
    if (it != table().states.end()) {
        dropped = it->second;
        table().states.erase(it);
    }
}

// fill writes the signal's own parameters into its call data.
void raise(kiv_source_t *source, const char *name,
           const std::function<void(calldata_t *)> &fill)
{
    engine::signal_source(source, nullptr, name, fill);
}

using State = audio::SourceAudio;

/* The state a source starts with (monitored when its type says so). */
void start_state(audio::SourceAudio &state, const kiv_source_t *source)
{
    // Monitoring is the only value that depends on the source type; the others start with the
    // defaults of SourceAudio.
    if (source->info.output_flags & KIV_SOURCE_MONITOR_BY_DEFAULT)
        state.monitoring = KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT;
}

/* A value of the source's audio state; the fallback for no source. A read
 * makes no state: one that has none reads the values it would start with,
 * so that listing a thousand silent sources stays cheap. */
template <typename T>
T read_state(const kiv_source_t *source, std::atomic<T> State::*member,
             typename std::decay<T>::type fallback)
{
    // The fallback's decayed type keeps it out of template deduction, so T comes from the member
    // alone and a plain 0 works for a 64-bit value.
    if (!source)
        return fallback;
    if (auto state = audio::find_state(source))
        return ((*state).*member).load();
    // A temporary state, initialised just as state_of would do it, so a value reads the same
    // before and after the real state is created.
    State fresh;
    start_state(fresh, source);
    return (fresh.*member).load();
}

/* Stores a value of the source's audio state; the signal only on a real change. */
template <typename T, typename Fill>
void change_state(kiv_source_t *source, std::atomic<T> State::*member,
                  typename std::decay<T>::type value, const char *signal_name, Fill fill)
{
    // The exchange stores and returns the old value in one atomic step, so when two threads set
    // the same new value only one raises the signal. Writing creates the state even if the value
    // equals the default.
    auto state = audio::state_of(source);
    if (!state || ((*state).*member).exchange(value) == value)
        return;
    raise(source, signal_name, [value, fill](calldata_t *cd) { fill(cd, value); });
}

} // namespace

namespace audio {

// Returns shared ownership, so the state outlives an erase that follows the lookup.
std::shared_ptr<SourceAudio> find_state(const kiv_source_t *source)
{
    if (!source)
        return nullptr;
    std::lock_guard<std::mutex> lock(table().mutex);
    auto it = table().states.find(source);
    return it == table().states.end() ? nullptr : it->second;
}

// Looks the source up, adds a state if there is none, then connects the handler that drops it
// again. Lookup and insertion share one lock, so only one thread adds the entry, and that thread
// alone connects the handler.
std::shared_ptr<SourceAudio> state_of(const kiv_source_t *source)
{
    if (!source)
        return nullptr;
    // Done before the table is locked, and on every call; installing happens only once.
    install_mixer();
    {
        std::lock_guard<std::mutex> lock(table().mutex);
        auto it = table().states.find(source);
        if (it != table().states.end())
            return it->second;
        auto state = std::make_shared<SourceAudio>();
        start_state(*state, source);
        /* A source being destroyed gets a state of its own that is not kept,
         * so that a later source at the same address starts afresh. */
        if (source->control->refs.load() <= 0)
            return state;
        table().states.emplace(source, state);
    }
    /* Connected outside the table lock: the handler takes it. */
    signal_handler_connect(source->events, "destroy", forget_source, nullptr);
    // Looked up afresh, so the result is null if the entry was dropped in the meantime; setters
    // such as change_state test for that.
    return find_state(source);
}

} // namespace audio

/* ------------------------------------------------------------------------ */

float kiv_mul_to_db(float mul)
{
    // A multiplier of 1 gives 0 dB, 0.5 about -6.02 dB and 2 about +6.02 dB. Zero and negative
    // values become -INFINITY, while NaN passes through as NaN.
    return mul <= 0.0f ? -INFINITY : 20.0f * std::log10(mul);
}

float kiv_db_to_mul(float db)
{
    // Maps -INFINITY back to 0, the counterpart of kiv_mul_to_db. For finite levels, -20 dB gives
    // 0.1.
    if (std::isinf(db))
        return db > 0.0f ? INFINITY : 0.0f;
    if (std::isnan(db))
        return 0.0f;
    return std::pow(10.0f, db / 20.0f);
}

float kiv_source_get_volume(const kiv_source_t *source)
{
    return read_state(source, &State::volume, 0.0f);
}

void kiv_source_set_volume(kiv_source_t *source, float volume)
{
    auto state = audio::state_of(source);
    // NaN is refused because it equals nothing, itself included: it would count as a change each
    // time and spread into the mixed block.
    if (!state || std::isnan(volume))
        return;
    // Only the lower end is limited; a volume above 1 amplifies.
    if (volume < 0.0f)
        volume = 0.0f;
    // The fader's apply_db relies on this: it expects the signal when the volume differs and calls
    // its callbacks itself when it does not.
    if (state->volume.exchange(volume) == volume)
        return;
    raise(source, "volume", [volume](calldata_t *cd) { calldata_set_float(cd, "volume", volume); });
}

bool kiv_source_muted(const kiv_source_t *source)
{
    return read_state(source, &State::muted, false);
}

void kiv_source_set_muted(kiv_source_t *source, bool muted)
{
    // The signal is called "mute" but its parameter is "muted".
    change_state(source, &State::muted, muted, "mute",
                 [](calldata_t *cd, bool value) { calldata_set_bool(cd, "muted", value); });
}

enum kiv_monitoring_type kiv_source_get_monitoring_type(const kiv_source_t *source)
{
    // The state holds an int so that it can be atomic and saved as a number; the setter admits
    // only values of the enum.
    return kiv_monitoring_type(read_state(source, &State::monitoring, KIV_MONITORING_TYPE_NONE));
}

void kiv_source_set_monitoring_type(kiv_source_t *source, enum kiv_monitoring_type type)
{
    auto state = audio::state_of(source);
    // The range test relies on NONE being the lowest and MONITOR_AND_OUTPUT the highest value. A
    // value outside it leaves the setting as it was, and this setter raises no signal.
    if (!state || type < KIV_MONITORING_TYPE_NONE || type > KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT)
        return;
    state->monitoring = type;
}

float kiv_source_get_balance_value(const kiv_source_t *source)
{
    return read_state(source, &State::balance, 0.5f);
}

void kiv_source_set_balance_value(kiv_source_t *source, float balance)
{
    auto state = audio::state_of(source);
    if (!state || std::isnan(balance))
        return;
    // Keeps the value within 0..1, which the gains in apply_controls depend on: a balance of 1.4
    // would give a left gain of -0.8. No signal is raised.
    state->balance = std::fmin(1.0f, std::fmax(0.0f, balance));
}

int64_t kiv_source_get_sync_offset(const kiv_source_t *source)
{
    return read_state(source, &State::sync_offset, 0);
}

void kiv_source_set_sync_offset(kiv_source_t *source, int64_t offset)
{
    // Negative offsets are accepted and stored as they are.
    change_state(source, &State::sync_offset, offset, "audio_sync",
                 [](calldata_t *cd, int64_t value) {
                     calldata_set_int(cd, "offset", (long long)value);
                 });
}

enum speaker_layout kiv_source_get_speaker_layout(kiv_source_t *source)
{
    // The layout is not stored but follows from the flags: mono when forced, stereo for other
    // audio sources.
    if (!source || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return SPEAKERS_UNKNOWN;
    return (source->flags.load() & KIV_SOURCE_FLAG_FORCE_MONO) ? SPEAKERS_MONO
                                                               : SPEAKERS_STEREO;
}

uint32_t kiv_source_get_audio_mixers(const kiv_source_t *source)
{
    if (!source || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return 0;
    // An audio source without a state reads 0x3f, the starting value, not this fallback.
    return read_state(source, &State::mixers, 0);
}

void kiv_source_set_audio_mixers(kiv_source_t *source, uint32_t mixers)
{
    if (!source || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return;
    // Only the six lowest bits are kept. Masking comes before the comparison, so setting 0xff on a
    // source that has 0x3f changes nothing and raises no signal.
    change_state(source, &State::mixers, mixers & 0x3f, "audio_mixers",
                 [](calldata_t *cd, uint32_t value) { calldata_set_int(cd, "mixers", value); });
}

namespace {

// Shared by push-to-mute and push-to-talk: the signal name tells them apart, and the parameter is
// "enabled" for both.
void set_flag(kiv_source_t *source, std::atomic<bool> State::*member, bool value,
              const char *signal_name)
{
    change_state(source, member, value, signal_name,
                 [](calldata_t *cd, bool enabled) { calldata_set_bool(cd, "enabled", enabled); });
}

// The counterpart of set_flag for the two delays; the parameter is "delay" for both.
void set_delay(kiv_source_t *source, std::atomic<uint64_t> State::*member, uint64_t value,
               const char *signal_name)
{
    change_state(source, member, value, signal_name, [](calldata_t *cd, uint64_t delay) {
        calldata_set_int(cd, "delay", (long long)delay);
    });
}

} // namespace

bool kiv_source_push_to_mute_enabled(kiv_source_t *source)
{
    return read_state(source, &State::push_to_mute, false);
}

void kiv_source_enable_push_to_mute(kiv_source_t *source, bool enabled)
{
    set_flag(source, &State::push_to_mute, enabled, "push_to_mute_changed");
}

uint64_t kiv_source_get_push_to_mute_delay(kiv_source_t *source)
{
    return read_state(source, &State::push_to_mute_delay, 0);
}

void kiv_source_set_push_to_mute_delay(kiv_source_t *source, uint64_t delay)
{
    set_delay(source, &State::push_to_mute_delay, delay, "push_to_mute_delay");
}

bool kiv_source_push_to_talk_enabled(kiv_source_t *source)
{
    return read_state(source, &State::push_to_talk, false);
}

void kiv_source_enable_push_to_talk(kiv_source_t *source, bool enabled)
{
    set_flag(source, &State::push_to_talk, enabled, "push_to_talk_changed");
}

uint64_t kiv_source_get_push_to_talk_delay(kiv_source_t *source)
{
    return read_state(source, &State::push_to_talk_delay, 0);
}

void kiv_source_set_push_to_talk_delay(kiv_source_t *source, uint64_t delay)
{
    set_delay(source, &State::push_to_talk_delay, delay, "push_to_talk_delay");
}

bool kiv_source_audio_active(const kiv_source_t *source)
{
    // A source without audio is never active, although a fresh state starts with audio_active set.
    if (!source || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return false;
    return read_state(source, &State::audio_active, false);
}

void kiv_source_set_audio_active(kiv_source_t *source, bool active)
{
    if (!source || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return;
    auto state = audio::state_of(source);
    // Does not use change_state because the signal's name, not a parameter, carries the new value.
    // While the flag is off, produce_input gives silence.
    if (!state || state->audio_active.exchange(active) == active)
        return;
    engine::signal_source(source, active ? "source_audio_activate" : "source_audio_deactivate",
                          nullptr);
}

/* The sinks of the sound server; the caller offers the default itself. */
void kiv_enum_audio_monitoring_devices(kiv_enum_audio_device_cb cb, void *data)
{
    // PulseServer::sinks() must not be called on the loop thread, so this function must not be
    // either. Without a server the callback is not called.
    if (!cb)
        return;
    // The list lives until the loop ends, so the callback has to copy the strings it wants to
    // keep. Returning false stops the listing.
    for (const PulseServer::Device &sink : PulseServer::instance().sinks())
        if (!cb(data, sink.name.c_str(), sink.id.c_str()))
            break;
}

bool kiv_set_audio_monitoring_device(const char *name, const char *id)
{
    (void)name;
    // A missing or empty id is refused and the current device stays. True means only that an id
    // was passed on, not that such a device exists.
    if (!id || !*id)
        return false;
    PulseMonitor::instance().set_device(id);
    return true;
}

void audio_save_source_state(kiv_source_t *source, kiv_data_t *data)
{
    if (!source || !data || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return;
    // Creates the state if there is none, so a source that was never touched is saved with its
    // starting values.
    auto state = audio::state_of(source);
    // The key names must match those in audio_load_source_state, which skips a key it does not
    // find.
    kiv_data_set_double(data, "volume", state->volume.load());
    kiv_data_set_bool(data, "muted", state->muted.load());
    kiv_data_set_double(data, "balance", state->balance.load());
    kiv_data_set_int(data, "sync", state->sync_offset.load());
    kiv_data_set_int(data, "mixers", state->mixers.load());
    kiv_data_set_int(data, "monitoring_type", state->monitoring.load());
    kiv_data_set_bool(data, "push-to-mute", state->push_to_mute.load());
    kiv_data_set_int(data, "push-to-mute-delay", (long long)state->push_to_mute_delay.load());
    kiv_data_set_bool(data, "push-to-talk", state->push_to_talk.load());
    kiv_data_set_int(data, "push-to-talk-delay", (long long)state->push_to_talk_delay.load());
}

// Values pass through the public setters, so their limits apply and changes raise the usual
// signals. A member that is missing leaves the source's current value alone.
void audio_load_source_state(kiv_source_t *source, kiv_data_t *data)
{
    if (!source || !data || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return;
    if (kiv_data_has_user_value(data, "volume"))
        kiv_source_set_volume(source, float(kiv_data_get_double(data, "volume")));
    if (kiv_data_has_user_value(data, "muted"))
        kiv_source_set_muted(source, kiv_data_get_bool(data, "muted"));
    if (kiv_data_has_user_value(data, "balance"))
        kiv_source_set_balance_value(source, float(kiv_data_get_double(data, "balance")));
    if (kiv_data_has_user_value(data, "sync"))
        kiv_source_set_sync_offset(source, kiv_data_get_int(data, "sync"));
    // The setter masks the number, so a saved -1 becomes 0xffffffff and then 0x3f.
    if (kiv_data_has_user_value(data, "mixers"))
        kiv_source_set_audio_mixers(source, uint32_t(kiv_data_get_int(data, "mixers")));
    if (kiv_data_has_user_value(data, "monitoring_type")) {
        /* An unknown number never becomes an enum value. */
        const long long type = kiv_data_get_int(data, "monitoring_type");
        // Compared while still a long long: 4294967297 cut to 32 bits would read as 1 and pass.
        if (type >= KIV_MONITORING_TYPE_NONE && type <= KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT)
            kiv_source_set_monitoring_type(source, kiv_monitoring_type(type));
        else
            blog(LOG_WARNING, "Source '%s': unknown monitoring type %lld ignored",
                 kiv_source_get_name(source), type);
    }
    if (kiv_data_has_user_value(data, "push-to-mute"))
        kiv_source_enable_push_to_mute(source, kiv_data_get_bool(data, "push-to-mute"));
    // Saved as a signed number; the cast back to unsigned restores the same 64-bit value.
    if (kiv_data_has_user_value(data, "push-to-mute-delay"))
        kiv_source_set_push_to_mute_delay(source,
                                          uint64_t(kiv_data_get_int(data, "push-to-mute-delay")));
    if (kiv_data_has_user_value(data, "push-to-talk"))
        kiv_source_enable_push_to_talk(source, kiv_data_get_bool(data, "push-to-talk"));
    if (kiv_data_has_user_value(data, "push-to-talk-delay"))
        kiv_source_set_push_to_talk_delay(source,
                                          uint64_t(kiv_data_get_int(data, "push-to-talk-delay")));
}
