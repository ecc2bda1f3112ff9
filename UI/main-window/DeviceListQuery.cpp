#include "DeviceListQuery.h"

DeviceListQuery::DeviceListQuery(const char *sourceId_, const char *property_)
    : sourceId(sourceId_), property(property_)
{
}

// An answer nobody took is still waited for: its worker reads this object.
DeviceListQuery::~DeviceListQuery() = default;

void DeviceListQuery::Start()
{
    if (pending.valid())
        return;
    pending = std::async(std::launch::async,
                         [this] { return TypeStringListItems(sourceId.c_str(), property.c_str()); });
}

std::vector<StringListItem> DeviceListQuery::Take()
{
    if (!pending.valid())
        return TypeStringListItems(sourceId.c_str(), property.c_str());
    return pending.get();
}
