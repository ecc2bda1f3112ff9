#include "RemoteTextThread.h"

#include "KIVApp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

bool IsWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") ||
                             url.scheme() == QLatin1String("https"));
}

QNetworkRequest BuildRequest(const QUrl &url, const char *contentType,
                             const QStringList &extraHeaders, int timeoutSec)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent",
                         QByteArray("kiv-basic ") + KIVApp::GetVersionString().c_str());
    if (contentType && *contentType)
        request.setRawHeader("Content-Type", contentType);
    for (const QString &line : extraHeaders) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            request.setRawHeader(line.left(colon).trimmed().toUtf8(),
                                 line.mid(colon + 1).trimmed().toUtf8());
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(
        1000 * (timeoutSec > 0 ? timeoutSec : RemoteTextThread::kDefaultTimeoutSec));
    return request;
}

} // namespace

bool GetRemoteFile(const char *url, std::string &text, std::string &error, long *responseCode,
                   const char *contentType, const char *postData,
                   const QStringList &extraHeaders, std::string *signature, int timeoutSec)
{
    if (responseCode)
        *responseCode = 0;
    const QUrl address(QString::fromUtf8(url ? url : ""));
    if (!IsWebAddress(address)) {
        error = "Only http and https addresses can be fetched";
        return false;
    }

    QNetworkAccessManager network;
    const QNetworkRequest request = BuildRequest(address, contentType, extraHeaders, timeoutSec);
    QNetworkReply *reply = (postData && *postData) ? network.post(request, QByteArray(postData))
                                                   : network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends early when the thread is told to quit (its owner is going away).
    loop.exec();

    if (!reply->isFinished()) {
        reply->abort();
        delete reply;
        error = "The transfer was cancelled";
        return false;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (responseCode)
        *responseCode = status;
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (ok) {
        text = reply->readAll().toStdString();
        if (signature && reply->hasRawHeader("X-Signature"))
            *signature = reply->rawHeader("X-Signature").toStdString();
    } else {
        error = status && reply->error() != QNetworkReply::OperationCanceledError
                    ? "HTTP status " + std::to_string(status)
                    : reply->errorString().toStdString();
    }
    delete reply;
    return ok;
}

RemoteTextThread::RemoteTextThread(std::string url_, std::string contentType_,
                                   std::string postData_, int timeoutSec_)
    : url(std::move(url_)),
      contentType(std::move(contentType_)),
      postData(std::move(postData_)),
      timeoutSec(timeoutSec_)
{
}

RemoteTextThread::~RemoteTextThread()
{
    // Ends the fetch's event loop (or keeps it from starting) and waits, so
    // that nothing runs on a deleted thread object.
    requestInterruption();
    quit();
    wait();
}

void RemoteTextThread::run()
{
    std::string text, error;
    const bool ok = GetRemoteFile(url.c_str(), text, error, nullptr, contentType.c_str(),
                                  postData.c_str(), extraHeaders, nullptr, timeoutSec);
    if (isInterruptionRequested())
        return;
    if (ok)
        emit Result(QString::fromUtf8(text.c_str()), QString());
    else
        emit Result(QString(), QString::fromStdString(error));
}
