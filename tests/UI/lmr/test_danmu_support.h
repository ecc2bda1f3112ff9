#pragma once

// Shared by the comment tests: comment JSON texts, and adding an audience
// comment to the platform stand-in.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

namespace danmutest {

inline QJsonObject comment(qint64 id, const QString &content, const QString &nickname = "观众",
    const QString &role = "user")
{
    return QJsonObject { { "id", id }, { "content", content },
        { "user", QJsonObject { { "nickname", nickname }, { "role", role } } } };
}

inline QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline QByteArray body(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Comments of a recent-comment answer, newest first, with the given ids.
inline QJsonArray newestFirst(const QList<qint64> &ids)
{
    QJsonArray array;
    for (int i = ids.size() - 1; i >= 0; --i)
        array.append(comment(ids[i], QString("c%1").arg(ids[i])));
    return array;
}

// POST base + path with a JSON body; waits for the answer and returns it.
inline QByteArray postJson(const QString &address, const QJsonObject &object,
    const QByteArray &authorization = QByteArray(), const QByteArray &override = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(address) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    if (!override.isEmpty())
        request.setRawHeader("X-HTTP-Method-Override", override);
    QNetworkReply *reply = manager.post(request, QJsonDocument(object).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(30000);
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

inline QByteArray get(const QString &address)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(address)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(30000);
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

// Adds an audience comment to an activity of the stand-in.
inline QByteArray addAudienceComment(const QString &base, const QString &activity,
    const QString &content, const QString &nickname = "观众", const QString &role = "user")
{
    return postJson(base + "_test/comment",
        QJsonObject { { "activity", activity }, { "content", content }, { "nickname", nickname },
            { "role", role } });
}

} // namespace danmutest
