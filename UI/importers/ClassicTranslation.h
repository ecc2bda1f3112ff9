#pragma once

#include <cstdint>

#include "Json.h"
#include "UniqueNames.h"

// Turns the tree read from an old text-format file into a collection
// document: global sources first, then per scene its new sources (last entry
// first) and the scene itself.
void TranslateClassicCollection(const Json &tree, Json &out);

// One source entry; `translated` holds the sources placed so far and `names`
// their names.
Json TranslateClassicSource(const Json &entry, const Json::array &translated,
                            UniqueNames &names);

// 0xAARRGGBB as the old format stores colours to the engine's 0xAABBGGRR.
int32_t ConvertClassicColor(int32_t value);
