#include "ShownText.h"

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
