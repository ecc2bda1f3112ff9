#include "StreamCredentials.h"

#include "keychain-job.h"

namespace {

QString gServiceName = QStringLiteral("riravarar-stream");

QString EntryKey(const QString &profileDir, const char *name)
{
    return profileDir + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

const char *const StreamCredentials::SecretNames[2] = {"key", "password"};

void StreamCredentials::setServiceName(const QString &name)
{
    gServiceName = name;
}

bool StreamCredentials::store(const QString &profileDir, const char *name, const QString &value)
{
    if (value.isEmpty())
        return erase(profileDir, name);
    QKeychain::WritePasswordJob job(gServiceName);
    job.setKey(EntryKey(profileDir, name));
    job.setTextData(value);
    return RunKeychainJob(job) == QKeychain::NoError;
}

QString StreamCredentials::read(const QString &profileDir, const char *name)
{
    QKeychain::ReadPasswordJob job(gServiceName);
    job.setKey(EntryKey(profileDir, name));
    if (RunKeychainJob(job) != QKeychain::NoError)
        return QString();
    return job.textData();
}

bool StreamCredentials::erase(const QString &profileDir, const char *name)
{
    QKeychain::DeletePasswordJob job(gServiceName);
    job.setKey(EntryKey(profileDir, name));
    const QKeychain::Error error = RunKeychainJob(job);
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
