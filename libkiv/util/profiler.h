/* Scoped timing of named code sections.
 *
 * profile_start/profile_end pairs nest per thread and may run on any thread; sections
 * opened while another is open on the same thread become its children. Sections opened
 * on a thread with none open are roots. Nothing is recorded until profiler_start. */
#pragma once

#include "../kiv-defs.h"

KIV_BEGIN_DECLS

/* Keeps formatted section names alive for as long as the store lives. */
typedef struct profiler_name_store profiler_name_store_t;
EXPORT profiler_name_store_t *profiler_name_store_create(void);
EXPORT void profiler_name_store_free(profiler_name_store_t *store);
EXPORT const char *profile_store_name(profiler_name_store_t *store, const char *format, ...)
    KIV_PRINTF_FORMAT(2, 3);

EXPORT void profiler_start(void);
EXPORT void profiler_stop(void);
/* Stops and drops everything recorded so far. */
EXPORT void profiler_free(void);

/* Registers a root section with the time expected between two of its starts (0: none). */
EXPORT void profile_register_root(const char *name, uint64_t expected_time_between_calls);
EXPORT void profile_start(const char *name);
/* Closes the innermost open section of that name on this thread (sections left open
 * inside it end with it); a name with no open section is ignored. */
EXPORT void profile_end(const char *name);

typedef struct profiler_snapshot profiler_snapshot_t;
/* A copy of everything recorded so far. */
EXPORT profiler_snapshot_t *profile_snapshot_create(void);
EXPORT void profile_snapshot_free(profiler_snapshot_t *snap);

/* Writes the section tree with call counts and times to the log (info level). */
EXPORT void profiler_print(profiler_snapshot_t *snap);
/* Writes the time between starts of each root section to the log (info level). */
EXPORT void profiler_print_time_between_calls(profiler_snapshot_t *snap);
/* Writes the snapshot as gzip-compressed CSV (one row per section); false on failure. */
EXPORT bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *filename);

KIV_END_DECLS
