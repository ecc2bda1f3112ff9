#pragma once

#include <QTranslator>

#include <memory>

// Routes every form text and tr() call through the application's text lookup:
// a known key shows translated, anything else (the maker's own texts) as written.
class KIVTranslator : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    bool isEmpty() const override;
    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
};

// Qt's own texts (file dialogs, standard buttons) for a locale code such as
// "zh-CN", or null when Qt has none for it. Installed after the application's
// translator, it is asked first and answers only for Qt's own contexts.
std::unique_ptr<QTranslator> LoadQtTranslation(const char *locale);
