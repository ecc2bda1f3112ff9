#include "engine-texts.h"

#include <cstring>
#include <mutex>

namespace engine {

namespace {

std::mutex texts_mutex;
lookup_t *texts = nullptr;

const char *embedded_text(const char *code)
{
    for (const EmbeddedLocale *locale = embedded_locales; locale->code; ++locale)
        if (std::strcmp(locale->code, code) == 0)
            return locale->text;
    return nullptr;
}

} // namespace

void load_engine_texts(const char *locale)
{
    const char *english = embedded_text("en-US");
    lookup_t *lookup = text_lookup_create_from_text(english ? english : "");
    const char *translated = locale ? embedded_text(locale) : nullptr;
    if (translated && translated != english)
        text_lookup_add_text(lookup, translated);

    std::lock_guard<std::mutex> lock(texts_mutex);
    text_lookup_destroy(texts);
    texts = lookup;
}

void free_engine_texts()
{
    std::lock_guard<std::mutex> lock(texts_mutex);
    text_lookup_destroy(texts);
    texts = nullptr;
}

const char *engine_text(const char *key)
{
    std::lock_guard<std::mutex> lock(texts_mutex);
    const char *text = nullptr;
    return text_lookup_getstr(texts, key, &text) ? text : nullptr;
}

} // namespace engine
