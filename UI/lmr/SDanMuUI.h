#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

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

    QString activityId() const { return m_activityId; }
    bool isPolling() const;
    int lineCount() const { return m_lineCount; }
    const QList<qint64> &seenIds() const { return m_seenIds; }

    // One comment line as rich text; nickname and content are escaped.
    static QString commentParagraph(const QString &nickname, const QString &content,
        const QString &nameColour, const QString &textColour, const QString &separator);

    static const int kPollIntervalMs = 1000;
    static const int kRequestTimeoutMs = 5000;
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
