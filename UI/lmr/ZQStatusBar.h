#pragma once

#include <QPointer>

#include <kiv.h>

#include "StreamStatusBar.h"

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
class ZQStatusBar : public StreamStatusBar {
    Q_OBJECT

public:
    explicit ZQStatusBar(QWidget *parent = nullptr);
    ~ZQStatusBar() override;

    void setMainWindow(QWidget *window);

    // Also shows that there is no connection.
    void StreamStopped() override;

    void notifyEvent(QEvent *event);
    void startLiving();
    void stopLiving();
    int getTotalStreamSeconds() const { return counter.streamSeconds; }

    // Number (0 to 5) of the signal picture for an upload rate; 0 when the
    // rate is not a number.
    static int SignalLevel(double kbps);
    // The style sheet that shows signal picture `level` on a label.
    static QString SignalStyle(int level);
    // The dropped-frame text and its share in percent with one decimal.
    static QString DroppedFramesText(int dropped, int total);
    static QString DroppedShare(int dropped, int total);

signals:
    void updateDanMuUISystemInfoSignal(QString cpu, QString fps);
    void updateDanMuUIDroppedSignal(QString dropped, QString percent);

protected:
    // Mouse events end here so that they never start the window drag; the
    // grip works through notifyEvent.
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseMoveEvent(QMouseEvent *) override {}

    KIVBasic *MainWindow() const override;
    QString Text(Wording wording) const override;
    void ShowStreamWaiting() override;
    void ClearReadings() override;
    void ShowOverload(const QString &text) override;
    void UpdateRate() override;
    void ShowStreamTime(int seconds) override;
    void ShowReconnectMessage(const QString &message) override;
    void UpdateRecordTime() override;
    void ShowDroppedFrames(kiv_output_t *stream, int dropped, int total) override;
    void ShowCPUUsage(const QString &cpu, const QString &fps) override;
    void UpdateDelayMsg() override;

private slots:
    void timerWarningDone();

private:
    void ShowSignal(int level);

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
    bool isLiving = false;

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
