#pragma once

#include <QPixmap>

#include <kiv.h>

#include "StreamStatusBar.h"

class KIVBasic;
class QLabel;

// The base product's status bar: live and recording times, CPU load, dropped
// frames, upload rate with a congestion square and the stream-delay countdown.
// It counts like the live status strip but shows everything itself; the main
// window keeps it hidden.
class KIVBasicStatusBar : public StreamStatusBar {
    Q_OBJECT

public:
    explicit KIVBasicStatusBar(QWidget *parent = nullptr);
    ~KIVBasicStatusBar() override;

    // Colour of the congestion square for the mean of this and the previous
    // reading, as red, green, blue (0 to 255).
    static QColor CongestionColor(float congestion, float before);

protected:
    KIVBasic *MainWindow() const override;
    QString Text(Wording wording) const override;
    void ShowStreamWaiting() override;
    void ShowTimesReset() override;
    void ClearReadings() override;
    void ShowOverload(const QString &text) override;
    void UpdateRate() override;
    void ShowCPUUsage(const QString &cpu, const QString &fps) override;
    void ShowStreamTime(int seconds) override;
    void ShowReconnectMessage(const QString &message) override;
    void UpdateRecordTime() override;
    void ShowDroppedFrames(kiv_output_t *stream, int dropped, int total) override;
    void UpdateDelayMsg() override;

private:
    void UpdateCongestion(kiv_output_t *stream);

    QLabel *delayLabel;
    QLabel *droppedLabel;
    QLabel *streamTimeLabel;
    QLabel *recordTimeLabel;
    QLabel *cpuLabel;
    QLabel *bitrateLabel;
    QLabel *congestionSquare;

    QPixmap squareClear;
    QPixmap squareGreen;
    QPixmap squareGrey;
    QPixmap squareRed;
    float congestionBefore = 0.0f;
};
