// The main window's streaming and recording control: the live and record
// buttons, the start and stop operations that drive the output handler, and
// the slots the handler's engine callbacks post to.
#include "KIVBasic.h"

#include "BasicOutputHandler.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "KIVRemux.h"
#include "ProfileScope.h"
#include "ReplayBufferButton.h"
#include "file-names.h"
#include "UIValidation.h"
#include "ZQMsgBox.h"
#include "ZQRecordSuccess.h"
#include "ZQStatusBar.h"
#include "ZQDebug.h"
#include "ui_KIVBasic.h"
#include "qt-wrappers.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <util/platform.h>
#include <util/profiler.h>

namespace {

// In bytes: 50 × 1024 × 1024 = 52,428,800. LowDiskSpace compares with "less than", so exactly this
// much free space still counts as enough.
constexpr int64_t kMinFreeDiskSpace = 52428800; // 50 MiB

// Red look while live, set by StreamingStart; StreamingStop puts the blue idle look back. Both
// carry a grey disabled rule, because the button is disabled while a stream is connecting.
const char *const kLiveStyle =
    "QPushButton{background-color: rgb(226, 57, 57);font: 14px Microsoft YaHei;color: rgb(255, "
    "255, 255);border-radius:5px;}QPushButton::hover{background-color: rgba(226, 57, "
    "57,200);color: rgb(255, 255, 255);}QPushButton::disabled{border-color: rgb(216, 216, "
    "216);background-color: rgb(216, 216, 216);border-width:1px;border-style:solid;color: "
    "rgb(116, 116, 116);}";
const char *const kLiveIdleStyle =
    "QPushButton{background-color: rgb(16, 142, 233);font: 14px Microsoft YaHei;color: rgb(255, "
    "255, 255);border-radius:5px;}QPushButton::hover{background-color: rgba(16, 142, "
    "233,200);color: rgb(255, 255, 255);}QPushButton::disabled{border-color: rgb(216, 216, "
    "216);background-color: rgb(216, 216, 216);border-width:1px;border-style:solid;color: "
    "rgb(116, 116, 116);}";
// Red outline for a running recording, set by RecordingStart and replaced with the blue one by
// RecordingStop.
const char *const kRecordingStyle =
    "QPushButton{font: 14px  Microsoft YaHei;color: rgb(226, 57, 57);border:1px solid rgb(226, "
    "57, 57); border-radius:5px;}QPushButton::hover{color: rgba(226, 57, 57, 200);border:1px "
    "solid rgba(226, 57, 57, 200);}";
const char *const kRecordIdleStyle =
    "QPushButton{font: 14px  Microsoft YaHei;color: rgb(16, 142, 233);border:1px solid rgb(16, "
    "142, 233); border-radius:5px;}QPushButton::hover{color: rgba(16, 142, 233, 200);border:1px "
    "solid rgba(16, 142, 233, 200);}";

// The small checkable pause and save-replay buttons, without parent.
QPushButton *SmallOutputButton(const char *textKey, const char *theme)
{
    // Having no parent, the button belongs to the caller; pause and replay hold theirs and destroy
    // it on reset().
    auto *button = new QPushButton();
    button->setAccessibleName(LookupQText(textKey));
    button->setToolTip(LookupQText(textKey));
    button->setCheckable(true);
    button->setChecked(false);
    button->setProperty("themeID", QVariant(QString::fromUtf8(theme)));
    return button;
}

// Asks before an output stops when the user wants to be asked; a "No"
// keeps the output running and its button down.
bool ConfirmOutputStop(QWidget *parent, QAbstractButton *button, const char *warnKey,
                       const char *titleKey, const char *textKey)
{
    // With the warning switched off, or with the window hidden, the stop counts as confirmed and
    // no question appears.
    if (!config_get_bool(GetGlobalConfig(), "BasicWindow", warnKey) || !parent->isVisible())
        return true;
    const auto answer = KIVMessageBox::question(parent, LookupQText(titleKey),
                                                LookupQText(textKey),
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::No)
        return true;
    // The click has already flipped the checkable button, so its down state has to be restored by
    // hand.
    button->setChecked(true);
    return false;
}

} // namespace

/* ---------------- handler and state queries ---------------- */

void KIVBasic::ResetOutputs()
{
    ProfileScope profileScope("KIVBasic::ResetOutputs");
    // Called again after a settings change, this also switches between the simple and the advanced
    // handler, but only while no output is active.
    const bool advanced = OutputModeIsAdvanced(Config());

    // A handler with a running output must not be destroyed, so it only takes over the new
    // settings. A changed output mode has to wait for a call made when everything is idle.
    if (outputHandler && outputHandler->AnyOutputActive()) {
        outputHandler->Update();
        return;
    }

    // Build the new handler before the old one goes: a refused rebuild
    // outside start-up keeps the working handler and reports why.
    std::unique_ptr<BasicOutputHandler> handler;
    try {
        handler.reset(advanced ? CreateAdvancedOutputHandler(this)
                               : CreateSimpleOutputHandler(this));
    } catch (const char *error) {
        // Without an earlier handler there is nothing to fall back on, so the exception goes on to
        // the caller.
        if (!outputHandler)
            throw;
        blog(LOG_ERROR, "Output rebuild failed: %s", error);
        QMessageBox::critical(this, LookupQText("Output.StartFailedGeneric"),
                              QString::fromUtf8(error));
        return;
    }
    // A callback and not a stored service, so that the handler gets the service that is current
    // when it asks.
    handler->currentService = [this] { return GetService(); };
    // While the old handler is being destroyed the member is already null, so the state queries
    // below answer false instead of asking a half-destroyed object.
    outputHandler.reset();
    outputHandler = std::move(handler);

    // The button goes before the layout that held it. Both come back only if the new handler has a
    // replay output, which is why the replay buffer functions test the button before using it.
    delete replayBufferButton;
    replayLayout.reset();

    if (outputHandler->replayOutput) {
        replayBufferButton =
            new ReplayBufferButton(LookupQText("Basic.Main.StartReplayBuffer"), this);
        replayBufferButton->setCheckable(true);
        connect(replayBufferButton.data(), SIGNAL(clicked()), this, SLOT(ReplayBufferClicked()));
        replayLayout.reset(new QHBoxLayout());
        replayLayout->addWidget(replayBufferButton);
        replayBufferButton->setProperty("themeID", "replayBufferButton");
        // The window's form has no place for it: kept hidden, it cannot show
        // up over the window's corner when the window is first shown.
        replayBufferButton->hide();
    }
    if (sysTrayReplayBuffer)
        sysTrayReplayBuffer->setEnabled(bool(outputHandler->replayOutput));
}

bool KIVBasic::StreamingActive() const
{
    // This and the next three queries answer false when there is no handler, so callers need no
    // test of their own.
    return outputHandler && outputHandler->StreamingActive();
}

bool KIVBasic::RecordingActive() const
{
    return outputHandler && outputHandler->RecordingActive();
}

bool KIVBasic::ReplayBufferActive() const
{
    return outputHandler && outputHandler->ReplayBufferActive();
}

bool KIVBasic::Active() const
{
    return outputHandler && outputHandler->AnyOutputActive();
}

void KIVBasic::TakeOutputSleepInhibition()
{
    // Streaming, recording and the replay buffer share one hold on the application's sleep
    // inhibition. If a stream starts and then a recording, only the first call takes it; when the
    // stream ends the recording keeps it, and the end of the recording gives it back.
    if (outputsHoldSleep)
        return;
    outputsHoldSleep = true;
    if (App())
        App()->TakeSleepInhibition();
}

void KIVBasic::GiveBackOutputSleepInhibition()
{
    // Safe to call on every stop path, whether requested or reported: as long as any output is
    // still active the hold stays.
    if (!outputsHoldSleep || Active())
        return;
    outputsHoldSleep = false;
    if (App())
        App()->GiveBackSleepInhibition();
}

void KIVBasic::SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
    // The message stays for 10000 milliseconds, ten seconds, as far as the platform honours the
    // time.
    if (trayIcon && QSystemTrayIcon::supportsMessages())
        trayIcon->showMessage("KIV Studio", text, icon, 10000);
}

ZQStatusBar *KIVBasic::LiveStatusBar() const
{
    return ui->widget_statusbar;
}

/* ---------------- streaming ---------------- */

void KIVBasic::SetLiveButtonText(const QString &text)
{
    ui->streamButton->setText(text);
    if (sysTrayStream)
        sysTrayStream->setText(text);
}

void KIVBasic::on_streamButton_clicked()
{
    // The button works as a switch. The decision comes from the handler's state, not from the
    // check mark, which the click has already changed.
    if (StreamingActive()) {
        if (ConfirmOutputStop(this, ui->streamButton, "WarnBeforeStoppingStream",
                              "ConfirmStop.Title", "ConfirmStop.Text"))
            StopStreaming();
        return;
    }

    // From here on, each check that refuses the start must also uncheck the button, or it would
    // stay down without a stream.
    if (!UIValidation::NoSourcesConfirmation(this)) {
        ui->streamButton->setChecked(false);
        return;
    }
    const int action = UIValidation::StreamSettingsConfirmation(
        this, KIVService::FromBorrowed(GetService()));
    if (action == UIValidation::OpenSettings) {
        ui->streamButton->setChecked(false);
        on_action_Settings_triggered();
        return;
    }
    if (action != UIValidation::ContinueStream) {
        ui->streamButton->setChecked(false);
        return;
    }

    // The settings come with a reference that must be released, so the one flag needed is copied
    // out first. The null test covers a service without settings.
    kiv_data_t *settings = kiv_service_get_settings(GetService());
    const bool bwtest = settings && kiv_data_get_bool(settings, "bwtest");
    kiv_data_release(settings);

    // The bandwidth test question is asked first and returns, so a user who also wants a warning
    // before each start gets one question and not two. A hidden window skips both and starts at
    // once.
    if (bwtest && isVisible()) {
        StartStreamingIfConfirmed("ConfirmBWTest.Title", "ConfirmBWTest.Text", false);
        return;
    }
    if (config_get_bool(GetGlobalConfig(), "BasicWindow", "WarnBeforeStartingStream") &&
        isVisible()) {
        StartStreamingIfConfirmed("ConfirmStart.Title", "ConfirmStart.Text", true);
        return;
    }
    StartStreaming();
}

void KIVBasic::StartStreamingIfConfirmed(const char *titleKey, const char *textKey, bool defaultNo)
{
    // With defaultNo false, NoButton leaves the choice of the default button to Qt.
    const auto answer = KIVMessageBox::question(
        this, LookupQText(titleKey), LookupQText(textKey), QMessageBox::Yes | QMessageBox::No,
        defaultNo ? QMessageBox::No : QMessageBox::NoButton);
    if (answer == QMessageBox::No)
        ui->streamButton->setChecked(false);
    else
        StartStreaming();
}

// Ends the disabled state that StartStreaming puts the button and the tray entry in; every path
// out of connecting has to enable both again.
void KIVBasic::SetLiveButtonReady(const char *textKey, bool checked)
{
    SetLiveButtonText(LookupQText(textKey));
    ui->streamButton->setEnabled(true);
    ui->streamButton->setChecked(checked);
    if (sysTrayStream)
        sysTrayStream->setEnabled(true);
}

void KIVBasic::StartStreaming()
{
    // outputBlockCount above zero keeps any of the three outputs from being started; the recording
    // and replay buffer starts test it too.
    if (!outputHandler || outputHandler->StreamingActive() || outputBlockCount > 0)
        return;

    FireFrontendEvent(0);
    SaveProject();

    // Disabled until StreamingStart, StreamDelayStarting or StreamingStop enables it again, so
    // that a second click cannot reach a stream that is still connecting.
    ui->streamButton->setEnabled(false);
    SetLiveButtonText(LookupQText("Basic.Main.Connecting"));
    if (sysTrayStream)
        sysTrayStream->setEnabled(false);

    if (!outputHandler->StartStreaming(GetService())) {
        // The handler's error text is used as a lookup key; an empty one falls back to the general
        // start failure text.
        const std::string &error = outputHandler->lastErrorText;
        const QString message =
            LookupQText(error.empty() ? "Output.StartFailedGeneric" : error.c_str());
        // The button is made usable before the box opens, as the box blocks until it is answered.
        SetLiveButtonReady("Basic.Main.StartStreaming", false);
        QMessageBox::critical(this, LookupQText("Output.StartStreamFailed"), message);
        return;
    }

    // Reached only when the handler accepted the stream, so a failed start does not leave a linked
    // recording or replay buffer running.
    config_t *global = GetGlobalConfig();
    if (config_get_bool(global, "BasicWindow", "RecordWhenStreaming"))
        StartRecording();
    if (config_get_bool(global, "BasicWindow", "ReplayBufferWhileStreaming"))
        QMetaObject::invokeMethod(this, "StartReplayBuffer", Qt::DirectConnection);
}

void KIVBasic::StopStreamingWith(bool force)
{
    // Shared by the plain and the forced stop; only the force value passed to the handler differs.
    SaveProject();
    if (outputHandler && outputHandler->StreamingActive())
        outputHandler->StopStreaming(force);
    // Has no effect if the output is still active at this point; the hold is then given back in
    // StreamingStop.
    GiveBackOutputSleepInhibition();

    config_t *global = GetGlobalConfig();
    // A recording linked to the stream ends with it unless the keep setting is on:
    // RecordWhenStreaming alone stops it, both settings together let it run on. The replay buffer
    // follows the same pattern with its own pair.
    if (config_get_bool(global, "BasicWindow", "RecordWhenStreaming") &&
        !config_get_bool(global, "BasicWindow", "KeepRecordingWhenStreamStops"))
        StopRecording();
    if (config_get_bool(global, "BasicWindow", "ReplayBufferWhileStreaming") &&
        !config_get_bool(global, "BasicWindow", "KeepReplayBufferStreamStops"))
        QMetaObject::invokeMethod(this, "StopReplayBuffer", Qt::DirectConnection);
}

void KIVBasic::StopStreaming()
{
    // The first request passes false and stops normally. StreamStopping then sets the flag, so a
    // second request during the stop becomes a forced one.
    StopStreamingWith(streamingStopping);
}

void KIVBasic::ForceStopStreaming()
{
    StopStreamingWith(true);
}

void KIVBasic::ReplaceDelayedStreamMenu(bool starting)
{
    // deleteLater and not delete, since the old menu may still be handling one of its own actions.
    if (startStreamMenu)
        startStreamMenu->deleteLater();
    // A button does not take ownership of its menu, and this one has no parent, so it must be
    // deleted here or in StreamingStop.
    startStreamMenu = new QMenu();
    // The menu offers the opposite of what is under way: stop during a delayed start, start during
    // a delayed stop. Forcing the stop is possible in both.
    if (starting)
        startStreamMenu->addAction(LookupQText("Basic.Main.StopStreaming"), this,
                                   SLOT(StopStreaming()));
    else
        startStreamMenu->addAction(LookupQText("Basic.Main.StartStreaming"), this,
                                   SLOT(StartStreaming()));
    startStreamMenu->addAction(LookupQText("Basic.Main.ForceStopStreaming"), this,
                               SLOT(ForceStopStreaming()));
    ui->streamButton->setMenu(startStreamMenu);
}

void KIVBasic::StreamDelayStarting(int sec)
{
    // During the delay the button is usable again, although StreamingStart has not come yet, so
    // that the user can still back out.
    SetLiveButtonReady("Basic.Main.StopStreaming", true);
    ReplaceDelayedStreamMenu(true);
    LiveStatusBar()->StreamDelayStarting(sec);
    // Taken from the start of the delay; the call in StreamingStart then finds the hold already
    // there and does nothing.
    TakeOutputSleepInhibition();
}

void KIVBasic::StreamDelayStopping(int sec)
{
    SetLiveButtonReady("Basic.Main.StartStreaming", false);
    ReplaceDelayedStreamMenu(false);
    LiveStatusBar()->StreamDelayStopping(sec);
    FireFrontendEvent(2);
}

void KIVBasic::StreamingStart()
{
    // The slot may run when no handler is left, so the status bar can be given a null output.
    LiveStatusBar()->StreamStarted(outputHandler ? outputHandler->streamOutput.get() : nullptr);
    LiveStatusBar()->startLiving();
    // The zero time is only the first value; updateLiveTimeText rewrites the whole label with the
    // running time.
    SetLiveButtonText(tr("停止直播") + "\n00:00:00");
    ui->streamButton->setStyleSheet(kLiveStyle);
    ui->streamButton->setEnabled(true);
    if (sysTrayStream)
        sysTrayStream->setEnabled(true);

    FireFrontendEvent(1);
    TakeOutputSleepInhibition();
    blog(LOG_INFO, "==== Streaming Start ===============================================");
}

void KIVBasic::StreamStopping()
{
    SetLiveButtonText(LookupQText("Basic.Main.StoppingStreaming"));
    // Makes the next StopStreaming a forced stop, until StreamingStop resets the flag.
    streamingStopping = true;
    FireFrontendEvent(2);
}

// Chooses the text key for a stop code and tells through appendError whether the engine's own
// error text should follow. It is left out for a bad path, an invalid stream and an encoder
// failure, where the description stands alone.
const char *KIVBasic::StreamStopMessageKey(int code, bool *appendError)
{
    *appendError = true;
    switch (code) {
    case KIV_OUTPUT_BAD_PATH:
        *appendError = false;
        return "Output.ConnectFail.BadPath";
    case KIV_OUTPUT_CONNECT_FAILED:
        return "Output.ConnectFail.ConnectFailed";
    case KIV_OUTPUT_INVALID_STREAM:
        *appendError = false;
        return "Output.ConnectFail.InvalidStream";
    case KIV_OUTPUT_DISCONNECTED:
        return "Output.ConnectFail.Disconnected";
    case KIV_OUTPUT_ENCODE_ERROR:
        // No own description exists for an encoder failure; the general
        // recording encoder text says what happened.
        *appendError = false;
        return "Output.RecordError.EncodeErrorMsg";
    // Also catches the success code; that does no harm, because StreamingStop shows the message
    // only for other codes.
    default:
        return "Output.ConnectFail.Error";
    }
}

QString KIVBasic::StreamStopMessage(int code, const QString &lastError)
{
    bool appendError = true;
    const QString description = LookupQText(StreamStopMessageKey(code, &appendError));
    // A lost connection with the error "timeout" gives the description, a blank line and
    // "timeout". The two-argument arg() replaces both places at once, so a "%1" inside the
    // description is not taken for a placeholder.
    if (appendError && !lastError.isEmpty())
        return QString("%1\n\n%2").arg(description, lastError);
    return description;
}

void KIVBasic::StreamingStop(int errorcode, QString last_error)
{
    const QString message = StreamStopMessage(errorcode, last_error);

    LiveStatusBar()->StreamStopped();

    // Button, flag and event are all dealt with before the message box below, which runs an event
    // loop of its own; whatever happens while it is open finds the stream already stopped.
    SetLiveButtonReady("Basic.Main.StartStreaming", false);
    ui->streamButton->setStyleSheet(kLiveIdleStyle);

    // Cleared so that the first stop request of the next stream is a normal one again.
    streamingStopping = false;
    FireFrontendEvent(3);
    GiveBackOutputSleepInhibition();
    blog(LOG_INFO, "==== Streaming Stop ================================================");

    if (errorcode != KIV_OUTPUT_SUCCESS) {
        // With the window hidden or being destroyed, the message goes to the tray instead of a
        // box.
        if (isVisible() && !destroying) {
            ZQMsgBox box(this);
            box.execMsgInfo(message, QObject::tr("提示"));
        } else {
            SysTrayNotify(message, QSystemTrayIcon::Warning);
        }
    }

    // Only a delayed stream sets a menu. It is taken off the button before it is deleted, so that
    // a click toggles the stream again instead of opening the menu.
    if (startStreamMenu) {
        ui->streamButton->setMenu(nullptr);
        startStreamMenu->deleteLater();
        startStreamMenu = nullptr;
    }
}

void KIVBasic::updateLiveTimeText(QString time)
{
    ui->streamButton->setText(tr("停止直播") + "\n" + time);
}

/* ---------------- recording ---------------- */

void KIVBasic::SetRecordButtonText(const QString &text)
{
    ui->recordButton->setText(text);
    if (sysTrayRecord)
        sysTrayRecord->setText(text);
}

void KIVBasic::updateRecordTimeText(QString time)
{
    ZQDEBUG(time);
    ui->recordButton->setText(tr("停止录制") + "\n" + time);
}

void KIVBasic::on_recordButton_clicked()
{
    // Only stopping can ask for confirmation here; the checks for a start are in StartRecording,
    // so they also apply to a recording started along with a stream.
    if (RecordingActive()) {
        if (ConfirmOutputStop(this, ui->recordButton, "WarnBeforeStoppingRecord",
                              "ConfirmStopRecord.Title", "ConfirmStopRecord.Text"))
            StopRecording();
        return;
    }
    StartRecording();
}

const char *KIVBasic::GetCurrentOutputPath()
{
    // Three settings can hold the folder: FFFilePath for advanced mode with the type FFmpeg,
    // RecFilePath for the other advanced types, and FilePath for simple mode. The returned string
    // belongs to the config and must not be freed.
    config_t *profile = Config();
    if (OutputModeIsAdvanced(profile)) {
        const char *type = config_get_string(profile, "AdvOut", "RecType");
        return EqualsNoCase(type, "FFmpeg") ? config_get_string(profile, "AdvOut", "FFFilePath")
                                            : config_get_string(profile, "AdvOut", "RecFilePath");
    }
    return config_get_string(profile, "SimpleOutput", "FilePath");
}

bool KIVBasic::OutputPathValid()
{
    const char *path = GetCurrentOutputPath();
    // The empty test is needed besides exists(): QDir takes an empty path for the current
    // directory, which would pass as a valid folder.
    return path && *path && QDir(QString::fromUtf8(path)).exists();
}

void KIVBasic::OutputPathInvalidMessage()
{
    blog(LOG_ERROR, "Recording stopped because of bad output path");
    KIVMessageBox::critical(this, LookupQText("Output.BadPath.Title"),
                            LookupQText("Output.BadPath.Text"));
}

void KIVBasic::DiskSpaceMessage()
{
    blog(LOG_ERROR, "Recording stopped because of low disk space");
    KIVMessageBox::critical(this, LookupQText("Output.RecordNoSpace.Title"),
                            LookupQText("Output.RecordNoSpace.Msg"));
}

bool KIVBasic::LowDiskSpace()
{
    const char *path = GetCurrentOutputPath();
    // A missing path is not reported as low space; in StartRecording the path check comes first
    // and catches it.
    return path && os_get_free_disk_space(path) < kMinFreeDiskSpace;
}

void KIVBasic::CheckDiskSpaceRemaining()
{
    if (!LowDiskSpace())
        return;
    // The timer stops first: the box below runs a nested event loop, and a
    // running timer would stack one box per second.
    if (diskFullTimer)
        diskFullTimer->stop();
    // Both file outputs are told to stop before the message opens, so that they do not wait for
    // the user to close it.
    StopRecording();
    QMetaObject::invokeMethod(this, "StopReplayBuffer", Qt::DirectConnection);
    DiskSpaceMessage();
}

void KIVBasic::StartRecording()
{
    if (!outputHandler || outputHandler->RecordingActive() || outputBlockCount > 0)
        return;

    // The path is checked before the space, because a missing folder has no meaningful amount of
    // free space.
    if (!OutputPathValid()) {
        OutputPathInvalidMessage();
        ui->recordButton->setChecked(false);
        return;
    }
    if (LowDiskSpace()) {
        DiskSpaceMessage();
        ui->recordButton->setChecked(false);
        return;
    }

    FireFrontendEvent(4);
    SaveProject();

    // Only a refused start is undone here. Text, style and timer wait for RecordingStart, which
    // comes when the output really runs.
    if (!outputHandler->StartRecording())
        ui->recordButton->setChecked(false);
}

void KIVBasic::StopRecording()
{
    SaveProject();
    // recordingStopping is false for the first request and true after RecordStopping, so the
    // handler can tell a repeated request from the first, as with StopStreaming.
    if (outputHandler && outputHandler->RecordingActive())
        outputHandler->StopRecording(recordingStopping);
    GiveBackOutputSleepInhibition();
}

void KIVBasic::RecordingStart()
{
    LiveStatusBar()->RecordingStarted(outputHandler ? outputHandler->recordOutput.get()
                                                    : nullptr);
    SetRecordButtonText(LookupQText("Basic.Main.StopRecording"));
    // Set explicitly, because a recording started together with a stream had no click to check the
    // button.
    ui->recordButton->setChecked(true);
    ui->recordButton->setStyleSheet(kRecordingStyle);

    // Resets what an earlier recording's RecordStopping left behind; RecordingStop does not clear
    // it, so this line is what makes the first stop request of each recording a normal one.
    recordingStopping = false;
    FireFrontendEvent(5);

    // The timer runs once a second during a recording; the test keeps an already running one from
    // being restarted.
    if (diskFullTimer && !diskFullTimer->isActive())
        diskFullTimer->start(1000);

    TakeOutputSleepInhibition();
    // Has to come when the handler already reports an active recording, since RecordingPausable
    // refuses otherwise.
    UpdatePause(true);
    blog(LOG_INFO, "==== Recording Start ===============================================");
}

void KIVBasic::RecordStopping()
{
    SetRecordButtonText(LookupQText("Basic.Main.StoppingRecording"));
    recordingStopping = true;
    FireFrontendEvent(6);
}

void KIVBasic::OutputStopNotice(bool critical, const char *title, const QString &text,
                                const char *trayText)
{
    // The tray gets the short text of trayText, not the longer one made for the box, which may
    // contain the engine's error.
    if (!isVisible() || destroying) {
        SysTrayNotify(LookupQText(trayText), QSystemTrayIcon::Warning);
        return;
    }
    if (critical)
        KIVMessageBox::critical(this, LookupQText(title), text);
    else
        KIVMessageBox::warning(this, LookupQText(title), text);
}

void KIVBasic::FileOutputStopNotice(int code, const QString &lastError, bool encodeErrorText)
{
    // Shared by the recording and the replay buffer. With encodeErrorText true an encoder failure
    // gets a warning with its own text; with false it leaves the switch and is reported like any
    // unknown code, as a critical general error.
    switch (code) {
    case KIV_OUTPUT_SUCCESS:
        return;
    case KIV_OUTPUT_UNSUPPORTED:
        OutputStopNotice(true, "Output.RecordFail.Title",
                         LookupQText("Output.RecordFail.Unsupported"),
                         "Output.RecordFail.Unsupported");
        return;
    case KIV_OUTPUT_NO_SPACE:
        OutputStopNotice(false, "Output.RecordNoSpace.Title",
                         LookupQText("Output.RecordNoSpace.Msg"), "Output.RecordNoSpace.Msg");
        return;
    case KIV_OUTPUT_ENCODE_ERROR:
        if (encodeErrorText) {
            OutputStopNotice(false, "Output.RecordError.Title",
                             LookupQText("Output.RecordError.EncodeErrorMsg"),
                             "Output.RecordError.Msg");
            return;
        }
        break;
    default:
        break;
    }
    QString text = LookupQText("Output.RecordError.Msg");
    // The engine's error follows after a blank line, and only if there is one.
    if (!lastError.isEmpty())
        text = QString("%1\n\n%2").arg(text, lastError);
    OutputStopNotice(true, "Output.RecordError.Title", text, "Output.RecordError.Msg");
}

void KIVBasic::RecordingStop(int code, QString last_error)
{
    LiveStatusBar()->RecordingStopped();

    SetRecordButtonText(LookupQText("Basic.Main.StartRecording"));
    ui->recordButton->setChecked(false);
    ui->recordButton->setStyleSheet(kRecordIdleStyle);
    blog(LOG_INFO, "==== Recording Stop ================================================");

    FileOutputStopNotice(code, last_error, true);

    FireFrontendEvent(7);
    if (diskFullTimer && diskFullTimer->isActive())
        diskFullTimer->stop();

    // No new window or question over a main window that is going.
    if (remuxAfterRecord && !destroying)
        AutoRemux();

    GiveBackOutputSleepInhibition();
    // Destroys the pause button, which has no use without a recording.
    pause.reset();

    // Comes last because the notice waits for the user; by now the recording's state has been
    // cleared. It is shown only for a recording that ended without an error, and not while the
    // window is being destroyed.
    if (code == KIV_OUTPUT_SUCCESS && outputHandler && !destroying) {
        ZQRecordSuccess notice;
        notice.execMsgInfo(QString::fromStdString(outputHandler->lastRecordingPath));
    }
}

void KIVBasic::AutoRemux()
{
    config_t *profile = Config();
    // Recordings made through the advanced FFmpeg type are left as they are.
    if (OutputModeIsAdvanced(profile) &&
        EqualsNoCase(config_get_string(profile, "AdvOut", "RecType"), "FFmpeg"))
        return;
    // The file actually written: the generated name may have been made
    // unique, and a replay-buffer start since then generates another one.
    const QFileInfo input(
        QString::fromStdString(outputHandler ? outputHandler->lastRecordingPath : ""));
    // An empty name means that no recording path is known; avi files are not remuxed.
    if (input.fileName().isEmpty() || input.suffix().compare("avi", Qt::CaseInsensitive) == 0)
        return;
    // completeBaseName() drops only the last suffix: "/videos/a.b.mkv" becomes "/videos/a.b.mp4".
    const QString output = input.path() + "/" + input.completeBaseName() + ".mp4";
    // A window of its own, separate from remuxWindow, so an automatic remux does not disturb one
    // the user has opened.
    auto *window = new KIVRemux(input.path().toUtf8().constData(), this, true);
    window->show();
    window->AutoRemux(input.filePath(), output);
}

void KIVBasic::on_actionRemux_triggered()
{
    // The window is created on first use; later calls bring the same one to the front.
    if (!remuxWindow)
        remuxWindow = new KIVRemux(GetCurrentOutputPath(), this);
    remuxWindow->show();
    remuxWindow->raise();
}

bool KIVBasic::RecordingPausable() const
{
    // Tested first, so the answer is also false for a recording that has ended since the button
    // was made.
    if (!RecordingActive())
        return false;
    config_t *profile = Config();
    if (OutputModeIsAdvanced(profile)) {
        // The type FFmpeg can be paused only while FFOutputToFile is off; the other advanced types
        // can unless RecEncoder is "none".
        if (EqualsNoCase(config_get_string(profile, "AdvOut", "RecType"), "FFmpeg"))
            return !config_get_bool(profile, "AdvOut", "FFOutputToFile");
        return !EqualsNoCase(config_get_string(profile, "AdvOut", "RecEncoder"), "none");
    }
    const char *quality = config_get_string(profile, "SimpleOutput", "RecQuality");
    // In simple mode only the quality "Stream" rules out pausing. A missing value counts as
    // pausable and must not reach strcmp.
    return !quality || strcmp(quality, "Stream") != 0;
}

void KIVBasic::UpdatePause(bool activate)
{
    // The old button is dropped both at the end of a recording and when the current settings do
    // not allow a pause.
    if (!activate || !RecordingPausable()) {
        pause.reset();
        return;
    }
    pause.reset(SmallOutputButton("Basic.Main.PauseRecording", "pauseIconSmall"));
    connect(pause.get(), &QAbstractButton::clicked, this, &KIVBasic::PauseToggled);
}

void KIVBasic::SetPaused(bool paused)
{
    // Nothing below runs unless the engine accepted the change, so button, tray icon, flag and
    // event do not show a pause that did not happen.
    if (!pause || !outputHandler || !outputHandler->recordOutput ||
        !kiv_output_pause(outputHandler->recordOutput.get(), paused))
        return;
    const char *text = paused ? "Basic.Main.UnpauseRecording" : "Basic.Main.PauseRecording";
    pause->setAccessibleName(LookupQText(text));
    pause->setToolTip(LookupQText(text));
    // Blocked so that adjusting the check mark does not send out toggled() as if the user had done
    // it.
    pause->blockSignals(true);
    pause->setChecked(paused);
    pause->blockSignals(false);
    if (trayIcon)
        trayIcon->setIcon(QIcon(paused ? ":/res/images/kiv_paused.png"
                                       : ":/res/images/tray_active.png"));
    recording_paused.exchange(paused);
    FireFrontendEvent(paused ? 27 : 28);
    // Covers a replay buffer that is already running when the recording pauses; StartReplayBuffer
    // covers the opposite order.
    if (paused && replaybuf_active)
        QMetaObject::invokeMethod(this, "ShowReplayBufferPauseWarning", Qt::DirectConnection);
}

void KIVBasic::PauseRecording()
{
    SetPaused(true);
}

void KIVBasic::UnpauseRecording()
{
    SetPaused(false);
}

void KIVBasic::PauseToggled()
{
    if (!pause || !outputHandler || !outputHandler->recordOutput)
        return;
    // Asks the engine and not the button, whose check mark the click has already flipped.
    if (kiv_output_paused(outputHandler->recordOutput.get()))
        UnpauseRecording();
    else
        PauseRecording();
}

/* ---------------- replay buffer ---------------- */

void KIVBasic::SetReplayBufferButtonText(const QString &text)
{
    if (replayBufferButton)
        replayBufferButton->setText(text);
    // The tray entry copies the button's text, so without a button it is left unchanged.
    if (sysTrayReplayBuffer && replayBufferButton)
        sysTrayReplayBuffer->setText(replayBufferButton->text());
}

void KIVBasic::ReplayBufferClicked()
{
    if (ReplayBufferActive())
        StopReplayBuffer();
    else
        StartReplayBuffer();
}

// A replay buffer only writes a file on its save hotkey, so one that has
// none is never started.
bool KIVBasic::ReplayBufferSaveBound()
{
    // Needs a replay output, which StartReplayBuffer has tested before. Both the hotkey data and
    // the array taken from it are references to be released, so the count is read first.
    kiv_data_t *hotkeys = kiv_hotkeys_save_output(outputHandler->replayOutput.get());
    kiv_data_array_t *bindings = kiv_data_get_array(hotkeys, "ReplayBuffer.Save");
    const bool bound = kiv_data_array_count(bindings) > 0;
    kiv_data_array_release(bindings);
    kiv_data_release(hotkeys);
    return bound;
}

void KIVBasic::StartReplayBuffer()
{
    if (!outputHandler || !outputHandler->replayOutput || outputHandler->ReplayBufferActive() ||
        outputBlockCount > 0)
        return;
    // Used by every refused start below, because a click has already checked the button.
    auto uncheck = [this] {
        if (replayBufferButton)
            replayBufferButton->setChecked(false);
    };
    if (!UIValidation::NoSourcesConfirmation(this)) {
        uncheck();
        return;
    }
    if (LowDiskSpace()) {
        DiskSpaceMessage();
        uncheck();
        return;
    }
    if (!ReplayBufferSaveBound()) {
        KIVMessageBox::information(this, LookupQText("Output.ReplayBuffer.NoHotkey.Title"),
                                   LookupQText("Output.ReplayBuffer.NoHotkey.Msg"));
        uncheck();
        return;
    }

    FireFrontendEvent(18);
    SaveProject();
    if (!outputHandler->StartReplayBuffer()) {
        uncheck();
        return;
    }
    // The recording may have been paused before the replay buffer started, in which case SetPaused
    // had no reason to warn.
    if (recording_paused)
        ShowReplayBufferPauseWarning();
}

void KIVBasic::StopReplayBuffer()
{
    if (!outputHandler || !outputHandler->replayOutput)
        return;
    SaveProject();
    // As with the other outputs, the flag is false for the first request and true once
    // ReplayBufferStopping has run.
    if (outputHandler->ReplayBufferActive())
        outputHandler->StopReplayBuffer(replayBufferStopping);
    GiveBackOutputSleepInhibition();
}

void KIVBasic::ReplayBufferSave()
{
    if (!outputHandler || !outputHandler->replayOutput || !outputHandler->ReplayBufferActive())
        return;
    // The call takes no arguments, but the call data still has to be set up and freed around it.
    calldata_t cd;
    calldata_init(&cd);
    proc_handler_call(kiv_output_get_proc_handler(outputHandler->replayOutput.get()), "save", &cd);
    calldata_free(&cd);
}

void KIVBasic::ReplayBufferStart()
{
    // These slots are posted by the engine's callbacks, so they check that the handler and its
    // replay output still exist when they run.
    if (!outputHandler || !outputHandler->replayOutput)
        return;
    SetReplayBufferButtonText(LookupQText("Basic.Main.StopReplayBuffer"));
    if (replayBufferButton)
        replayBufferButton->setChecked(true);
    replayBufferStopping = false;
    FireFrontendEvent(19);
    TakeOutputSleepInhibition();
    // Adds the save button; this needs ReplayBufferActive() to be true already.
    UpdateReplayBuffer(true);
    blog(LOG_INFO, "==== Replay Buffer Start ===========================================");
}

void KIVBasic::ReplayBufferStopping()
{
    if (!outputHandler || !outputHandler->replayOutput)
        return;
    SetReplayBufferButtonText(LookupQText("Basic.Main.StoppingReplayBuffer"));
    replayBufferStopping = true;
    FireFrontendEvent(20);
}

void KIVBasic::ReplayBufferStop(int code)
{
    if (!outputHandler || !outputHandler->replayOutput)
        return;
    SetReplayBufferButtonText(LookupQText("Basic.Main.StartReplayBuffer"));
    if (replayBufferButton)
        replayBufferButton->setChecked(false);
    blog(LOG_INFO, "==== Replay Buffer Stop ============================================");

    // The engine's last error is not shown for the replay buffer, nor has
    // it a text of its own for an encoder failure.
    FileOutputStopNotice(code, QString(), false);

    FireFrontendEvent(21);
    GiveBackOutputSleepInhibition();
    // Removes the save button, since there is nothing left to save.
    UpdateReplayBuffer(false);
}

void KIVBasic::UpdateReplayBuffer(bool activate)
{
    // Called with false this only removes the button; called with true it still makes none unless
    // the buffer is really active.
    if (!activate || !ReplayBufferActive()) {
        replay.reset();
        return;
    }
    replay.reset(SmallOutputButton("Basic.Main.SaveReplay", "replayIconSmall"));
    connect(replay.get(), &QAbstractButton::clicked, this, &KIVBasic::ReplayBufferSave);
    if (replayLayout)
        replayLayout->addWidget(replay.get());
}

void KIVBasic::ShowReplayBufferPauseWarning()
{
    if (config_get_bool(GetGlobalConfig(), "General", "WarnedAboutReplayBufferPausing"))
        return;
    // The lambda captures nothing because it runs later from the event loop; it looks up the main
    // window and the config at that time.
    auto warn = [] {
        QMessageBox box(App() ? App()->GetMainWindow() : nullptr);
        box.setWindowTitle(LookupQText("Output.ReplayBuffer.PauseWarning.Title"));
        box.setText(LookupQText("Output.ReplayBuffer.PauseWarning.Text"));
        box.setIcon(QMessageBox::Information);
        box.addButton(QMessageBox::Ok);
        // The message box takes ownership of the check box, so its state must be read before the
        // box goes out of scope.
        auto *dontShow = new QCheckBox(LookupQText("DoNotShowAgain"));
        box.setCheckBox(dontShow);
        box.exec();
        // Closing the box without the tick stores nothing, so the warning appears again the next
        // time.
        if (!dontShow->isChecked())
            return;
        config_t *global = GetGlobalConfig();
        config_set_bool(global, "General", "WarnedAboutReplayBufferPausing", true);
        // Written to disk at once, so the choice does not depend on a later save.
        config_save_safe(global, "tmp", nullptr);
    };
    // Queued so that the box opens only after the caller has finished; a direct call would hold up
    // the pause or start until the user answers.
    QMetaObject::invokeMethod(App(), "Exec", Qt::QueuedConnection, Q_ARG(VoidFunc, warn));
}
