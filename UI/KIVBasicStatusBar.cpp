/*
 * Turns the state of the live and recording outputs into label texts, once a second. Calls from
 * outside set liveOutput or recordingOutput and start one shared timer through Activate; the tick
 * then refreshes times, upload rate, dropped frames and delay, and Deactivate removes the timer
 * when no output is active. The live output is held by reference count, and its reconnect signals
 * are passed on to slots by name so that they run on the bar's own thread. Delay and reconnect
 * countdowns advance in the live part of the tick, so they stand still without a live output.
 */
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

namespace {

// The running times and countdowns add or subtract one per tick and treat it as a second, so
// another interval here would make them run wrong.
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

// Labels that carry changing numbers only grow, so the bar does not jitter.
void SetGrowingText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setMinimumWidth(label->width());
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
    // The transparent square has the same 20 by 20 size as the coloured ones, so the layout does
    // not shift when a colour appears.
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

KIVBasicStatusBar::~KIVBasicStatusBar()
{
    // No engine callback may reach a bar that is gone.
    if (liveOutput) {
        // Disconnecting looks up the signal handler through liveOutput, so it has to come before
        // the release.
        ConnectStreamSignals(false);
        kiv_output_release(liveOutput);
    }
}

KIVBasic *KIVBasicStatusBar::MainWindow() const
{
    // Gives null when the parent is not a KIVBasic, for example after the bar is put into another
    // container. Callers then return early, and Deactivate leaves the timer running.
    return qobject_cast<KIVBasic *>(parentWidget());
}

QColor KIVBasicStatusBar::CongestionColor(float congestion, float before)
{
    float avg = (congestion + before) * 0.5f;
    // Taking the larger value makes the colour rise at once but fall gradually. Going from 0.25 to
    // 0.75 has a mean of 0.5, but 0.75 is used: red 255, green 127. Going back from 0.75 to 0.25
    // uses the mean 0.5: red 255, green 255, which is yellow.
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
    // A second output that starts while the bar is active joins the running timer; resetting the
    // counters here would set the first output's time back to zero.
    if (isActive)
        return;
    tickTimer = new QTimer(this);
    connect(tickTimer.data(), &QTimer::timeout, this, &KIVBasicStatusBar::UpdateStatusBar);

    video_t *video = kiv_get_video();
    // The engine's counters do not start with the output, so the values at this moment are kept
    // and subtracted on each tick.
    skippedAtStart = int(video_output_get_skipped_frames(video));
    framesAtStart = int(video_output_get_total_frames(video));
    streamSeconds = 0;
    recordSeconds = 0;
    skippedSeen = 0;

    tickTimer->start(kTickMs);
    isActive = true;
    if (liveOutput)
        congestionSquare->setPixmap(squareGrey);
}

void KIVBasicStatusBar::Deactivate()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    // An output that has ended gets its time reset even when another one still runs. The shared
    // parts below are cleared only after the handler reports no active output.
    if (!liveOutput) {
        streamTimeLabel->setText("LIVE: 00:00:00");
        streamSeconds = 0;
    }
    if (!recordingOutput) {
        recordTimeLabel->setText("REC: 00:00:00");
        recordSeconds = 0;
    }
    BasicOutputHandler *handler = main->GetOutputHandler();
    if (handler && handler->AnyOutputActive())
        return;

    // Deleting the timer ends the ticks and turns the QPointer null; the next Activate makes a new
    // one.
    delete tickTimer;
    delayLabel->clear();
    droppedLabel->clear();
    bitrateLabel->clear();
    isActive = false;
    overloadTrayPending = true;
    reconnectCountdown = 0;
    delayTotal = 0;
    delayStartIn = 0;
    delayStopIn = 0;
    congestionSquare->setPixmap(squareClear);
}

void KIVBasicStatusBar::UpdateStatusBar()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    UpdateBandwidth();
    if (liveOutput)
        UpdateStreamTime();
    if (recordingOutput)
        UpdateRecordTime();
    UpdateDroppedFrames();

    video_t *video = kiv_get_video();
    const int skipped = int(video_output_get_skipped_frames(video)) - skippedAtStart;
    const int frames = int(video_output_get_total_frames(video)) - framesAtStart;
    const double percent = double(skipped) / double(frames) * 100.0;
    // Warns on a burst, not on a slow trickle: more than 10 frames skipped since the last tick and
    // about 0.1% or more since the start. With 12 skipped in one tick, 6000 frames give 0.2% and a
    // warning, 20000 give 0.06% and none. The tray notice appears once, and only while the window
    // is hidden, until Deactivate arms it again.
    if (skipped - skippedSeen > 10 && percent >= double(0.1f)) {
        const QString text = LookupQText("HighResourceUsage");
        showMessage(text, kMessageMs);
        if (!main->isVisible() && overloadTrayPending) {
            main->SysTrayNotify(text, QSystemTrayIcon::Warning);
            overloadTrayPending = false;
        }
    }
    skippedSeen = skipped;
}

void KIVBasicStatusBar::UpdateBandwidth()
{
    if (!liveOutput)
        return;
    // Measures on every second tick: from 0 the first call returns and leaves 1, the next one
    // measures and sets 0 again. ReconnectClear sets -1, which adds one more tick of waiting.
    if (speedTicks++ <= 0)
        return;

    uint64_t bytes = kiv_output_get_total_bytes(liveOutput);
    const uint64_t now = os_gettime_ns();
    // A total below the last one means the output began counting anew. Both values then become 0,
    // so the unsigned subtraction below cannot wrap round to a huge rate.
    if (bytes < bytesBefore)
        bytes = 0;
    if (bytes == 0)
        bytesBefore = 0;

    const double seconds = double(now - bytesBeforeTime) / 1000000000.0;
    // 1,500,000 bytes in 2 seconds are 12,000,000 bits, which gives 6000 kb/s.
    const double kbps = double(bytes - bytesBefore) * 8.0 / seconds / 1000.0;
    SetGrowingText(bitrateLabel, "kb/s: " + QString::number(kbps, 'f', 0));

    bytesBefore = bytes;
    bytesBeforeTime = now;
    speedTicks = 0;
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
    ++streamSeconds;
    SetGrowingText(streamTimeLabel, RunningTime("LIVE: ", streamSeconds));

    // With a timeout of 10 the message counts 10 down to 1, then changes to the attempt text. That
    // text is shown again on each tick until retryCount goes back to 0.
    if (reconnectCountdown > 0) {
        showMessage(QString::fromUtf8(LookupText("Basic.StatusBar.Reconnecting"))
                        .arg(QString::number(retryCount), QString::number(reconnectCountdown)));
        --reconnectCountdown;
    } else if (retryCount > 0) {
        showMessage(QString::fromUtf8(LookupText("Basic.StatusBar.AttemptingReconnect"))
                        .arg(retryCount));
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

void KIVBasicStatusBar::UpdateRecordTime()
{
    // The count stands still during a pause and goes on from the same second afterwards.
    if (recording_paused) {
        SetGrowingText(recordTimeLabel, "REC: PAUSED");
        return;
    }
    ++recordSeconds;
    SetGrowingText(recordTimeLabel, RunningTime("REC: ", recordSeconds));
}

void KIVBasicStatusBar::UpdateDroppedFrames()
{
    if (!liveOutput)
        return;
    const int dropped = kiv_output_get_frames_dropped(liveOutput);
    const int total = kiv_output_get_total_frames(liveOutput);
    // Before the first frame there is no percentage to form, and the square keeps its colour.
    if (total == 0)
        return;

    const double percent = double(dropped) / double(total) * 100.0;
    SetGrowingText(droppedLabel, QString::fromUtf8(LookupText("DroppedFrames"))
                                     .arg(QString::number(dropped),
                                          QString::number(percent, 'f', 1)));

    const float congestion = kiv_output_get_congestion(liveOutput);
    const QColor color = CongestionColor(congestion, congestionBefore);
    // CongestionColor returns these two exact colours at the ends of its range, so the ready-made
    // pixmaps serve there and a new one is drawn only for mixtures.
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
    QString text;
    // With a delay of 20, stopping after 5 seconds leaves start at 15 and stop at 20, so the
    // combined text shows. After 15 more ticks start is 0 and stop is 5, which gives the stopping
    // text. With both at 0 the plain delay remains.
    if (delayTotal == 0)
        text.clear();
    else if (delayStartIn > 0 && delayStopIn == 0)
        text = LookupQText("Basic.StatusBar.DelayStartingIn").arg(delayStartIn);
    else if (delayStartIn == 0 && delayStopIn > 0)
        text = LookupQText("Basic.StatusBar.DelayStoppingIn").arg(delayStopIn);
    else if (delayStartIn > 0 && delayStopIn > 0)
        text = LookupQText("Basic.StatusBar.DelayStartingStoppingIn")
                   .arg(QString::number(delayStopIn), QString::number(delayStartIn));
    else
        text = LookupQText("Basic.StatusBar.Delay").arg(delayTotal);
    delayLabel->setText(text);
}

/* ---------------- operations of the main window ---------------- */

void KIVBasicStatusBar::StreamDelayStarting(int sec)
{
    KIVBasic *main = MainWindow();
    BasicOutputHandler *handler = main ? main->GetOutputHandler() : nullptr;
    if (!handler)
        return;
    kiv_output_t *output = handler->streamOutput.get();
    // The output is taken before the stream has started because the countdown runs only with a
    // liveOutput. Its reconnect signals are connected later, in StreamStarted.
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

void KIVBasicStatusBar::StreamDelayStopping(int sec)
{
    delayStopIn = delayTotal = sec;
    UpdateDelayMsg();
}

void KIVBasicStatusBar::ConnectStreamSignals(bool connect)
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

void KIVBasicStatusBar::StreamStarted(kiv_output_t *output)
{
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

void KIVBasicStatusBar::StreamStopped()
{
    if (!liveOutput)
        return;
    // The order matters: disconnecting and releasing need the pointer, while Deactivate resets the
    // live time only once it is null.
    ConnectStreamSignals(false);
    ReconnectClear();
    kiv_output_release(liveOutput);
    liveOutput = nullptr;
    clearMessage();
    Deactivate();
}

void KIVBasicStatusBar::RecordingStarted(kiv_output_t *output)
{
    // No reference is taken: the pointer is only compared with null, as a mark that a recording
    // runs.
    recordingOutput = output;
    Activate();
}

void KIVBasicStatusBar::RecordingStopped()
{
    recordingOutput = nullptr;
    Deactivate();
}

/* ---------------- reconnects ---------------- */

void KIVBasicStatusBar::KIVOutputReconnect(void *data, calldata_t *params)
{
    long long seconds = 0;
    calldata_get_data(params, "timeout_sec", &seconds, sizeof(seconds));
    // The call is queued when the signal comes from another thread, so labels are touched only on
    // the bar's thread. The slot is found by its name and int argument at run time; the compiler
    // does not notice if either changes.
    QMetaObject::invokeMethod(static_cast<KIVBasicStatusBar *>(data), "Reconnect",
                              Q_ARG(int, int(seconds)));
}

void KIVBasicStatusBar::KIVOutputReconnectSuccess(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<KIVBasicStatusBar *>(data), "ReconnectSuccess");
}

void KIVBasicStatusBar::Reconnect(int seconds)
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    // The tray notice belongs to the first attempt; retryCount is raised below, so later attempts
    // stay quiet.
    if (retryCount == 0)
        main->SysTrayNotify(LookupQText("Basic.SystemTray.Message.Reconnecting"),
                            QSystemTrayIcon::Warning);
    reconnectCountdown = seconds;
    if (liveOutput) {
        delayTotal = int(kiv_output_get_active_delay(liveOutput));
        UpdateDelayMsg();
        ++retryCount;
    }
}

void KIVBasicStatusBar::ReconnectClear()
{
    retryCount = 0;
    reconnectCountdown = 0;
    speedTicks = -1;
    bytesBefore = 0;
    bytesBeforeTime = os_gettime_ns();
    delayTotal = 0;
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
    // Clearing retryCount keeps the next tick from writing the attempt text over the success
    // message. It also zeroes delayTotal, so the delay is read from the output again afterwards.
    ReconnectClear();
    if (liveOutput) {
        delayTotal = int(kiv_output_get_active_delay(liveOutput));
        UpdateDelayMsg();
    }
}
