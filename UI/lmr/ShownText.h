#pragma once

#include <QString>

class QTextDocument;

// Text from the platform as the presenter may see it: controls that reorder
// the characters around them (bidirectional embeddings, overrides, isolates
// and marks) are dropped, so "gnp.exe" behind a right-to-left override reads
// as it is stored and not as "exe.png".
class ShownText {
public:
    static QString neutralised(const QString &text);
    // The same for text already laid out, where rich text may have written
    // the controls as character references.
    static void neutralise(QTextDocument *document);
    static bool isBidiControl(QChar character);
};
