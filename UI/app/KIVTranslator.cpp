/*
 * Answers Qt's translation requests from the application's text lookup and loads Qt's own
 * catalogue for the toolkit's texts. The lookup goes by source text alone, ignoring context and
 * plural count, and falls back to that text.
 */
#include "KIVTranslator.h"

#include <QLibraryInfo>
#include <QLocale>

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

std::unique_ptr<QTranslator> LoadQtTranslation(const char *locale)
{
    // Locale codes are written "zh-CN"; Qt's catalogues are named "qt_zh_CN".
    const QLocale language(QString::fromUtf8(locale).replace('-', '_'));
    // Qt's built-in texts are already English, so null here is the normal result, not a failure.
    if (language.language() == QLocale::English)
        return nullptr;
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto catalogue = std::make_unique<QTranslator>();
    if (!catalogue->load(language, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        blog(LOG_INFO, "No Qt translation for '%s' in '%s'", locale,
             folder.toUtf8().constData());
        return nullptr;
    }
    return catalogue;
}
