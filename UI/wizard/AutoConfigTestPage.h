#pragma once

#include <QPointer>
#include <QWizardPage>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AutoConfigRules.h"

class AutoConfig;
struct SoftwareTest;
class QFormLayout;

namespace Ui {
class AutoConfigTestPage;
}

// Last page: runs the bandwidth, stream-encoder and recording-encoder stages
// one after the other, each on a worker thread of its own, and shows what
// they found. Workers never touch widgets: they post to the slots by name.
class AutoConfigTestPage : public QWizardPage {
    Q_OBJECT

public:
    enum TestStage { NotStarted, TestingBandwidth, TestingStreamEncoder, TestingRecordingEncoder,
                     Finished };
    using ServerInfo = autoconfig::ServerInfo;

    explicit AutoConfigTestPage(QWidget *parent = nullptr);
    ~AutoConfigTestPage() override;

    void initializePage() override;
    void cleanupPage() override;
    bool isComplete() const override;
    int nextId() const override;

    // Asks a running stage to stop and waits for its worker to end.
    void StopWorker();

    TestStage Stage() const { return currentStage; }

public slots:
    void NextStage();
    void UpdateMessage(QString message);
    void Failure(QString message);
    void Progress(int percentage);

private:
    AutoConfig *Wizard() const;

    void StartBandwidthStage();
    void StartStreamEncoderStage();
    void StartRecordingEncoderStage();
    void FinalizeResults();

    // Worker bodies (AutoConfigTestPage-bandwidth.cpp, AutoConfigTestPage-encoders.cpp).
    void TestBandwidthThread();
    void GetServers(std::vector<ServerInfo> &servers);
    void TestStreamEncoderThread();
    void TestRecordingEncoderThread();
    bool TestSoftwareEncoding();
    void FindIdealHardwareResolution();
    bool TestResolution(std::vector<autoconfig::ResolutionResult> &results,
                        const autoconfig::Candidate &candidate, autoconfig::Size base,
                        long long pixelLimit, SoftwareTest &test);
    void ConsiderResolution(std::vector<autoconfig::ResolutionResult> &results,
                            const autoconfig::Candidate &candidate, autoconfig::Size base,
                            long long pixelLimit);
    bool Cancelled();

    // Posts to the UI thread (queued from a worker).
    void PostProgress(int percentage);
    void PostMessage(const QString &message);
    void PostFailure(const QString &message);
    void PostNextStage();

    static void OnBandwidthOutputStart(void *data, struct calldata *cd);
    static void OnBandwidthOutputStop(void *data, struct calldata *cd);
    static void OnSoftwareOutputDeactivate(void *data, struct calldata *cd);

    QPointer<QFormLayout> resultsTable;
    std::unique_ptr<Ui::AutoConfigTestPage> ui;
    std::thread stageWorker;
    std::condition_variable testCondition;
    std::mutex testMutex;
    bool cancelRequested = false;
    bool testingStarted = false;
    TestStage currentStage = NotStarted;
    bool softwareTestPassed = false;
};
