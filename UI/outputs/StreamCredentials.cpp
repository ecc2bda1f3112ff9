/*
 * Keeps stream secrets in the system's credential store through QtKeychain, with one entry per
 * profile folder and secret name under a common service name. Storing, reading and erasing each
 * run one keychain job and reduce its outcome to a bool or a string.
 */
#include "StreamCredentials.h"

#include <QFile>

#include <string>

#include "keychain-job.h"
#include "kiv-data.h"
#include "util/base.h"

namespace {

QString gStreamKeyService = QStringLiteral("riravarar-stream");

// The folder "profiles/Main" and the name "key" give "profiles/Main/key", so profiles don't
// overwrite each other's entries.
QString EntryKey(const QString &profileDir, const char *name)
{
    return profileDir + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

const char *const StreamCredentials::SecretNames[2] = {"key", "password"};

void StreamCredentials::setServiceName(const QString &name)
{
    gStreamKeyService = name;
}

bool StreamCredentials::store(const QString &profileDir, const char *name, const QString &value)
{
    if (value.isEmpty())
        return erase(profileDir, name);
    QKeychain::WritePasswordJob job(gStreamKeyService);
    job.setKey(EntryKey(profileDir, name));
    job.setTextData(value);
    return RunKeychainJob(job) == QKeychain::NoError;
}

QString StreamCredentials::read(const QString &profileDir, const char *name)
{
    QKeychain::ReadPasswordJob job(gStreamKeyService);
    job.setKey(EntryKey(profileDir, name));
    if (RunKeychainJob(job) != QKeychain::NoError)
        return QString();
    return job.textData();
}

bool StreamCredentials::erase(const QString &profileDir, const char *name)
{
    QKeychain::DeletePasswordJob job(gStreamKeyService);
    job.setKey(EntryKey(profileDir, name));
    const QKeychain::Error error = RunKeychainJob(job);
    // A missing entry counts as success, so storing an empty value works even when nothing was
    // stored before.
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

bool StreamCredentials::hasPlainSecret(kiv_data_t *settings, const char *name)
{
    return kiv_data_has_user_value(settings, name) && *kiv_data_get_string(settings, name);
}

void StreamCredentials::dropFromBackup(const char *servicePath, kiv_data_t *written)
{
    const std::string backup = std::string(servicePath) + ".bak";
    kiv_data_t *data = kiv_data_create_from_json_file(backup.c_str());
    kiv_data_t *settings = data ? kiv_data_get_obj(data, "settings") : nullptr;
    bool dropped = false;
    for (const char *name : SecretNames) {
        // A secret that the new file itself still holds in clear stays in the backup; only one
        // that was left out or emptied there is dropped.
        if (!settings || !hasPlainSecret(settings, name) || hasPlainSecret(written, name))
            continue;
        kiv_data_unset_user_value(settings, name);
        dropped = true;
    }
    // The backup is rewritten only if something was dropped.
    if (dropped && !kiv_data_save_json_safe(data, backup.c_str(), "tmp", nullptr)) {
        blog(LOG_WARNING, "%s.bak could not be written without the stream secret; removed",
             servicePath);
        QFile::remove(QString::fromStdString(backup));
    }
    kiv_data_release(settings);
    kiv_data_release(data);
}
