/*
 * Reads the text twice: a streaming pass rejects type declarations, unresolved entities, excess
 * depth and malformed input, and only then is the document tree built, so rejected text never
 * reaches QDomDocument.
 */
#include "SafeXml.h"

#include <QByteArray>
#include <QDomDocument>
#include <QXmlStreamReader>

namespace {

bool IsSafe(const QByteArray &text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;
        case QXmlStreamReader::StartElement:
            // The root counts as 1, so 256 nested elements pass and the 257th fails.
            if (++depth > MAX_XML_DEPTH)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

} // namespace

bool LoadSafeXml(const QByteArray &text, QDomDocument &document)
{
    document = QDomDocument();
    if (!IsSafe(text))
        return false;
    return document.setContent(text);
}
