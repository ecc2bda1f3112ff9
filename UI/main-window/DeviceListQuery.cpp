#include "DeviceListQuery.h"

#include "WorkerPool.h"

DeviceListQuery::DeviceListQuery(const char *sourceId_, const char *property_)
    : sourceId(sourceId_), property(property_)
{
}

// An answer nobody took is still waited for: its worker may still ask the engine.
DeviceListQuery::~DeviceListQuery()
{
    if (pending.valid())
        pending.wait();
}

void DeviceListQuery::Start()
{
    if (pending.valid())
        return;
    pending = WorkerPool::Run([sourceId = sourceId, property = property] {
        return TypeStringListItems(sourceId.c_str(), property.c_str());
    });
}

std::vector<StringListItem> DeviceListQuery::Take()
{
    if (!pending.valid())
        return TypeStringListItems(sourceId.c_str(), property.c_str());
    return pending.get();
}
