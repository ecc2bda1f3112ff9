#pragma once

#include <QPointer>
#include <QStatusBar>

#include <kiv.h>

#include "StreamStatusCounter.h"

class KIVBasic;
class QTimer;

// What the live status strip and the base status bar share: the one-second
// tick and what it updates in which order, the operations of the main window,
// the reconnect and encoder-overload handling. Each bar words and shows the
// results itself.
class StreamStatusBar : public QStatusBar {
    Q_OBJECT

public:
    void StreamDelayStarting(int sec);
    void StreamDelayStopping(int sec);
    void StreamStarted(kiv_output_t *output);
    virtual void StreamStopped();
    void RecordingStarted(kiv_output_t *output);
    void RecordingStopped();
    void ReconnectClear();

    // "%02d:%02d:%02d" of hours, minutes and seconds; hours may grow past 99.
    static QString FormatRunningTime(int seconds);

public slots:
    // Driven by the main window's CPU timer.
    void UpdateCPUUsage();

protected:
    explicit StreamStatusBar(QWidget *parent);

    // The texts each bar words its own way (each keeps them in this order).
    enum class Wording { Disconnected, Reconnected, Reconnecting, AttemptingReconnect, Overloaded };

    virtual KIVBasic *MainWindow() const = 0;
    virtual QString Text(Wording wording) const = 0;
    virtual void UpdateDelayMsg() = 0;
    virtual void UpdateRate() = 0;
    virtual void UpdateRecordTime() = 0;
    virtual void ShowStreamTime(int seconds) = 0;
    // CPU load in percent with one decimal, frame rate with two.
    virtual void ShowCPUUsage(const QString &cpu, const QString &fps) = 0;
    // Empty when there is no reconnect to speak of.
    virtual void ShowReconnectMessage(const QString &message) = 0;
    virtual void ShowDroppedFrames(kiv_output_t *stream, int dropped, int total) = 0;
    virtual void ShowOverload(const QString &text) = 0;
    // The tick starts while a stream is watched.
    virtual void ShowStreamWaiting() = 0;
    // The tick stops: the readings of the outputs that ran are cleared.
    virtual void ClearReadings() = 0;
    // Deactivating with the stream or the recording (or both) gone.
    virtual void ShowTimesReset() {}

    StreamStatusCounter counter{this};

private slots:
    void Reconnect(int seconds);
    void ReconnectSuccess();
    void UpdateStatusBar();

private:
    void Activate();
    void Deactivate();
    void UpdateStreamTime();
    void UpdateDroppedFrames();

    bool isActive = false;
    bool overloadTrayPending = true;
    QPointer<QTimer> tickTimer;
};
