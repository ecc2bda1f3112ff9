#include "ZQCredentialStore.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <qt5keychain/keychain.h>

namespace {

QString gServiceName = QStringLiteral("riravarar");
bool gEnabled = true;

// A store that does not answer within this time counts as unreachable.
constexpr int kStoreTimeoutMs = 15000;

QString entryKey(ZQCredentialStore::Kind kind)
{
    return kind == ZQCredentialStore::Password ? QStringLiteral("remembered-password")
                                               : QStringLiteral("remembered-token");
}

// Runs a keychain job to its end inside a local event loop.
QKeychain::Error runJob(QKeychain::Job &job)
{
    if (!gEnabled)
        return QKeychain::NoBackendAvailable;
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kStoreTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished ? job.error() : QKeychain::OtherError;
}

// One entry per kind holds the user name and the secret together, so that
// storing for a new name always replaces the entry of the previous one.
bool readEntry(ZQCredentialStore::Kind kind, QJsonObject *entry, QKeychain::Error *error)
{
    QKeychain::ReadPasswordJob job(gServiceName);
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
    gServiceName = name;
}

QString ZQCredentialStore::serviceName()
{
    return gServiceName;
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
    QKeychain::WritePasswordJob job(gServiceName);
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
    QKeychain::DeletePasswordJob job(gServiceName);
    job.setKey(entryKey(kind));
    const QKeychain::Error error = runJob(job);
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

namespace {

QString streamKeyEntry(const QString &profileDir)
{
    return QStringLiteral("stream-key:") + profileDir;
}

} // namespace

bool ZQCredentialStore::storeStreamKey(const QString &profileDir, const QString &key)
{
    if (key.isEmpty()) {
        QKeychain::DeletePasswordJob job(gServiceName);
        job.setKey(streamKeyEntry(profileDir));
        const QKeychain::Error error = runJob(job);
        return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
    }
    QKeychain::WritePasswordJob job(gServiceName);
    job.setKey(streamKeyEntry(profileDir));
    job.setTextData(key);
    return runJob(job) == QKeychain::NoError;
}

QString ZQCredentialStore::readStreamKey(const QString &profileDir)
{
    QKeychain::ReadPasswordJob job(gServiceName);
    job.setKey(streamKeyEntry(profileDir));
    if (runJob(job) != QKeychain::NoError)
        return QString();
    return job.textData();
}
