// Loading of the translated texts and the look-up through plug-in hooks.
#include "KIVApp.h"

#include "ConfigFile.h"
#include "KIVMessageBox.h"
#include "ProfileScope.h"
#include "locale-texts.h"
#include "platform.h"

namespace {

const char *const baseLocale = "en-US";

std::string LocaleFileName(const std::string &code)
{
    return "locale/" + code + ".ini";
}

} // namespace

// Returns pairs of locale code and display name in the order of the file's sections; a section
// without a name gets an empty one. Failures are thrown as string literals, so callers have to
// catch `const char *`.
std::vector<std::pair<std::string, std::string>> GetLocaleNames()
{
    std::string path;
    if (!GetDataFilePath("locale.ini", path))
        throw "Could not find locale.ini path";

    ConfigFile ini;
    if (ini.Open(path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
        throw "Could not open locale.ini";

    std::vector<std::pair<std::string, std::string>> names;
    size_t count = config_num_sections(ini);
    for (size_t i = 0; i < count; i++) {
        const char *section = config_get_section(ini, i);
        const char *name = config_get_string(ini, section, "Name");
        names.emplace_back(section, name ? name : "");
    }
    return names;
}

// Loads English first and then adds at most one other language to the same lookup. Only missing or
// unreadable English texts make it fail; trouble with the other language is logged or skipped, and
// the start-up goes on.
bool KIVApp::InitLocale()
{
    ProfileScope scope("KIVApp::InitLocale");

    const char *language = config_get_string(globalConfig, "General", "Language");
    locale = language ? language : baseLocale;

    std::string englishPath;
    if (!GetDataFilePath(LocaleFileName(baseLocale).c_str(), englishPath)) {
        KIVErrorBox(nullptr, "Failed to find locale/en-US.ini");
        return false;
    }

    // Allows a repeated call: the former lookup is freed before a new one takes its place.
    if (textLookup)
        text_lookup_destroy(textLookup);
    textLookup = text_lookup_create(englishPath.c_str());
    if (!textLookup) {
        KIVErrorBox(nullptr, "Failed to create locale from file '%s'", englishPath.c_str());
        return false;
    }

    // The language read above may be a default, so this tells a deliberate choice of en-US from no
    // choice at all. The first ends here with English; the second goes on to the system's
    // preferred locales.
    bool userLocale = config_has_user_value(globalConfig, "General", "Language");
    bool defaultLocale = astrcmpi(locale.c_str(), baseLocale) == 0;

    if (userLocale && defaultLocale)
        return true;

    if (!defaultLocale || userLocale) {
        std::string relative = LocaleFileName(locale);
        std::string path;
        if (GetDataFilePath(relative.c_str(), path)) {
            if (!text_lookup_add(textLookup, path.c_str()))
                blog(LOG_ERROR, "Failed to add locale file '%s'", path.c_str());
        } else {
            blog(LOG_ERROR, "Could not find locale file '%s'", relative.c_str());
        }
        return true;
    }

    // The first preferred locale whose file loads wins. Reaching en-US ends the search, as its
    // texts are already loaded: with de-DE before en-US German is tried, with en-US first English
    // stays.
    for (const std::string &code : GetPreferredLocales()) {
        if (code == locale)
            break;

        std::string path;
        if (!GetDataFilePath(LocaleFileName(code).c_str(), path))
            continue;
        if (!text_lookup_add(textLookup, path.c_str()))
            continue;

        blog(LOG_INFO, "Using preferred locale '%s'", code.c_str());
        locale = code;
        break;
    }
    return true;
}

// Hooks are asked in list order and the first that answers wins, so they can replace the texts of
// the locale files. Before InitLocale has built a lookup, only hooks can answer.
bool KIVApp::TranslateString(const char *key, const char **out) const
{
    for (KIVTranslateHook hook : translatorHooks) {
        if (hook(key, out))
            return true;
    }
    return textLookup && text_lookup_getstr(textLookup, key, out);
}
