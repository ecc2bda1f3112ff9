#pragma once

#include <QWizard>

#include <string>

class AutoConfigStreamPage;
class AutoConfigTestPage;
class KIVBasic;
class QObject;

// The auto-configuration wizard: asks what to optimise for, the canvas, the
// frame-rate preference and the streaming service, tests the connection and
// the encoders, and on Finish writes simple-mode settings into the profile.
// Its members are the data all pages share.
class AutoConfig : public QWizard {
    Q_OBJECT

public:
    enum ServiceKind { Twitch = 0, Smashcast = 1, OtherService = 2 };
    enum RecordingQualityChoice { Stream = 0, Small = 1 };
    enum EncoderChoice { X264 = 0, Nvenc = 1, Qsv = 2, Amd = 3, SameAsStream = 4 };
    enum RunPriority { StreamingFirst = 1, RecordingFirst = 2 };
    enum FpsPreference { HighFrameRate = 0, HighResolution = 1, CurrentRate = 2, Fixed30 = 3,
                         Fixed60 = 4 };
    enum PageId { StartPageId = 0, VideoPageId = 1, StreamPageId = 2, TestPageId = 3 };

    explicit AutoConfig(QWidget *parent);
    ~AutoConfig() override;

    void done(int result) override;

    void TestHardwareEncoding();
    bool CanTestServer(const char *serverName) const;
    void SaveStreamSettings();
    void SaveSettings();
    void ReportSaveFailures(int videoResult, bool profileSaved);

    // The main window this wizard was opened over (its parent).
    KIVBasic *MainWindow() const { return main; }
    static const char *EncoderId(int choice);

    AutoConfigStreamPage *streamSettingsPage = nullptr;
    int serviceKind = OtherService;
    int recQualityChoice = Stream;
    int recEncoderChoice = SameAsStream;
    int streamEncoderChoice = X264;
    int runPriority = StreamingFirst;
    int fpsPreference = HighFrameRate;
    int resultBitrate = 2500;
    int canvasWidth = 1920;
    int canvasHeight = 1080;
    int outputWidth = 1280;
    int outputHeight = 720;
    int resultFpsNum = 60;
    int resultFpsDen = 1;
    std::string serviceListName;
    std::string serverDisplayName;
    std::string serverAddress;
    std::string streamKey;
    bool hasHardwareEncoder = false;
    bool hasNvenc = false;
    bool hasQsv = false;
    bool hasAmd = false;
    int testStartBitrate = 2500;
    bool usesCustomServer = false;
    bool runBandwidthTest = false;
    bool limitToRegions = true;
    bool twitchFirstServerAuto = false;
    bool includeUS = true;
    bool includeEU = true;
    bool includeAsia = true;
    bool includeOther = true;
    bool favourFrameRate = false;
    bool favourHardware = false;
    int fixedFpsNum = 0;
    int fixedFpsDen = 0;

private:
    void ReadServiceFile(std::string &type);
    void PreselectService();
    void DetectTwitchAutoServer();
    void StopTests();

    KIVBasic *main;
    AutoConfigTestPage *testPage = nullptr;
    QObject *shortcutFilter = nullptr;
};
