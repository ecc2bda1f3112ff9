#pragma once

#include <QList>
#include <QPoint>
#include <QStringList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QJsonArray;
class QTimer;

namespace Ui {
class SDanMuUI;
}

// Frameless, always-on-top overlay showing the live comments of the current
// activity. It is also the only poller of comments: while it has an activity
// id it asks the platform every second for the recent comments and passes
// each one not seen before on through showDanmuTextSignals. One poll at a time
// is in flight; the next one follows a second after its answer or failure.
class SDanMuUI : public QWidget {
    Q_OBJECT

public:
    explicit SDanMuUI(QWidget *parent = nullptr);
    ~SDanMuUI() override;

    // A non-empty id (re)starts polling every second, an empty one stops it.
    void flushActivityID(QString activityId);
    // Empties the view; the remembered ids stay, so nothing comes back.
    void clearDanMuUI();
    // Takes the wrapped answer {"data": [comments]} of one poll.
    void recvNewMsg(QString wrappedAnswer);

    // The comments of one answer worth passing on: at most
    // kMaxCommentsPerAnswer of the newest, oldest first, entries that are no
    // comment left out. Safe on any thread.
    struct CommentBatch {
        bool isList = false; // the answer was a list at all
        QStringList texts; // each comment's JSON object
        QList<qint64> ids;
    };
    static CommentBatch readComments(const QJsonArray &newestFirst);
    // The same from a raw answer body, read up to its first zero byte.
    static CommentBatch readAnswer(const QByteArray &body);

    QString activityId() const { return m_activityId; }
    bool isPolling() const;
    int lineCount() const { return m_lineCount; }
    const QList<qint64> &seenIds() const { return m_seenIds; }

    // One comment line as rich text; nickname and content are escaped.
    static QString commentParagraph(const QString &nickname, const QString &content,
        const QString &nameColour, const QString &textColour, const QString &separator);

    static const int kPollIntervalMs = 1000;
    static const int kRequestTimeoutMs = 5000;
    // The request asks for this many; an answer holding more is cut to it.
    static const int kMaxCommentsPerAnswer = 100;
    // At least one answer's worth, or a repeated answer would show again.
    static const int kMaxSeenIds = 100;
    static const int kMaxLines = 500;
    static const int kScrollBarFromLines = 27;
    static const int kTitleBarHeight = 41;

signals:
    void showDanmuTextSignals(QString msgJson);

public slots:
    void moveSlots(QPoint topLeft);
    void setTranslateSlots(int percent);
    void setPenetrateSlots(bool penetrate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void timeoutSlots();
    void showDanmuText(QString msgJson);
    void on_verticalScrollBar_valueChanged(int value);

private:
    static void onRecentCommentsReply(int code, const QByteArray &body, void *user, QString tag);
    void handleRecentComments(int code, const QByteArray &body, const QString &activityId);
    void takeRecentComments(const CommentBatch &batch, const QString &activityId);
    void passOn(const CommentBatch &batch);
    void scheduleNextPoll();
    bool rememberId(qint64 id);
    void appendLine(const QString &html);
    void removeFirstLine();

    Ui::SDanMuUI *ui;
    QPointer<QTimer> m_pollTimer;
    QString m_activityId;
    bool m_pollInFlight = false;
    QList<qint64> m_seenIds;
    bool m_pressing = false;
    quint16 m_lineCount = 0;
};

static_assert(SDanMuUI::kMaxSeenIds >= SDanMuUI::kMaxCommentsPerAnswer,
    "every id of one answer must stay remembered");
