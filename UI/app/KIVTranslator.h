#pragma once

#include <QTranslator>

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
