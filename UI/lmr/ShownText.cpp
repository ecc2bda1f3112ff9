/*
 * Drops Unicode characters that steer text direction, so that shown text keeps its stored order.
 * One path builds a filtered copy of a string, the other edits a document in place.
 */
#include "ShownText.h"

#include <QTextCursor>
#include <QTextDocument>

bool ShownText::isBidiControl(QChar character)
{
    const ushort code = character.unicode();
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)
        || code == 0x200E || code == 0x200F || code == 0x061C;
}

QString ShownText::neutralised(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text)
        if (!isBidiControl(character))
            shown.append(character);
    return shown;
}

void ShownText::neutralise(QTextDocument *document)
{
    QTextCursor cursor(document);
    // One step for the document, however many runs are dropped.
    cursor.beginEditBlock();
    // Walking backwards keeps the positions still to visit valid. With controls at 4 and 5, end 5
    // gives start 4, the range 4 to 6 goes, and the loop continues at 3.
    for (int end = document->characterCount() - 1; end >= 0; --end) {
        if (!isBidiControl(document->characterAt(end)))
            continue;
        int start = end;
        while (start > 0 && isBidiControl(document->characterAt(start - 1)))
            --start;
        cursor.setPosition(start);
        cursor.setPosition(end + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        end = start;
    }
    cursor.endEditBlock();
}
