// The stream service and its file "service.json" in the profile folder. The
// stream key and a custom server's password live in the credential store.
#include "KIVBasic.h"

#include "KIVApp.h"
#include "StreamCredentials.h"

namespace {

// An absent app or an unset "ProfileDir" gives an empty string. Secrets are stored and read under
// this folder together with their name, so saving and loading must get the same string here, or a
// stored secret is not found again.
QString CurrentProfileDir()
{
    KIVApp *app = App();
    const char *dir = app ? config_get_string(app->GlobalConfig(), "Basic", "ProfileDir") : nullptr;
    return QString::fromUtf8(dir ? dir : "");
}

// Moves secrets still written in the file into the credential store and
// returns the settings as the file keeps them afterwards, or nothing when the
// file needs no new writing. A secret the store does not take stays in the
// file, so that nothing is lost.
KIVData MigrateSecrets(kiv_data_t *settings, const QString &profileDir)
{
    // Stays empty until a first secret has moved; ReadServiceFile takes an empty result as "leave
    // the file alone".
    KIVData kept;
    for (const char *name : StreamCredentials::SecretNames) {
        if (!StreamCredentials::hasPlainSecret(settings, name))
            continue;
        const QString value = QString::fromUtf8(kiv_data_get_string(settings, name));
        if (!StreamCredentials::store(profileDir, name, value)) {
            blog(LOG_WARNING, "Credential store unavailable: stream secret '%s' stays in "
                              "service.json", name);
            continue;
        }
        // The copy is made once, at the first secret the store takes, and the unsetting happens
        // there. The passed settings keep their plain values for the caller. With two plain
        // secrets of which the store takes just the second, the copy loses the second and still
        // carries the first.
        if (!kept) {
            kept = kiv_data_create();
            kiv_data_apply(kept, settings);
        }
        kiv_data_unset_user_value(kept, name);
    }
    return kept;
}

// The settings as the file keeps them: without the secrets that the store holds.
KIVData SettingsWithoutSecrets(kiv_data_t *settings, const QString &profileDir)
{
    // The secrets are removed from a copy because the caller's settings still need them.
    KIVData copy = kiv_data_create();
    kiv_data_apply(copy, settings);
    for (const char *name : StreamCredentials::SecretNames) {
        // A name without a user value is skipped, so a missing secret is not stored as an empty
        // one.
        if (!kiv_data_has_user_value(copy, name))
            continue;
        const QString value = QString::fromUtf8(kiv_data_get_string(copy, name));
        // Unset only once the store has taken the value; otherwise it is written to the file with
        // the rest.
        if (StreamCredentials::store(profileDir, name, value))
            kiv_data_unset_user_value(copy, name);
    }
    return copy;
}

bool WriteServiceFile(const char *path, const char *type, kiv_data_t *settings)
{
    KIVData data = kiv_data_create();
    kiv_data_set_string(data, "type", type);
    kiv_data_set_obj(data, "settings", settings);
    if (!kiv_data_save_json_safe(data, path, "tmp", "bak"))
        return false;
    // Has to follow the save: the backup kept beside the file can still hold secrets from an
    // earlier writing. When the save fails, the function returns before touching the backup.
    StreamCredentials::dropFromBackup(path, settings);
    return true;
}

} // namespace

KIVData KIVBasic::ReadServiceFile()
{
    char serviceJsonPath[512];
    if (GetProfilePath(serviceJsonPath, sizeof(serviceJsonPath), "service.json") <= 0)
        return nullptr;

    // Returns nothing if neither the file nor its "bak" copy can be read; LoadService then reports
    // failure.
    KIVData data = kiv_data_create_from_json_file_safe(serviceJsonPath, "bak");
    if (!data)
        return nullptr;
    // Just a default: a type found in the file wins, and the chosen type is also what a migration
    // writes back.
    kiv_data_set_default_string(data, "type", "rtmp_common");
    const char *type = kiv_data_get_string(data, "type");

    KIVData settings = kiv_data_get_obj(data, "settings");
    if (settings) {
        const QString profileDir = CurrentProfileDir();
        if (KIVData kept = MigrateSecrets(settings, profileDir)) {
            // What gets written is the stripped copy, never the settings that are filled in below.
            // A failed write is only logged, and loading goes on with the values in memory.
            if (!WriteServiceFile(serviceJsonPath, type, kept))
                blog(LOG_WARNING, "Failed to save service");
        }
        for (const char *name : StreamCredentials::SecretNames) {
            // A plain value wins over the store. This includes a secret migrated a moment ago,
            // since MigrateSecrets leaves it in these settings.
            if (StreamCredentials::hasPlainSecret(settings, name))
                continue;
            const QString value = StreamCredentials::read(profileDir, name);
            if (!value.isEmpty())
                kiv_data_set_string(settings, name, value.toUtf8().constData());
        }
    }
    return data;
}

bool KIVBasic::LoadService()
{
    KIVData data = ReadServiceFile();
    if (!data)
        return false;
    KIVData settings = kiv_data_get_obj(data, "settings");
    KIVData hotkeyData = kiv_data_get_obj(data, "hotkeys");
    // The type string belongs to data, which therefore has to live until the service is created.
    service = kiv_service_create(kiv_data_get_string(data, "type"), "default_service", settings,
                                 hotkeyData);
    return service != nullptr;
}

bool KIVBasic::InitService()
{
    profile_start("KIVBasic::InitService");
    bool ok = LoadService();
    if (!ok) {
        // Without a usable file the window starts with a plain "rtmp_common" service, so false
        // means that this creation failed too.
        service = kiv_service_create("rtmp_common", "default_service", nullptr, nullptr);
        ok = service != nullptr;
    }
    profile_end("KIVBasic::InitService");
    return ok;
}

void KIVBasic::SaveService()
{
    // Without a service there is nothing to describe, and the existing file stays as it is.
    if (!service)
        return;

    char serviceJsonPath[512];
    if (GetProfilePath(serviceJsonPath, sizeof(serviceJsonPath), "service.json") <= 0)
        return;

    KIVData settings = kiv_service_get_settings(service);
    // The live settings carry the secrets that ReadServiceFile filled in, so they go through the
    // store again before the file is written.
    KIVData kept = SettingsWithoutSecrets(settings, CurrentProfileDir());
    if (!WriteServiceFile(serviceJsonPath, kiv_service_get_type(service), kept))
        blog(LOG_WARNING, "Failed to save service");
}

kiv_service_t *KIVBasic::GetService()
{
    // Creates a service on first use if none was loaded or set. The caller gets a plain pointer,
    // while the member goes on holding the service.
    if (!service)
        service = kiv_service_create("rtmp_common", nullptr, nullptr, nullptr);
    return service;
}

void KIVBasic::SetService(kiv_service_t *newService)
{
    // Null leaves the current service in place. A new one is held in memory until SaveService
    // writes it.
    if (!newService)
        return;
    service = KIVService::FromBorrowed(newService);
}
