/* Module paths and loading. Every type of this engine is built in; the
 * search finds no plug-ins and external code is never loaded. */
#pragma once

#include "kiv-defs.h"

KIV_BEGIN_DECLS

/* A folder pair to search; "%module%" stands for a module's name. */
EXPORT void kiv_add_module_path(const char *bin, const char *data);
/* Searches the folders and logs what it finds. */
EXPORT void kiv_load_all_modules(void);
EXPORT void kiv_log_loaded_modules(void);
EXPORT void kiv_post_load_modules(void);
/* Number of loaded plug-in modules (always 0). */
EXPORT size_t kiv_loaded_module_count(void);

KIV_END_DECLS
