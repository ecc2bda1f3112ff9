/*
 * Answers text look-ups from locale files built into the library. Each lookup is filled with the
 * English texts first and then the locale's own, so an untranslated key gives English. engine_text
 * reads the single lookup set by load_engine_texts, while engine_text_in builds one per locale on
 * first request and keeps it. One mutex guards both, and free_engine_texts drops them together.
 */
#include "engine-texts.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace engine {

namespace {

std::mutex texts_mutex;
lookup_t *texts = nullptr;
/* The texts of other locales, made when first asked for. */
std::map<std::string, lookup_t *> other_texts;

const char *embedded_text(const char *code)
{
    for (const EmbeddedLocale *locale = embedded_locales; locale->code; ++locale)
        if (std::strcmp(locale->code, code) == 0)
            return locale->text;
    return nullptr;
}

/* English, with the locale's own texts on top. */
lookup_t *create_texts(const char *locale)
{
    const char *english = embedded_text("en-US");
    lookup_t *lookup = text_lookup_create_from_text(english ? english : "");
    const char *translated = locale ? embedded_text(locale) : nullptr;
    // Equal pointers mean the locale is en-US itself, which is already loaded.
    if (translated && translated != english)
        text_lookup_add_text(lookup, translated);
    return lookup;
}

const char *lookup_text(lookup_t *lookup, const char *key)
{
    const char *text = nullptr;
    return text_lookup_getstr(lookup, key, &text) ? text : nullptr;
}

} // namespace

void load_engine_texts(const char *locale)
{
    lookup_t *lookup = create_texts(locale);
    std::lock_guard<std::mutex> lock(texts_mutex);
    text_lookup_destroy(texts);
    texts = lookup;
}

void free_engine_texts()
{
    std::lock_guard<std::mutex> lock(texts_mutex);
    text_lookup_destroy(texts);
    texts = nullptr;
    for (auto &entry : other_texts)
        text_lookup_destroy(entry.second);
    other_texts.clear();
}

const char *engine_text(const char *key)
{
    std::lock_guard<std::mutex> lock(texts_mutex);
    return lookup_text(texts, key);
}

const char *engine_text_in(const char *locale, const char *key)
{
    std::lock_guard<std::mutex> lock(texts_mutex);
    // The index adds a null entry for a new locale, and the reference lets the lookup be stored
    // straight into it.
    lookup_t *&lookup = other_texts[locale];
    if (!lookup)
        lookup = create_texts(locale);
    return lookup_text(lookup, key);
}

} // namespace engine
