#pragma once

#include <cstdint>
#include <string>

#include "Json.h"

class QDomNamedNodeMap;
class XSplitSourceList;

// Decides what a new XSplit item becomes. For a known type it sets the
// source's "id"; it always sets "settings" (empty when nothing is known) and
// returns false. For a reference to another source (type 11) it returns true
// with that source's name ("" when no earlier object has the id), and the
// source object is to be dropped.
bool TranslateXSplitItem(const QDomNamedNodeMap &attributes, int type, Json::object &source,
                         const XSplitSourceList &sources, std::string &referenceName);

// "#RRGGBB" or "AARRGGBB" as a 32-bit value; only the last eight digits count.
uint32_t ParseHexColor(const std::string &text);
