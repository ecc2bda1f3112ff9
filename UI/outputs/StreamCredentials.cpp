#include "StreamCredentials.h"

#include "keychain-job.h"

namespace {

QString gStreamKeyService = QStringLiteral("riravarar-stream");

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
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
