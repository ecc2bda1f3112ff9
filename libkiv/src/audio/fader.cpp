/* Faders: a deflection 0..1 mapped to decibels by one of three curves. An
 * attached fader follows the source's "volume" signal and writes the source's
 * volume; its callbacks run on the thread that changed the volume, under the
 * fader's mutex so that removal waits for a running call. */
#include "audio-internal.h"

#include <algorithm>
#include <cmath>

// The mutex is recursive because call_back holds it while callbacks run, and a callback may use
// the same fader, for example to read its level or remove itself.
struct kiv_fader {
    std::recursive_mutex mutex;
    // Set only on creation, which is why the deflection functions read it without the mutex.
    kiv_fader_type type = KIV_FADER_LOG;
    // The last level set or reported by the source; -INFINITY stands for silence.
    float db = 0.0f;
    kiv_source_t *source = nullptr; /* weakly held: detached on "destroy" */
    std::vector<std::pair<kiv_fader_changed_t, void *>> callbacks;
};

namespace {

/* Logarithmic curve: db = -((1 + R)^(1 - def) - 1) with R = 96, so that a
 * full deflection is 0 dB and none is -96 dB; finer near the top. */
constexpr double kLogRange = 96.0;

// A deflection of 0.5 gives -(97^0.5 - 1), about -8.85 dB. The curve nears -96 dB at the bottom,
// and exactly 0 jumps to silence.
float log_def_to_db(float def)
{
    if (def >= 1.0f)
        return 0.0f;
    if (def <= 0.0f)
        return -INFINITY;
    return float(-(std::pow(1.0 + kLogRange, 1.0 - def) - 1.0));
}

// The inverse of log_def_to_db: -8.85 dB gives 1 - ln(9.85) / ln(97), about 0.5. Levels above 0 dB
// read as a full deflection.
float log_db_to_def(float db)
{
    if (db >= 0.0f)
        return 1.0f;
    // Also catches -INFINITY before it reaches the logarithm.
    if (db <= KIV_FADER_MIN_DB)
        return 0.0f;
    return float(1.0 - std::log(1.0 - db) / std::log(1.0 + kLogRange));
}

/* Cubic curve: the multiplier is the deflection cubed. */
float cubic_def_to_db(float def)
{
    if (def >= 1.0f)
        return 0.0f;
    if (def <= 0.0f)
        return -INFINITY;
    // A deflection of 0.5 gives a multiplier of 0.125, about -18.06 dB.
    return kiv_mul_to_db(def * def * def);
}

float cubic_db_to_def(float db)
{
    if (db >= 0.0f)
        return 1.0f;
    if (db <= KIV_FADER_MIN_DB)
        return 0.0f;
    // Undoes the cube: a multiplier of 0.125 returns to 0.5.
    return std::cbrt(kiv_db_to_mul(db));
}

/* IEC 60268-18 meter scale: straight segments between these points. */
const float kIecDb[] = {-70.0f, -60.0f, -50.0f, -40.0f, -30.0f, -20.0f, 0.0f};
// Paired with kIecDb by index. Both tables must rise and keep kIecPoints entries, since the
// segment searches stop at the first point not below the value.
const float kIecDef[] = {0.0f, 0.025f, 0.075f, 0.15f, 0.3f, 0.5f, 1.0f};
constexpr int kIecPoints = 7;

float iec_def_to_db(float def)
{
    if (def >= 1.0f)
        return 0.0f;
    if (def <= 0.0f)
        return -INFINITY;
    // A deflection of 0.4 lies halfway between 0.3 and 0.5, so the result is halfway between -30
    // and -20: -25 dB.
    for (int i = 1; i < kIecPoints; ++i)
        if (def <= kIecDef[i])
            return kIecDb[i - 1] + (def - kIecDef[i - 1]) / (kIecDef[i] - kIecDef[i - 1]) *
                                       (kIecDb[i] - kIecDb[i - 1]);
    return 0.0f;
}

float iec_db_to_def(float db)
{
    if (db >= 0.0f)
        return 1.0f;
    // This scale ends at its own lowest point, -70 dB, rather than at KIV_FADER_MIN_DB.
    if (db <= kIecDb[0])
        return 0.0f;
    // The same search on the other table: -25 dB lies halfway between -30 and -20 and gives 0.4.
    for (int i = 1; i < kIecPoints; ++i)
        if (db <= kIecDb[i])
            return kIecDef[i - 1] + (db - kIecDb[i - 1]) / (kIecDb[i] - kIecDb[i - 1]) *
                                        (kIecDef[i] - kIecDef[i - 1]);
    return 1.0f;
}

float def_to_db(kiv_fader_type type, float def)
{
    switch (type) {
    case KIV_FADER_CUBIC:
        return cubic_def_to_db(def);
    case KIV_FADER_IEC:
        return iec_def_to_db(def);
    default:
        return log_def_to_db(def);
    }
}

float db_to_def(kiv_fader_type type, float db)
{
    switch (type) {
    case KIV_FADER_CUBIC:
        return cubic_db_to_def(db);
    case KIV_FADER_IEC:
        return iec_db_to_def(db);
    default:
        return log_db_to_def(db);
    }
}

// The loop runs over a copy because a callback may add or remove entries, which would invalidate
// iterators. Each entry is looked up again before its call, so one removed earlier in the round is
// skipped; one added waits for the next change.
void call_back(kiv_fader_t *fader, float db)
{
    std::lock_guard<std::recursive_mutex> lock(fader->mutex);
    auto callbacks = fader->callbacks;
    for (auto &callback : callbacks)
        if (std::find(fader->callbacks.begin(), fader->callbacks.end(), callback) !=
            fader->callbacks.end())
            callback.first(callback.second, db);
}

// Reached through the source's signal whoever changed the volume, be it this fader, another one or
// a direct call. The linear volume is converted, so 0.5 arrives as about -6.02 dB.
void source_volume_changed(void *data, calldata_t *cd)
{
    auto *fader = static_cast<kiv_fader_t *>(data);
    float db = kiv_mul_to_db(float(calldata_float(cd, "volume")));
    {
        std::lock_guard<std::recursive_mutex> lock(fader->mutex);
        fader->db = db;
    }
    call_back(fader, db);
}

void fader_source_destroyed(void *data, calldata_t *)
{
    kiv_fader_detach_source(static_cast<kiv_fader_t *>(data));
}

/* Sets the level: through the source when attached (its "volume" signal
 * brings the change back), directly otherwise. */
bool apply_db(kiv_fader_t *fader, float db)
{
    if (!fader || std::isnan(db))
        return false;
    // Turns levels below the fader's range into true silence, a multiplier of 0.
    if (db < KIV_FADER_MIN_DB)
        db = -INFINITY;
    kiv_source_t *source;
    {
        // The reference is taken under the mutex and keeps the source alive once the mutex is
        // released for the volume change.
        std::lock_guard<std::recursive_mutex> lock(fader->mutex);
        source = kiv_source_get_ref(fader->source);
        fader->db = db;
    }
    if (source) {
        float before = kiv_source_get_volume(source);
        float mul = kiv_db_to_mul(db);
        kiv_source_set_volume(source, mul);
        kiv_source_release(source);
        // A changed volume has raised the signal, and source_volume_changed has already run the
        // callbacks. An unchanged one raises nothing, so the callbacks are run below instead;
        // either way they run once.
        if (before != mul)
            return true;
    }
    call_back(fader, db);
    return true;
}

} // namespace

// An unknown type falls back to the logarithmic curve. The caller owns the fader and ends it with
// kiv_fader_destroy.
kiv_fader_t *kiv_fader_create(enum kiv_fader_type type)
{
    auto *fader = new kiv_fader();
    fader->type = (type == KIV_FADER_CUBIC || type == KIV_FADER_IEC) ? type : KIV_FADER_LOG;
    return fader;
}

void kiv_fader_destroy(kiv_fader_t *fader)
{
    if (!fader)
        return;
    // Comes first so that the source's signals no longer point at the fader when it is freed.
    kiv_fader_detach_source(fader);
    {
        /* Waits for a running callback. */
        std::lock_guard<std::recursive_mutex> lock(fader->mutex);
        fader->callbacks.clear();
    }
    delete fader;
}

// Only sources with audio are accepted; otherwise the earlier attachment stays. Attaching adopts
// the source's volume as the level without running the callbacks.
bool kiv_fader_attach_source(kiv_fader_t *fader, kiv_source_t *source)
{
    if (!fader || !source || !(source->info.output_flags & KIV_SOURCE_AUDIO))
        return false;
    // Also prevents a second set of handlers when the same source is attached again.
    kiv_fader_detach_source(fader);
    signal_handler_connect(source->events, "volume", source_volume_changed, fader);
    signal_handler_connect(source->events, "destroy", fader_source_destroyed, fader);
    std::lock_guard<std::recursive_mutex> lock(fader->mutex);
    fader->source = source;
    fader->db = kiv_mul_to_db(kiv_source_get_volume(source));
    return true;
}

void kiv_fader_detach_source(kiv_fader_t *fader)
{
    if (!fader)
        return;
    kiv_source_t *source;
    {
        // The pointer is taken and cleared in one step, so of two detaching calls only one
        // disconnects the handlers. The disconnecting happens after the mutex is released, as
        // source_volume_changed needs that mutex.
        std::lock_guard<std::recursive_mutex> lock(fader->mutex);
        source = fader->source;
        fader->source = nullptr;
    }
    if (!source)
        return;
    signal_handler_disconnect(source->events, "volume", source_volume_changed, fader);
    signal_handler_disconnect(source->events, "destroy", fader_source_destroyed, fader);
}

bool kiv_fader_set_db(kiv_fader_t *fader, float db)
{
    return apply_db(fader, db);
}

float kiv_fader_get_db(kiv_fader_t *fader)
{
    if (!fader)
        return 0.0f;
    std::lock_guard<std::recursive_mutex> lock(fader->mutex);
    return fader->db;
}

bool kiv_fader_set_deflection(kiv_fader_t *fader, float def)
{
    // NaN has to be refused before the clamp, which would let it through.
    if (!fader || std::isnan(def))
        return false;
    return apply_db(fader, def_to_db(fader->type, std::clamp(def, 0.0f, 1.0f)));
}

// Derived from the decibels each time, so it follows volume changes made elsewhere.
float kiv_fader_get_deflection(kiv_fader_t *fader)
{
    if (!fader)
        return 0.0f;
    return db_to_def(fader->type, kiv_fader_get_db(fader));
}

// A multiplier of 0 or less becomes -INFINITY; NaN stays NaN and is refused by apply_db.
bool kiv_fader_set_mul(kiv_fader_t *fader, float mul)
{
    return apply_db(fader, kiv_mul_to_db(mul));
}

// Without a fader the level reads 0 dB, so the result is 1.
float kiv_fader_get_mul(kiv_fader_t *fader)
{
    return kiv_db_to_mul(kiv_fader_get_db(fader));
}

// The same pair may be added more than once and is then called once per entry.
void kiv_fader_add_callback(kiv_fader_t *fader, kiv_fader_changed_t callback, void *data)
{
    if (!fader || !callback)
        return;
    std::lock_guard<std::recursive_mutex> lock(fader->mutex);
    fader->callbacks.emplace_back(callback, data);
}

// Both function and data must match, and only the first match goes. On another thread this waits
// for a running call_back; inside a callback the recursive mutex lets it through.
void kiv_fader_remove_callback(kiv_fader_t *fader, kiv_fader_changed_t callback, void *data)
{
    if (!fader)
        return;
    std::lock_guard<std::recursive_mutex> lock(fader->mutex);
    auto it = std::find(fader->callbacks.begin(), fader->callbacks.end(),
                        std::make_pair(callback, data));
    if (it != fader->callbacks.end())
        fader->callbacks.erase(it);
}
