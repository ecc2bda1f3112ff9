/*
 * Runs the wizard's automatic tests as a small state machine and shows what they chose. Entering
 * the page resets the state and calls NextStage, which joins the previous worker, picks the next
 * stage from currentStage and starts a new thread for it. A worker reports back through the Post
 * methods, and its PostNextStage call moves the machine on until FinalizeResults fills the table.
 * The UI thread and the workers share cancelRequested, guarded by testMutex when a worker is
 * stopped, so a worker has to be joined before another starts or the page goes away.
 */
#include "AutoConfigTestPage.h"
#include "ui_AutoConfigTestPage.h"

#include "AutoConfig.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "qt-wrappers.h"

#include <QFormLayout>
#include <QLabel>

#include <kiv.h>

namespace {

// Any value without a case of its own, not just the software choice, gets the software encoder
// text.
QString EncoderChoiceText(int choice)
{
    switch (choice) {
    case AutoConfig::Nvenc:
        return LookupQText("Basic.Settings.Output.Simple.Encoder.Hardware.NVENC");
    case AutoConfig::Qsv:
        return LookupQText("Basic.Settings.Output.Simple.Encoder.Hardware.QSV");
    case AutoConfig::Amd:
        return LookupQText("Basic.Settings.Output.Simple.Encoder.Hardware.AMD");
    case AutoConfig::SameAsStream:
        return LookupQText("Basic.Settings.Output.Simple.RecordingQuality.Stream");
    default:
        return LookupQText("Basic.Settings.Output.Simple.Encoder.Software");
    }
}

// Choices other than Stream and Small give an empty string, so their row in the results keeps its
// label beside a blank value.
QString RecordingQualityText(int choice)
{
    if (choice == AutoConfig::Stream)
        return LookupQText("Basic.Settings.Output.Simple.RecordingQuality.Stream");
    if (choice == AutoConfig::Small)
        return LookupQText("Basic.Settings.Output.Simple.RecordingQuality.Small");
    return QString();
}

} // namespace

AutoConfigTestPage::AutoConfigTestPage(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::AutoConfigTestPage)
{
    ui->setupUi(this);
    setTitle(LookupQText("Basic.AutoConfig.TestPage"));
    setSubTitle(LookupQText("Basic.AutoConfig.TestPage.Subtitle.Testing"));
    setCommitPage(true);
}

AutoConfigTestPage::~AutoConfigTestPage()
{
    // The worker uses this object's mutex, condition and stage fields, so it must end before they
    // are destroyed. Destroying a std::thread that is still joinable would also terminate the
    // program.
    StopWorker();
    if (testingStarted)
        blog(LOG_INFO, "\n==== Auto-config wizard testing stopping ========\n");
}

AutoConfig *AutoConfigTestPage::Wizard() const
{
    return static_cast<AutoConfig *>(wizard());
}

void AutoConfigTestPage::StopWorker()
{
    // A worker that has returned but was not joined still counts as joinable. After a join this
    // returns at once, so cleanupPage and the destructor can both call it.
    if (!stageWorker.joinable())
        return;
    {
        // The flag changes under the mutex so that a thread about to wait on testCondition cannot
        // check it, miss the notification and then sleep.
        std::lock_guard<std::mutex> lock(testMutex);
        cancelRequested = true;
        testCondition.notify_one();
    }
    // The lock is released before the join because the worker takes the same mutex in Cancelled();
    // joining while holding it would deadlock.
    stageWorker.join();
}

void AutoConfigTestPage::initializePage()
{
    setSubTitle(LookupQText("Basic.AutoConfig.TestPage.Subtitle.Testing"));
    currentStage = NotStarted;
    softwareTestPassed = false;
    // A flag left set by an earlier StopWorker would make NextStage return before starting
    // anything.
    cancelRequested = false;

    DeleteLayout(resultsTable);
    resultsTable = new QFormLayout();
    resultsTable->setContentsMargins(0, 0, 0, 0);
    ui->finishPageLayout->insertLayout(1, resultsTable);

    // The stacked widget shows progress at index 0, the results at 1 and the error at 2, so a new
    // visit leaves an old result or error behind.
    ui->stackedWidget->setCurrentIndex(0);
    NextStage();
}

void AutoConfigTestPage::cleanupPage()
{
    StopWorker();
}

bool AutoConfigTestPage::isComplete() const
{
    // Failure leaves currentStage as it was, so a failed test never makes the page complete.
    return currentStage == Finished;
}

int AutoConfigTestPage::nextId() const
{
    // QWizard takes -1 to mean that no page follows, which makes this the final one.
    return -1;
}

// With recording first the path is NotStarted, TestingRecordingEncoder, Finished. Otherwise it is
// TestingBandwidth if that test is wanted, then TestingStreamEncoder, TestingRecordingEncoder and
// Finished.
void AutoConfigTestPage::NextStage()
{
    // Assigning a new thread to stageWorker while the old one is joinable would terminate the
    // program, so the worker that posted this call is joined first.
    if (stageWorker.joinable())
        stageWorker.join();
    // A NextStage call still queued when the worker was stopped ends here instead of starting
    // another stage.
    if (cancelRequested)
        return;
    ui->subProgressLabel->clear();

    AutoConfig *wiz = Wizard();
    switch (currentStage) {
    case NotStarted:
        // The flag outlives a single visit: the start is logged once per page object, and the
        // destructor logs the end only if a start was logged.
        if (!testingStarted) {
            blog(LOG_INFO, "\n==== Auto-config wizard testing commencing ======\n");
            testingStarted = true;
        }
        // Tests reset the engine video, which would cut a running output short.
        if (wiz->MainWindow() && wiz->MainWindow()->OutputsActive()) {
            Failure(LookupQText("Basic.AutoConfig.TestPage.OutputsActive"));
            return;
        }
        if (wiz->runPriority == AutoConfig::RecordingFirst) {
            currentStage = TestingRecordingEncoder;
            StartRecordingEncoderStage();
        } else if (!wiz->runBandwidthTest) {
            currentStage = TestingStreamEncoder;
            StartStreamEncoderStage();
        } else {
            currentStage = TestingBandwidth;
            StartBandwidthStage();
        }
        break;
    case TestingBandwidth:
        currentStage = TestingStreamEncoder;
        StartStreamEncoderStage();
        break;
    case TestingStreamEncoder:
        currentStage = TestingRecordingEncoder;
        StartRecordingEncoderStage();
        break;
    // TestingRecordingEncoder ends up here, as the last stage on every path.
    default:
        currentStage = Finished;
        FinalizeResults();
        // QWizard asks isComplete() again on this signal, so currentStage must already be
        // Finished.
        emit completeChanged();
        break;
    }
}

void AutoConfigTestPage::UpdateMessage(QString message)
{
    ui->subProgressLabel->setText(message);
}

void AutoConfigTestPage::Failure(QString message)
{
    ui->errorLabel->setText(message);
    ui->stackedWidget->setCurrentIndex(2);
}

void AutoConfigTestPage::Progress(int percentage)
{
    ui->progressBar->setValue(percentage);
}

void AutoConfigTestPage::StartBandwidthStage()
{
    ui->progressLabel->setText(LookupQText("Basic.AutoConfig.TestPage.TestingBandwidth"));
    stageWorker = std::thread(&AutoConfigTestPage::TestBandwidthThread, this);
}

void AutoConfigTestPage::StartStreamEncoderStage()
{
    ui->progressLabel->setText(LookupQText("Basic.AutoConfig.TestPage.TestingStreamEncoder"));
    stageWorker = std::thread(&AutoConfigTestPage::TestStreamEncoderThread, this);
}

void AutoConfigTestPage::StartRecordingEncoderStage()
{
    ui->progressLabel->setText(LookupQText("Basic.AutoConfig.TestPage.TestingRecordingEncoder"));
    stageWorker = std::thread(&AutoConfigTestPage::TestRecordingEncoderThread, this);
}

void AutoConfigTestPage::FinalizeResults()
{
    ui->stackedWidget->setCurrentIndex(1);
    setSubTitle(LookupQText("Basic.AutoConfig.TestPage.Subtitle.Complete"));

    AutoConfig *wiz = Wizard();
    const bool streaming = wiz->runPriority != AutoConfig::RecordingFirst;
    // The temporary service may adjust the bitrate: the value goes in through encoderSettings and
    // is read back afterwards. This has to precede the rows below, which show the adjusted figure.
    if (streaming) {
        KIVService service = kiv_service_create(wiz->usesCustomServer ? "rtmp_custom" : "rtmp_common",
                                                "temp_service", nullptr, nullptr);
        KIVData serviceSettings = kiv_data_create();
        kiv_data_set_string(serviceSettings, "service", wiz->serviceListName.c_str());
        kiv_service_update(service, serviceSettings);
        KIVData encoderSettings = kiv_data_create();
        kiv_data_set_int(encoderSettings, "bitrate", wiz->resultBitrate);
        kiv_service_apply_encoder_settings(service, encoderSettings, nullptr);
        wiz->resultBitrate = int(kiv_data_get_int(encoderSettings, "bitrate"));
    }

    auto addRow = [this](const char *key, const QString &value) {
        resultsTable->addRow(new QLabel(LookupQText(key), this), new QLabel(value, this));
    };
    if (streaming) {
        if (!wiz->usesCustomServer)
            addRow("Basic.AutoConfig.StreamPage.Service", QString::fromStdString(wiz->serviceListName));
        addRow("Basic.AutoConfig.StreamPage.Server", QString::fromStdString(wiz->serverDisplayName));
        addRow("Basic.Settings.Output.VideoBitrate", QString::number(wiz->resultBitrate));
        addRow("Basic.AutoConfig.TestPage.Result.StreamingEncoder",
               EncoderChoiceText(wiz->streamEncoderChoice));
    }
    // The encoder row is dropped only when both encoder and quality follow the stream.
    // SameAsStream with Small quality, for example, still gets its row.
    if (wiz->recEncoderChoice != AutoConfig::SameAsStream || wiz->recQualityChoice != AutoConfig::Stream)
        addRow("Basic.AutoConfig.TestPage.Result.RecordingEncoder",
               EncoderChoiceText(wiz->recEncoderChoice));
    addRow("Basic.Settings.Output.Simple.RecordingQuality", RecordingQualityText(wiz->recQualityChoice));
    addRow("Basic.Settings.Video.BaseResolution",
           QString("%1x%2").arg(wiz->canvasWidth).arg(wiz->canvasHeight));
    addRow("Basic.Settings.Video.ScaledResolution",
           QString("%1x%2").arg(wiz->outputWidth).arg(wiz->outputHeight));
    addRow("Basic.Settings.Video.FPS", autoconfig::FpsText(wiz->resultFpsNum, wiz->resultFpsDen));
}

bool AutoConfigTestPage::Cancelled()
{
    std::lock_guard<std::mutex> lock(testMutex);
    return cancelRequested;
}

void AutoConfigTestPage::PostProgress(int percentage)
{
    // Called from a worker, invokeMethod queues the slot on the page's own thread. The slot is
    // found by name at run time, so renaming it or changing its parameter type breaks the call
    // without a compile error.
    QMetaObject::invokeMethod(this, "Progress", Q_ARG(int, percentage));
}

void AutoConfigTestPage::PostMessage(const QString &message)
{
    // A queued call keeps its own copy of the string, so the caller's message need not outlive
    // this call.
    QMetaObject::invokeMethod(this, "UpdateMessage", Q_ARG(QString, message));
}

void AutoConfigTestPage::PostFailure(const QString &message)
{
    QMetaObject::invokeMethod(this, "Failure", Q_ARG(QString, message));
}

void AutoConfigTestPage::PostNextStage()
{
    // NextStage joins the posting worker on the UI thread, so a worker should return soon after
    // this call or the window stalls.
    QMetaObject::invokeMethod(this, "NextStage");
}
