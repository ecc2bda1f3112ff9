/*
 * Logs in with a name and password, either from a modal window or silently from remembered values,
 * and hands the answer on through loginSuccessSignals. initLogin picks the way, and
 * on_pushButton_login_clicked posts the request. The reply passes through onLoginReply and
 * handleLoginReply to readLoginAnswer, then to loginSuccess or loginFailure. m_pending holds back
 * a second request until then, and m_succeeded is shared so that the outcome can be read after the
 * window is gone. Secrets go to the credential store, while the configuration keeps the name, the
 * choice and the start day.
 */
#include "SLogin.h"

#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPainter>
#include <QUrl>
#include <QtMath>

#include "BackgroundWork.h"
#include "NetworkHelper.h"
#include "UnitLogFile.h"
#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "ZQMsgBox.h"
#include "ZQResolveJson.h"
#include "ui_SLogin.h"

static UnitLogFile SLoginUnitLog(UnitLogFile::defaultName());

namespace {

const char *kLoginSection = "Login";
const char *kAutoLogin = "autoLogin";
const char *kStartDay = "startDay";
const char *kUserName = "3RDNVESQI";
const char *kLegacyPassword = "CI8RNT6WZ";
const char *kToken = "token";

const int kLoginTimeoutMs = 5000;
// Counted from the last login attempt: days 0 to 29 log in automatically, day 30 opens the window.
// An automatic login rewrites the start day too, so the count begins again.
const qint64 kAutoLoginDays = 29;

const char *const kPasswordRejected = "您的密码错误";
const char *const kPlatformUnreachable = "网络或服务器异常，请稍后重试";

struct LoginReading {
    QString answer; // with the typed name added; empty unless accepted
    QString failure; // the text shown when the login failed
};

// Without a token the platform has turned the login away, by a 4xx status or
// by a JSON answer that holds no token. Only a request that failed on its
// way, a server fault or an answer that is no JSON at all is told as such.
bool isRejection(int code, const QByteArray &body)
{
    if (code == 0)
        return !QJsonDocument::fromJson(body).isNull();
    // HTTP 401 arrives as AuthenticationRequiredError, inside this range, and counts as a
    // rejection; a 500 and the time-out code 1 lie outside it. ContentReSendError is left out
    // because it tells of a request that could not be sent again, not of a status. HTTP 400 comes
    // as ProtocolInvalidOperationError, tested below.
    const bool clientStatus = code >= QNetworkReply::ContentAccessDenied
        && code <= QNetworkReply::UnknownContentError
        && code != QNetworkReply::ContentReSendError;
    return clientStatus || code == QNetworkReply::ProtocolInvalidOperationError;
}

// Runs off the main thread: the answer may be large.
LoginReading readLoginAnswer(int code, const QByteArray &body, const QString &userName)
{
    LoginReading reading;
    if (code == 0) {
        QString answer = QString::fromUtf8(body);
        ResolveJson().setString(answer, "name", userName);
        if (!ResolveJson().getString(answer, "token").isEmpty()) {
            reading.answer = answer;
            return reading;
        }
    }
    reading.failure = QString::fromUtf8(
        isRejection(code, body) ? kPasswordRejected : kPlatformUnreachable);
    return reading;
}

} // namespace

SLogin::SLogin(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SLogin)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(290, 398);

    ui->lineEdit_username->setPlaceholderText("输入用户名");
    ui->lineEdit_password->setPlaceholderText("输入密码");
    ui->lineEdit_password->setEchoMode(QLineEdit::Password);
    ui->label_errorInfo->hide();
    ui->label_errorImage->hide();

    QString autoLogin = gConfig.getConfigStr(kLoginSection, kAutoLogin);
    if (autoLogin.isEmpty()) {
        autoLogin = "false";
        gConfig.setConfigStr(kLoginSection, kAutoLogin, autoLogin);
    }
    ui->checkBox_remember->setChecked(autoLogin == "true");

    // Files of earlier versions may still hold a token in the clear.
    if (!gConfig.getConfigStr(kLoginSection, kToken).isEmpty())
        gConfig.setConfigStr(kLoginSection, kToken, "");

    ui->lineEdit_username->setAttribute(Qt::WA_InputMethodEnabled, false);
    ui->lineEdit_password->setAttribute(Qt::WA_InputMethodEnabled, false);

    ui->pushButton_login->setFocus();
    ui->pushButton_login->setShortcut(Qt::Key_Return);
}

SLogin::~SLogin()
{
    delete ui;
}

qint64 SLogin::today()
{
    return QDate(1970, 1, 1).daysTo(QDate::currentDate());
}

bool SLogin::initLogin()
{
    if (!ui->checkBox_remember->isChecked())
        return runModal() == QDialog::Accepted;

    bool isNumber = false;
    qint64 startDay = gConfig.getConfigStr(kLoginSection, kStartDay).toLongLong(&isNumber);
    // A missing or unreadable start day becomes day 0, far beyond the limit, so the window opens.
    if (!isNumber)
        startDay = 0;

    if (today() - startDay <= kAutoLoginDays) {
        const QString userName = gConfig.getConfigStr(kLoginSection, kUserName);
        // The fields must be filled before the click, which stores their text as the remembered
        // login and blanks the old password entry in the file.
        ui->lineEdit_username->setText(userName);
        ui->lineEdit_password->setText(rememberedPassword(userName));
        on_pushButton_login_clicked();
        // True means only that a login has started; its result comes later, by signal or by the
        // window appearing.
        return true;
    }
    return runModal() == QDialog::Accepted;
}

int SLogin::runModal()
{
    std::shared_ptr<bool> succeeded = m_succeeded;
    // Tells reject that a caller waits for the result, so closing the window ends exec and not the
    // application.
    m_modalRun = true;
    exec();
    // The window may be gone by now; only the shared flag is safe to read.
    return *succeeded ? QDialog::Accepted : QDialog::Rejected;
}

void SLogin::reject()
{
    // Decided before QDialog::reject, whose signals may lead to the deletion of this window.
    const bool quitApplication = !m_modalRun && !*m_succeeded;
    QDialog::reject();
    // Shown after a failed automatic login, the window runs inside the
    // application's event loop: closing it before a login ends the process.
    if (quitApplication)
        QCoreApplication::quit();
}

void SLogin::on_pushButton_close_clicked()
{
    close();
}

void SLogin::on_pushButton_login_clicked()
{
    if (m_pending)
        return;
    m_pending = true;
    ui->pushButton_login->setText("登录中...");
    ui->pushButton_login->setEnabled(false);

    rememberPassword(ui->checkBox_remember->isChecked());

    ui->label_errorInfo->hide();
    ui->label_errorImage->hide();

    const QString userName = ui->lineEdit_username->text();
    // Encoding keeps a typed "&" or "=" inside its field: a&b is sent as a%26b.
    const QString body = "name=" + NetworkHelper::queryValue(userName)
        + "&password=" + NetworkHelper::queryValue(ui->lineEdit_password->text());
    // The name travels as the tag and returns with the reply, so later typing does not change the
    // name added to the answer. The last argument ties the request to this window, which keeps the
    // user pointer in onLoginReply valid.
    NetworkHelper::post(platformAddress() + "api/agent/token", body, onLoginReply, this, QString(),
        userName, kLoginTimeoutMs, this);
}

void SLogin::onLoginReply(int code, const QByteArray &body, void *user, QString tag)
{
    static_cast<SLogin *>(user)->handleLoginReply(code, body, tag);
}

void SLogin::handleLoginReply(int code, const QByteArray &body, const QString &userName)
{
    // Still pending while the answer is read, so no second login starts.
    runInBackground(
        this, [code, body, userName] { return readLoginAnswer(code, body, userName); },
        [this](const LoginReading &reading) {
            m_pending = false;
            if (reading.failure.isEmpty())
                loginSuccess(reading.answer);
            else
                loginFailure(reading.failure);
        });
}

void SLogin::loginSuccess(QString answer)
{
    ui->pushButton_login->setText("登录");
    ui->pushButton_login->setEnabled(true);

    const QString userName = ui->lineEdit_username->text();
    // When the new token is not kept, by choice or because the store refused it, an older one is
    // removed as well.
    bool tokenKept = false;
    if (ui->checkBox_remember->isChecked())
        tokenKept = ZQCredentialStore::store(
            ZQCredentialStore::Token, userName, ResolveJson().getString(answer, "token"));
    if (!tokenKept)
        ZQCredentialStore::erase(ZQCredentialStore::Token);
    gConfig.setConfigStr(kLoginSection, kToken, "");

    *m_succeeded = true;
    // The flag is set before done ends exec, as runModal reads it right after. The signal comes
    // last, so a receiver finds the login closed and no member is used after it.
    done(QDialog::Accepted);
    emit loginSuccessSignals(answer);
}

void SLogin::loginFailure(const QString &why)
{
    ui->pushButton_login->setText("登录");
    ui->pushButton_login->setEnabled(true);
    // Needed after an automatic login, where the window has not been shown yet.
    show();
    ui->label_errorImage->setText(why);
    ui->label_errorInfo->show();
    ui->label_errorImage->show();

    gConfig.setConfigStr(kLoginSection, kToken, "");
    ZQCredentialStore::erase(ZQCredentialStore::Token);
}

void SLogin::rememberPassword(bool remember)
{
    const QString userName = ui->lineEdit_username->text();
    if (remember
        && !ZQCredentialStore::store(
            ZQCredentialStore::Password, userName, ui->lineEdit_password->text())) {
        // Without a credential store nothing secret is remembered, so there
        // is no automatic login either.
        remember = false;
        // loginSuccess reads this box, so clearing it keeps the token out of the store too.
        ui->checkBox_remember->setChecked(false);
        warnStoreUnavailable();
    }
    if (!remember)
        ZQCredentialStore::erase(ZQCredentialStore::Password);

    gConfig.setConfigStr(kLoginSection, kUserName, remember ? userName : QString());
    gConfig.setConfigStr(kLoginSection, kLegacyPassword, "");
    gConfig.setConfigStr(kLoginSection, kAutoLogin, remember ? "true" : "false");
    gConfig.setConfigStr(kLoginSection, kStartDay, QString::number(today()));
}

QString SLogin::rememberedPassword(const QString &userName)
{
    QString password = ZQCredentialStore::read(ZQCredentialStore::Password, userName);
    if (!password.isEmpty())
        return password;

    // An earlier version kept the password in the file: move it to the store,
    // and blank it in the file even when the store refuses it.
    const QString legacy = gConfig.getConfigStr(kLoginSection, kLegacyPassword);
    if (legacy.isEmpty())
        return QString();
    ZQCredentialStore::store(ZQCredentialStore::Password, userName, legacy);
    gConfig.setConfigStr(kLoginSection, kLegacyPassword, "");
    // Returned even when the store refused it, so this login can still go ahead.
    return legacy;
}

void SLogin::warnStoreUnavailable()
{
    QString why;
    ZQCredentialStore::isAvailable(&why);
    if (why.isEmpty())
        why = "无法保存密码，自动登录不可用。";
    qWarning("Credential store unavailable: automatic login is off");
    ui->checkBox_remember->setToolTip(why);
    // An automatic login can run with the window hidden: then only the tool tip and the log carry
    // the message.
    if (isVisible()) {
        ZQMsgBox box(this);
        box.execMsgInfo(why, "提示");
    }
}

void SLogin::on_pushButton_regist_clicked()
{
    QDesktopServices::openUrl(QUrl(manageAddress() + "signup"));
}

void SLogin::on_pushButton_findPwd_clicked()
{
    QDesktopServices::openUrl(QUrl(manageAddress() + "lostpass"));
}

void SLogin::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    painter.fillRect(QRect(10, 10, w - 20, h - 20), Qt::white);
    // Ten frames form a fading shadow in the 10 px margin: i = 0 has alpha 150 around 270 x 378, i
    // = 1 has 100, and i = 9 has 0 around 288 x 396.
    for (int i = 0; i < 10; ++i) {
        QColor color(0, 0, 0);
        color.setAlpha(int(150 - 50 * qSqrt(i)));
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(10 - i, 10 - i, w - 20 + 2 * i, h - 20 + 2 * i));
    }
}

void SLogin::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton) {
        // The grip point inside the window; mouseMoveEvent subtracts it, so the corner does not
        // jump to the pointer.
        m_dragOffset = event->globalPos() - pos();
        m_dragging = true;
    }
}

void SLogin::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_dragging)
        move(event->globalPos() - m_dragOffset);
}

void SLogin::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
}

void SLogin::keyPressEvent(QKeyEvent *event)
{
    // QDialog turns Esc into reject here, so it follows the same path as the close button.
    QDialog::keyPressEvent(event);
}

void SLogin::keyReleaseEvent(QKeyEvent *event)
{
    QWidget::keyReleaseEvent(event);
}
