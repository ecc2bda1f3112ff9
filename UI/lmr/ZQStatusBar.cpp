/*
 * Lays out three groups of labels in a status bar and fills them through hooks overridden from the
 * base class. The upload rate comes from the output's byte counter, is turned into kb/s and then
 * into a signal picture, but only between startLiving and stopLiving. Running times go to the main
 * window instead of a label, so setMainWindow has to come before the first of them is shown.
 * Overload and reconnect messages share one label, which a timer clears after an overload. Mouse
 * events passed to notifyEvent drive the resizing of the main window.
 */
#include "ZQStatusBar.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <util/platform.h>

#include "KIVBasic.h"
#include "qt-wrappers.h"

// Shared by all bars, not held per instance. As a QPointer it turns null by itself when the window
// is destroyed.
QPointer<KIVBasic> m_mainWin;

namespace {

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

ZQStatusBar::ZQStatusBar(QWidget *parent) : StreamStatusBar(parent)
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

    // Without a parent this timer is left to the destructor to delete. It repeats by default, so
    // timerWarningDone has to stop it.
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
    // A widget of another class gives null here, which also replaces a window set before.
    m_mainWin = qobject_cast<KIVBasic *>(window);
}

/* ---------------- helpers ---------------- */

int ZQStatusBar::SignalLevel(double kbps)
{
    // Tested from the highest limit down, so the first match wins: 600 passes over 2048 and 1024
    // and gives 3. Negative rates and NaN fail each comparison and end at 0.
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

KIVBasic *ZQStatusBar::MainWindow() const
{
    return m_mainWin;
}

QString ZQStatusBar::Text(Wording wording) const
{
    // In the order of Wording.
    static const char *const texts[] = {
        QT_TR_NOOP("已断开连接。 重新连接..."), QT_TR_NOOP("重连成功"),
        QT_TR_NOOP("断开, 重新连接在 %2 秒内 (尝试 %1)"), QT_TR_NOOP("尝试重新连接... (尝试 %1)"),
        QT_TR_NOOP("编码过载! 请下调低视频设置")};
    // The placeholders are filled by number, not by place: in the third text %2, the seconds,
    // stands before %1, the attempt.
    return tr(texts[int(wording)]);
}

/* ---------------- the tick ---------------- */

void ZQStatusBar::ShowStreamWaiting()
{
    ShowSignal(0);
}

void ZQStatusBar::ClearReadings()
{
    if (delayLabel)
        delayLabel->clear();
    if (droppedLabel)
        droppedLabel->clear();
    emit updateDanMuUIDroppedSignal("0", "0");
    ShowSignal(0);
}

void ZQStatusBar::ShowOverload(const QString &text)
{
    // Starting a running timer restarts it, so a repeated overload keeps the message for another
    // full 4 seconds.
    warningTimer->start(kWarningMs);
    if (messageLabel)
        messageLabel->setText(text);
}

void ZQStatusBar::timerWarningDone()
{
    if (messageLabel)
        messageLabel->clear();
    warningTimer->stop();
}

void ZQStatusBar::UpdateRate()
{
    if (!isLiving)
        return;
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

void ZQStatusBar::ShowStreamTime(int seconds)
{
    m_mainWin->updateLiveTimeText(FormatRunningTime(seconds));
}

void ZQStatusBar::ShowReconnectMessage(const QString &message)
{
    if (messageLabel)
        messageLabel->setText(message);
}

void ZQStatusBar::UpdateRecordTime()
{
    // The counter is raised before it is shown, so each call must stand for one second of
    // recording; the first call after a count of 59 shows 60 seconds.
    m_mainWin->updateRecordTimeText(FormatRunningTime(++counter.recordSeconds));
}

void ZQStatusBar::ShowDroppedFrames(kiv_output_t *, int dropped, int total)
{
    SetGrowingText(droppedLabel, DroppedFramesText(dropped, total));
    emit updateDanMuUIDroppedSignal(QString::number(dropped), DroppedShare(dropped, total));
}

QString ZQStatusBar::DroppedShare(int dropped, int total)
{
    // The casts keep the fraction that integer division would drop: 3 of 200 gives 1.5. The total
    // must not be 0, as 0 of 0 comes out as not a number.
    return QString::number(double(dropped) / double(total) * 100.0, 'f', 1);
}

QString ZQStatusBar::DroppedFramesText(int dropped, int total)
{
    // The engine's own count: a halved figure would hide real losses.
    return tr("丢帧 %1 (%2%)").arg(QString::number(dropped), DroppedShare(dropped, total));
}

void ZQStatusBar::ShowCPUUsage(const QString &cpu, const QString &fps)
{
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

void ZQStatusBar::startLiving()
{
    isLiving = true;
    if (messageGroup)
        messageGroup->show();
}

void ZQStatusBar::StreamStopped()
{
    // The base class goes first, so that what stopLiving sets is what stays on the bar.
    StreamStatusBar::StreamStopped();
    stopLiving();
}

void ZQStatusBar::stopLiving()
{
    // From here UpdateRate returns at once, so a late tick cannot overwrite the rate text and
    // picture set below.
    isLiving = false;
    if (messageGroup)
        messageGroup->hide();
    if (speedLabel)
        speedLabel->setText(tr("无连接"));
    ShowSignal(0);
}

/* ---------------- corner grip ---------------- */

void ZQStatusBar::notifyEvent(QEvent *event)
{
    // The position is read before the type is checked, so callers may pass mouse events only.
    auto *mouse = static_cast<QMouseEvent *>(event);
    const int x = qRound(mouse->localPos().x());
    const int y = qRound(mouse->localPos().y());

    switch (event->type()) {
    case QEvent::MouseMove:
        // On a bar 800 wide the grip starts at x 776. The flag is cleared only while no button is
        // held, so a drag that leaves the strip keeps its cursor.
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
        // inGrip comes from an earlier move event, so a press starts a resize only after the
        // pointer was seen over the grip.
        resizing = inGrip && m_mainWin;
        if (resizing) {
            // Anchors of the drag: pressed at x 790 and moved to 820, the window becomes 30 wider
            // than it was at the press.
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
