/* Rewrites a recording into another container without re-encoding. */
#pragma once

#include "kiv-defs.h"

KIV_BEGIN_DECLS

typedef struct media_remux_job media_remux_job_t;
/* Progress in percent (0..100); returning false cancels. */
typedef bool (*media_remux_cancel_callback)(void *data, float percent);

/* false (and no job) when the input is missing or unreadable. */
EXPORT bool media_remux_job_create(media_remux_job_t **job, const char *in_filename,
                                   const char *out_filename);
/* Runs on the calling thread; true when the whole file was written. */
EXPORT bool media_remux_job_process(media_remux_job_t *job,
                                    media_remux_cancel_callback callback, void *data);
/* NULL is a no-op. */
EXPORT void media_remux_job_destroy(media_remux_job_t *job);

KIV_END_DECLS
