/* The engine's own translated texts (the names of its built-in types). They
 * are built into the library; kiv_startup loads the English texts with the
 * started locale's texts on top. */
#pragma once

#include "util/text-lookup.h"

#include <string_view>

namespace engine {

struct EmbeddedLocale {
    const char *code; /* "en-US", "zh-CN", ... */
    const char *text; /* the locale file's contents */
};

/* Ends with an entry whose code is null. */
extern const EmbeddedLocale embedded_locales[];

/* A lookup over locale-file contents held in memory (see text-lookup.h). */
lookup_t *text_lookup_create_from_text(std::string_view text);
bool text_lookup_add_text(lookup_t *lookup, std::string_view text);

void load_engine_texts(const char *locale);
void free_engine_texts();
/* The engine's text for key, or null when it has none. Valid until
 * free_engine_texts. */
const char *engine_text(const char *key);
/* The same in the given locale, whichever the engine was started with; an
 * untranslated locale gives the English text. */
const char *engine_text_in(const char *locale, const char *key);

} // namespace engine
