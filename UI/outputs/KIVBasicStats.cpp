/*
 * Builds and refreshes a window showing engine performance, disk space and one row for each of the
 * stream and recording outputs. A two-second timer, running while the window is shown, calls
 * Update, which queries the engine and fills the labels; each output row keeps its own byte and
 * frame history to turn totals into rates. Frontend recording events start and stop a slower timer
 * that averages the recording bitrates Update has collected and divides the free space by them.
 * The baselines of the skipped and missed frame counters are static, so resetting them in one
 * window affects every other.
 */
#include "KIVBasicStats.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <climits>
#include <util/config-file.h>
#include <util/platform.h>

#include "KIVApp.h"
#include "BasicOutputHandler.h"
#include "KIVBasic.h"
#include "KIVEventFilter.h"
#include "config-paths.h"
#include "qt-wrappers.h"

// The largest value marks a baseline as unset: any real counter lies below it, so the next
// ShowFrameShare call adopts the current counts and shows 0 / 0.
uint32_t KIVBasicStats::encodedBase = UINT32_MAX;
uint32_t KIVBasicStats::skippedBase = UINT32_MAX;
uint32_t KIVBasicStats::renderedBase = UINT32_MAX;
uint32_t KIVBasicStats::laggedBase = UINT32_MAX;

namespace {

constexpr int kUpdateMs = 2000;
constexpr int kTimeLeftMs = 30000;

// Binary multiples: a label reading "1.0 GB" stands for 2^30 bytes, not 10^9.
constexpr uint64_t kMegabyte = 1ULL << 20;
constexpr uint64_t kGigabyte = 1ULL << 30;
constexpr uint64_t kTerabyte = 1ULL << 40;

// A frame counter shown as "lost / total (percent%)" against its baselines,
// which follow the counters when the engine started counting again.
long double ShowFrameShare(QLabel *label, uint32_t total, uint32_t lost, uint32_t &totalBase,
                           uint32_t &lostBase)
{
    // One counter falling below its baseline replaces both, because a share is only meaningful
    // when total and lost are counted from the same moment. It also keeps the unsigned
    // subtractions below from wrapping.
    if (total < totalBase || lost < lostBase) {
        totalBase = total;
        lostBase = lost;
    }
    total -= totalBase;
    lost -= lostBase;
    // With total 1200 and lost 34 against baselines 200 and 4, this gives 30 / 1000, or 3.0%. A
    // total of zero gives 0% instead of a division by zero.
    const long double percent = total ? (long double)lost / (long double)total * 100.0L : 0.0L;
    label->setText(QString("%1 / %2 (%3%)")
                       .arg(lost)
                       .arg(total)
                       .arg(QString::number(double(percent), 'f', 1)));
    return percent;
}

// The main window whose profile and recording folder the window shows: the
// application's, else the top-level one.
KIVBasic *MainWindow()
{
    if (KIVBasic *main = KIVBasic::Get())
        return main;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<KIVBasic *>(widget))
            return main;
    // Null is a valid result: the callers then skip the stored geometry and ask for the free space
    // of an empty path.
    return nullptr;
}

// The bounds are exclusive and the higher one is tested first: 5.0 is still a warning and 1.0 is
// unmarked. An empty string stands for no marking.
QString PercentTheme(long double percent)
{
    if (percent > 5.0L)
        return QStringLiteral("error");
    if (percent > 1.0L)
        return QStringLiteral("warning");
    return QString();
}

} // namespace

// Both timers are members as well as children of the window. Members are destroyed before the
// QObject base deletes its children, so they leave the child list in time and are not deleted
// twice.
KIVBasicStats::KIVBasicStats(QWidget *parent, bool closeable)
    : QWidget(parent), updateTimer(this), timeLeftTimer(this)
{
    cpuSampler = os_cpu_usage_info_start();
    // Room for 30000 / 2000 = 15 samples, the number of regular updates between two estimates.
    bitrateSamples.reserve(kTimeLeftMs / kUpdateMs);

    auto *topGrid = new QGridLayout();
    auto newValue = [this]() { return new QLabel(this); };
    fpsLabel = newValue();
    cpuLabel = newValue();
    diskLabel = newValue();
    timeLeftLabel = newValue();
    memoryLabel = newValue();
    renderTimeLabel = newValue();
    skippedLabel = newValue();
    missedLabel = newValue();

    // Each entry fills two grid columns, caption and value, which is why the second group starts
    // at column 2. FPS is shown as it stands; other names are looked up under the "Basic.Stats."
    // prefix.
    auto addColumn = [&](int column, std::initializer_list<std::pair<const char *, QLabel *>> rows) {
        int row = 0;
        for (const auto &entry : rows) {
            const QString name = QString::fromLatin1(entry.first);
            const QString caption =
                name == QLatin1String("FPS")
                    ? name
                    : LookupQText(("Basic.Stats." + name).toUtf8().constData());
            topGrid->addWidget(new QLabel(caption, this), row, column);
            topGrid->addWidget(entry.second, row, column + 1);
            row++;
        }
    };
    addColumn(0, {{"CPUUsage", cpuLabel},
                  {"HDDSpaceAvailable", diskLabel},
                  {"DiskFullIn", timeLeftLabel},
                  {"MemoryUsage", memoryLabel}});
    addColumn(2, {{"FPS", fpsLabel},
                  {"AverageTimeToRender", renderTimeLabel},
                  {"MissedFrames", missedLabel},
                  {"SkippedFrames", skippedLabel}});

    QPushButton *closeButton = nullptr;
    if (closeable)
        closeButton = new QPushButton(LookupQText("Close"));
    auto *resetButton = new QPushButton(LookupQText("Reset"));
    auto *buttonBox = new QHBoxLayout();
    buttonBox->addStretch();
    buttonBox->addWidget(resetButton);
    if (closeButton)
        buttonBox->addWidget(closeButton);

    outputGrid = new QGridLayout();
    int column = 0;
    for (const char *header : {"Basic.Settings.Output", "Basic.Stats.Status",
                               "Basic.Stats.DroppedFrames", "Basic.Stats.MegabytesSent",
                               "Basic.Stats.Bitrate"}) {
        auto *label = new QLabel(LookupQText(header), this);
        label->setStyleSheet(QStringLiteral("font-weight: bold"));
        outputGrid->addWidget(label, 0, column++);
    }
    // The order of these two calls fixes the indexes used in Update and Reset: row 0 is the
    // stream, row 1 the recording. Both rows must exist before the first Update.
    AddOutputLabels(LookupQText("Basic.Stats.Output.Stream"));
    AddOutputLabels(LookupQText("Basic.Stats.Output.Recording"));

    auto *outputBox = new QVBoxLayout();
    outputBox->addLayout(outputGrid);
    outputBox->addStretch();
    auto *outputWidget = new QWidget(this);
    outputWidget->setLayout(outputBox);
    auto *scrollArea = new QScrollArea(this);
    scrollArea->setWidget(outputWidget);
    scrollArea->setWidgetResizable(true);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(topGrid);
    mainLayout->addWidget(scrollArea);
    mainLayout->addLayout(buttonBox);

    if (closeButton)
        connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(resetButton, &QPushButton::clicked, this, &KIVBasicStats::Reset);

    delete keyFilter.data();
    if (KIVApp *app = App()) {
        keyFilter = app->CreateShortcutFilter();
        installEventFilter(keyFilter.data());
    }

    resize(800, 280);
    setWindowTitle(LookupQText("Basic.Stats"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("kiv"),
                                   QIcon(QStringLiteral(":/res/images/kiv.png"))));
    setWindowModality(Qt::NonModal);
    // Closing deletes the window, so it has to be allocated with new, and a pointer held elsewhere
    // dangles after a close unless it tracks the object.
    setAttribute(Qt::WA_DeleteOnClose, true);

    connect(&updateTimer, &QTimer::timeout, this, &KIVBasicStats::Update);
    updateTimer.setInterval(kUpdateMs);
    if (isVisible())
        updateTimer.start();
    Update();

    connect(&timeLeftTimer, &QTimer::timeout, this, &KIVBasicStats::RecordingTimeLeft);
    timeLeftTimer.setInterval(kTimeLeftMs);

    KIVBasic *main = MainWindow();
    const char *geometry = main ? config_get_string(main->Config(), "Stats", "geometry") : nullptr;
    if (geometry && *geometry) {
        restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
        // The stored position may belong to a screen arrangement that no longer exists. A rejected
        // position is replaced by one centred on the whole virtual desktop, keeping the restored
        // size.
        if (!WindowPositionValid(normalGeometry())) {
            const QScreen *screen = QGuiApplication::primaryScreen();
            if (screen)
                setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                                screen->virtualGeometry()));
        }
    }

    // Registered last, since the event handlers write to timeLeftLabel and timeLeftTimer, which
    // must be set up by then.
    kiv_frontend_add_event_callback(KIVFrontendEvent, this);
}

KIVBasicStats::~KIVBasicStats()
{
    // Function and data pointer must be the same pair as at registration; a callback left behind
    // would be handed a destroyed window.
    kiv_frontend_remove_event_callback(KIVFrontendEvent, this);
    delete keyFilter.data();
    os_cpu_usage_info_destroy(cpuSampler);
}

// Sets the four baselines at once from the live counters, while Reset only marks them as unset and
// leaves the adoption to the next full Update.
void KIVBasicStats::InitializeValues()
{
    video_t *video = kiv_get_video();
    encodedBase = video_output_get_total_frames(video);
    skippedBase = video_output_get_skipped_frames(video);
    renderedBase = kiv_get_total_frames();
    laggedBase = kiv_get_lagged_frames();
}

void KIVBasicStats::AddOutputLabels(QString name)
{
    OutputLabels row;
    row.rowTitleLabel = new QLabel(name, this);
    row.statusLabel = new QLabel(this);
    row.droppedLabel = new QLabel(this);
    row.sentLabel = new QLabel(this);
    row.bitrateLabel = new QLabel(this);

    // Row 0 of the grid holds the headers, so the first output goes to grid row 1.
    const int gridRow = outputRows.size() + 1;
    int column = 0;
    for (QLabel *label : {row.rowTitleLabel.data(), row.statusLabel.data(),
                          row.droppedLabel.data(), row.sentLabel.data(), row.bitrateLabel.data()})
        outputGrid->addWidget(label, gridRow, column++);
    outputRows.append(row);
}

void KIVBasicStats::Update()
{
    kiv_video_info ovi{};
    // Both parts of the frame rate must be nonzero because the theme functions divide by them;
    // otherwise the frame rate and render time go unmarked.
    const bool haveVideo = kiv_get_video_info(&ovi) && ovi.fps_num && ovi.fps_den;

    // These references are owned here and released on every way out, including the early return.
    OutputRef stream(kiv_frontend_get_streaming_output());
    OutputRef recording(kiv_frontend_get_recording_output());
    // With neither output present, all labels keep their previous text and the frame baselines
    // stay untouched.
    if (!stream.get() && !recording.get())
        return;

    // Frame rate against the configured one.
    const double fps = kiv_get_active_fps();
    fpsLabel->setText(QString::number(fps, 'f', 2));
    setThemeID(fpsLabel, haveVideo ? FpsTheme(fps, ovi.fps_num, ovi.fps_den) : QString());

    cpuLabel->setText(QString::number(os_cpu_usage_info_query(cpuSampler), 'g', 2) + "%");

    // Free space of the recording folder.
    KIVBasic *main = MainWindow();
    const char *path = main ? main->GetCurrentOutputPath() : nullptr;
    const int64_t free = os_get_free_disk_space(path ? path : "");
    // A negative result counts as no free space, as the conversion to unsigned would otherwise
    // turn it into a huge number. RecordingTimeLeft reads this member later.
    freeBytes = free > 0 ? uint64_t(free) : 0;
    QString diskText;
    if (freeBytes > kTerabyte)
        diskText = QString::number(double(freeBytes) / double(kTerabyte), 'f', 1) + " TB";
    else if (freeBytes > kGigabyte)
        diskText = QString::number(double(freeBytes) / double(kGigabyte), 'f', 1) + " GB";
    else
        diskText = QString::number(double(freeBytes) / double(kMegabyte), 'f', 1) + " MB";
    diskLabel->setText(diskText);
    QString diskTheme;
    if (freeBytes < kGigabyte)
        diskTheme = QStringLiteral("error");
    else if (freeBytes < 5 * kGigabyte)
        diskTheme = QStringLiteral("warning");
    setThemeID(diskLabel, diskTheme);

    memoryLabel->setText(
        QString::number(double(os_get_proc_resident_size()) / double(kMegabyte), 'f', 1) + " MB");

    // Average render time against the frame interval.
    const long double renderMs = (long double)kiv_get_average_frame_time_ns() / 1000000.0L;
    renderTimeLabel->setText(QString::number(double(renderMs), 'f', 1) + " ms");
    setThemeID(renderTimeLabel,
               haveVideo ? RenderTimeTheme(renderMs, ovi.fps_num, ovi.fps_den) : QString());

    video_t *video = kiv_get_video();
    // Skipped frames are measured against the video output's own total, missed frames below
    // against the engine's rendered total; each pair has its own baselines.
    setThemeID(skippedLabel,
               PercentTheme(ShowFrameShare(skippedLabel, video_output_get_total_frames(video),
                                           video_output_get_skipped_frames(video), encodedBase,
                                           skippedBase)));
    setThemeID(missedLabel,
               PercentTheme(ShowFrameShare(missedLabel, kiv_get_total_frames(),
                                           kiv_get_lagged_frames(), renderedBase, laggedBase)));

    outputRows[0].Update(stream.get(), false);
    outputRows[1].Update(recording.get(), true);

    // Must follow the row's Update, which computes the bitrate for this interval. Idle periods add
    // no samples, so they don't pull the average down.
    if (recording.get() && kiv_output_active(recording.get()))
        bitrateSamples.push_back(outputRows[1].bitrateKbps);
}

// For 60/1, anything below 48 is an error and anything from there to below 57 a warning.
QString KIVBasicStats::FpsTheme(double fps, uint32_t fpsNum, uint32_t fpsDen)
{
    const double configured = double(fpsNum) / double(fpsDen);
    if (fps < configured * 0.8)
        return QStringLiteral("error");
    if (fps < configured * 0.95)
        return QStringLiteral("warning");
    return QString();
}

QString KIVBasicStats::RenderTimeTheme(long double ms, uint32_t fpsNum, uint32_t fpsDen)
{
    const long double intervalMs = (long double)fpsDen * 1000.0L / (long double)fpsNum;
    if (ms > intervalMs)
        return QStringLiteral("error");
    if (ms > intervalMs * 0.75L)
        return QStringLiteral("warning");
    return QString();
}

void KIVBasicStats::OutputLabels::Update(kiv_output_t *output, bool rec)
{
    const uint64_t bytes = output ? kiv_output_get_total_bytes(output) : 0;
    const uint64_t now = os_gettime_ns();
    // A total below the previous one means the output began counting again. This round then
    // reports a rate of zero, and the unsigned difference below cannot wrap.
    const uint64_t counted = bytes < bytesBefore ? 0 : bytes;
    if (counted == 0)
        bytesBefore = 0;

    const long double seconds = (long double)(now - bytesBeforeTime) / 1000000000.0L;
    // Bytes since the last call become kilobits per second: 1,500,000 more bytes in 2 seconds give
    // 6000 kb/s. Nearly simultaneous calls report zero, avoiding a division by almost nothing.
    bitrateKbps = seconds < 0.01L
                      ? 0.0L
                      : (long double)(counted - bytesBefore) * 8.0L / seconds / 1000.0L;

    QString state = LookupQText("Basic.Stats.Status.Inactive");
    QString theme;
    if (output && kiv_output_active(output)) {
        if (rec) {
            state = LookupQText("Basic.Stats.Status.Recording");
        } else if (kiv_output_reconnecting(output)) {
            state = LookupQText("Basic.Stats.Status.Reconnecting");
            theme = QStringLiteral("error");
        } else {
            state = LookupQText("Basic.Stats.Status.Live");
            theme = QStringLiteral("good");
        }
    }
    // The labels are held by QPointer, which turns null once a label is destroyed, hence the test
    // before each use.
    if (statusLabel) {
        statusLabel->setText(state);
        setThemeID(statusLabel, theme);
    }

    if (sentLabel)
        sentLabel->setText(
            QString("%1 MB").arg(QString::number(double(bytes) / double(kMegabyte), 'f', 1)));
    if (bitrateLabel)
        bitrateLabel->setText(
            QString("%1 kb/s").arg(QString::number(double(bitrateKbps), 'f', 0)));

    // Only the stream counts dropped frames; the recording row leaves this cell empty.
    if (!rec && droppedLabel) {
        int total = output ? kiv_output_get_total_frames(output) : 0;
        int dropped = output ? kiv_output_get_frames_dropped(output) : 0;
        // A restarted output counts from zero, so the baselines go back to zero too.
        // ShowFrameShare differs here: it takes the current counts instead.
        if (total < framesBase || dropped < droppedBase) {
            framesBase = 0;
            droppedBase = 0;
        }
        total -= framesBase;
        dropped -= droppedBase;
        const long double percent =
            total ? (long double)dropped / (long double)total * 100.0L : 0.0L;
        droppedLabel->setText(QString("%1 / %2 (%3%)")
                                  .arg(dropped)
                                  .arg(total)
                                  .arg(QString::number(double(percent), 'f', 1)));
        setThemeID(droppedLabel, PercentTheme(percent));
    }

    bytesBefore = counted;
    bytesBeforeTime = now;
}

// Later dropped-frame figures count from this moment. The byte history is left alone, so megabytes
// sent and bitrate carry on; without an output the old baselines remain.
void KIVBasicStats::OutputLabels::Reset(kiv_output_t *output)
{
    if (!output)
        return;
    framesBase = kiv_output_get_total_frames(output);
    droppedBase = kiv_output_get_frames_dropped(output);
}

void KIVBasicStats::Reset()
{
    // Restarting the timer puts the next regular refresh a full interval after the one made below.
    updateTimer.start(kUpdateMs);

    // The unset marks are resolved by the Update at the end. If that returns early for lack of
    // outputs, they wait for the first Update that finds one.
    encodedBase = UINT32_MAX;
    skippedBase = UINT32_MAX;
    renderedBase = UINT32_MAX;
    laggedBase = UINT32_MAX;

    {
        OutputRef stream(kiv_frontend_get_streaming_output());
        OutputRef recording(kiv_frontend_get_recording_output());
        outputRows[0].Reset(stream.get());
        outputRows[1].Reset(recording.get());
    }
    Update();
}

void KIVBasicStats::KIVFrontendEvent(enum kiv_frontend_event event, void *data)
{
    // The pointer is the window that registered itself in the constructor.
    auto *stats = static_cast<KIVBasicStats *>(data);
    switch (event) {
    case KIV_FRONTEND_EVENT_RECORDING_STARTED:
        stats->StartRecTimeLeft();
        break;
    case KIV_FRONTEND_EVENT_RECORDING_STOPPED:
        stats->ResetRecTimeLeft();
        break;
    default:
        break;
    }
}

void KIVBasicStats::StartRecTimeLeft()
{
    timeLeftLabel->setText(LookupQText("Calculating"));
    timeLeftTimer.start(kTimeLeftMs);
}

void KIVBasicStats::ResetRecTimeLeft()
{
    // Dropping the samples keeps the next recording's first estimate free of this one's bitrates.
    bitrateSamples.clear();
    timeLeftTimer.stop();
    timeLeftLabel->setText(QString());
}

void KIVBasicStats::RecordingTimeLeft()
{
    double sum = 0;
    for (long double sample : bitrateSamples)
        sum += double(sample);
    const size_t count = bitrateSamples.size();
    // Emptied on every run, so an estimate reflects only the updates since the previous one and
    // follows changes in bitrate.
    bitrateSamples.clear();

    // Without a rate to go by (the window was hidden, or nothing was
    // written) there is no estimate yet.
    const double average = count ? sum / double(count) : 0.0;
    const double bytesPerSecond = average * 1000.0 / 8.0;
    if (!(bytesPerSecond > 0.0)) {
        timeLeftLabel->setText(LookupQText("Calculating"));
        return;
    }

    // An average of 8000 kb/s is 1,000,000 bytes per second, so 5,400,000,000 free bytes last 5400
    // seconds, shown as 1 hour and 30 minutes. The cap comes before the conversion, because
    // converting a double too large for int is undefined.
    const double estimate = double(freeBytes) / bytesPerSecond;
    const int seconds = estimate >= double(INT_MAX) ? INT_MAX : int(estimate);
    timeLeftLabel->setText(QString::asprintf("%d %s, %d %s", seconds / 3600,
                                             LookupText("Hours"), (seconds / 60) % 60,
                                             LookupText("Minutes")));
    // Keeps the label from becoming narrower when a later text is shorter, which would shift the
    // columns beside it.
    timeLeftLabel->setMinimumWidth(timeLeftLabel->width());
}

void KIVBasicStats::showEvent(QShowEvent *event)
{
    updateTimer.start(kUpdateMs);
    QWidget::showEvent(event);
}

void KIVBasicStats::hideEvent(QHideEvent *event)
{
    // Only the refresh stops here. The time-left timer keeps running, and with no new samples it
    // falls back to the "Calculating" text.
    updateTimer.stop();
    QWidget::hideEvent(event);
}

void KIVBasicStats::closeEvent(QCloseEvent *event)
{
    KIVBasic *main = MainWindow();
    // A close event can also reach a window that is already hidden; the geometry is stored only
    // while it is visible. Base64 makes the binary state fit a config string, which the
    // constructor decodes again.
    if (isVisible() && main) {
        config_t *config = main->Config();
        config_set_string(config, "Stats", "geometry", saveGeometry().toBase64().constData());
        config_save_safe(config, "tmp", nullptr);
    }
    QWidget::closeEvent(event);
}
