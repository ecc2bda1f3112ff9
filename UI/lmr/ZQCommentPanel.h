#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QTextEdit;
class SDanMuUI;

// The main window's tie to the live platform: the login identity, the current
// activity, the watch-page button and the live-comment panel (the list of the
// audience's comments, the input sent with Return, the clear button). The
// main window builds it over its own widgets and wires its slots; new
// comments arrive from the overlay, which is the only poller.
class ZQCommentPanel : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QTextEdit *comments = nullptr; // textEdit_msg
        QTextEdit *input = nullptr; // textEdit
        QLabel *title = nullptr; // label_title
        QPushButton *enterLive = nullptr; // pushButton_enterLive
        QLabel *userName = nullptr; // label_username
    };

    ZQCommentPanel(const Widgets &widgets, SDanMuUI *overlay, QObject *parent = nullptr);

    // Takes "token" and "name" of the login answer; shows the name masked.
    void setLoginUserToken(QString loginAnswer);
    QString token() const { return m_token; }
    QString userName() const { return m_userName; }

    // The activity remembered from an earlier run: used for posting and
    // clearing, but neither shown nor polled by this call.
    void setCurrentActivity(QString activityJson) { m_activity = activityJson; }
    QString currentActivity() const { return m_activity; }
    QString currentActivityId() const;

    int shownCount() const { return m_shownCount; }

    // A name of 8 or more characters shows its first 3 and last 4 only.
    static QString maskedUserName(const QString &name);

    static const int kMaxComments = 500;
    static const int kRequestTimeoutMs = 5000;

public slots:
    // One comment from the overlay (queued).
    void showDanmuTextSlots(QString msgJson);
    // Posts the typed comment and empties the input.
    void sendMsgAtSelf();
    // Asks, then clears the activity's comments on the platform and here.
    void clearMsgAsked();
    // Clearing after the presenter agreed.
    void clearMsgConfirmed();
    // The activity chosen in the activity and quality dialog.
    void selectCurrentActivity(QString activityJson);
    // Names the current activity in the title bar and offers its watch page.
    void showActivityTitle();
    // Opens the current activity's watch page in the system's browser.
    void openWatchPage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void onSendCommentReply(int code, const QByteArray &body, void *user, QString tag);
    static void onClearCommentsReply(int code, const QByteArray &body, void *user, QString tag);
    QString commentAddress(const QString &activityId) const;
    void clearViews();
    void appendComment(const QString &html);

    Widgets m_ui;
    QPointer<SDanMuUI> m_overlay;
    QString m_token;
    QString m_userName;
    QString m_activity;
    int m_shownCount = 0;
};
