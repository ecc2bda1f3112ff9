#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStatusBar>

#include <cstdint>

#include <kiv.h>

#include "StreamStatusCounter.h"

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
    KIVBasic *MainWindow() const;
    void Activate();
    void Deactivate();
    void UpdateDelayMsg();
    void UpdateBandwidth();
    void UpdateStreamTime();
    void UpdateRecordTime();
    void UpdateDroppedFrames();
    void UpdateCongestion(kiv_output_t *stream);

    QLabel *delayLabel;
    QLabel *droppedLabel;
    QLabel *streamTimeLabel;
    QLabel *recordTimeLabel;
    QLabel *cpuLabel;
    QLabel *bitrateLabel;
    QLabel *congestionSquare;

    StreamStatusCounter counter{this};
    bool isActive = false;
    bool overloadTrayPending = true;

    QPixmap squareClear;
    QPixmap squareGreen;
    QPixmap squareGrey;
    QPixmap squareRed;
    float congestionBefore = 0.0f;
    QPointer<QTimer> tickTimer;
};
