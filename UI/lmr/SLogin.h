#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include <memory>

namespace Ui {
class SLogin;
}

// The login window, the gate before the main window. initLogin() either sends
// a remembered login at once (automatic login, at most 29 days old) or runs
// the window modally. A successful login closes the window with Accepted and
// emits loginSuccessSignals with the platform's answer, to which the typed
// user name has been added as "name".
class SLogin : public QDialog {
    Q_OBJECT

public:
    explicit SLogin(QWidget *parent = nullptr);
    ~SLogin() override;

    // True when an automatic login was sent or the modal run ended with a
    // successful login; false when the window was closed.
    bool initLogin();
    // Runs the window modally whatever is remembered, as when the platform
    // turned a token away; Accepted after a successful login.
    int runModal();

    // Days from 1970-01-01 to today's local date.
    static qint64 today();

    void reject() override;

signals:
    void loginSuccessSignals(QString answer);

private slots:
    void on_pushButton_close_clicked();
    void on_pushButton_login_clicked();
    void on_pushButton_regist_clicked();
    void on_pushButton_findPwd_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    static void onLoginReply(int code, const QByteArray &body, void *user, QString tag);
    void handleLoginReply(int code, const QByteArray &body, const QString &userName);
    void loginSuccess(QString answer);
    void loginFailure(const QString &why);
    void rememberPassword(bool remember);
    QString rememberedPassword(const QString &userName);
    void warnStoreUnavailable();

    bool m_dragging = false;
    QPoint m_dragOffset;
    Ui::SLogin *ui;

    bool m_pending = false;
    bool m_modalRun = false;
    // Shared with a running initLogin(), which may outlive this window: the
    // application object deletes it from inside the success signal.
    std::shared_ptr<bool> m_succeeded = std::make_shared<bool>(false);
};
