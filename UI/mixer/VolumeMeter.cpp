/*
 * Draws the level bars of a source and gives them their rise, fall and hold over time. setLevels
 * stores new levels from the engine's thread, and updateChannelBallistics turns these current
 * values into display values, both there and on each redraw step. advanceAndUpdate moves the
 * levels on and asks for a repaint when drawnState differs from the state of the last paint. Level
 * arrays are shared between the threads and guarded by dataMutex. Drawing turns decibels into
 * pixels through a negative scale, bar length divided by minimumLevel.
 */
#include "VolumeMeter.h"

#include <functional>

#include "VolumeMeterTimer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

// Weak, so the timer lives as long as some meter holds it: the first meter creates it, the last
// one takes it along, and a later meter starts a new one.
QWeakPointer<VolumeMeterTimer> VolumeMeter::updateTimer;

namespace {

// Level used for "no signal": a finite number, so the ballistics treat it
// like any other level.
constexpr float kMinusInfinity = -FLT_MAX;
// About 29 steps a second.
constexpr int kRedrawIntervalMs = 34;
constexpr int kClipHoldMs = 1000;
// With no new levels for longer than this, advanceLevels resets the meter and reports it idle.
constexpr double kIdleSeconds = 0.5;
// Pixel positions are clamped to this range before the integer conversion:
// levels of -inf, -FLT_MAX or NaN (silence, an empty source) would otherwise
// overflow it.
constexpr double kPositionLimit = 1 << 20;

// Takes nanoseconds: a difference of 34000000 gives 0.034. A start of 0, as left by resetLevels,
// gives the whole clock value, so a hold counts as expired.
double secondsBetween(uint64_t from, uint64_t to)
{
    return double(to - from) * 0.000000001;
}

// Double to float without the undefined conversion of out-of-range values.
float toFloat(double value)
{
    // NaN has no place in the order that clamp relies on, so it is passed through as it is.
    if (std::isnan(value))
        return float(value);
    return float(std::clamp(value, double(-FLT_MAX), double(FLT_MAX)));
}

int toPosition(double position)
{
    // Puts NaN far before the start of a bar, where it is drawn like silence.
    if (std::isnan(position))
        return int(-kPositionLimit);
    return int(std::clamp(position, -kPositionLimit, kPositionLimit));
}

// Pixel at which a level lies on a bar that ends at max; scale is negative.
int levelPosition(int max, double level, double scale)
{
    // For a bar from 5 to 130 and a minimum of -60 the scale is 125 / -60, about -2.08. Level 0
    // lies at 130, level -60 at 5, and level -20 at 130 - 41.67, cut to 88.
    return toPosition(double(max) - level * scale);
}

} // namespace

VolumeMeter::VolumeMeter(QWidget *parent, kiv_volmeter_t *volmeter_, bool vertical_)
    : QWidget(parent), volmeter(volmeter_), vertical(vertical_)
{
    tickFont = QFont("Arial");
    tickFont.setPixelSize(7);

    backgroundNominalColor = QColor(0xdd, 0xdd, 0xdd);
    backgroundWarningColor = QColor(0xdd, 0xdd, 0xdd);
    backgroundErrorColor = QColor(0xdd, 0xdd, 0xdd);
    foregroundNominalColor = QColor(0x00, 0x00, 0x00);
    foregroundWarningColor = QColor(0x00, 0x00, 0x00);
    foregroundErrorColor = QColor(0xff, 0x4c, 0x4c);
    clipColor = QColor(0xff, 0xff, 0xff);
    magnitudeColor = QColor(0x00, 0xff, 0x00);
    majorTickColor = QColor(0xff, 0xff, 0xff);
    minorTickColor = QColor(0xcc, 0xcc, 0xcc);
    minimumLevel = -60.0;
    warningLevel = -20.0;
    errorLevel = -9.0;
    clipLevel = -0.5;
    minimumInputLevel = -50.0;
    peakDecayRate = 11.76;
    magnitudeIntegrationTime = 0.3;
    peakHoldDuration = 20.0;
    inputPeakHoldDuration = 1.0;

    // Needed besides refreshChannelCount, which resets the levels only when the channel count has
    // changed.
    resetLevels();
    outputChannels = int(audio_output_get_channels(kiv_get_audio()));
    refreshChannelCount();

    updateTimerRef = updateTimer.toStrongRef();
    // An existing timer is already running and is just shared. The strong reference must be held
    // before the weak one is set, or the new timer would be gone at once.
    if (!updateTimerRef) {
        updateTimerRef = QSharedPointer<VolumeMeterTimer>::create();
        updateTimerRef->start(kRedrawIntervalMs);
        updateTimer = updateTimerRef;
    }
    updateTimerRef->AddVolControl(this);
}

VolumeMeter::~VolumeMeter()
{
    // Leaves the timer before any member is destroyed; the reference to the timer itself is
    // dropped after this body.
    updateTimerRef->RemoveVolControl(this);
    delete tickPaintCache;
}

// Expects dataMutex to be held, except in the constructor, where no other thread knows the meter
// yet.
void VolumeMeter::resetLevels()
{
    // A time of 0 lies far in the past, so the meter counts as idle until setLevels is called.
    currentLastUpdateTime = 0;
    for (int c = 0; c < KIV_MAX_AUDIO_CHANNELS; ++c) {
        currentMagnitude[c] = kMinusInfinity;
        currentPeak[c] = kMinusInfinity;
        currentInputPeak[c] = kMinusInfinity;
        displayMagnitude[c] = kMinusInfinity;
        displayPeak[c] = kMinusInfinity;
        displayPeakHold[c] = kMinusInfinity;
        displayPeakHoldLastUpdateTime[c] = 0;
        displayInputPeakHold[c] = kMinusInfinity;
        displayInputPeakHoldLastUpdateTime[c] = 0;
    }
}

// Folds the new levels into the display values at once, so a short peak between two redraws still
// shows. Each array must hold KIV_MAX_AUDIO_CHANNELS entries, whatever the channel count of the
// source.
void VolumeMeter::setLevels(const float magnitude[KIV_MAX_AUDIO_CHANNELS],
                            const float peak[KIV_MAX_AUDIO_CHANNELS],
                            const float inputPeak[KIV_MAX_AUDIO_CHANNELS])
{
    uint64_t ts = os_gettime_ns();
    // Keeps time and levels together, so a redraw cannot see half of an update.
    QMutexLocker locker(&dataMutex);
    currentLastUpdateTime = ts;
    std::copy(magnitude, magnitude + KIV_MAX_AUDIO_CHANNELS, currentMagnitude);
    std::copy(peak, peak + KIV_MAX_AUDIO_CHANNELS, currentPeak);
    std::copy(inputPeak, inputPeak + KIV_MAX_AUDIO_CHANNELS, currentInputPeak);
    // With no time passed nothing decays: only rises and expired holds apply.
    for (int c = 0; c < KIV_MAX_AUDIO_CHANNELS; ++c)
        updateChannelBallistics(c, ts, 0.0);
}

void VolumeMeter::setPeakMeterType(enum kiv_peak_meter_type type)
{
    kiv_volmeter_set_peak_meter_type(volmeter, type);
    // True peak moves both band edges up by 7 dB: warning from -20 to -13, error from -9 to -2.
    if (type == KIV_PEAK_METER_TRUE) {
        warningLevel = -13.0;
        errorLevel = -2.0;
    } else {
        warningLevel = -20.0;
        errorLevel = -9.0;
    }
}

void VolumeMeter::ClipEnding()
{
    // The flag is part of drawnState, so a visible meter is repainted at its next step and falls
    // back to the real peak.
    clipping = false;
}

void VolumeMeter::refreshChannelCount()
{
    QMutexLocker locker(&dataMutex);
    int channels = kiv_volmeter_get_nr_channels(volmeter);
    if (channels == displayNrAudioChannels)
        return;
    displayNrAudioChannels = channels;
    // Four pixels per channel plus a fixed share: a stereo meter needs at least 22 by 130 upright
    // and 130 by 16 lying down.
    if (vertical)
        setMinimumSize(4 * channels + 14, 130);
    else
        setMinimumSize(130, 4 * channels + 8);
    resetLevels();
}

// Callers hold dataMutex. dt is the time in seconds since the last redraw step, or 0 when new
// levels have just arrived.
void VolumeMeter::updateChannelBallistics(int c, uint64_t ts, double dt)
{
    // Peak: falls at the decay rate, never below the current peak, never above 0.
    if (currentPeak[c] >= displayPeak[c] || std::isnan(displayPeak[c])) {
        displayPeak[c] = currentPeak[c];
    } else {
        // At 11.76 dB per second a step of 0.034 s takes off about 0.4 dB, so -10 becomes -10.4 if
        // the current peak is lower still.
        float decay = toFloat(peakDecayRate * dt);
        float value = displayPeak[c] - decay;
        displayPeak[c] = currentPeak[c] > value ? currentPeak[c] : (value > 0.0f ? 0.0f : value);
    }

    // A held peak does not fall gradually. It stays until it is reached again or its duration is
    // over, and then jumps to the current peak; the input peak below works alike with its own,
    // shorter time.
    if (currentPeak[c] >= displayPeakHold[c] || !std::isfinite(displayPeakHold[c]) ||
        secondsBetween(displayPeakHoldLastUpdateTime[c], ts) > peakHoldDuration) {
        displayPeakHold[c] = currentPeak[c];
        displayPeakHoldLastUpdateTime[c] = ts;
    }

    if (currentInputPeak[c] >= displayInputPeakHold[c] || !std::isfinite(displayInputPeakHold[c]) ||
        secondsBetween(displayInputPeakHoldLastUpdateTime[c], ts) > inputPeakHoldDuration) {
        displayInputPeakHold[c] = currentInputPeak[c];
        displayInputPeakHoldLastUpdateTime[c] = ts;
    }

    // A sum that starts from -inf or NaN would stay there, so the current value is taken directly.
    // NaN arises below when a current magnitude of -inf meets a dt of 0.
    if (!std::isfinite(displayMagnitude[c])) {
        displayMagnitude[c] = currentMagnitude[c];
    } else {
        float difference = currentMagnitude[c] - displayMagnitude[c];
        // Moves a part of the way: from -40 towards -10 with dt 0.034 it adds 0.034 / 0.3 * 30 *
        // 0.99, about 3.4, giving -36.6.
        float attack = toFloat((dt / magnitudeIntegrationTime) * double(difference) * 0.99);
        float value = toFloat(double(displayMagnitude[c]) + double(attack));
        float minimum = float(minimumLevel);
        // Keeps the result between minimumLevel and 0. After a reset the display value is
        // -FLT_MAX, which is finite, so it comes through here and is lifted to minimumLevel.
        displayMagnitude[c] = minimum > value ? minimum : (value > 0.0f ? 0.0f : value);
    }
}

void VolumeMeter::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void VolumeMeter::wheelEvent(QWheelEvent *event)
{
    // The strip makes its slider the focus proxy, so the wheel over the meter reaches the slider.
    // Without a proxy the event is ignored and passes to the parent.
    if (focusProxy())
        QApplication::sendEvent(focusProxy(), event);
    else
        event->ignore();
}

bool VolumeMeter::advanceLevels(uint64_t ts)
{
    const double dt = secondsBetween(lastRedrawTime, ts);
    // Moved on by each call, so a timer step and the paint that follows it do not decay the same
    // stretch of time twice.
    lastRedrawTime = ts;
    // Takes dataMutex itself, so it has to run before the lock below.
    refreshChannelCount();

    QMutexLocker locker(&dataMutex);
    for (int c = 0; c < KIV_MAX_AUDIO_CHANNELS; ++c)
        updateChannelBallistics(c, ts, dt);
    // True from here on means idle, and stays so on later calls until setLevels brings a new time.
    if (secondsBetween(currentLastUpdateTime, ts) <= kIdleSeconds)
        return false;
    resetLevels();
    return true;
}

void VolumeMeter::advanceAndUpdate()
{
    // A hidden meter is not painted, so its levels wait for the next paint.
    if (!isVisible())
        return;
    const bool idle = advanceLevels(os_gettime_ns());
    // Compares pixels, not levels: on a bar of 125 pixels a fall of 0.4 dB is about 0.8 pixel, so
    // some steps need no repaint.
    if (drawnState(idle, width(), height(), levelsToPaint(idle)) != paintedState)
        update();
}

// While levels arrive only the first channel's bar is painted. The audio
// thread may move the levels meanwhile, so they are read once per paint.
std::vector<VolumeMeter::ChannelLevels> VolumeMeter::levelsToPaint(bool idle)
{
    const int channels = idle ? displayNrAudioChannels : std::min(displayNrAudioChannels, 1);
    std::vector<ChannelLevels> levels;
    QMutexLocker locker(&dataMutex);
    for (int c = 0; c < channels; ++c) {
        const int i = (displayNrAudioChannels == 1 && outputChannels > 2) ? 2 : c;
        levels.push_back({displayMagnitude[i], displayPeak[i], displayPeakHold[i]});
    }
    return levels;
}

QRect VolumeMeter::barRect(int c, int width, int height) const
{
    // An upright bar in a height of 130 starts at 8 and is 120 long, which makes 2 pixels per dB
    // at a minimum of -60. Bars are 4 pixels apart in both directions.
    return vertical ? QRect(c * 4, 8, 3, height - 10) : QRect(5, c * 4, width - 5, 5);
}

std::vector<int> VolumeMeter::drawnState(bool idle, int width, int height,
                                         const std::vector<ChannelLevels> &levels)
{
    // Collects what decides the picture as plain integers. Whatever else is painted in future must
    // be added here too, or its changes will not cause a repaint.
    std::vector<int> state{width, height, displayNrAudioChannels, idle, clipping};
    for (const QColor *color :
         {&backgroundNominalColor, &backgroundWarningColor, &backgroundErrorColor,
          &foregroundNominalColor, &foregroundWarningColor, &foregroundErrorColor, &clipColor,
          &magnitudeColor, &majorTickColor, &minorTickColor})
        state.push_back(int(color->rgba()));
    for (int c = 0; c < int(levels.size()); ++c) {
        const QRect rect = barRect(c, width, height);
        const int start = vertical ? rect.y() : rect.x();
        const int length = vertical ? rect.height() : rect.width();
        const double scale = length / minimumLevel;
        // While clipping, the peak position is fixed at the end of the bar, so a moving peak
        // causes no repaints during the hold.
        const BarPositions bar = barPositions(start, length, levels[c].peak, scale);
        state.insert(state.end(), {bar.peak, bar.warning, bar.error});
        // The lying bar shows neither hold nor magnitude, so their movement is left out for it.
        if (vertical)
            state.insert(state.end(), {levelPosition(bar.max, levels[c].peakHold, scale),
                                       levelPosition(bar.max, levels[c].magnitude, scale)});
    }
    return state;
}

void VolumeMeter::paintEvent(QPaintEvent *event)
{
    const QRect bounds = event->region().boundingRect();
    const int width = bounds.width();
    const int height = bounds.height();
    const bool idle = advanceLevels(os_gettime_ns());

    const QSize tickSize = vertical ? QSize(14, height) : QSize(width, 9);
    // The scale is drawn once and reused until the size changes. For a horizontal meter the pixmap
    // stays transparent.
    if (!tickPaintCache || tickPaintCache->size() != tickSize) {
        delete tickPaintCache;
        tickPaintCache = new QPixmap(tickSize);
        tickPaintCache->fill(QColor(0, 0, 0, 0));
        if (vertical) {
            QPainter tickPainter(tickPaintCache);
            // This painter and the widget's painter below both turn the y axis round. The two
            // turns cancel, so the labels read upright and 0 stands at the top, beside the full
            // end of the bars.
            tickPainter.translate(0, height);
            tickPainter.scale(1, -1);
            paintVTicks(tickPainter, 0, 11, height - 11);
        }
    }

    QPainter painter(this);
    if (vertical) {
        // With y growing upwards, an upright bar starts at its low end and can share the band
        // arithmetic of the lying one.
        painter.translate(0, height);
        painter.scale(1, -1);
        painter.drawPixmap(4 * displayNrAudioChannels - 1, 7, *tickPaintCache);
    } else {
        painter.drawPixmap(0, height - 9, *tickPaintCache);
    }

    const std::vector<ChannelLevels> levels = levelsToPaint(idle);
    for (int c = 0; c < int(levels.size()); ++c) {
        const ChannelLevels &level = levels[c];
        const QRect bar = barRect(c, width, height);
        if (vertical)
            paintVMeter(painter, bar.x(), bar.y(), bar.width(), bar.height(), level.magnitude,
                        level.peak, level.peakHold);
        else
            paintHMeter(painter, bar.x(), bar.y(), bar.width(), bar.height(), level.magnitude,
                        level.peak, level.peakHold);
    }
    // After the bars, so that a clip state begun by this paint counts as drawn.
    paintedState = drawnState(idle, width, height, levels);
}

void VolumeMeter::enterClipState()
{
    // Callers test clipping first. Otherwise each paint during a clip would start another timer,
    // and a leftover one would end a later hold too early. The timer is tied to this object and
    // lapses with it.
    clipping = true;
    QTimer::singleShot(kClipHoldMs, this, &VolumeMeter::ClipEnding);
}

VolumeMeter::BarPositions VolumeMeter::barPositions(int start, int length, float peak,
                                                    double scale)
{
    BarPositions bar;
    {
        QMutexLocker locker(&dataMutex);
        bar.max = start + length;
        bar.peak = levelPosition(bar.max, peak, scale);
        bar.warning = levelPosition(bar.max, warningLevel, scale);
        bar.error = levelPosition(bar.max, errorLevel, scale);
    }
    // Holds the bar at full length until ClipEnding, however far the peak has fallen since.
    if (clipping)
        bar.peak = bar.max;
    return bar;
}

// Fills the nominal, warning and error bands between start and max, lit up to
// the peak; false when the peak lies at or past max (nothing is filled then).
bool VolumeMeter::paintBands(int start, const BarPositions &bar,
                             const std::function<void(int, int, const QColor &)> &fill)
{
    const int peakPosition = bar.peak;
    const int warningPosition = bar.warning;
    const int errorPosition = bar.error;
    const int max = bar.max;
    // Silence lands far before start, so nothing is lit.
    if (peakPosition < start) {
        fill(start, warningPosition, backgroundNominalColor);
        fill(warningPosition, errorPosition, backgroundWarningColor);
    } else if (peakPosition < warningPosition) {
        fill(start, peakPosition, foregroundNominalColor);
        fill(peakPosition, warningPosition, backgroundNominalColor);
        fill(warningPosition, errorPosition, backgroundWarningColor);
    } else if (peakPosition < errorPosition) {
        // For a bar from 8 to 128 with edges at 88 and 110, a peak of -14 dB lies at 100: lit
        // nominal from 8 to 88, lit warning from 88 to 100, unlit warning up to 110, and the unlit
        // error band up to 128 from the last fill.
        fill(start, warningPosition, foregroundNominalColor);
        fill(warningPosition, peakPosition, foregroundWarningColor);
        fill(peakPosition, errorPosition, backgroundWarningColor);
    } else if (peakPosition < max) {
        fill(start, warningPosition, foregroundNominalColor);
        fill(warningPosition, errorPosition, foregroundWarningColor);
        fill(errorPosition, peakPosition, foregroundErrorColor);
        fill(peakPosition, max, backgroundErrorColor);
        // The error band is already filled here in its lit and unlit parts, so the shared fill at
        // the end is skipped.
        return true;
    } else {
        return false;
    }
    fill(errorPosition, max, backgroundErrorColor);
    return true;
}

void VolumeMeter::paintHMeter(QPainter &painter, int x, int y, int width, int height, float,
                              float peak, float)
{
    // The unnamed parameters are magnitude and peak hold, which the horizontal bar does not show.
    const BarPositions bar = barPositions(x, width, peak, width / minimumLevel);

    auto fill = [&](int from, int to, const QColor &color) {
        painter.fillRect(from, y, to - from, height, color);
    };
    if (!paintBands(x, bar, fill) && !clipping)
        enterClipState();
}

void VolumeMeter::paintVMeter(QPainter &painter, int x, int y, int width, int height,
                              float magnitude, float peak, float peakHold)
{
    const double scale = height / minimumLevel;
    const BarPositions bar = barPositions(y, height, peak, scale);

    auto fill = [&](int from, int to, const QColor &color) {
        painter.fillRect(x, from, width, to - from, color);
    };
    if (!paintBands(y, bar, fill)) {
        if (!clipping)
            enterClipState();
        // paintBands has filled nothing in this case, so the whole bar is drawn in the error
        // color.
        painter.fillRect(x, y, width, bar.max - y, QBrush(foregroundErrorColor));
    }

    const int holdPosition = levelPosition(bar.max, peakHold, scale);
    // The mark is the three pixels below the held level, left out if it would reach under the bar.
    // On a bar from 8 to 128 a hold of -6 dB lies at 116 and fills 113 to 115, in the color of its
    // band.
    if (holdPosition - 3 >= y) {
        const QColor &color = holdPosition < bar.warning ? foregroundNominalColor
                              : holdPosition < bar.error ? foregroundWarningColor
                                                         : foregroundErrorColor;
        fill(holdPosition - 3, holdPosition, color);
    }

    // Drawn last, so the magnitude mark covers the hold mark where they meet.
    const int magnitudePosition = levelPosition(bar.max, magnitude, scale);
    if (magnitudePosition - 3 >= y)
        fill(magnitudePosition - 3, magnitudePosition, magnitudeColor);
}

void VolumeMeter::paintVTicks(QPainter &painter, int x, int y, int height)
{
    const double scale = height / minimumLevel;
    painter.setFont(tickFont);
    painter.setPen(majorTickColor);
    if (minimumLevel <= 0) {
        // A long tick with a number each 5 dB. With a height of 119 and y at 11, -20 gives 39.67 -
        // 1, cut to 38, and so position 49.
        for (int i = 0; i >= minimumLevel; i -= 5) {
            const int position = toPosition(i * scale - 1) + y;
            const QString text = QString::number(i);
            // The labels at both ends are moved inwards compared with the others: 0 a little down,
            // -60 a little up.
            if (i == 0)
                painter.drawText(x + 5, position + 4, text);
            else if (i == -60)
                painter.drawText(x + 4, position, text);
            else
                painter.drawText(x + 4, position + 2, text);
            painter.drawLine(x, position, x + 2, position);
        }
    }

    painter.setPen(minorTickColor);
    for (int i = 0; i >= minimumLevel; --i) {
        // These positions already carry a long tick.
        if (i % 5 == 0)
            continue;
        const int position = toPosition(i * scale - 1) + y;
        painter.drawLine(x, position, x + 1, position);
    }
}

void VolumeMeter::paintHTicks(QPainter &, int, int, int, int)
{
    // The horizontal meter of the strips carries no scale.
}

void VolumeMeter::paintInputMeter(QPainter &painter, int x, int y, int width, int height,
                                  float peakHold)
{
    QColor color;
    {
        QMutexLocker locker(&dataMutex);
        // With the default limits -55 takes the unlit color, -30 nominal, -15 warning, -5 error,
        // and -0.2 the clip color, as it lies above -0.5.
        if (peakHold < minimumInputLevel)
            color = backgroundNominalColor;
        else if (peakHold < warningLevel)
            color = foregroundNominalColor;
        else if (peakHold < errorLevel)
            color = foregroundWarningColor;
        else if (peakHold <= clipLevel)
            color = foregroundErrorColor;
        else
            color = clipColor;
    }
    painter.fillRect(x, y, width, height, color);
}
