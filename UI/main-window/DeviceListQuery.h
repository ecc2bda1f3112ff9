#pragma once

#include "property-list-items.h"

#include <future>
#include <string>
#include <vector>

// Asks the engine for a source type's device list on a worker thread, so
// that a caller can do other work while the sound server answers (a
// connection attempt alone takes milliseconds). Each answer is asked afresh:
// one started for a load is used by that load only.
class DeviceListQuery {
public:
    DeviceListQuery(const char *sourceId, const char *property);
    ~DeviceListQuery();
    DeviceListQuery(const DeviceListQuery &) = delete;
    DeviceListQuery &operator=(const DeviceListQuery &) = delete;

    // Starts asking, unless an answer is already on its way.
    void Start();
    // The started answer, waited for; asked now when none was started.
    std::vector<StringListItem> Take();

private:
    std::string sourceId;
    std::string property;
    std::future<std::vector<StringListItem>> pending;
};
