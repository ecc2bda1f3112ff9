/*
 * Keeps the secrets of each profile in the system keychain and makes the caller wait for the
 * answer. store, read and erase each build a job on the stack, key it by profile folder and secret
 * name, and hand it to RunJob. All three use one service name, so entries written under one name
 * are not found after setServiceName changes it.
 */
#include "StreamCredentials.h"

#include <QEventLoop>
#include <QTimer>

#include <qt5keychain/keychain.h>

namespace {

QString gServiceName = QStringLiteral("riravarar-stream");

// A store that does not answer within this time counts as unreachable.
constexpr int STORE_TIMEOUT_MS = 15000;

QString EntryKey(const QString &profileDir, const char *name)
{
    return profileDir + QLatin1Char('/') + QLatin1String(name);
}

QKeychain::Error RunJob(QKeychain::Job &job)
{
    // The jobs live on the callers' stack, so they must not delete themselves.
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(STORE_TIMEOUT_MS, &loop, &QEventLoop::quit);
    job.start();
    // A job may finish inside start(); its quit() then comes before exec() and has no effect, so
    // entering the loop would wait out the timeout.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished ? job.error() : QKeychain::OtherError;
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
    return RunJob(job) == QKeychain::NoError;
}

QString StreamCredentials::read(const QString &profileDir, const char *name)
{
    QKeychain::ReadPasswordJob job(gServiceName);
    job.setKey(EntryKey(profileDir, name));
    if (RunJob(job) != QKeychain::NoError)
        return QString();
    return job.textData();
}

bool StreamCredentials::erase(const QString &profileDir, const char *name)
{
    QKeychain::DeletePasswordJob job(gServiceName);
    job.setKey(EntryKey(profileDir, name));
    const QKeychain::Error error = RunJob(job);
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
