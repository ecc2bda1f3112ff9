/* Transitions: sources of kind KIV_SOURCE_TYPE_TRANSITION that show one
 * source and move to another ("cut_transition" at once, "fade_transition"
 * and "kiv_stinger_transition" by blending). The end of a transition raises
 * "transition_video_stop" then "transition_stop" ("source") on the
 * transition from an engine thread. */
#pragma once

#include "kiv-defs.h"
#include "kiv-source.h"

KIV_BEGIN_DECLS

enum kiv_transition_mode {
    KIV_TRANSITION_MODE_AUTO = 0,
    KIV_TRANSITION_MODE_MANUAL = 1,
};

/* Shows source at once (NULL: nothing), ending a running transition
 * without stop signals. */
EXPORT void kiv_transition_set(kiv_source_t *transition, kiv_source_t *source);
EXPORT void kiv_transition_clear(kiv_source_t *transition);
/* Ends a running transition at its destination now; the stop signals
 * follow as for a normal end. Nothing when idle. */
EXPORT void kiv_transition_force_stop(kiv_source_t *transition);
/* Moves to dest (NULL: to nothing) over duration_ms (ignored by fixed
 * transitions); a running automatic transition continues from its
 * destination. False (and no stop signals) for something that is not a
 * transition or while a manual transition is held. */
EXPORT bool kiv_transition_start(kiv_source_t *transition, enum kiv_transition_mode mode,
                                 uint32_t duration_ms, kiv_source_t *dest);
/* 0 < t < 1 while running; 0 when idle. */
EXPORT float kiv_transition_get_time(kiv_source_t *transition);
/* +ref: the destination while running, else the shown source; or NULL. */
EXPORT kiv_source_t *kiv_transition_get_active_source(kiv_source_t *transition);
/* True for transitions without a duration (cut). */
EXPORT bool kiv_transition_fixed(kiv_source_t *transition);
/* How the manual time follows kiv_transition_set_manual_time (kept for
 * callers; the time is applied at once). */
EXPORT void kiv_transition_set_manual_torque(kiv_source_t *transition, float torque, float clamp);
/* Manual mode: 1.0 finishes (stop signals), 0.0 cancels (back to the
 * shown source, no signals), values between blend. */
EXPORT void kiv_transition_set_manual_time(kiv_source_t *transition, float t);
/* Around replacing old with new on output channel 0: new takes over what
 * old shows. */
EXPORT void kiv_transition_swap_begin(kiv_source_t *tr_dest, kiv_source_t *tr_source);
EXPORT void kiv_transition_swap_end(kiv_source_t *tr_dest, kiv_source_t *tr_source);

KIV_END_DECLS
