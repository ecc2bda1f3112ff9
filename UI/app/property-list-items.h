#pragma once

// The items of one list property, read from a source's or a source type's
// properties; none when the property is missing.

#include <string>
#include <vector>

#include <kiv.h>

struct ListItem {
    std::string name;
    long long value = 0;
};
// Items of an integer list of the source (none for another kind of property).
std::vector<ListItem> SourceListItems(kiv_source_t *source, const char *property);

struct StringListItem {
    std::string name;
    std::string value;
};
// Items (label, string value) of a list of the source type's properties.
std::vector<StringListItem> TypeStringListItems(const char *sourceId, const char *property);
