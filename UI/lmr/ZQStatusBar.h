#pragma once

#include <QPointer>
#include <QStatusBar>

#include <cstdint>

#include <kiv.h>

#include "StreamStatusCounter.h"

class KIVBasic;
class QEvent;
class QLabel;
class QTimer;

// The main window whose status strip is live; null until setMainWindow ran.
extern QPointer<KIVBasic> m_mainWin;

// The live status bar at the bottom of the main window: signal strength and
// upload rate, CPU load and frame rate, dropped frames, the stream-delay
// countdown, reconnect and encoder-overload messages. It counts the running
// times of the stream and the recording once a second and hands them to the
// main window's live and record buttons. Its right-hand end resizes the
// frameless main window.
class ZQStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit ZQStatusBar(QWidget *parent = nullptr);
    ~ZQStatusBar() override;

    void setMainWindow(QWidget *window);

    void StreamDelayStarting(int sec);
    void StreamDelayStopping(int sec);
    void StreamStarted(kiv_output_t *output);
    void StreamStopped();
    void RecordingStarted(kiv_output_t *output);
    void RecordingStopped();

    void notifyEvent(QEvent *event);
    void startLiving();
    void stopLiving();
    void ReconnectClear();
    int getTotalStreamSeconds() const { return counter.streamSeconds; }

    // "%02d:%02d:%02d" of hours, minutes and seconds; hours may grow past 99.
    static QString FormatRunningTime(int seconds);
    // Number (0 to 5) of the signal picture for an upload rate; 0 when the
    // rate is not a number.
    static int SignalLevel(double kbps);
    // The style sheet that shows signal picture `level` on a label.
    static QString SignalStyle(int level);
    // The dropped-frame text and its share in percent with one decimal.
    static QString DroppedFramesText(int dropped, int total);
    static QString DroppedShare(int dropped, int total);

public slots:
    // Driven by the main window's CPU timer.
    void UpdateCPUUsage();

signals:
    void updateDanMuUISystemInfoSignal(QString cpu, QString fps);
    void updateDanMuUIDroppedSignal(QString dropped, QString percent);

protected:
    // Mouse events end here so that they never start the window drag; the
    // grip works through notifyEvent.
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseMoveEvent(QMouseEvent *) override {}

private slots:
    void Reconnect(int seconds);
    void ReconnectSuccess();
    void UpdateStatusBar();
    void timerWarningDone();

private:
    void Activate();
    void Deactivate();
    void UpdateDelayMsg();
    void UpdateSpeedStatus();
    void UpdateStreamTime();
    void UpdateRecordTime();
    void UpdateDroppedFrames();
    void CheckEncoderOverload();
    void ShowSignal(int level);
    bool AnyOutputActive() const;

    QPointer<QWidget> speedGroup;
    QPointer<QLabel> signalIcon;
    QPointer<QLabel> speedLabel;
    QPointer<QWidget> statsGroup;
    QPointer<QLabel> cpuLabel;
    QPointer<QLabel> droppedLabel;
    QPointer<QLabel> delayLabel;
    QPointer<QWidget> messageGroup;
    QPointer<QLabel> messageLabel;

    QTimer *warningTimer = nullptr;
    StreamStatusCounter counter{this};
    bool isActive = false;
    bool overloadTrayPending = true;
    bool isLiving = false;
    QPointer<QTimer> tickTimer;

    bool gripPressed = false;
    bool inGrip = false;
    bool resizing = false;
    int pressX = 0;
    int pressY = 0;
    int pressWinX = 0;
    int pressWinY = 0;
    int pressWinWidth = 0;
    int pressWinHeight = 0;
};
