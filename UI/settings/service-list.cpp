/*
 * Fills combo boxes with streaming services and their servers from the engine's rtmp_common
 * properties. Each fill puts the choice into a settings object, reports the property as modified
 * with it, and only then reads the dependent list's items. That order matters, since items read
 * earlier would not reflect the choice. Links to stream key pages come from a fixed table instead.
 */
#include "service-list.h"

#include <QComboBox>
#include <QStringList>

#include "KIVApp.h"
#include "kiv-holders.hpp"

namespace servicelist {

namespace {

// "prefix" entries match the beginning of the service's name.
struct KeyLink {
    const char *name;
    bool prefix;
    const char *url;
};
// Searched from the top, and the first match wins. "Restream.io - RTMP" matches by its beginning,
// whereas "Twitch" must be the whole name.
const KeyLink kKeyLinks[] = {
    {"Twitch", false, "https://dashboard.twitch.tv/settings/stream"},
    {"YouTube / YouTube Gaming", false, "https://www.youtube.com/live_dashboard"},
    {"Restream.io", true, "https://restream.io/settings/streaming-setup?from=KIVStudio"},
    {"Facebook Live", false, "https://www.facebook.com/live/create"},
    {"Twitter", true, "https://www.pscp.tv/account/producer"},
    {"YouStreamer", true, "https://app.youstreamer.com/stream/"},
};

KIVPropertiesOwner CommonServiceProperties()
{
    return KIVPropertiesOwner(kiv_get_service_properties("rtmp_common"));
}

} // namespace

void FillServices(QComboBox *list, bool showAll, const QString &remembered)
{
    // The owner has to stay alive during the call below, which works on the borrowed pointer.
    KIVPropertiesOwner props = CommonServiceProperties();
    FillServicesFrom(list, props.get(), showAll, remembered);
}

void FillServicesFrom(QComboBox *list, kiv_properties_t *props, bool showAll,
                      const QString &remembered)
{
    KIVData settings = kiv_data_create();
    kiv_data_set_bool(settings, "show_all", showAll);
    // Must run before the service items are read, so that they follow the show_all setting.
    if (kiv_property_t *showAllProp = props ? kiv_properties_get(props, "show_all") : nullptr)
        kiv_property_modified(showAllProp, settings);

    QStringList names;
    kiv_property_t *services = props ? kiv_properties_get(props, "service") : nullptr;
    // Missing properties or a missing service list count as zero items, leaving just the fixed
    // entries.
    const size_t count = services ? kiv_property_list_item_count(services) : 0;
    for (size_t i = 0; i < count; i++) {
        // A list of another format has no strings to show.
        if (const char *name = kiv_property_list_item_string(services, i))
            names << QString::fromUtf8(name);
    }
    if (showAll)
        names.sort(Qt::CaseSensitive);

    // Clearing and refilling would otherwise report index changes to listeners. The former state
    // is kept and put back at the end, so a list the caller had already blocked stays blocked.
    const bool blocked = list->blockSignals(true);
    list->clear();
    for (const QString &name : names)
        list->addItem(name);
    if (!showAll)
        list->addItem(LookupQText("Basic.AutoConfig.StreamPage.Service.ShowAll"), kShowAllData);
    // Inserted last although it stands first: the combo box has already made its first entry
    // current, and that entry moves to index 1. With three services the order is custom, the
    // services, show-all, and the first service is selected, not custom.
    list->insertItem(0, LookupQText("Basic.AutoConfig.StreamPage.Service.Custom"), kCustomData);

    if (!remembered.isEmpty()) {
        // A remembered name that is no longer listed gives -1, and the selection stays as it was.
        const int idx = list->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (idx != -1)
            list->setCurrentIndex(idx);
    }
    list->blockSignals(blocked);
}

void FillServers(QComboBox *list, const QString &service)
{
    KIVPropertiesOwner props = CommonServiceProperties();
    KIVData settings = kiv_data_create();
    kiv_data_set_string(settings, "service", service.toUtf8().constData());
    // Reports the chosen service before the server items are read, since they depend on it.
    if (kiv_property_t *serviceProp = props ? kiv_properties_get(props.get(), "service") : nullptr)
        kiv_property_modified(serviceProp, settings);

    // Signals are not blocked here as they are in FillServices, so listeners can see the list
    // emptied and refilled.
    list->clear();
    kiv_property_t *servers = props ? kiv_properties_get(props.get(), "server") : nullptr;
    const size_t count = servers ? kiv_property_list_item_count(servers) : 0;
    for (size_t i = 0; i < count; i++)
        list->addItem(QString::fromUtf8(kiv_property_list_item_name(servers, i)),
                      QString::fromUtf8(kiv_property_list_item_string(servers, i)));
}

QString StreamKeyLink(const QString &service)
{
    for (const KeyLink &link : kKeyLinks) {
        const QString name = QString::fromUtf8(link.name);
        if (link.prefix ? service.startsWith(name) : service == name)
            return QString::fromUtf8(link.url);
    }
    return QString();
}

} // namespace servicelist
