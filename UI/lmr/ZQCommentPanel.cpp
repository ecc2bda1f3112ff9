/*
 * Shows live comments in a bounded text panel, and posts or clears comments on the platform for
 * one current activity. That activity is kept as JSON text, from which the id is read again
 * whenever a request, the overlay or the watch page needs it. An incoming comment is turned into
 * HTML and appended; Return in the input reaches sendMsgAtSelf through the event filter. Requests
 * carry the token taken from the login answer. Each widget may be null, and the overlay may
 * disappear first, so both are tested before use.
 */
#include "ZQCommentPanel.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

#include "NetworkHelper.h"
#include "SDanMuUI.h"
#include "ShownText.h"
#include "ZQConfig.h"
#include "ZQDebug.h"
#include "ZQMsgBox.h"
#include "ZQResolveJson.h"

namespace {

// Must stay above the sum of the two kept parts, 3 + 4 = 7, so that a masked name hides at least
// one character.
const int kUnmaskedNameLength = 8;
const int kMaskKeepFront = 3;
const int kMaskKeepBack = 4;

// Colours of the panel by author role; false for a role it does not show.
bool panelColours(const QString &role, QString *name, QString *text)
{
    if (role == "user" || role == "anonymous") {
        *name = "#949CA5";
        *text = "#555555";
        return true;
    }
    if (role == "agent") {
        *name = *text = "#108EE9";
        return true;
    }
    return false;
}

} // namespace

ZQCommentPanel::ZQCommentPanel(const Widgets &widgets, SDanMuUI *overlay, QObject *parent)
    : QObject(parent)
    , m_ui(widgets)
    , m_overlay(overlay)
{
    // The filter sees key presses before the text edit does, which lets Return send instead of
    // starting a new line.
    if (m_ui.input)
        m_ui.input->installEventFilter(this);
    // The panel only shows comments: an undo step for every line would grow
    // without end during a broadcast.
    if (m_ui.comments)
        m_ui.comments->setUndoRedoEnabled(false);
    // Names come from the platform and are shown as typed, never as markup.
    if (m_ui.userName)
        m_ui.userName->setTextFormat(Qt::PlainText);
    if (m_ui.title)
        m_ui.title->setTextFormat(Qt::PlainText);
}

QString ZQCommentPanel::maskedUserName(const QString &name)
{
    if (name.size() < kUnmaskedNameLength)
        return name;
    // A ten-character name has 10 - 3 - 4 = 3 hidden characters, so "abcdefghij" becomes
    // "abc***ghij".
    const int hidden = name.size() - kMaskKeepFront - kMaskKeepBack;
    return name.left(kMaskKeepFront) + QString(hidden, '*') + name.right(kMaskKeepBack);
}

void ZQCommentPanel::setLoginUserToken(QString loginAnswer)
{
    m_token = ResolveJson().getString(loginAnswer, "token");
    // The member keeps the name as received, and userName() returns it unmasked; only the label
    // gets the masked form.
    m_userName = ResolveJson().getString(loginAnswer, "name");
    if (m_ui.userName)
        m_ui.userName->setText(maskedUserName(ShownText::neutralised(m_userName)));
}

QString ZQCommentPanel::currentActivityId() const
{
    return ResolveJson().getString(m_activity, "id");
}

QString ZQCommentPanel::commentAddress(const QString &activityId) const
{
    return platformAddress() + "api/activity/" + NetworkHelper::pathSegment(activityId)
        + "/comment";
}

void ZQCommentPanel::showDanmuTextSlots(QString msgJson)
{
    // The author is a nested object, handed back as JSON text and queried again for role and
    // nickname, while the content sits on the outer object.
    const QString user = ResolveJson().getObject(msgJson, "user");
    QString nameColour, textColour;
    QString html;
    if (panelColours(ResolveJson().getString(user, "role"), &nameColour, &textColour))
        html = SDanMuUI::commentParagraph(ResolveJson().getString(user, "nickname"),
            ResolveJson().getString(msgJson, "content"), nameColour, textColour, "<br />");
    appendComment(html);
}

void ZQCommentPanel::appendComment(const QString &html)
{
    if (!m_ui.comments)
        return;
    // A cursor of its own: whatever the user clicked or selected in the
    // panel, the comment goes to the end.
    QTextCursor cursor(m_ui.comments->document());
    cursor.movePosition(QTextCursor::End);
    if (!html.isEmpty())
        cursor.insertHtml(html);
    // Runs for empty html too, so such a comment still takes up a block and counts towards the
    // limit.
    cursor.insertBlock();
    // The test uses the count before this comment: the 500th sees 499 and passes, the 501st sees
    // 500 and drops the first block, which brings the count back to 500.
    if (m_shownCount++ >= kMaxComments) {
        QTextCursor first(m_ui.comments->document()->firstBlock());
        // Selecting up to the start of the next block includes the block separator, so no empty
        // line is left at the top.
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
        --m_shownCount;
    }
    // Moves the widget's own cursor as well, which scrolls the newest comment into view and drops
    // any selection.
    m_ui.comments->moveCursor(QTextCursor::End);
}

bool ZQCommentPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Key_Return is the main key only; the keypad's Key_Enter goes on to the text edit as usual.
    if (watched == m_ui.input && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
        sendMsgAtSelf();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ZQCommentPanel::sendMsgAtSelf()
{
    if (!m_ui.input)
        return;
    const QString activityId = currentActivityId();
    // Without an activity there is nowhere to post to.
    if (!activityId.isEmpty()) {
        QJsonObject body;
        // The JSON classes escape quotes and line breaks in the typed text, so the body stays well
        // formed.
        body.insert("content", m_ui.input->toPlainText());
        NetworkHelper::postJson(commentAddress(activityId),
            QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
            &ZQCommentPanel::onSendCommentReply, this, m_token, QString(), kRequestTimeoutMs, this);
    }
    // Does not depend on the reply, which is only logged; the text is not put back if posting
    // fails.
    m_ui.input->clear();
    m_ui.input->setFocus();
}

void ZQCommentPanel::onSendCommentReply(int, const QByteArray &body, void *, QString)
{
    ZQDEBUG(QString::fromUtf8(body));
}

void ZQCommentPanel::clearMsgAsked()
{
    ZQMsgBox box;
    // Only the answer 1 goes ahead; any other result leaves the platform and both views untouched.
    if (box.execMsgQuestion("确定清空当前活动下的所有历史聊天内容？", "确认清空") != 1)
        return;
    clearMsgConfirmed();
}

void ZQCommentPanel::clearMsgConfirmed()
{
    const QString activityId = currentActivityId();
    // With no activity the request is skipped, but the views are still emptied below.
    if (!activityId.isEmpty())
        NetworkHelper::postDelete(commentAddress(activityId), QString(),
            &ZQCommentPanel::onClearCommentsReply, this, m_token, QString(), kRequestTimeoutMs,
            this);
    clearViews();
}

void ZQCommentPanel::onClearCommentsReply(int, const QByteArray &, void *, QString)
{
    // A failed clear is not reported; both views are already empty.
}

void ZQCommentPanel::clearViews()
{
    if (m_ui.comments)
        m_ui.comments->clear();
    // Has to be reset together with the text. A count left at 500 would make appendComment remove
    // the first block of a nearly empty panel, taking the new comment with it.
    m_shownCount = 0;
    if (m_overlay)
        m_overlay->clearDanMuUI();
}

void ZQCommentPanel::selectCurrentActivity(QString activityJson)
{
    // Stored first, because the overlay's id and the title below are both read from m_activity.
    m_activity = activityJson;
    clearViews();
    if (m_overlay)
        m_overlay->flushActivityID(currentActivityId());
    showActivityTitle();
}

void ZQCommentPanel::showActivityTitle()
{
    if (m_ui.title)
        m_ui.title->setText(ShownText::neutralised(ResolveJson().getString(m_activity, "name")));
    if (!m_activity.isEmpty() && m_ui.enterLive)
        m_ui.enterLive->show();
}

void ZQCommentPanel::openWatchPage()
{
    const QString activityId = currentActivityId();
    if (activityId.isEmpty())
        return;
    QDesktopServices::openUrl(
        QUrl(platformAddress() + "watch/" + NetworkHelper::pathSegment(activityId)));
}
