#include "KIVBasicStatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <util/platform.h>

#include "BasicOutputHandler.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "ZQStatusBar.h"
#include "qt-wrappers.h"

namespace {

const int kTickMs = 1000;
const int kMessageMs = 4000;

QLabel *NewLabel(QWidget *parent, const QString &text, int indent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight);
    label->setAlignment(Qt::AlignVCenter);
    if (indent >= 0)
        label->setIndent(indent);
    return label;
}

QPixmap FilledSquare(const QColor &color)
{
    QPixmap square(20, 20);
    square.fill(color);
    return square;
}

QString RunningTime(const char *prefix, int seconds)
{
    return QString(prefix) + ZQStatusBar::FormatRunningTime(seconds);
}

} // namespace

KIVBasicStatusBar::KIVBasicStatusBar(QWidget *parent)
    : QStatusBar(parent),
      delayLabel(NewLabel(this, QString(), 20)),
      droppedLabel(NewLabel(this, QString(), 20)),
      streamTimeLabel(NewLabel(this, "LIVE: 00:00:00", 20)),
      recordTimeLabel(NewLabel(this, "REC: 00:00:00", 20)),
      cpuLabel(NewLabel(this, "CPU: 0.0%, 0.00 fps", 20)),
      bitrateLabel(NewLabel(this, QString(), 10)),
      congestionSquare(new QLabel(this)),
      squareClear(FilledSquare(QColor(0, 0, 0, 0))),
      squareGreen(FilledSquare(QColor(0, 255, 0))),
      squareGrey(FilledSquare(QColor(72, 72, 72))),
      squareRed(FilledSquare(QColor(255, 0, 0)))
{
    congestionSquare->setPixmap(squareClear);

    auto *rateWidget = new QWidget(this);
    auto *rateLayout = new QHBoxLayout(rateWidget);
    rateLayout->setContentsMargins(0, 0, 0, 0);
    congestionSquare->setParent(rateWidget);
    bitrateLabel->setParent(rateWidget);
    rateLayout->addWidget(congestionSquare);
    rateLayout->addWidget(bitrateLabel);

    addPermanentWidget(droppedLabel);
    addPermanentWidget(streamTimeLabel);
    addPermanentWidget(recordTimeLabel);
    addPermanentWidget(cpuLabel);
    addPermanentWidget(delayLabel);
    addPermanentWidget(rateWidget);
}

KIVBasicStatusBar::~KIVBasicStatusBar() = default;

KIVBasic *KIVBasicStatusBar::MainWindow() const
{
    return qobject_cast<KIVBasic *>(parentWidget());
}

QColor KIVBasicStatusBar::CongestionColor(float congestion, float before)
{
    float avg = (congestion + before) * 0.5f;
    avg = std::max(avg, congestion);
    avg = std::min(avg, 1.0f);
    if (avg < 0.0001f)
        return QColor(0, 255, 0);
    if (std::fabs(avg - 1.0f) < 0.0001f)
        return QColor(255, 0, 0);
    return QColor(int(std::min(1.0f, avg * 2.0f) * 255.0f),
                  int(std::min(1.0f, (1.0f - avg) * 2.0f) * 255.0f), 0);
}

/* ---------------- the tick ---------------- */

void KIVBasicStatusBar::Activate()
{
    if (isActive)
        return;
    tickTimer = new QTimer(this);
    connect(tickTimer.data(), &QTimer::timeout, this, &KIVBasicStatusBar::UpdateStatusBar);
    counter.StartCounting();
    tickTimer->start(kTickMs);
    isActive = true;
    if (counter.Stream())
        congestionSquare->setPixmap(squareGrey);
}

void KIVBasicStatusBar::Deactivate()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    if (!counter.Stream()) {
        streamTimeLabel->setText("LIVE: 00:00:00");
        counter.streamSeconds = 0;
    }
    if (!counter.recordingOutput) {
        recordTimeLabel->setText("REC: 00:00:00");
        counter.recordSeconds = 0;
    }
    BasicOutputHandler *handler = main->GetOutputHandler();
    if (handler && handler->AnyOutputActive())
        return;

    delete tickTimer;
    delayLabel->clear();
    droppedLabel->clear();
    bitrateLabel->clear();
    isActive = false;
    overloadTrayPending = true;
    counter.ResetDelays();
    congestionSquare->setPixmap(squareClear);
}

void KIVBasicStatusBar::UpdateStatusBar()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    UpdateBandwidth();
    if (counter.Stream())
        UpdateStreamTime();
    if (counter.recordingOutput)
        UpdateRecordTime();
    UpdateDroppedFrames();

    if (!counter.EncoderOverloaded())
        return;
    const QString text = LookupQText("HighResourceUsage");
    showMessage(text, kMessageMs);
    if (!main->isVisible() && overloadTrayPending) {
        main->SysTrayNotify(text, QSystemTrayIcon::Warning);
        overloadTrayPending = false;
    }
}

void KIVBasicStatusBar::UpdateBandwidth()
{
    kiv_output_t *stream = counter.Stream();
    if (!stream || !counter.RateDue())
        return;

    uint64_t bytes = kiv_output_get_total_bytes(stream);
    // A counter that went backwards counts as 0 and restarts the reference.
    if (bytes < counter.bytesBefore)
        bytes = 0;
    if (bytes == 0)
        counter.bytesBefore = 0;
    const double kbps = counter.TakeRate(bytes, os_gettime_ns());
    SetGrowingText(bitrateLabel, "kb/s: " + QString::number(kbps, 'f', 0));
}

void KIVBasicStatusBar::UpdateCPUUsage()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    const double cpu = os_cpu_usage_info_query(main->GetCpuUsageInfo());
    SetGrowingText(cpuLabel, "CPU: " + QString::number(cpu, 'f', 1) + "%, " +
                                 QString::number(kiv_get_active_fps(), 'f', 2) + " fps");
}

void KIVBasicStatusBar::UpdateStreamTime()
{
    SetGrowingText(streamTimeLabel, RunningTime("LIVE: ", ++counter.streamSeconds));

    if (counter.reconnectCountdown > 0) {
        showMessage(LookupQText("Basic.StatusBar.Reconnecting")
                        .arg(QString::number(counter.retryCount),
                             QString::number(counter.reconnectCountdown)));
        --counter.reconnectCountdown;
    } else if (counter.retryCount > 0) {
        showMessage(LookupQText("Basic.StatusBar.AttemptingReconnect").arg(counter.retryCount));
    }

    if (counter.CountDownDelay())
        UpdateDelayMsg();
}

void KIVBasicStatusBar::UpdateRecordTime()
{
    if (recording_paused) {
        SetGrowingText(recordTimeLabel, "REC: PAUSED");
        return;
    }
    SetGrowingText(recordTimeLabel, RunningTime("REC: ", ++counter.recordSeconds));
}

void KIVBasicStatusBar::UpdateDroppedFrames()
{
    kiv_output_t *stream = counter.Stream();
    if (!stream)
        return;
    const int dropped = kiv_output_get_frames_dropped(stream);
    const int total = kiv_output_get_total_frames(stream);
    if (total == 0)
        return;

    const double percent = double(dropped) / double(total) * 100.0;
    SetGrowingText(droppedLabel, LookupQText("DroppedFrames")
                                     .arg(QString::number(dropped),
                                          QString::number(percent, 'f', 1)));
    UpdateCongestion(stream);
}

void KIVBasicStatusBar::UpdateCongestion(kiv_output_t *stream)
{
    const float congestion = kiv_output_get_congestion(stream);
    const QColor color = CongestionColor(congestion, congestionBefore);
    if (color == QColor(0, 255, 0))
        congestionSquare->setPixmap(squareGreen);
    else if (color == QColor(255, 0, 0))
        congestionSquare->setPixmap(squareRed);
    else
        congestionSquare->setPixmap(FilledSquare(color));
    congestionBefore = congestion;
}

void KIVBasicStatusBar::UpdateDelayMsg()
{
    delayLabel->setText(counter.DelayText({LookupQText("Basic.StatusBar.DelayStartingIn"),
                                           LookupQText("Basic.StatusBar.DelayStoppingIn"),
                                           LookupQText("Basic.StatusBar.DelayStartingStoppingIn"),
                                           LookupQText("Basic.StatusBar.Delay")}));
}

/* ---------------- operations of the main window ---------------- */

void KIVBasicStatusBar::StreamDelayStarting(int sec)
{
    KIVBasic *main = MainWindow();
    BasicOutputHandler *handler = main ? main->GetOutputHandler() : nullptr;
    if (!handler)
        return;
    counter.DelayStarting(handler->streamOutput.get(), sec);
    UpdateDelayMsg();
    Activate();
}

void KIVBasicStatusBar::StreamDelayStopping(int sec)
{
    counter.DelayStopping(sec);
    UpdateDelayMsg();
}

void KIVBasicStatusBar::StreamStarted(kiv_output_t *output)
{
    counter.StreamStarted(output);
    Activate();
}

void KIVBasicStatusBar::StreamStopped()
{
    if (!counter.Stream())
        return;
    counter.StreamStopped();
    UpdateDelayMsg();
    clearMessage();
    Deactivate();
}

void KIVBasicStatusBar::RecordingStarted(kiv_output_t *output)
{
    counter.recordingOutput = output;
    Activate();
}

void KIVBasicStatusBar::RecordingStopped()
{
    counter.recordingOutput = nullptr;
    Deactivate();
}

/* ---------------- reconnects ---------------- */

void KIVBasicStatusBar::Reconnect(int seconds)
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    if (counter.retryCount == 0)
        main->SysTrayNotify(LookupQText("Basic.SystemTray.Message.Reconnecting"),
                            QSystemTrayIcon::Warning);
    counter.Reconnecting(seconds);
    if (counter.Stream())
        UpdateDelayMsg();
}

void KIVBasicStatusBar::ReconnectClear()
{
    counter.ClearReconnect();
    UpdateDelayMsg();
}

void KIVBasicStatusBar::ReconnectSuccess()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    const QString text = LookupQText("Basic.StatusBar.ReconnectSuccessful");
    showMessage(text, kMessageMs);
    main->SysTrayNotify(text, QSystemTrayIcon::Information);
    ReconnectClear();
    if (kiv_output_t *stream = counter.Stream()) {
        counter.delayTotal = int(kiv_output_get_active_delay(stream));
        UpdateDelayMsg();
    }
}
