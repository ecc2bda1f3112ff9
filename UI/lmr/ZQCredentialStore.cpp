#include "ZQCredentialStore.h"
#include "StreamCredentials.h"
#include "keychain-job.h"

#include <QFileInfo>

#include <QJsonDocument>
#include <QJsonObject>

#include <qt5keychain/keychain.h>

namespace {

QString gLoginService = QStringLiteral("riravarar");
bool gEnabled = true;

QString entryKey(ZQCredentialStore::Kind kind)
{
    return kind == ZQCredentialStore::Password ? QStringLiteral("remembered-password")
                                               : QStringLiteral("remembered-token");
}

// Runs a keychain job unless the store was switched off (tests).
QKeychain::Error runJob(QKeychain::Job &job)
{
    if (!gEnabled)
        return QKeychain::NoBackendAvailable;
    return RunKeychainJob(job);
}

// One entry per kind holds the user name and the secret together, so that
// storing for a new name always replaces the entry of the previous one.
bool readEntry(ZQCredentialStore::Kind kind, QJsonObject *entry, QKeychain::Error *error)
{
    QKeychain::ReadPasswordJob job(gLoginService);
    job.setKey(entryKey(kind));
    *error = runJob(job);
    if (*error != QKeychain::NoError)
        return false;
    *entry = QJsonDocument::fromJson(job.binaryData()).object();
    return true;
}

} // namespace

void ZQCredentialStore::setEnabled(bool enabled)
{
    gEnabled = enabled;
}

void ZQCredentialStore::setServiceName(const QString &name)
{
    gLoginService = name;
}

QString ZQCredentialStore::serviceName()
{
    return gLoginService;
}

bool ZQCredentialStore::isAvailable(QString *why)
{
    QJsonObject entry;
    QKeychain::Error error = QKeychain::NoError;
    readEntry(Password, &entry, &error);
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
        return true;
    if (why)
        *why = QStringLiteral("系统凭据存储不可用，无法记住密码和自动登录。");
    return false;
}

bool ZQCredentialStore::store(Kind kind, const QString &userName, const QString &secret)
{
    QJsonObject entry { { "name", userName }, { "secret", secret } };
    QKeychain::WritePasswordJob job(gLoginService);
    job.setKey(entryKey(kind));
    job.setBinaryData(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    return runJob(job) == QKeychain::NoError;
}

QString ZQCredentialStore::read(Kind kind, const QString &userName)
{
    QJsonObject entry;
    QKeychain::Error error = QKeychain::NoError;
    if (!readEntry(kind, &entry, &error))
        return QString();
    if (entry.value("name").toString() != userName)
        return QString();
    return entry.value("secret").toString();
}

bool ZQCredentialStore::erase(Kind kind)
{
    QKeychain::DeletePasswordJob job(gLoginService);
    job.setKey(entryKey(kind));
    const QKeychain::Error error = runJob(job);
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

// The stream key shares its entry with the main window's service loading,
// which names a profile by its folder name.
bool ZQCredentialStore::storeStreamKey(const QString &profileDir, const QString &key)
{
    return StreamCredentials::store(QFileInfo(profileDir).fileName(), "key", key);
}

QString ZQCredentialStore::readStreamKey(const QString &profileDir)
{
    return StreamCredentials::read(QFileInfo(profileDir).fileName(), "key");
}
