/* Saving and loading sources as settings objects (the collection file's
 * source objects). A scene's object holds its items in "settings"/"items". */
#pragma once

#include "kiv-defs.h"
#include "kiv-data.h"

KIV_BEGIN_DECLS

/* +ref: "name", "id", "versioned_id", "settings", "private_settings",
 * "flags", "enabled", "hotkeys" (bindings by hotkey name), "filters" (saved
 * filter objects in chain order, when there are any) and, for audio
 * sources, their audio state ("volume", "muted", "balance", "sync",
 * "mixers", "monitoring_type", "push-to-*"); scenes and groups add
 * "settings"/"items". Fields of the loaded object this engine does not use
 * are written back unchanged. */
EXPORT kiv_data_t *kiv_save_source(kiv_source_t *source);
/* +ref, or NULL for an object without "name". A scene's items refer to
 * sources that exist already; missing ones are skipped. Raises
 * "source_create" and "item_add". */
EXPORT kiv_source_t *kiv_load_source(kiv_data_t *data);

typedef bool (*kiv_save_source_filter_cb)(void *param, kiv_source_t *source);
/* +ref: the public sources the filter accepts, in creation order. */
EXPORT kiv_data_array_t *kiv_save_sources_filtered(kiv_save_source_filter_cb cb, void *param);
EXPORT kiv_data_array_t *kiv_save_sources(void);

typedef void (*kiv_load_source_cb)(void *private_data, kiv_source_t *source);
/* Creates every source of the array first, then fills the scenes, so items
 * may name sources defined later in the array; then calls cb (may be NULL)
 * for each loaded source in array order. Signals are raised on the calling
 * thread. */
EXPORT void kiv_load_sources(kiv_data_array_t *array, kiv_load_source_cb cb,
                             void *private_data);

KIV_END_DECLS
