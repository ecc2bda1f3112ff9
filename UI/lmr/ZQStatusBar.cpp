#include "ZQStatusBar.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <util/platform.h>

#include "BasicOutputHandler.h"
#include "KIVBasic.h"
#include "qt-wrappers.h"

QPointer<KIVBasic> m_mainWin;

namespace {

const int kStatusTickMs = 1000;
const int kWarningMs = 4000;
const int kGripWidth = 25;
const char *const kLabelsStyle = "QWidget>QLabel{font: 12px Microsoft YaHei;color: rgb(76, 76,76);}";

QWidget *NewGroup(QWidget *parent, QHBoxLayout **layout)
{
    auto *group = new QWidget(parent);
    *layout = new QHBoxLayout(group);
    return group;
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
    counter.StartCounting();
    tickTimer->start(kStatusTickMs);
    isActive = true;
    if (counter.Stream())
        ShowSignal(0);
}

void ZQStatusBar::Deactivate()
{
    if (!m_mainWin)
        return;
    if (!counter.Stream())
        counter.streamSeconds = 0;
    if (!counter.recordingOutput)
        counter.recordSeconds = 0;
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
    counter.ResetDelays();
    ShowSignal(0);
}

void ZQStatusBar::UpdateStatusBar()
{
    if (!m_mainWin)
        return;
    if (isLiving)
        UpdateSpeedStatus();
    if (counter.Stream())
        UpdateStreamTime();
    if (counter.recordingOutput)
        UpdateRecordTime();
    UpdateDroppedFrames();
    CheckEncoderOverload();
}

void ZQStatusBar::CheckEncoderOverload()
{
    if (!counter.EncoderOverloaded())
        return;
    warningTimer->start(kWarningMs);
    const QString text = tr("编码过载! 请下调低视频设置");
    if (messageLabel)
        messageLabel->setText(text);
    if (!m_mainWin->isVisible() && overloadTrayPending) {
        m_mainWin->SysTrayNotify(text, QSystemTrayIcon::Warning);
        overloadTrayPending = false;
    }
}

void ZQStatusBar::timerWarningDone()
{
    if (messageLabel)
        messageLabel->clear();
    warningTimer->stop();
}

void ZQStatusBar::UpdateSpeedStatus()
{
    kiv_output_t *stream = counter.Stream();
    if (!stream || !counter.RateDue())
        return;

    const uint64_t bytes = kiv_output_get_total_bytes(stream);
    // A counter that went backwards is tried again at the next tick.
    if (bytes < counter.bytesBefore)
        return;
    if (bytes == 0) {
        counter.bytesBefore = 0;
        return;
    }

    const double kbps = counter.TakeRate(bytes, os_gettime_ns());
    ShowSignal(SignalLevel(kbps));
    if (speedLabel)
        speedLabel->setText(QString::number(kbps, 'f', 0) + "kb/s");
}

void ZQStatusBar::UpdateStreamTime()
{
    m_mainWin->updateLiveTimeText(FormatRunningTime(++counter.streamSeconds));

    QString message;
    if (counter.reconnectCountdown > 0) {
        message = tr("断开, 重新连接在 %2 秒内 (尝试 %1)")
                      .arg(QString::number(counter.retryCount),
                           QString::number(counter.reconnectCountdown));
        --counter.reconnectCountdown;
    } else if (counter.retryCount > 0) {
        message = tr("尝试重新连接... (尝试 %1)").arg(counter.retryCount);
    }
    if (messageLabel)
        messageLabel->setText(message);

    if (counter.CountDownDelay())
        UpdateDelayMsg();
}

void ZQStatusBar::UpdateRecordTime()
{
    m_mainWin->updateRecordTimeText(FormatRunningTime(++counter.recordSeconds));
}

void ZQStatusBar::UpdateDroppedFrames()
{
    kiv_output_t *stream = counter.Stream();
    if (!stream)
        return;
    const int dropped = kiv_output_get_frames_dropped(stream);
    const int total = kiv_output_get_total_frames(stream);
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
    delayLabel->setText(counter.DelayText({tr("延迟 (在 %1 秒后开始)"), tr("延迟 (在 %1 秒后停止)"),
                                           tr("延迟 (在%1 秒后停止，在 %2 秒后开始)"),
                                           tr("延迟 (%1 秒")}));
}

/* ---------------- operations of the main window ---------------- */

void ZQStatusBar::StreamDelayStarting(int sec)
{
    BasicOutputHandler *handler = m_mainWin ? m_mainWin->GetOutputHandler() : nullptr;
    if (!handler)
        return;
    counter.DelayStarting(handler->streamOutput.get(), sec);
    UpdateDelayMsg();
    Activate();
}

void ZQStatusBar::StreamDelayStopping(int sec)
{
    counter.DelayStopping(sec);
    UpdateDelayMsg();
}

void ZQStatusBar::StreamStarted(kiv_output_t *output)
{
    counter.StreamStarted(output);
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
    if (counter.Stream()) {
        counter.StreamStopped();
        UpdateDelayMsg();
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
    counter.recordingOutput = output;
    Activate();
}

void ZQStatusBar::RecordingStopped()
{
    counter.recordingOutput = nullptr;
    Deactivate();
}

/* ---------------- reconnects ---------------- */

void ZQStatusBar::Reconnect(int seconds)
{
    if (!m_mainWin)
        return;
    if (counter.retryCount == 0)
        m_mainWin->SysTrayNotify(tr("已断开连接。 重新连接..."), QSystemTrayIcon::Warning);
    counter.Reconnecting(seconds);
    if (counter.Stream())
        UpdateDelayMsg();
}

void ZQStatusBar::ReconnectClear()
{
    counter.ClearReconnect();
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
    if (kiv_output_t *stream = counter.Stream()) {
        counter.delayTotal = int(kiv_output_get_active_delay(stream));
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
