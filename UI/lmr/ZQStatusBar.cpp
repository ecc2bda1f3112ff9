#include "ZQStatusBar.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cmath>

#include <util/platform.h>

#include "BasicOutputHandler.h"
#include "KIVBasic.h"

QPointer<KIVBasic> m_mainWin;

namespace {

const int kTickMs = 1000;
const int kWarningMs = 4000;
const int kGripWidth = 25;
const char *const kLabelsStyle = "QWidget>QLabel{font: 12px Microsoft YaHei;color: rgb(76, 76,76);}";

QWidget *NewGroup(QWidget *parent, QHBoxLayout **layout)
{
    auto *group = new QWidget(parent);
    *layout = new QHBoxLayout(group);
    return group;
}

// Labels that carry changing numbers only grow, so the bar does not jitter.
void SetGrowingText(QLabel *label, const QString &text)
{
    if (!label)
        return;
    label->setText(text);
    label->setMinimumWidth(label->width());
}

} // namespace

ZQStatusBar::ZQStatusBar(QWidget *parent) : QStatusBar(parent)
{
    Q_INIT_RESOURCE(statusbar);

    QHBoxLayout *layout = nullptr;
    speedGroup = NewGroup(this, &layout);
    layout->setContentsMargins(3, 0, 13, 0);
    layout->setSpacing(5);
    signalIcon = new QLabel(speedGroup);
    signalIcon->setFixedSize(14, 10);
    signalIcon->setStyleSheet(SignalStyle(0));
    speedLabel = new QLabel(tr("无连接"), speedGroup);
    speedLabel->setStyleSheet("QLabel{font: 12px Microsoft YaHei;color: rgb(48, 176,234);}");
    speedLabel->setAlignment(Qt::AlignVCenter);
    layout->addWidget(signalIcon);
    layout->addWidget(speedLabel);

    statsGroup = NewGroup(this, &layout);
    statsGroup->setStyleSheet(kLabelsStyle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    cpuLabel = new QLabel("FPS:0.00 fps", statsGroup);
    droppedLabel = new QLabel(statsGroup);
    droppedLabel->setAlignment(Qt::AlignVCenter);
    delayLabel = new QLabel(statsGroup);
    layout->addWidget(cpuLabel);
    layout->addWidget(droppedLabel);
    layout->addWidget(delayLabel);

    messageGroup = NewGroup(this, &layout);
    messageGroup->setStyleSheet(kLabelsStyle);
    layout->setContentsMargins(0, 0, 0, 0);
    messageLabel = new QLabel(messageGroup);
    layout->addWidget(messageLabel);

    addWidget(speedGroup);
    addWidget(statsGroup);
    addWidget(messageGroup);
    setContentsMargins(13, 0, 0, 0);

    warningTimer = new QTimer();
    connect(warningTimer, &QTimer::timeout, this, &ZQStatusBar::timerWarningDone);
}

ZQStatusBar::~ZQStatusBar()
{
    // No engine callback may reach a bar that is gone.
    if (liveOutput) {
        ConnectStreamSignals(false);
        kiv_output_release(liveOutput);
        liveOutput = nullptr;
    }
    if (warningTimer->isActive())
        warningTimer->stop();
    delete warningTimer;
}

void ZQStatusBar::setMainWindow(QWidget *window)
{
    m_mainWin = qobject_cast<KIVBasic *>(window);
}

/* ---------------- helpers ---------------- */

QString ZQStatusBar::FormatRunningTime(int seconds)
{
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

int ZQStatusBar::SignalLevel(double kbps)
{
    if (kbps >= 2048)
        return 5;
    if (kbps >= 1024)
        return 4;
    if (kbps >= 512)
        return 3;
    if (kbps >= 256)
        return 2;
    if (kbps >= 0)
        return 1;
    return 0;
}

QString ZQStatusBar::SignalStyle(int level)
{
    return QString("QLabel {border-image: url(:/res/lmrImages/sign_%1.png);}").arg(level);
}

void ZQStatusBar::ShowSignal(int level)
{
    if (signalIcon)
        signalIcon->setStyleSheet(SignalStyle(level));
}

bool ZQStatusBar::AnyOutputActive() const
{
    BasicOutputHandler *handler = m_mainWin ? m_mainWin->GetOutputHandler() : nullptr;
    return handler && handler->AnyOutputActive();
}

/* ---------------- the tick ---------------- */

void ZQStatusBar::Activate()
{
    if (isActive)
        return;
    tickTimer = new QTimer(this);
    connect(tickTimer.data(), &QTimer::timeout, this, &ZQStatusBar::UpdateStatusBar);

    video_t *video = kiv_get_video();
    skippedAtStart = int(video_output_get_skipped_frames(video));
    framesAtStart = int(video_output_get_total_frames(video));
    streamSeconds = 0;
    recordSeconds = 0;
    skippedSeen = 0;

    tickTimer->start(kTickMs);
    isActive = true;
    if (liveOutput)
        ShowSignal(0);
}

void ZQStatusBar::Deactivate()
{
    if (!m_mainWin)
        return;
    if (!liveOutput)
        streamSeconds = 0;
    if (!recordingOutput)
        recordSeconds = 0;
    if (AnyOutputActive())
        return;

    delete tickTimer;
    if (delayLabel)
        delayLabel->clear();
    if (droppedLabel)
        droppedLabel->clear();
    emit updateDanMuUIDroppedSignal("0", "0");

    isActive = false;
    overloadTrayPending = true;
    reconnectCountdown = 0;
    delayTotal = 0;
    delayStartIn = 0;
    delayStopIn = 0;
    ShowSignal(0);
}

void ZQStatusBar::UpdateStatusBar()
{
    if (!m_mainWin)
        return;
    if (isLiving)
        UpdateSpeedStatus();
    if (liveOutput)
        UpdateStreamTime();
    if (recordingOutput)
        UpdateRecordTime();
    UpdateDroppedFrames();
    CheckEncoderOverload();
}

void ZQStatusBar::CheckEncoderOverload()
{
    video_t *video = kiv_get_video();
    const int skipped = int(video_output_get_skipped_frames(video)) - skippedAtStart;
    const int frames = int(video_output_get_total_frames(video)) - framesAtStart;
    const double percent = double(skipped) / double(frames) * 100.0;

    if (skipped - skippedSeen > 10 && percent >= double(0.1f)) {
        warningTimer->start(kWarningMs);
        const QString text = tr("编码过载! 请下调低视频设置");
        if (messageLabel)
            messageLabel->setText(text);
        if (!m_mainWin->isVisible() && overloadTrayPending) {
            m_mainWin->SysTrayNotify(text, QSystemTrayIcon::Warning);
            overloadTrayPending = false;
        }
    }
    skippedSeen = skipped;
}

void ZQStatusBar::timerWarningDone()
{
    if (messageLabel)
        messageLabel->clear();
    warningTimer->stop();
}

void ZQStatusBar::UpdateSpeedStatus()
{
    if (!liveOutput)
        return;
    if (speedTicks++ <= 0)
        return;

    const uint64_t bytes = kiv_output_get_total_bytes(liveOutput);
    const uint64_t now = os_gettime_ns();
    if (bytes < bytesBefore)
        return;
    if (bytes == 0) {
        bytesBefore = 0;
        return;
    }

    const double seconds = double(now - bytesBeforeTime) / 1000000000.0;
    const double kbps = double(bytes - bytesBefore) * 8.0 / seconds / 1000.0;
    ShowSignal(SignalLevel(kbps));
    if (speedLabel)
        speedLabel->setText(QString::number(kbps, 'f', 0) + "kb/s");

    bytesBefore = bytes;
    bytesBeforeTime = now;
    speedTicks = 0;
}

void ZQStatusBar::UpdateStreamTime()
{
    ++streamSeconds;
    m_mainWin->updateLiveTimeText(FormatRunningTime(streamSeconds));

    if (messageLabel) {
        if (reconnectCountdown > 0) {
            messageLabel->setText(tr("断开, 重新连接在 %2 秒内 (尝试 %1)")
                                      .arg(QString::number(retryCount),
                                           QString::number(reconnectCountdown)));
            --reconnectCountdown;
        } else if (retryCount > 0) {
            messageLabel->setText(tr("尝试重新连接... (尝试 %1)").arg(retryCount));
        } else {
            messageLabel->clear();
        }
    } else if (reconnectCountdown > 0) {
        --reconnectCountdown;
    }

    if (delayStopIn > 0) {
        --delayStopIn;
        if (delayStartIn > 0)
            --delayStartIn;
        UpdateDelayMsg();
    } else if (delayStartIn > 0) {
        --delayStartIn;
        UpdateDelayMsg();
    }
}

void ZQStatusBar::UpdateRecordTime()
{
    ++recordSeconds;
    m_mainWin->updateRecordTimeText(FormatRunningTime(recordSeconds));
}

void ZQStatusBar::UpdateDroppedFrames()
{
    if (!liveOutput)
        return;
    const int dropped = kiv_output_get_frames_dropped(liveOutput);
    const int total = kiv_output_get_total_frames(liveOutput);
    if (total == 0)
        return;

    SetGrowingText(droppedLabel, DroppedFramesText(dropped, total));
    emit updateDanMuUIDroppedSignal(QString::number(dropped), DroppedShare(dropped, total));
}

QString ZQStatusBar::DroppedShare(int dropped, int total)
{
    return QString::number(double(dropped) / double(total) * 100.0, 'f', 1);
}

QString ZQStatusBar::DroppedFramesText(int dropped, int total)
{
    // The engine's own count: a halved figure would hide real losses.
    return tr("丢帧 %1 (%2%)").arg(QString::number(dropped), DroppedShare(dropped, total));
}

void ZQStatusBar::UpdateCPUUsage()
{
    if (!m_mainWin)
        return;
    const QString cpu =
        QString::number(os_cpu_usage_info_query(m_mainWin->GetCpuUsageInfo()), 'f', 1);
    const QString fps = QString::number(kiv_get_active_fps(), 'f', 2);
    SetGrowingText(cpuLabel, "CPU: " + cpu + "%,   " + fps + " fps");
    emit updateDanMuUISystemInfoSignal(cpu, fps);
}

void ZQStatusBar::UpdateDelayMsg()
{
    if (!delayLabel)
        return;
    QString text;
    if (delayTotal == 0)
        text.clear();
    else if (delayStartIn > 0 && delayStopIn == 0)
        text = tr("延迟 (在 %1 秒后开始)").arg(delayStartIn);
    else if (delayStartIn == 0 && delayStopIn > 0)
        text = tr("延迟 (在 %1 秒后停止)").arg(delayStopIn);
    else if (delayStartIn > 0 && delayStopIn > 0)
        text = tr("延迟 (在%1 秒后停止，在 %2 秒后开始)")
                   .arg(QString::number(delayStopIn), QString::number(delayStartIn));
    else
        text = tr("延迟 (%1 秒").arg(delayTotal);
    delayLabel->setText(text);
}

/* ---------------- operations of the main window ---------------- */

void ZQStatusBar::StreamDelayStarting(int sec)
{
    BasicOutputHandler *handler = m_mainWin ? m_mainWin->GetOutputHandler() : nullptr;
    if (!handler)
        return;
    kiv_output_t *output = handler->streamOutput.get();
    if (output != liveOutput) {
        if (liveOutput) {
            ConnectStreamSignals(false);
            kiv_output_release(liveOutput);
        }
        liveOutput = output;
        if (liveOutput)
            kiv_output_addref(liveOutput);
    }
    delayStartIn = delayTotal = sec;
    UpdateDelayMsg();
    Activate();
}

void ZQStatusBar::StreamDelayStopping(int sec)
{
    delayStopIn = delayTotal = sec;
    UpdateDelayMsg();
}

void ZQStatusBar::ConnectStreamSignals(bool connect)
{
    signal_handler_t *handler = kiv_output_get_signal_handler(liveOutput);
    if (!handler)
        return;
    if (connect) {
        signal_handler_connect(handler, "reconnect", KIVOutputReconnect, this);
        signal_handler_connect(handler, "reconnect_success", KIVOutputReconnectSuccess, this);
    } else {
        signal_handler_disconnect(handler, "reconnect", KIVOutputReconnect, this);
        signal_handler_disconnect(handler, "reconnect_success", KIVOutputReconnectSuccess, this);
    }
}

void ZQStatusBar::StreamStarted(kiv_output_t *output)
{
    // A delayed start already watches this output; watch it once only.
    if (liveOutput) {
        ConnectStreamSignals(false);
        kiv_output_release(liveOutput);
    }
    // The bar keeps the output alive while it is connected to its signals.
    liveOutput = output;
    if (liveOutput)
        kiv_output_addref(liveOutput);
    ConnectStreamSignals(true);

    retryCount = 0;
    bytesBefore = 0;
    bytesBeforeTime = os_gettime_ns();
    Activate();
}

void ZQStatusBar::startLiving()
{
    isLiving = true;
    if (messageGroup)
        messageGroup->show();
}

void ZQStatusBar::StreamStopped()
{
    if (liveOutput) {
        ConnectStreamSignals(false);
        ReconnectClear();
        kiv_output_release(liveOutput);
        liveOutput = nullptr;
        clearMessage();
        Deactivate();
    }
    stopLiving();
}

void ZQStatusBar::stopLiving()
{
    isLiving = false;
    if (messageGroup)
        messageGroup->hide();
    if (speedLabel)
        speedLabel->setText(tr("无连接"));
    ShowSignal(0);
}

void ZQStatusBar::RecordingStarted(kiv_output_t *output)
{
    recordingOutput = output;
    Activate();
}

void ZQStatusBar::RecordingStopped()
{
    recordingOutput = nullptr;
    Deactivate();
}

/* ---------------- reconnects ---------------- */

void ZQStatusBar::KIVOutputReconnect(void *data, calldata_t *params)
{
    long long seconds = 0;
    calldata_get_data(params, "timeout_sec", &seconds, sizeof(seconds));
    QMetaObject::invokeMethod(static_cast<ZQStatusBar *>(data), "Reconnect",
                              Q_ARG(int, int(seconds)));
}

void ZQStatusBar::KIVOutputReconnectSuccess(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<ZQStatusBar *>(data), "ReconnectSuccess");
}

void ZQStatusBar::Reconnect(int seconds)
{
    if (!m_mainWin)
        return;
    if (retryCount == 0)
        m_mainWin->SysTrayNotify(tr("已断开连接。 重新连接..."), QSystemTrayIcon::Warning);
    reconnectCountdown = seconds;
    if (liveOutput) {
        delayTotal = int(kiv_output_get_active_delay(liveOutput));
        UpdateDelayMsg();
        ++retryCount;
    }
}

void ZQStatusBar::ReconnectClear()
{
    retryCount = 0;
    reconnectCountdown = 0;
    speedTicks = -1;
    bytesBefore = 0;
    bytesBeforeTime = os_gettime_ns();
    delayTotal = 0;
    UpdateDelayMsg();
}

void ZQStatusBar::ReconnectSuccess()
{
    if (!m_mainWin)
        return;
    const QString text = tr("重连成功");
    showMessage(text, kWarningMs);
    m_mainWin->SysTrayNotify(text, QSystemTrayIcon::Information);
    ReconnectClear();
    if (liveOutput) {
        delayTotal = int(kiv_output_get_active_delay(liveOutput));
        UpdateDelayMsg();
    }
}

/* ---------------- corner grip ---------------- */

void ZQStatusBar::notifyEvent(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    const int x = qRound(mouse->localPos().x());
    const int y = qRound(mouse->localPos().y());

    switch (event->type()) {
    case QEvent::MouseMove:
        if (x > width() - kGripWidth) {
            setCursor(Qt::SizeFDiagCursor);
            inGrip = true;
        } else if (mouse->buttons() == Qt::NoButton) {
            setCursor(Qt::ArrowCursor);
            inGrip = false;
        }
        if (resizing && m_mainWin) {
            // The bar moves down with the window's bottom edge, so the height
            // grows by the step since the last move; its left edge stays.
            m_mainWin->setGeometry(pressWinX, pressWinY, pressWinWidth + (x - pressX),
                                   m_mainWin->height() + (y - pressY));
        }
        break;
    case QEvent::MouseButtonPress:
        gripPressed = true;
        resizing = inGrip && m_mainWin;
        if (resizing) {
            pressX = x;
            pressY = y;
            pressWinX = m_mainWin->x();
            pressWinY = m_mainWin->y();
            pressWinWidth = m_mainWin->width();
            pressWinHeight = m_mainWin->height();
        }
        break;
    case QEvent::MouseButtonRelease:
        gripPressed = false;
        resizing = false;
        break;
    default:
        break;
    }
}
