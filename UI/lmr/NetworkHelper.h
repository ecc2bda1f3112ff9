#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// Completion of one platform request: result code (0 answer, 1 time-out,
// NetworkHelper::AnswerTooLarge, else the toolkit's network error), body, the
// caller's user pointer and tag.
typedef void (*NetworkReplyCallback)(int code, const QByteArray &body, void *user, QString tag);

// One asynchronous HTTP request to the live platform. Started through one of
// the static operations; reports once to its callback and then deletes itself.
//
// When a context object is given, the request belongs to it: if the context
// is destroyed first, the transfer is aborted and nothing is reported.
class NetworkHelper : public QObject {
    Q_OBJECT

public:
    enum Kind { Get, Post, PostJson, PostDelete };

    // Reported when an answer grows past kMaxAnswerBytes: reading stops there
    // and the transfer is aborted, so a runaway answer never fills memory,
    // whether or not it announced its length.
    static constexpr int AnswerTooLarge = -1;
    static constexpr qint64 kMaxAnswerBytes = 2 * 1024 * 1024;

    static void get(const QString &address, NetworkReplyCallback callback, void *user,
        QString token, QString tag, int timeout, QObject *context = nullptr);
    static void post(const QString &address, const QString &body, NetworkReplyCallback callback,
        void *user, QString token, QString tag, int timeout, QObject *context = nullptr);
    static void postJson(const QString &address, const QString &body, NetworkReplyCallback callback,
        void *user, QString token, QString tag, int timeout, QObject *context = nullptr);
    static void postDelete(const QString &address, const QString &body,
        NetworkReplyCallback callback, void *user, QString token, QString tag, int timeout,
        QObject *context = nullptr);

    // An id as one percent-encoded path segment: "/", "?", "#", "%" and a
    // segment of dots cannot change where the request goes.
    static QString pathSegment(const QString &value);
    // A value percent-encoded for a query item or a form field.
    static QString queryValue(const QString &value);

    NetworkHelper(const QString &address, const QString &body, NetworkReplyCallback callback,
        void *user, QString token, QString tag, int timeout);
    ~NetworkHelper() override;

    void excuteGet();
    void excutePost();
    void excutePostJson();
    void excutePostDelete();

private slots:
    void OnReplyFinished(QNetworkReply *reply);
    void OnTimer();
    void OnDownloadProgress(qint64 received, qint64 total);
    void OnReadyRead();
    void OnContextDestroyed();

private:
    static void start(Kind kind, const QString &address, const QString &body,
        NetworkReplyCallback callback, void *user, const QString &token, const QString &tag,
        int timeout, QObject *context);
    void attachContext(QObject *context);
    QNetworkRequest buildRequest(const QByteArray &contentType) const;
    void send(QNetworkReply *reply);
    void report(int code, const QByteArray &body);
    void abandon(int code);
    void finish();

    QNetworkAccessManager *m_manager;
    QTimer *m_timer;
    QString m_address;
    QString m_body;
    NetworkReplyCallback m_callback;
    QString m_token;
    QString m_tag;
    void *m_user;
    int m_timeout;

    QPointer<QObject> m_context;
    bool m_hasContext = false;
    bool m_done = false;
    QPointer<QNetworkReply> m_reply;
    // What has arrived so far; the reply itself buffers only a little.
    QByteArray m_answer;
};
