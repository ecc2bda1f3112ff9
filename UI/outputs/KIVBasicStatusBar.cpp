/*
 * Turns the figures of the inherited counter into label texts and a coloured square on the right
 * of a Qt status bar. The constructor builds the labels once, and the overrides below rewrite
 * them. Dropped frames also drive the square: ShowDroppedFrames() passes the stream on to
 * UpdateCongestion(), which keeps the last reading for the next colour. Stream and recording times
 * are separate, so one can be reset while the other runs on.
 */
#include "KIVBasicStatusBar.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include <util/platform.h>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "qt-wrappers.h"

namespace {

const int kMessageMs = 4000;

QLabel *NewLabel(QWidget *parent, const QString &text, int indent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight);
    label->setAlignment(Qt::AlignVCenter);
    if (indent >= 0)
        label->setIndent(indent);
    return label;
}

QPixmap FilledSquare(const QColor &color)
{
    QPixmap square(20, 20);
    square.fill(color);
    return square;
}

QString RunningTime(const char *prefix, int seconds)
{
    return QString(prefix) + StreamStatusBar::FormatRunningTime(seconds);
}

} // namespace

KIVBasicStatusBar::KIVBasicStatusBar(QWidget *parent)
    : StreamStatusBar(parent),
      delayLabel(NewLabel(this, QString(), 20)),
      droppedLabel(NewLabel(this, QString(), 20)),
      streamTimeLabel(NewLabel(this, "LIVE: 00:00:00", 20)),
      recordTimeLabel(NewLabel(this, "REC: 00:00:00", 20)),
      cpuLabel(NewLabel(this, "CPU: 0.0%, 0.00 fps", 20)),
      bitrateLabel(NewLabel(this, QString(), 10)),
      congestionSquare(new QLabel(this)),
      squareClear(FilledSquare(QColor(0, 0, 0, 0))),
      squareGreen(FilledSquare(QColor(0, 255, 0))),
      squareGrey(FilledSquare(QColor(72, 72, 72))),
      squareRed(FilledSquare(QColor(255, 0, 0)))
{
    // The transparent square is as large as the coloured ones, so the text beside it does not
    // shift when a colour appears.
    congestionSquare->setPixmap(squareClear);

    auto *rateWidget = new QWidget(this);
    auto *rateLayout = new QHBoxLayout(rateWidget);
    rateLayout->setContentsMargins(0, 0, 0, 0);
    congestionSquare->setParent(rateWidget);
    bitrateLabel->setParent(rateWidget);
    rateLayout->addWidget(congestionSquare);
    rateLayout->addWidget(bitrateLabel);

    // Permanent widgets stay visible while showMessage() puts a temporary text on the left.
    addPermanentWidget(droppedLabel);
    addPermanentWidget(streamTimeLabel);
    addPermanentWidget(recordTimeLabel);
    addPermanentWidget(cpuLabel);
    addPermanentWidget(delayLabel);
    addPermanentWidget(rateWidget);
}

KIVBasicStatusBar::~KIVBasicStatusBar() = default;

KIVBasic *KIVBasicStatusBar::MainWindow() const
{
    // Gives null when the parent is missing or of another class.
    return qobject_cast<KIVBasic *>(parentWidget());
}

QColor KIVBasicStatusBar::CongestionColor(float congestion, float before)
{
    float avg = (congestion + before) * 0.5f;
    avg = std::max(avg, congestion);
    avg = std::min(avg, 1.0f);
    // Both ends return the exact colours that UpdateCongestion() compares against to reuse its
    // stored pixmaps.
    if (avg < 0.0001f)
        return QColor(0, 255, 0);
    if (std::fabs(avg - 1.0f) < 0.0001f)
        return QColor(255, 0, 0);
    return QColor(int(std::min(1.0f, avg * 2.0f) * 255.0f),
                  int(std::min(1.0f, (1.0f - avg) * 2.0f) * 255.0f), 0);
}

QString KIVBasicStatusBar::Text(Wording wording) const
{
    // In the order of Wording.
    static const char *const keys[] = {
        "Basic.SystemTray.Message.Reconnecting", "Basic.StatusBar.ReconnectSuccessful",
        "Basic.StatusBar.Reconnecting", "Basic.StatusBar.AttemptingReconnect",
        "HighResourceUsage"};
    // The enum value is the index, so a new Wording needs its key at the same position.
    return LookupQText(keys[int(wording)]);
}

/* ---------------- the tick ---------------- */

void KIVBasicStatusBar::ShowStreamWaiting()
{
    congestionSquare->setPixmap(squareGrey);
}

// An output that is still running keeps its time on show.
void KIVBasicStatusBar::ShowTimesReset()
{
    if (!counter.Stream())
        streamTimeLabel->setText("LIVE: 00:00:00");
    if (!counter.recordingOutput)
        recordTimeLabel->setText("REC: 00:00:00");
}

void KIVBasicStatusBar::ClearReadings()
{
    delayLabel->clear();
    droppedLabel->clear();
    bitrateLabel->clear();
    congestionSquare->setPixmap(squareClear);
}

void KIVBasicStatusBar::ShowOverload(const QString &text)
{
    // Vanishes after 4 seconds, whereas ShowReconnectMessage() sets no timeout and its text stays
    // until replaced or cleared.
    showMessage(text, kMessageMs);
}

void KIVBasicStatusBar::UpdateRate()
{
    kiv_output_t *stream = counter.Stream();
    if (!stream || !counter.RateDue())
        return;

    uint64_t bytes = kiv_output_get_total_bytes(stream);
    // A counter that went backwards counts as 0 and restarts the reference.
    if (bytes < counter.bytesBefore)
        bytes = 0;
    // With 5000 as the reference and 1200 read, both are 0 from here on, so the rate is not taken
    // from a negative difference.
    if (bytes == 0)
        counter.bytesBefore = 0;
    const double kbps = counter.TakeRate(bytes, os_gettime_ns());
    SetGrowingText(bitrateLabel, "kb/s: " + QString::number(kbps, 'f', 0));
}

void KIVBasicStatusBar::ShowCPUUsage(const QString &cpu, const QString &fps)
{
    SetGrowingText(cpuLabel, "CPU: " + cpu + "%, " + fps + " fps");
}

void KIVBasicStatusBar::ShowStreamTime(int seconds)
{
    SetGrowingText(streamTimeLabel, RunningTime("LIVE: ", seconds));
}

void KIVBasicStatusBar::ShowReconnectMessage(const QString &message)
{
    if (!message.isEmpty())
        showMessage(message);
}

// Counts calls, not clock time: each call outside a pause adds one second, so it has to run once a
// second. A pause leaves the count where it was.
void KIVBasicStatusBar::UpdateRecordTime()
{
    if (recording_paused) {
        SetGrowingText(recordTimeLabel, "REC: PAUSED");
        return;
    }
    SetGrowingText(recordTimeLabel, RunningTime("REC: ", ++counter.recordSeconds));
}

void KIVBasicStatusBar::ShowDroppedFrames(kiv_output_t *stream, int dropped, int total)
{
    const double percent = double(dropped) / double(total) * 100.0;
    SetGrowingText(droppedLabel, LookupQText("DroppedFrames")
                                     .arg(QString::number(dropped),
                                          QString::number(percent, 'f', 1)));
    UpdateCongestion(stream);
}

void KIVBasicStatusBar::UpdateCongestion(kiv_output_t *stream)
{
    const float congestion = kiv_output_get_congestion(stream);
    const QColor color = CongestionColor(congestion, congestionBefore);
    if (color == QColor(0, 255, 0))
        congestionSquare->setPixmap(squareGreen);
    else if (color == QColor(255, 0, 0))
        congestionSquare->setPixmap(squareRed);
    else
        congestionSquare->setPixmap(FilledSquare(color));
    // Stored only after the colour is worked out, which needs the reading before this one.
    congestionBefore = congestion;
}

// The four templates are passed by position: starting, stopping, both at once, then the plain
// delay.
void KIVBasicStatusBar::UpdateDelayMsg()
{
    delayLabel->setText(counter.DelayText({LookupQText("Basic.StatusBar.DelayStartingIn"),
                                           LookupQText("Basic.StatusBar.DelayStoppingIn"),
                                           LookupQText("Basic.StatusBar.DelayStartingStoppingIn"),
                                           LookupQText("Basic.StatusBar.Delay")}));
}
