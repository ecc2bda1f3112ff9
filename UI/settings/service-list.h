#pragma once

// The streaming service and server lists shared by the settings dialog's
// stream page and the wizard's stream page, filled from the engine's common
// RTMP services.

#include <QString>

#include <kiv-properties.h>

class QComboBox;

namespace servicelist {

// Item data of the two entries that are not engine services.
constexpr int kShowAllData = 1;
constexpr int kCustomData = 2;

// Rebuilds the service list without emitting its signals: the custom entry
// first, the engine's services (sorted when all are shown), then the show-all
// entry while only the common ones are. The remembered service is selected
// again when the list still has it.
void FillServices(QComboBox *list, bool showAll, const QString &remembered);
// The same from a given property list, which may lack the service list.
void FillServicesFrom(QComboBox *list, kiv_properties_t *props, bool showAll,
                      const QString &remembered);

// Rebuilds the server list of the service: shown name, address as item data.
void FillServers(QComboBox *list, const QString &service);

// The page where a service's stream key is found; empty for services without one.
QString StreamKeyLink(const QString &service);

} // namespace servicelist
