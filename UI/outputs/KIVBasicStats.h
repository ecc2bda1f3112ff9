#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

#include <kiv-frontend-api.h>
#include <kiv.h>

class QGridLayout;
class QLabel;
class QCloseEvent;
class QHideEvent;
class QShowEvent;

typedef struct os_cpu_usage_info os_cpu_usage_info_t;

// The statistics window: performance of the engine, free disk space with an
// estimate of the recording time left, and one row per output. Refreshed
// every two seconds while it is shown.
class KIVBasicStats : public QWidget {
    Q_OBJECT

    friend class KIVBasicStatsTestAccess;

public:
    KIVBasicStats(QWidget *parent = nullptr, bool closeable = true);
    ~KIVBasicStats() override;

    // Takes the engine's current frame counts as zero for every window.
    static void InitializeValues();

    void Update();

public slots:
    void Reset();

private slots:
    void RecordingTimeLeft();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct OutputLabels {
        QPointer<QLabel> rowTitleLabel;
        QPointer<QLabel> statusLabel;
        QPointer<QLabel> droppedLabel;
        QPointer<QLabel> sentLabel;
        QPointer<QLabel> bitrateLabel;

        uint64_t bytesBefore = 0;
        uint64_t bytesBeforeTime = 0;
        int framesBase = 0;
        int droppedBase = 0;
        long double bitrateKbps = 0;

        void Update(kiv_output_t *output, bool rec);
        void Reset(kiv_output_t *output);
    };

    void AddOutputLabels(QString name);
    void StartRecTimeLeft();
    void ResetRecTimeLeft();
    static void KIVFrontendEvent(enum kiv_frontend_event event, void *data);
    // Marks of the frame rate and the render time against the video's rate.
    static QString FpsTheme(double fps, uint32_t fpsNum, uint32_t fpsDen);
    static QString RenderTimeTheme(long double ms, uint32_t fpsNum, uint32_t fpsDen);

    QLabel *fpsLabel = nullptr;
    QLabel *cpuLabel = nullptr;
    QLabel *diskLabel = nullptr;
    QLabel *timeLeftLabel = nullptr;
    QLabel *memoryLabel = nullptr;
    QLabel *renderTimeLabel = nullptr;
    QLabel *skippedLabel = nullptr;
    QLabel *missedLabel = nullptr;
    QGridLayout *outputGrid = nullptr;

    os_cpu_usage_info_t *cpuSampler = nullptr;

    QTimer updateTimer;
    QTimer timeLeftTimer;

    uint64_t freeBytes = 0;
    std::vector<long double> bitrateSamples;

    QList<OutputLabels> outputRows;

    QPointer<QObject> keyFilter;

    static uint32_t encodedBase;
    static uint32_t skippedBase;
    static uint32_t renderedBase;
    static uint32_t laggedBase;
};
