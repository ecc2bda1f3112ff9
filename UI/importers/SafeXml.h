#pragma once

class QByteArray;
class QDomDocument;

// Limit on element nesting in imported XML.
constexpr int MAX_XML_DEPTH = 256;

// Loads XML text into `document` only when it is well-formed, has no
// document type declaration (so no entities of its own, internal or
// external) and nests no deeper than MAX_XML_DEPTH; otherwise the document
// stays without a root element. Returns whether it was loaded.
bool LoadSafeXml(const QByteArray &text, QDomDocument &document);
