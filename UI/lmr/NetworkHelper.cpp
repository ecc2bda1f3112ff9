#include "NetworkHelper.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
// The reply's own buffer: the network thread stops reading once it is full,
// so an answer without a length cannot race far ahead of the cap.
const qint64 kReadBufferBytes = 64 * 1024;
}

NetworkHelper::NetworkHelper(const QString &address, const QString &body,
    NetworkReplyCallback callback, void *user, QString token, QString tag, int timeout)
    : m_manager(new QNetworkAccessManager())
    , m_timer(new QTimer())
    , m_address(address)
    , m_body(body)
    , m_callback(callback)
    , m_token(std::move(token))
    , m_tag(std::move(tag))
    , m_user(user)
    , m_timeout(timeout)
{
    m_timer->setSingleShot(true);
    connect(m_manager, &QNetworkAccessManager::finished, this, &NetworkHelper::OnReplyFinished);
    connect(m_timer, &QTimer::timeout, this, &NetworkHelper::OnTimer);
}

NetworkHelper::~NetworkHelper()
{
    // Deleting the manager cancels a transfer that is still pending; it must
    // not report any more.
    m_done = true;
    disconnect(m_manager, nullptr, this, nullptr);
    delete m_manager;
    delete m_timer;
}

void NetworkHelper::get(const QString &address, NetworkReplyCallback callback, void *user,
    QString token, QString tag, int timeout, QObject *context)
{
    start(Get, address, QString(), callback, user, token, tag, timeout, context);
}

void NetworkHelper::post(const QString &address, const QString &body, NetworkReplyCallback callback,
    void *user, QString token, QString tag, int timeout, QObject *context)
{
    start(Post, address, body, callback, user, token, tag, timeout, context);
}

void NetworkHelper::postJson(const QString &address, const QString &body,
    NetworkReplyCallback callback, void *user, QString token, QString tag, int timeout,
    QObject *context)
{
    start(PostJson, address, body, callback, user, token, tag, timeout, context);
}

void NetworkHelper::postDelete(const QString &address, const QString &body,
    NetworkReplyCallback callback, void *user, QString token, QString tag, int timeout,
    QObject *context)
{
    start(PostDelete, address, body, callback, user, token, tag, timeout, context);
}

void NetworkHelper::start(Kind kind, const QString &address, const QString &body,
    NetworkReplyCallback callback, void *user, const QString &token, const QString &tag,
    int timeout, QObject *context)
{
    auto *helper = new NetworkHelper(address, body, callback, user, token, tag, timeout);
    helper->attachContext(context);
    switch (kind) {
    case Get:
        helper->excuteGet();
        break;
    case Post:
        helper->excutePost();
        break;
    case PostJson:
        helper->excutePostJson();
        break;
    case PostDelete:
        helper->excutePostDelete();
        break;
    }
}

QString NetworkHelper::pathSegment(const QString &value)
{
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value));
    // The URL parser turns "%2E" back into ".", so a segment of dots alone is
    // escaped twice: the server then sees literal "%2E" and no dot segment.
    if (!encoded.isEmpty() && encoded.count('.') == encoded.size())
        encoded.replace(".", "%252E");
    return encoded;
}

QString NetworkHelper::queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

void NetworkHelper::attachContext(QObject *context)
{
    if (!context)
        return;
    m_hasContext = true;
    m_context = context;
    connect(context, &QObject::destroyed, this, &NetworkHelper::OnContextDestroyed);
}

QNetworkRequest NetworkHelper::buildRequest(const QByteArray &contentType) const
{
    QNetworkRequest request(QUrl(m_address, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("User-Agent", "VanteoClient");
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    // Redirects are reported like any other answer and never followed, so the
    // token never travels to another address.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void NetworkHelper::send(QNetworkReply *reply)
{
    m_reply = reply;
    reply->setReadBufferSize(kReadBufferBytes);
    // A request with a body starts its transfer on the next pass of the event
    // loop, and a size given before then never reaches the network thread: it
    // is given again right after the start, before any answer is read.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::readyRead, this, &NetworkHelper::OnReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &NetworkHelper::OnDownloadProgress);
    m_timer->start(m_timeout);
}

void NetworkHelper::excuteGet()
{
    send(m_manager->get(buildRequest("application/x-www-form-urlencoded")));
}

void NetworkHelper::excutePost()
{
    send(m_manager->post(buildRequest("application/x-www-form-urlencoded"), m_body.toUtf8()));
}

void NetworkHelper::excutePostJson()
{
    send(m_manager->post(buildRequest("application/json; charset=utf-8"), m_body.toUtf8()));
}

void NetworkHelper::excutePostDelete()
{
    QNetworkRequest request = buildRequest("application/x-www-form-urlencoded");
    request.setRawHeader("X-HTTP-Method-Override", "DELETE");
    send(m_manager->post(request, m_body.toUtf8()));
}

void NetworkHelper::report(int code, const QByteArray &body)
{
    if (m_done)
        return;
    m_done = true;
    if (m_hasContext && !m_context)
        return;
    if (m_callback)
        m_callback(code, body, m_user, m_tag);
}

void NetworkHelper::finish()
{
    if (m_reply)
        m_reply->deleteLater();
    deleteLater();
}

void NetworkHelper::OnReplyFinished(QNetworkReply *reply)
{
    m_timer->stop();
    if (m_done) {
        reply->deleteLater();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString error = reply->errorString();
        report(reply->error(), error.toUtf8());
        qDebug("found error ....code: %d %d\n", status, int(reply->error()));
        qDebug() << error;
    } else {
        m_answer += reply->readAll();
        if (m_answer.size() > kMaxAnswerBytes)
            report(AnswerTooLarge, QByteArray());
        else
            report(0, m_answer);
    }
    finish();
}

void NetworkHelper::abandon(int code)
{
    m_timer->stop();
    report(code, QByteArray());
    if (m_reply) {
        disconnect(m_manager, nullptr, this, nullptr);
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    finish();
}

void NetworkHelper::OnTimer()
{
    abandon(1);
}

void NetworkHelper::OnDownloadProgress(qint64 received, qint64 total)
{
    // The announced length is checked too, so an oversized answer is refused
    // before its body arrives.
    if (!m_done && (received > kMaxAnswerBytes || total > kMaxAnswerBytes))
        abandon(AnswerTooLarge);
}

void NetworkHelper::OnReadyRead()
{
    if (m_done || !m_reply)
        return;
    // Read as it arrives, so the cap holds however the answer is framed.
    m_answer += m_reply->read(kMaxAnswerBytes + 1 - m_answer.size());
    if (m_answer.size() > kMaxAnswerBytes)
        abandon(AnswerTooLarge);
}

void NetworkHelper::OnContextDestroyed()
{
    m_timer->stop();
    m_done = true;
    disconnect(m_manager, nullptr, this, nullptr);
    if (m_reply)
        m_reply->abort();
    finish();
}
