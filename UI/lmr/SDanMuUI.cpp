#include "SDanMuUI.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cmath>

#include "BackgroundWork.h"
#include "NetworkHelper.h"
#include "ShownText.h"
#include "UnitLogFile.h"
#include "ZQConfig.h"
#include "ZQResolveJson.h"
#include "ui_SDanMuUI.h"

static UnitLogFile SDanMuUIUnitLog(UnitLogFile::defaultName());

namespace {

const int kInitialOpacity = 80;
const char *kRecentLimit = "100";

struct RoleColours {
    QString name;
    QString text;
};

// Colours of the overlay by author role; false for a role it does not show.
bool overlayColours(const QString &role, RoleColours *colours)
{
    if (role == "user" || role == "anonymous") {
        *colours = { "#949CA5", "#FFFFFF" };
        return true;
    }
    if (role == "agent") {
        *colours = { "#108EE9", "#108EE9" };
        return true;
    }
    return false;
}

// Larger whole numbers lose their identity in a JSON double.
const double kMaxExactId = 9007199254740992.0;

// The identity of a comment: a missing or non-numeric id reads as -1 and a
// number that is no exact whole number as 0, so such comments share one id
// and are shown once while it is remembered.
qint64 commentId(const QJsonValue &idValue)
{
    if (!idValue.isDouble())
        return -1;
    const double number = idValue.toDouble();
    if (qAbs(number) > kMaxExactId || number != std::trunc(number))
        return 0;
    return static_cast<qint64>(number);
}

// A string content and an author with a role: anything less would only add
// an empty line.
bool readShownComment(const QJsonValue &entry, qint64 *id)
{
    if (!entry.isObject())
        return false;
    const QJsonObject comment = entry.toObject();
    const QJsonValue user = comment.value("user");
    if (!comment.value("content").isString() || !user.isObject()
        || !user.toObject().value("role").isString())
        return false;
    *id = commentId(comment.value("id"));
    return true;
}

} // namespace

SDanMuUI::SDanMuUI(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SDanMuUI)
{
    ui->setupUi(this);
    ui->textEdit->setReadOnly(true);
    // The view only shows comments: an undo step for every line would grow
    // without end during a broadcast.
    ui->textEdit->setUndoRedoEnabled(false);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->textEdit->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTranslateSlots(kInitialOpacity);
    ui->verticalScrollBar->installEventFilter(this);
    ui->verticalScrollBar->hide();

    // The separate scroll bar mirrors the view's own range, so its maximum
    // stands for the end of the text.
    QScrollBar *inner = ui->textEdit->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, ui->verticalScrollBar, &QScrollBar::setRange);
    ui->verticalScrollBar->setRange(inner->minimum(), inner->maximum());
    ui->verticalScrollBar->setPageStep(inner->pageStep());

    m_pollTimer = new QTimer;
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, &SDanMuUI::timeoutSlots);
    connect(this, &SDanMuUI::showDanmuTextSignals, this, &SDanMuUI::showDanmuText,
        Qt::QueuedConnection);
}

SDanMuUI::~SDanMuUI()
{
    if (m_pollTimer) {
        m_pollTimer->stop();
        m_pollTimer->deleteLater();
    }
    delete ui;
}

void SDanMuUI::flushActivityID(QString activityId)
{
    m_activityId = activityId;
    if (!m_pollTimer)
        return;
    m_pollTimer->stop();
    // A poll still in flight schedules the next one when it ends.
    if (!m_pollInFlight)
        scheduleNextPoll();
}

bool SDanMuUI::isPolling() const
{
    return !m_activityId.isEmpty() && m_pollTimer
        && (m_pollTimer->isActive() || m_pollInFlight);
}

void SDanMuUI::scheduleNextPoll()
{
    if (m_pollTimer && !m_activityId.isEmpty())
        m_pollTimer->start(kPollIntervalMs);
}

void SDanMuUI::clearDanMuUI()
{
    ui->textEdit->clear();
    m_lineCount = 0;
    ui->verticalScrollBar->hide();
}

void SDanMuUI::timeoutSlots()
{
    if (m_activityId.isEmpty() || m_pollInFlight)
        return;
    m_pollInFlight = true;
    const QString address = platformAddress() + "api/v3/activity/"
        + NetworkHelper::pathSegment(m_activityId) + "/recent-comment?limit=" + kRecentLimit;
    // Tied to the overlay: a reply that outlives it reports nowhere. The tag
    // names the polled activity, so a late reply for an activity no longer
    // chosen is dropped instead of filling the new activity's views.
    NetworkHelper::get(address, &SDanMuUI::onRecentCommentsReply, this, QString(), m_activityId,
        kRequestTimeoutMs, this);
}

void SDanMuUI::onRecentCommentsReply(int code, const QByteArray &body, void *user, QString tag)
{
    static_cast<SDanMuUI *>(user)->handleRecentComments(code, body, tag);
}

void SDanMuUI::handleRecentComments(int code, const QByteArray &body, const QString &activityId)
{
    // Read on the thread pool: an answer may hold thousands of entries. The
    // poll counts as in flight until it is read.
    const QByteArray answer = code == 0 ? body : QByteArray();
    runInBackground(
        this, [answer] { return readAnswer(answer); },
        [this, activityId](const CommentBatch &batch) { takeRecentComments(batch, activityId); });
}

void SDanMuUI::takeRecentComments(const CommentBatch &batch, const QString &activityId)
{
    m_pollInFlight = false;
    // A failure or an answer that is no list holds nothing to pass on.
    if (activityId == m_activityId)
        passOn(batch);
    scheduleNextPoll();
}

SDanMuUI::CommentBatch SDanMuUI::readAnswer(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    const QJsonDocument answer = QJsonDocument::fromJson(nul >= 0 ? body.left(nul) : body);
    return answer.isArray() ? readComments(answer.array()) : CommentBatch();
}

SDanMuUI::CommentBatch SDanMuUI::readComments(const QJsonArray &newestFirst)
{
    CommentBatch batch;
    batch.isList = true;
    for (const QJsonValue &entry : newestFirst) {
        if (batch.ids.size() == kMaxCommentsPerAnswer)
            break;
        qint64 id = 0;
        if (!readShownComment(entry, &id))
            continue;
        // The platform answers newest first; the oldest goes first here.
        batch.ids.prepend(id);
        batch.texts.prepend(
            QString::fromUtf8(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact)));
    }
    return batch;
}

void SDanMuUI::recvNewMsg(QString wrappedAnswer)
{
    QByteArray text = wrappedAnswer.toUtf8();
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const QJsonValue data = QJsonDocument::fromJson(text).object().value("data");
    if (data.isArray())
        passOn(readComments(data.toArray()));
}

void SDanMuUI::passOn(const CommentBatch &batch)
{
    for (int i = 0; i < batch.ids.size(); ++i)
        if (rememberId(batch.ids[i]))
            emit showDanmuTextSignals(batch.texts[i]);
}

bool SDanMuUI::rememberId(qint64 id)
{
    if (m_seenIds.contains(id))
        return false;
    m_seenIds.append(id);
    if (m_seenIds.size() > kMaxSeenIds)
        m_seenIds.removeFirst();
    return true;
}

QString SDanMuUI::commentParagraph(const QString &nickname, const QString &content,
    const QString &nameColour, const QString &textColour, const QString &separator)
{
    const QString line
        = QStringLiteral(
              "<p style=\" margin-top:1px; margin-bottom:0px; margin-left:0px; margin-right:0px;"
              " -qt-block-indent:0; text-indent:0px; \">"
              "<font color=\"%1\" size=\"3\">%2</font>")
        + separator + QStringLiteral("<font color=\"%3\" size=\"4\">%4</font></p>");
    // All places filled in one pass: nothing in the user's text is taken for
    // a place, and the escaped text is shown as typed.
    return line.arg(nameColour, (ShownText::neutralised(nickname) + ": ").toHtmlEscaped(),
        textColour, ShownText::neutralised(content).toHtmlEscaped());
}

void SDanMuUI::showDanmuText(QString msgJson)
{
    const QString user = ResolveJson().getObject(msgJson, "user");
    const QString nickname = ResolveJson().getString(user, "nickname");
    const QString content = ResolveJson().getString(msgJson, "content");
    RoleColours colours;
    QString html;
    if (overlayColours(ResolveJson().getString(user, "role"), &colours))
        html = commentParagraph(nickname, content, colours.name, colours.text, QString());
    appendLine(html);
}

void SDanMuUI::appendLine(const QString &html)
{
    QTextCursor cursor(ui->textEdit->document());
    cursor.movePosition(QTextCursor::End);
    if (!html.isEmpty())
        cursor.insertHtml(html);
    cursor.insertBlock();
    ++m_lineCount;
    if (m_lineCount > kMaxLines) {
        removeFirstLine();
        --m_lineCount;
    }
    ui->verticalScrollBar->setVisible(m_lineCount >= kScrollBarFromLines);
    if (!m_pressing) {
        ui->textEdit->moveCursor(QTextCursor::End);
        ui->verticalScrollBar->setValue(ui->verticalScrollBar->maximum());
    }
}

void SDanMuUI::removeFirstLine()
{
    QTextCursor cursor(ui->textEdit->document()->firstBlock());
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void SDanMuUI::on_verticalScrollBar_valueChanged(int value)
{
    ui->textEdit->verticalScrollBar()->setValue(value);
}

bool SDanMuUI::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->verticalScrollBar) {
        if (event->type() == QEvent::MouseButtonPress)
            m_pressing = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_pressing = false;
    }
    return QWidget::eventFilter(watched, event);
}

void SDanMuUI::setTranslateSlots(int percent)
{
    ui->groupBox_bg->setStyleSheet(
        QString("QGroupBox{background-color: rgba(0, 0, 0, %1%);border:0px;}").arg(percent));
}

void SDanMuUI::moveSlots(QPoint topLeft)
{
    move(topLeft.x(), topLeft.y() + kTitleBarHeight);
}

void SDanMuUI::setPenetrateSlots(bool)
{
    // The overlay always takes the mouse; the choice is only remembered by
    // the title bar.
}
