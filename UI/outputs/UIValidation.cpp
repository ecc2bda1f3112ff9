/*
 * Decides whether a stream target is filled in well enough to go live: a service is taken apart
 * into type, server and key, and an incomplete set leads to a message and OpenSettings.
 */
#include "UIValidation.h"

#include <cstring>

#include "UnitLogFile.h"
#include "ZQMsgBox.h"

static UnitLogFile UIValidationUnitLog(UnitLogFile::defaultName());

namespace {

bool present(const char *text)
{
    return text && *text;
}

} // namespace

bool UIValidation::NoSourcesConfirmation(QWidget *)
{
    return true;
}

bool UIValidation::StreamTargetComplete(const char *serviceType, const char *server, const char *key)
{
    const bool custom = serviceType && std::strcmp(serviceType, "rtmp_custom") == 0;
    // A server without a key passes only for "rtmp_custom"; a null type is not custom and needs
    // both.
    return present(server) && (custom || present(key));
}

int UIValidation::StreamSettingsConfirmation(
    QWidget *parent, const char *serviceType, const char *server, const char *key)
{
    if (StreamTargetComplete(serviceType, server, key))
        return ContinueStream;
    ZQMsgBox box(parent);
    box.execMsgInfo(tr("您还未绑定直播间哦，请先绑定直播间~"), tr("提示"));
    return OpenSettings;
}

int UIValidation::StreamSettingsConfirmation(QWidget *parent, KIVService service)
{
    // A null service passes three null texts, which fail the server test.
    kiv_service_t *target = service.Get();
    return StreamSettingsConfirmation(parent, target ? kiv_service_get_type(target) : nullptr,
        target ? kiv_service_get_url(target) : nullptr,
        target ? kiv_service_get_key(target) : nullptr);
}
