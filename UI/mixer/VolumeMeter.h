/*
 * Metering is split into two halves that meet at the data mutex: setLevels stores the newest
 * levels from whichever thread delivers them, and the UI side turns them into separate display
 * values. There the shared timer calls advanceAndUpdate, which steps the display values by elapsed
 * time, reduces the resulting picture to a list of integers and schedules a repaint only if that
 * list changed. Bar geometry is computed from sizes passed in, so the change check and the paint
 * can share it. The timer itself is shared through a static weak pointer and a strong reference
 * held by the meter.
 */
#pragma once

#include <functional>

#include <kiv.h>

#include <QColor>
#include <QFont>
#include <QMutex>
#include <QRect>
#include <QSharedPointer>
#include <QWeakPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QPainter;
class QPixmap;
class VolumeMeterTimer;

// Level meter of one audio source: keeps the latest levels the engine's
// volume meter reports (from the audio thread), applies peak decay, peak
// hold and magnitude integration, and paints one bar per channel. One shared
// timer on the UI thread advances every meter and repaints those whose drawn
// bars changed.
class VolumeMeter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundNominalColor READ getBackgroundNominalColor WRITE setBackgroundNominalColor)
    Q_PROPERTY(QColor backgroundWarningColor READ getBackgroundWarningColor WRITE setBackgroundWarningColor)
    Q_PROPERTY(QColor backgroundErrorColor READ getBackgroundErrorColor WRITE setBackgroundErrorColor)
    Q_PROPERTY(QColor foregroundNominalColor READ getForegroundNominalColor WRITE setForegroundNominalColor)
    Q_PROPERTY(QColor foregroundWarningColor READ getForegroundWarningColor WRITE setForegroundWarningColor)
    Q_PROPERTY(QColor foregroundErrorColor READ getForegroundErrorColor WRITE setForegroundErrorColor)
    Q_PROPERTY(QColor clipColor READ getClipColor WRITE setClipColor)
    Q_PROPERTY(QColor magnitudeColor READ getMagnitudeColor WRITE setMagnitudeColor)
    Q_PROPERTY(QColor majorTickColor READ getMajorTickColor WRITE setMajorTickColor)
    Q_PROPERTY(QColor minorTickColor READ getMinorTickColor WRITE setMinorTickColor)
    Q_PROPERTY(qreal minimumLevel READ getMinimumLevel WRITE setMinimumLevel)
    Q_PROPERTY(qreal warningLevel READ getWarningLevel WRITE setWarningLevel)
    Q_PROPERTY(qreal errorLevel READ getErrorLevel WRITE setErrorLevel)
    Q_PROPERTY(qreal clipLevel READ getClipLevel WRITE setClipLevel)
    Q_PROPERTY(qreal minimumInputLevel READ getMinimumInputLevel WRITE setMinimumInputLevel)
    Q_PROPERTY(qreal peakDecayRate READ getPeakDecayRate WRITE setPeakDecayRate)
    Q_PROPERTY(qreal magnitudeIntegrationTime READ getMagnitudeIntegrationTime WRITE setMagnitudeIntegrationTime)
    Q_PROPERTY(qreal peakHoldDuration READ getPeakHoldDuration WRITE setPeakHoldDuration)
    Q_PROPERTY(qreal inputPeakHoldDuration READ getInputPeakHoldDuration WRITE setInputPeakHoldDuration)

    friend class TestVolumeMeter;

public:
    // The orientation is chosen here for good: the class has no setter for it.
    VolumeMeter(QWidget *parent, kiv_volmeter_t *volmeter, bool vertical);
    // VolumeMeterTimer lists meters by plain pointer, so this meter has to be off that list, and
    // no thread may still be inside setLevels, before the members are destroyed.
    ~VolumeMeter() override;

    // Callable from any thread; only stores the levels under the data mutex.
    void setLevels(const float magnitude[KIV_MAX_AUDIO_CHANNELS],
                   const float peak[KIV_MAX_AUDIO_CHANNELS],
                   const float inputPeak[KIV_MAX_AUDIO_CHANNELS]);
    void setPeakMeterType(enum kiv_peak_meter_type type);
    // Advances the levels to now and schedules a repaint only when that
    // changes what the meter draws (an idle meter is not repainted).
    void advanceAndUpdate();

    // The setters below only store their value: none of them schedules a repaint or touches the
    // tick cache. A new colour becomes visible with the next paint, and because drawnState
    // includes the colours, the next advance can notice the change even when the levels stand
    // still.
    QColor getBackgroundNominalColor() const { return backgroundNominalColor; }
    void setBackgroundNominalColor(QColor c) { backgroundNominalColor = c; }
    QColor getBackgroundWarningColor() const { return backgroundWarningColor; }
    void setBackgroundWarningColor(QColor c) { backgroundWarningColor = c; }
    QColor getBackgroundErrorColor() const { return backgroundErrorColor; }
    void setBackgroundErrorColor(QColor c) { backgroundErrorColor = c; }
    QColor getForegroundNominalColor() const { return foregroundNominalColor; }
    void setForegroundNominalColor(QColor c) { foregroundNominalColor = c; }
    QColor getForegroundWarningColor() const { return foregroundWarningColor; }
    void setForegroundWarningColor(QColor c) { foregroundWarningColor = c; }
    QColor getForegroundErrorColor() const { return foregroundErrorColor; }
    void setForegroundErrorColor(QColor c) { foregroundErrorColor = c; }
    QColor getClipColor() const { return clipColor; }
    void setClipColor(QColor c) { clipColor = c; }
    QColor getMagnitudeColor() const { return magnitudeColor; }
    void setMagnitudeColor(QColor c) { magnitudeColor = c; }
    QColor getMajorTickColor() const { return majorTickColor; }
    void setMajorTickColor(QColor c) { majorTickColor = c; }
    QColor getMinorTickColor() const { return minorTickColor; }
    void setMinorTickColor(QColor c) { minorTickColor = c; }
    qreal getMinimumLevel() const { return minimumLevel; }
    void setMinimumLevel(qreal v) { minimumLevel = v; }
    qreal getWarningLevel() const { return warningLevel; }
    void setWarningLevel(qreal v) { warningLevel = v; }
    qreal getErrorLevel() const { return errorLevel; }
    void setErrorLevel(qreal v) { errorLevel = v; }
    qreal getClipLevel() const { return clipLevel; }
    void setClipLevel(qreal v) { clipLevel = v; }
    qreal getMinimumInputLevel() const { return minimumInputLevel; }
    void setMinimumInputLevel(qreal v) { minimumInputLevel = v; }
    qreal getPeakDecayRate() const { return peakDecayRate; }
    void setPeakDecayRate(qreal v) { peakDecayRate = v; }
    qreal getMagnitudeIntegrationTime() const { return magnitudeIntegrationTime; }
    void setMagnitudeIntegrationTime(qreal v) { magnitudeIntegrationTime = v; }
    qreal getPeakHoldDuration() const { return peakHoldDuration; }
    void setPeakHoldDuration(qreal v) { peakHoldDuration = v; }
    qreal getInputPeakHoldDuration() const { return inputPeakHoldDuration; }
    void setInputPeakHoldDuration(qreal v) { inputPeakHoldDuration = v; }

public slots:
    // Counterpart of enterClipState. As a slot it can also be reached by name or through a
    // connection, which suits a delayed call.
    void ClipEnding();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void resetLevels();
    // Steps the ballistics from the last advance to ts; true when no levels
    // arrived for a while (the level state is reset then).
    bool advanceLevels(uint64_t ts);
    // Plain copy of one channel's three display values. drawnState receives a list of these
    // instead of reading the display arrays, so one snapshot can serve both the comparison and the
    // painting.
    struct ChannelLevels {
        float magnitude, peak, peakHold;
    };
    std::vector<ChannelLevels> levelsToPaint(bool idle);
    // Takes the meter size as arguments instead of asking the widget, as drawnState does, so both
    // can work out the same layout for a given size.
    QRect barRect(int channel, int width, int height) const;
    // Everything the paint of a width x height meter depends on: sizes,
    // colours and the pixel positions of the bars.
    std::vector<int> drawnState(bool idle, int width, int height,
                                const std::vector<ChannelLevels> &levels);
    void refreshChannelCount();
    // The elapsed time is passed in because timer ticks are not evenly spaced: decay and
    // integration have to follow real time, not the number of calls. The timestamp is needed as
    // well, since peak holds expire by their age.
    void updateChannelBallistics(int channel, uint64_t ts, double secondsSinceLastRedraw);
    // Pixel positions on a bar from start over length pixels: its end, the
    // peak (at the end while clipping) and where warning and error begin.
    struct BarPositions {
        // Whole pixels, so movements smaller than a pixel give equal positions and need no
        // repaint.
        int max, peak, warning, error;
    };
    // Not const, unlike barRect, so the signature does not promise that a call leaves the meter's
    // state alone.
    BarPositions barPositions(int start, int length, float peak, double scale);
    // Drawing goes through the callback and no painter is passed, so the choice of bands stays
    // independent of whether the bar runs across or upwards.
    bool paintBands(int start, const BarPositions &bar,
                    const std::function<void(int, int, const QColor &)> &fill);
    // The three levels follow the order of ChannelLevels. All are floats, so swapped arguments
    // would still compile.
    void paintHMeter(QPainter &painter, int x, int y, int width, int height, float magnitude,
                     float peak, float peakHold);
    void paintVMeter(QPainter &painter, int x, int y, int width, int height, float magnitude,
                     float peak, float peakHold);
    void paintVTicks(QPainter &painter, int x, int y, int height);
    void paintHTicks(QPainter &painter, int x, int y, int width, int height);
    void paintInputMeter(QPainter &painter, int x, int y, int width, int height, float peakHold);
    void enterClipState();

    // A plain pointer that expresses no ownership; the engine object has to outlive every use made
    // of it here.
    kiv_volmeter_t *volmeter;
    // Strong reference that keeps the shared timer running for as long as this meter exists.
    QSharedPointer<VolumeMeterTimer> updateTimerRef;

    // Guards the handover between the thread that reports levels and the UI thread. Hold it
    // briefly, as a long hold on the UI side would stall the audio thread.
    QMutex dataMutex;
    // Arrival time of the latest levels, against which a silent source can be recognised. Zero
    // until a first time is stored.
    uint64_t currentLastUpdateTime = 0;
    // Raw input side of the meter: the values as last reported, before any decay or hold. They
    // have no initialiser, so they must be filled before the first read.
    float currentMagnitude[KIV_MAX_AUDIO_CHANNELS];
    float currentPeak[KIV_MAX_AUDIO_CHANNELS];
    float currentInputPeak[KIV_MAX_AUDIO_CHANNELS];

    // Null means that no tick image has been made yet. The cached picture depends on size, font,
    // colours and level range, so it is stale once one of these changes.
    QPixmap *tickPaintCache = nullptr;
    // Number of display entries in use. It must not exceed KIV_MAX_AUDIO_CHANNELS, the fixed size
    // of the arrays below.
    int displayNrAudioChannels = 0;
    // Smoothed side of the meter, kept apart from the current values so that a fresh report does
    // not wipe out a decay or hold in progress.
    float displayMagnitude[KIV_MAX_AUDIO_CHANNELS];
    float displayPeak[KIV_MAX_AUDIO_CHANNELS];
    float displayPeakHold[KIV_MAX_AUDIO_CHANNELS];
    // Kept per channel because channels reach their peaks at different moments, so each hold has
    // to run out separately.
    uint64_t displayPeakHoldLastUpdateTime[KIV_MAX_AUDIO_CHANNELS];
    float displayInputPeakHold[KIV_MAX_AUDIO_CHANNELS];
    uint64_t displayInputPeakHoldLastUpdateTime[KIV_MAX_AUDIO_CHANNELS];

    QFont tickFont;
    QColor backgroundNominalColor;
    QColor backgroundWarningColor;
    QColor backgroundErrorColor;
    QColor foregroundNominalColor;
    QColor foregroundWarningColor;
    QColor foregroundErrorColor;
    QColor clipColor;
    QColor magnitudeColor;
    QColor majorTickColor;
    QColor minorTickColor;
    // The levels, rates and durations from here on have no default in the class; each needs a
    // value before the first advance or paint uses it.
    qreal minimumLevel;
    qreal warningLevel;
    qreal errorLevel;
    qreal clipLevel;
    qreal minimumInputLevel;
    qreal peakDecayRate;
    qreal magnitudeIntegrationTime;
    // A floating-point duration, whereas the hold times are integer timestamps: bring both to the
    // same unit before comparing them.
    qreal peakHoldDuration;
    qreal inputPeakHoldDuration;

    // Start of the interval for the next advance. Timestamps are unsigned, so subtracting a later
    // one from an earlier one wraps to a huge interval instead of going negative.
    uint64_t lastRedrawTime = 0;
    // Result of drawnState to compare the next one with. It starts empty and so differs from any
    // non-empty state, which makes the first comparison count as a change.
    std::vector<int> paintedState;
    int outputChannels = 0;
    bool clipping = false;
    bool vertical;

    // Being weak, this does not keep the timer alive: once the last strong reference is gone the
    // timer is destroyed, and the pointer then yields null, so a later meter needs a new timer.
    static QWeakPointer<VolumeMeterTimer> updateTimer;
};
