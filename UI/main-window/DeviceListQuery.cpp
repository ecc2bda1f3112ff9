#include "DeviceListQuery.h"

#include <system_error>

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
    try {
        pending = std::async(std::launch::async, [this] {
            return TypeStringListItems(sourceId.c_str(), property.c_str());
        });
    } catch (const std::system_error &) {
        // No thread to be had: Take asks on the caller's thread.
    }
}

std::vector<StringListItem> DeviceListQuery::Take()
{
    if (!pending.valid())
        return TypeStringListItems(sourceId.c_str(), property.c_str());
    return pending.get();
}
