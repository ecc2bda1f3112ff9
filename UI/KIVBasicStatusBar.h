#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStatusBar>

#include <cstdint>

#include <kiv.h>

class KIVBasic;
class QLabel;
class QTimer;

// The base product's status bar: live and recording times, CPU load, dropped
// frames, upload rate with a congestion square and the stream-delay countdown.
// It counts like the live status strip but shows everything itself; the main
// window keeps it hidden.
class KIVBasicStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit KIVBasicStatusBar(QWidget *parent = nullptr);
    ~KIVBasicStatusBar() override;

    void StreamDelayStarting(int sec);
    void StreamDelayStopping(int sec);
    void StreamStarted(kiv_output_t *output);
    void StreamStopped();
    void RecordingStarted(kiv_output_t *output);
    void RecordingStopped();
    void ReconnectClear();

    // Colour of the congestion square for the mean of this and the previous
    // reading, as red, green, blue (0 to 255).
    static QColor CongestionColor(float congestion, float before);

private slots:
    void Reconnect(int seconds);
    void ReconnectSuccess();
    void UpdateStatusBar();
    void UpdateCPUUsage();

private:
    static void KIVOutputReconnect(void *data, calldata_t *params);
    static void KIVOutputReconnectSuccess(void *data, calldata_t *params);

    KIVBasic *MainWindow() const;
    void Activate();
    void Deactivate();
    void UpdateDelayMsg();
    void UpdateBandwidth();
    void UpdateStreamTime();
    void UpdateRecordTime();
    void UpdateDroppedFrames();
    void ConnectStreamSignals(bool connect);

    QLabel *delayLabel;
    QLabel *droppedLabel;
    QLabel *streamTimeLabel;
    QLabel *recordTimeLabel;
    QLabel *cpuLabel;
    QLabel *bitrateLabel;
    QLabel *congestionSquare;

    kiv_output_t *liveOutput = nullptr;
    kiv_output_t *recordingOutput = nullptr;
    bool isActive = false;
    bool overloadTrayPending = true;
    int retryCount = 0;
    int streamSeconds = 0;
    int recordSeconds = 0;
    int reconnectCountdown = 0;
    int delayTotal = 0;
    int delayStartIn = 0;
    int delayStopIn = 0;
    int skippedAtStart = 0;
    int framesAtStart = 0;
    int skippedSeen = 0;
    int speedTicks = 0;
    uint64_t bytesBefore = 0;
    uint64_t bytesBeforeTime = 0;

    QPixmap squareClear;
    QPixmap squareGreen;
    QPixmap squareGrey;
    QPixmap squareRed;
    float congestionBefore = 0.0f;
    QPointer<QTimer> tickTimer;
};
