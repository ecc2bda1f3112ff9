/*
 * Builds a temporary property set from a source or a source type, copies the items of one list out
 * of it and destroys the set before returning.
 */
#include "property-list-items.h"

std::vector<StringListItem> TypeStringListItems(const char *sourceId, const char *property)
{
    std::vector<StringListItem> items;
    kiv_properties_t *props = kiv_get_source_properties(sourceId);
    if (!props)
        return items;
    kiv_property_t *list = kiv_properties_get(props, property);
    // A missing property counts as zero items, so the set is still destroyed below.
    const size_t count = list ? kiv_property_list_item_count(list) : 0;
    for (size_t i = 0; i < count; ++i) {
        const char *name = kiv_property_list_item_name(list, i);
        const char *value = kiv_property_list_item_string(list, i);
        // A std::string must not be built from null, so null texts become empty ones.
        items.push_back({name ? name : "", value ? value : ""});
    }
    kiv_properties_destroy(props);
    return items;
}

std::vector<ListItem> SourceListItems(kiv_source_t *source, const char *property)
{
    std::vector<ListItem> items;
    kiv_properties_t *props = source ? kiv_source_properties(source) : nullptr;
    kiv_property_t *list = props ? kiv_properties_get(props, property) : nullptr;
    // The type is checked first, so a property of another kind yields no items.
    if (list && kiv_property_get_type(list) == KIV_PROPERTY_LIST) {
        const size_t count = kiv_property_list_item_count(list);
        for (size_t i = 0; i < count; ++i) {
            const char *name = kiv_property_list_item_name(list, i);
            items.push_back({name ? name : "", kiv_property_list_item_int(list, i)});
        }
    }
    kiv_properties_destroy(props);
    return items;
}
