// The main window's tie to the live platform: login identity, current
// activity, the comment panel and the comment overlay with its title bar.
#include "KIVBasic.h"

#include "SDanMuTitle.h"
#include "SDanMuUI.h"
#include "ZQCommentPanel.h"
#include "ZQResolveJson.h"
#include "ui_KIVBasic.h"

void KIVBasic::InitComments()
{
    // The window's button pictures live in the static UI library.
    Q_INIT_RESOURCE(mainwindow);

    danmuTitle = new SDanMuTitle();
    danmuUI = new SDanMuUI();
    danmuOwner = std::shared_ptr<void>(
        nullptr, [title = danmuTitle, overlay = danmuUI](void *) {
            delete overlay;
            delete title;
        });

    connect(danmuTitle.data(), &SDanMuTitle::moveSignals, danmuUI.data(), &SDanMuUI::moveSlots);
    connect(danmuTitle.data(), &SDanMuTitle::setPenetrateSignals, danmuUI.data(),
            &SDanMuUI::setPenetrateSlots);
    connect(danmuTitle.data(), &SDanMuTitle::setTranslateSignals, danmuUI.data(),
            &SDanMuUI::setTranslateSlots);
    connect(danmuTitle.data(), &SDanMuTitle::showMaxSignals, this, &KIVBasic::OnDanMuShowMax);
    connect(danmuTitle.data(), &SDanMuTitle::hideSignals, this, &KIVBasic::OnDanMuHide);
    // Queued on purpose: a comment reaches the panel on a later pass of the loop.
    connect(danmuUI.data(), &SDanMuUI::showDanmuTextSignals, this, &KIVBasic::showDanmuTextSlots,
            Qt::QueuedConnection);

    ZQCommentPanel::Widgets widgets;
    widgets.comments = ui->textEdit_msg;
    widgets.input = ui->textEdit;
    widgets.title = ui->label_title;
    widgets.enterLive = ui->pushButton_enterLive;
    widgets.userName = ui->label_username;
    commentPanel = new ZQCommentPanel(widgets, danmuUI, this);

    // The remembered activity is polled at once, but neither named nor
    // offered as a watch page until the dialog reports a choice.
    commentPanel->setCurrentActivity(currentActivityJson);
    danmuUI->flushActivityID(commentPanel->currentActivityId());
}

ZQCommentPanel *KIVBasic::GetCommentPanel() const
{
    return commentPanel;
}

SDanMuUI *KIVBasic::GetDanMuUI() const
{
    return danmuUI;
}

SDanMuTitle *KIVBasic::GetDanMuTitle() const
{
    return danmuTitle;
}

void KIVBasic::setLoginUserToken(QString json)
{
    ZQResolveJson reader;
    loginToken = reader.getString(json, "token");
    loginUserName = reader.getString(json, "name");
    if (commentPanel)
        commentPanel->setLoginUserToken(json);
}

void KIVBasic::selectCurrentActivity(QString json)
{
    currentActivityJson = json;
    if (commentPanel)
        commentPanel->selectCurrentActivity(json);
}

void KIVBasic::showDanmuTextSlots(QString msgJson)
{
    if (commentPanel)
        commentPanel->showDanmuTextSlots(msgJson);
}

void KIVBasic::on_pushButton_clearMsg_clicked()
{
    if (commentPanel)
        commentPanel->clearMsgAsked();
}

void KIVBasic::on_pushButton_enterLive_clicked()
{
    if (commentPanel)
        commentPanel->openWatchPage();
}
