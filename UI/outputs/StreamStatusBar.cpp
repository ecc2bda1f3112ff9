/*
 * Shows the state of stream and recording in the status bar, refreshed by a timer that ticks once
 * a second while outputs run. The main window reports starts, stops, delays and reconnects; these
 * methods record them in the shared counter, and each tick reads it to update the display.
 * Activate may be called for every output that starts, as it does nothing when already active,
 * while Deactivate ends the ticking only after the last output has stopped.
 */
#include "StreamStatusBar.h"

#include <QSystemTrayIcon>
#include <QTimer>

#include <util/platform.h>

#include "BasicOutputHandler.h"
#include "KIVBasic.h"

namespace {

const int kBarTickMs = 1000;
const int kReconnectedMessageMs = 4000;

} // namespace

StreamStatusBar::StreamStatusBar(QWidget *parent) : QStatusBar(parent) {}

QString StreamStatusBar::FormatRunningTime(int seconds)
{
    // 3725 seconds give 01:02:05. Hours are not wrapped, so 360000 seconds give 100:00:00.
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

/* ---------------- the tick ---------------- */

void StreamStatusBar::Activate()
{
    if (isActive)
        return;
    tickTimer = new QTimer(this);
    connect(tickTimer.data(), &QTimer::timeout, this, &StreamStatusBar::UpdateStatusBar);
    counter.StartCounting();
    tickTimer->start(kBarTickMs);
    isActive = true;
    if (counter.Stream())
        ShowStreamWaiting();
}

void StreamStatusBar::Deactivate()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    // Each time is zeroed as soon as its own output is gone, even if another output keeps the bar
    // active and the method returns early below.
    if (!counter.Stream())
        counter.streamSeconds = 0;
    if (!counter.recordingOutput)
        counter.recordSeconds = 0;
    ShowTimesReset();
    BasicOutputHandler *handler = main->GetOutputHandler();
    if (handler && handler->AnyOutputActive())
        return;

    delete tickTimer;
    ClearReadings();
    isActive = false;
    // Arms the tray warning again for the next run.
    overloadTrayPending = true;
    counter.ResetDelays();
}

void StreamStatusBar::UpdateStatusBar()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    UpdateRate();
    if (counter.Stream())
        UpdateStreamTime();
    if (counter.recordingOutput)
        UpdateRecordTime();
    UpdateDroppedFrames();

    if (!counter.EncoderOverloaded())
        return;
    const QString text = Text(Wording::Overloaded);
    ShowOverload(text);
    // The tray warning stands in for a window that can't be seen and is sent once; the flag stays
    // down until Deactivate finds no active output.
    if (!main->isVisible() && overloadTrayPending) {
        main->SysTrayNotify(text, QSystemTrayIcon::Warning);
        overloadTrayPending = false;
    }
}

void StreamStatusBar::UpdateStreamTime()
{
    ShowStreamTime(++counter.streamSeconds);

    QString message;
    // The countdown is shown before it is lowered: from 2, the ticks show 2, then 1, and after
    // that the attempt message for as long as retryCount is above zero.
    if (counter.reconnectCountdown > 0) {
        message = Text(Wording::Reconnecting)
                      .arg(QString::number(counter.retryCount),
                           QString::number(counter.reconnectCountdown));
        --counter.reconnectCountdown;
    } else if (counter.retryCount > 0) {
        message = Text(Wording::AttemptingReconnect).arg(counter.retryCount);
    }
    ShowReconnectMessage(message);

    if (counter.CountDownDelay())
        UpdateDelayMsg();
}

void StreamStatusBar::UpdateDroppedFrames()
{
    kiv_output_t *stream = counter.Stream();
    if (!stream)
        return;
    const int dropped = kiv_output_get_frames_dropped(stream);
    const int total = kiv_output_get_total_frames(stream);
    // Before the first frame there is nothing to compare the dropped frames with.
    if (total == 0)
        return;
    ShowDroppedFrames(stream, dropped, total);
}

void StreamStatusBar::UpdateCPUUsage()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    const QString cpu = QString::number(os_cpu_usage_info_query(main->GetCpuUsageInfo()), 'f', 1);
    ShowCPUUsage(cpu, QString::number(kiv_get_active_fps(), 'f', 2));
}

/* ---------------- operations of the main window ---------------- */

void StreamStatusBar::StreamDelayStarting(int sec)
{
    KIVBasic *main = MainWindow();
    BasicOutputHandler *handler = main ? main->GetOutputHandler() : nullptr;
    if (!handler)
        return;
    counter.DelayStarting(handler->streamOutput.get(), sec);
    UpdateDelayMsg();
    Activate();
}

void StreamStatusBar::StreamDelayStopping(int sec)
{
    counter.DelayStopping(sec);
    UpdateDelayMsg();
}

void StreamStatusBar::StreamStarted(kiv_output_t *output)
{
    counter.StreamStarted(output);
    Activate();
}

void StreamStatusBar::StreamStopped()
{
    // Without a stream there is nothing to undo, so a repeated call leaves the bar and its
    // messages alone.
    if (!counter.Stream())
        return;
    counter.StreamStopped();
    UpdateDelayMsg();
    clearMessage();
    Deactivate();
}

void StreamStatusBar::RecordingStarted(kiv_output_t *output)
{
    counter.recordingOutput = output;
    Activate();
}

void StreamStatusBar::RecordingStopped()
{
    // Must be cleared before Deactivate, which resets the recording time only when this is null.
    counter.recordingOutput = nullptr;
    Deactivate();
}

/* ---------------- reconnects ---------------- */

void StreamStatusBar::Reconnect(int seconds)
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    // Tested before the counter takes in this attempt, so that only the first loss of a connection
    // raises a tray message and not every retry.
    if (counter.retryCount == 0)
        main->SysTrayNotify(Text(Wording::Disconnected), QSystemTrayIcon::Warning);
    counter.Reconnecting(seconds);
    if (counter.Stream())
        UpdateDelayMsg();
}

void StreamStatusBar::ReconnectClear()
{
    counter.ClearReconnect();
    UpdateDelayMsg();
}

void StreamStatusBar::ReconnectSuccess()
{
    KIVBasic *main = MainWindow();
    if (!main)
        return;
    const QString text = Text(Wording::Reconnected);
    showMessage(text, kReconnectedMessageMs);
    main->SysTrayNotify(text, QSystemTrayIcon::Information);
    ReconnectClear();
    if (kiv_output_t *stream = counter.Stream()) {
        // Read from the output after ReconnectClear, so the delay shown last is the one the output
        // really has.
        counter.delayTotal = int(kiv_output_get_active_delay(stream));
        UpdateDelayMsg();
    }
}
