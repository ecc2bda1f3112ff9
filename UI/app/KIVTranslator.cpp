#include "KIVTranslator.h"

#include "KIVApp.h"

bool KIVTranslator::isEmpty() const
{
    // Never empty, so that the toolkit always asks.
    return false;
}

QString KIVTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    const char *out = nullptr;
    KIVApp *app = App();
    if (app && sourceText && app->TranslateString(sourceText, &out) && out)
        return QString::fromUtf8(out);
    return QString::fromUtf8(sourceText);
}
