// The auto-configuration wizard: the rules that turn measurements into
// proposals (tables), a streaming run against a local RTMP server behind a
// throttling relay that ends in written settings a following stream uses, a
// closed port, cancelling each stage, and the opener refusing while live.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

#include "AutoConfig.h"
#include "AutoConfigRules.h"
#include "AutoConfigStreamPage.h"
#include "AutoConfigTestPage.h"
#include "BasicOutputHandler.h"
#include "CanvasLimit.h"
#include "StreamCredentials.h"
#include "kivbasic-fixture.h"
#include "encoder-stand-ins.h"
#include "modal-driver.h"
#include "rtmp-server.h"
#include "throttle-relay.h"

using kivbasictest::CredentialStoreAvailable;
using kivbasictest::Fixture;
using namespace autoconfig;

namespace {

constexpr int kRunMs = 120000;
const char *const kKey = "wizardKey7741";

// A small canvas keeps the encoder test short.
void WriteWizardProfile(Fixture &f, const QString &server)
{
    Fixture::Write(f.ProfileFile("basic.ini"),
                   "[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\n"
                   "FPSType=0\nFPSCommon=30\n[SimpleOutput]\nVBitrate=2222\nPreset=ultrafast\n");
    Fixture::Write(f.ProfileFile("service.json"),
                   QString(R"({"type":"rtmp_custom","settings":{"server":"%1","key":"%2"}})")
                       .arg(server, kKey)
                       .toUtf8());
}

QSize VideoSize(const QString &path)
{
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return QSize();
    QSize size;
    if (avformat_find_stream_info(ctx, nullptr) >= 0)
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                size = QSize(ctx->streams[i]->codecpar->width, ctx->streams[i]->codecpar->height);
    avformat_close_input(&ctx);
    return size;
}

template<typename T> T *Child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(name);
}

AutoConfigTestPage *TestPage(AutoConfig &wizard)
{
    return static_cast<AutoConfigTestPage *>(wizard.page(AutoConfig::TestPageId));
}

// Goes from the start page to the test page: streaming to a custom server,
// with or without the bandwidth test, or recording only; streaming always
// with the software encoder.
void RunTo(AutoConfig &wizard, const QString &server, bool recordingOnly, bool bandwidthTest)
{
    if (recordingOnly)
        Child<QRadioButton>(&wizard, "prioritizeRecording")->click();
    wizard.next();
    wizard.next();
    if (recordingOnly)
        return;
    if (auto *hardware = Child<QCheckBox>(&wizard, "preferHardware"))
        hardware->setChecked(false);
    auto *service = Child<QComboBox>(&wizard, "service");
    service->setCurrentIndex(service->findData(int(AutoConfigStreamPage::CustomEntry)));
    Child<QLineEdit>(&wizard, "customServer")->setText(server);
    Child<QCheckBox>(&wizard, "doBandwidthTest")->setChecked(bandwidthTest);
    // A bandwidth test to a custom server asks first.
    kivtest::ModalAnswer<QMessageBox> yes(
        [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    wizard.next();
}

} // namespace

class TestAutoConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void serverChoice_data();
    void serverChoice();
    void usableBitrate_data();
    void usableBitrate();
    void serversTriedAndTestKey();
    void resolutionProposals();
    void frameRatePreference_data();
    void frameRatePreference();

    void streamingRunWritesSettingsAFollowingStreamUses();
    void closedPortEndsOnConnectFailure();
    void cancelDuringEachStage_data();
    void cancelDuringEachStage();
    void openerBlocksOutputsAndRefusesWhileLive();
    void hardwareEncodersOnlyWhereADeviceIs_data();
    void hardwareEncodersOnlyWhereADeviceIs();
    void recordingRunChoosesTheDevice_data();
    void recordingRunChoosesTheDevice();

private:
    bool haveServer = false;
};

void TestAutoConfig::initTestCase()
{
    StreamCredentials::setServiceName("kiv-test-wizard-" + QString::number(QCoreApplication::applicationPid()));
    haveServer = kivtest::RtmpServer::available();
}

void TestAutoConfig::serverChoice_data()
{
    QTest::addColumn<QList<int>>("bitrates");
    QTest::addColumn<QList<int>>("connectMs");
    QTest::addColumn<int>("chosen");
    // The faster second replaces the first (300 apart), the third is 700 higher.
    QTest::newRow("higher wins, faster decides close ones") << QList<int>{3000, 3300, 4000}
                                                            << QList<int>{80, 40, 60} << 2;
    QTest::newRow("close but slower stays") << QList<int>{3000, 3300} << QList<int>{40, 80} << 0;
    QTest::newRow("unmeasured first replaced only by 400 more")
        << QList<int>{0, 350, 500} << QList<int>{-1, 20, 30} << 2;
    QTest::newRow("nothing measured keeps the first") << QList<int>{0, 0} << QList<int>{-1, -1} << 0;
}

void TestAutoConfig::serverChoice()
{
    QFETCH(QList<int>, bitrates);
    QFETCH(QList<int>, connectMs);
    QFETCH(int, chosen);
    std::vector<ServerInfo> servers;
    for (int i = 0; i < bitrates.size(); ++i)
        servers.push_back({"s" + std::to_string(i), "a", bitrates[i], connectMs[i]});
    QCOMPARE(int(ChooseServer(servers)), chosen);
}

void TestAutoConfig::usableBitrate_data()
{
    QTest::addColumn<int>("sentBytes");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("usable");
    // Over ten seconds at a start of 10000 kbit/s: 1250 bytes a second per kbit/s.
    QTest::newRow("kept up") << 10000 * 1250 << false << 10000;
    QTest::newRow("8000 is enough") << 8000 * 1250 << false << 10000;
    QTest::newRow("7000 is not") << 7000 * 1250 << false << 4900;
    QTest::newRow("8000 with dropped frames") << 8000 * 1250 << true << 5600;
}

void TestAutoConfig::usableBitrate()
{
    QFETCH(int, sentBytes);
    QFETCH(bool, dropped);
    QFETCH(int, usable);
    const int measured = MeasuredKbps(sentBytes, 10000000000ULL);
    QCOMPARE(UsableBitrate(measured, dropped, 10000), usable);
}

void TestAutoConfig::serversTriedAndTestKey()
{
    auto names = [](std::vector<ServerInfo> list) {
        QStringList out;
        for (const ServerInfo &s : list)
            out << QString::fromStdString(s.name);
        return out;
    };
    std::vector<ServerInfo> five{{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}};
    std::vector<ServerInfo> list = five;
    CutServerList(list, Twitch, "Twitch", true);
    QCOMPARE(names(list), (QStringList{"A", "C", "D"}));
    list = {{"A", "a"}, {"B", "b"}};
    CutServerList(list, OtherService, "Some", false);
    QCOMPARE(names(list), QStringList{"A"});
    list = five;
    CutServerList(list, OtherService, "Restream.io - RTMP", false);
    QCOMPARE(names(list), QStringList{"A"});

    QCOMPARE(BandwidthTestKey("live_1 \t\r\n", Twitch, "Twitch"), std::string("live_1?bandwidthtest"));
    QCOMPARE(BandwidthTestKey("re_1 ", OtherService, "Restream.io"), std::string("re_1?test=true"));
    QCOMPARE(BandwidthTestKey("re_1\n", OtherService, "Restream.io - FTL"), std::string("re_1?test"));
    QCOMPARE(BandwidthTestKey("key  ", OtherService, "Custom"), std::string("key  "));

    RegionChoice eu;
    eu.us = eu.asia = eu.other = false;
    QVERIFY(CanTestServer(eu, Twitch, "EU: Frankfurt, DE"));
    QVERIFY(!CanTestServer(eu, Twitch, "US East: New York, NY"));
    QVERIFY(!CanTestServer(eu, Twitch, "Asia: Tokyo, JP"));
    QVERIFY(!CanTestServer(eu, Twitch, "Somewhere"));
    QVERIFY(CanTestServer(eu, Smashcast, "Default"));
    QVERIFY(!CanTestServer(eu, Smashcast, "China: Beijing"));
    QVERIFY(CanTestServer(eu, OtherService, "Anything"));
    eu.limitToRegions = false;
    QVERIFY(CanTestServer(eu, Twitch, "Asia: Tokyo, JP"));
}

void TestAutoConfig::resolutionProposals()
{
    QStringList sizes;
    for (double divisor : {1.0, 1.5, 1.6666666666666667, 2.0, 2.25}) {
        const Size size = CandidateSize(TestBaseSize(1920, 1080), divisor);
        sizes << QString("%1x%2").arg(size.cx).arg(size.cy);
    }
    QCOMPARE(sizes, (QStringList{"1920x1080", "1280x720", "1151x647", "960x540", "853x480"}));
    QCOMPARE(TestBaseSize(2560, 1080).cx, 2216);
    QCOMPARE(TestBaseSize(2560, 1080).cy, 935);
    QCOMPARE(TestBaseSize(3840, 2160).cx, 1920);

    QCOMPARE(BitrateEstimate(1920, 1080, 30, 1), 5950);
    QCOMPARE(BitrateEstimate(1280, 720, 60, 1), 4350);
    QCOMPARE(Candidates(0, 0).size(), size_t(10));
    QVERIFY(Candidates(0, 0).back().forced);
    QCOMPARE(Candidates(30, 1).size(), size_t(5));
    QCOMPARE(SoftwarePixelLimit(2, 4), 15553000LL);
    QCOMPARE(SoftwarePixelLimit(4, 8), 124417000LL);
    QCOMPARE(HardwarePixelLimit(2), 27649000LL);
    // 960 × 540 at 30 passes the smallest limit, 1280 × 720 at 30 does not.
    QVERIFY(960LL * 540 * 30 <= SoftwarePixelLimit(2, 4));
    QVERIFY(1280LL * 720 * 30 > SoftwarePixelLimit(2, 4));

    QCOMPARE(FpsText(30, 1), QString("30"));
    QCOMPARE(FpsText(60, 1), QString("60"));
    QCOMPARE(FpsText(30000, 1001), QString("29.97"));
}

void TestAutoConfig::frameRatePreference_data()
{
    QTest::addColumn<bool>("favour");
    QTest::addColumn<int>("fixedNum");
    QTest::addColumn<int>("secondCx");
    QTest::addColumn<int>("secondCy");
    QTest::addColumn<int>("chosenFps");
    QTest::newRow("60 fps wins") << true << 0 << 1280 << 720 << 60;
    QTest::newRow("too small for 60") << true << 0 << 640 << 360 << 30;
    QTest::newRow("no preference") << false << 0 << 1280 << 720 << 30;
    QTest::newRow("fixed rate") << true << 30 << 1280 << 720 << 30;
}

void TestAutoConfig::frameRatePreference()
{
    QFETCH(bool, favour);
    QFETCH(int, fixedNum);
    QFETCH(int, secondCx);
    QFETCH(int, secondCy);
    QFETCH(int, chosenFps);
    std::vector<ResolutionResult> results{{1920, 1080, 30, 1}, {secondCx, secondCy, 60, 1}};
    PreferFrameRate(results, favour, fixedNum);
    QCOMPARE(results.front().fpsNum, chosenFps);
}

void TestAutoConfig::streamingRunWritesSettingsAFollowingStreamUses()
{
    if (!haveServer)
        QSKIP("nginx with the RTMP module is not installed");
    kivtest::RtmpServer server;
    QVERIFY(server.start());
    // About 800 kbit/s get through: far less than the 10000 the test starts at
    // and than the test picture needs.
    kivtest::ThrottleRelay relay;
    relay.capSendersInThisProcess();
    QVERIFY(relay.start(server.port(), 800));
    const QString relayUrl = QString("rtmp://127.0.0.1:%1/live").arg(relay.port());

    Fixture f;
    WriteWizardProfile(f, relayUrl);
    QCOMPARE(f.Start(), QString());
    // The activity dialog opens by itself after start-up; let it come and go first.
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    KIVBasic &w = f.Window();
    config_t *profile = w.Config();

    QScopedPointer<AutoConfig> wizard(new AutoConfig(&w));
    wizard->show();
    // The key and server of the profile are taken over.
    QCOMPARE(Child<QLineEdit>(wizard.data(), "key")->text(), QString(kKey));
    QCOMPARE(Child<QLineEdit>(wizard.data(), "customServer")->text(), relayUrl);
    RunTo(*wizard, relayUrl, false, true);
    AutoConfigTestPage *page = TestPage(*wizard);
    QCOMPARE(wizard->currentId(), int(AutoConfig::TestPageId));
    // The bandwidth stage's choice, read once the page has taken over from it.
    QTRY_VERIFY_WITH_TIMEOUT(page->Stage() != AutoConfigTestPage::TestingBandwidth, kRunMs);
    const int measured = wizard->resultBitrate;
    // About 70 % of what the slow connection carried: 560. With the sender's
    // buffer capped, what it counts as sent runs ahead of the link by a few
    // small buffers only, tens of kilobytes over the ten measured seconds;
    // half as much again leaves room for a muxer queue on a loaded machine.
    QCOMPARE(relay.sendersCapped(), 1);
    QVERIFY2(measured >= 560 / 2 && measured <= 560 * 3 / 2,
             qPrintable(QString("%1 of at most %2").arg(measured).arg(560 * 3 / 2)));
    QCOMPARE(wizard->serverAddress, relayUrl.toStdString());

    QTRY_COMPARE_WITH_TIMEOUT(page->Stage(), AutoConfigTestPage::Finished, kRunMs);
    QVERIFY(wizard->button(QWizard::FinishButton)->isEnabled());
    // The encoder test may only lower it, to what the chosen size needs.
    QVERIFY(wizard->resultBitrate <= measured);
    QCOMPARE(wizard->streamEncoderChoice, int(AutoConfig::X264));
    QCOMPARE(wizard->canvasWidth, 640);
    const int outputCx = wizard->outputWidth;
    const int bitrate = wizard->resultBitrate;
    QVERIFY(outputCx > 0 && outputCx <= 640);
    wizard->button(QWizard::FinishButton)->click();
    wizard.reset();

    QCOMPARE(config_get_int(profile, "SimpleOutput", "VBitrate"), bitrate);
    QCOMPARE(config_get_string(profile, "Output", "Mode"), "Simple");
    QCOMPARE(config_get_string(profile, "SimpleOutput", "StreamEncoder"), "x264");
    QCOMPARE(int(config_get_int(profile, "Video", "OutputCX")), outputCx);
    QVERIFY(QString(Fixture::Read(f.ProfileFile("basic.ini"))).contains(QString("VBitrate=%1").arg(bitrate)));
    const QByteArray serviceFile = Fixture::Read(f.ProfileFile("service.json"));
    QVERIFY(serviceFile.contains("rtmp_custom"));
    if (CredentialStoreAvailable())
        QVERIFY2(!serviceFile.contains(kKey), serviceFile.constData());

    // The next stream goes out with the proposed size. The relay starts
    // afresh, so that the server has let the test stream go.
    relay.stop();
    QVERIFY(relay.start(server.port(), 4000, relay.port()));
    w.findChild<QPushButton *>("streamButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.StreamingActive(), kRunMs);
    // Pictures sent, however slowly a loaded machine encodes them.
    kiv_output_t *stream = w.GetOutputHandler()->streamOutput.get();
    QTRY_VERIFY_WITH_TIMEOUT(kiv_output_get_total_frames(stream) >= 30, kRunMs);
    w.findChild<QPushButton *>("streamButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.StreamingActive(), kRunMs);
    // The server writes the file's header first and its pictures as they come.
    const QString flv = server.recordDir() + "/" + kKey + ".flv";
    QTRY_COMPARE_WITH_TIMEOUT(VideoSize(flv).width(), outputCx, kRunMs);
    QVERIFY(!f.log.Contains(kKey));
}

void TestAutoConfig::closedPortEndsOnConnectFailure()
{
    Fixture f;
    const QString url = QString("rtmp://127.0.0.1:%1/live").arg(kivtest::closedPort());
    WriteWizardProfile(f, url);
    QCOMPARE(f.Start(), QString());
    // The activity dialog opens by itself after start-up; let it come and go first.
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    KIVBasic &w = f.Window();

    AutoConfig wizard(&w);
    wizard.show();
    RunTo(wizard, url, false, true);
    auto *stack = Child<QStackedWidget>(TestPage(wizard), "stackedWidget");
    QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), 2, 30000);
    QCOMPARE(Child<QLabel>(&wizard, "errorLabel")->text(),
             LookupQText("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed"));
    QVERIFY(!wizard.button(QWizard::FinishButton)->isEnabled());
    QCOMPARE(TestPage(wizard)->Stage(), AutoConfigTestPage::TestingBandwidth);
}

void TestAutoConfig::cancelDuringEachStage_data()
{
    QTest::addColumn<bool>("recordingOnly");
    QTest::addColumn<bool>("bandwidthTest");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("busyMessage");
    QTest::newRow("measuring bandwidth") << false << true << int(AutoConfigTestPage::TestingBandwidth)
                                         << LookupQText("Basic.AutoConfig.TestPage.TestingBandwidth.Server").arg("");
    QTest::newRow("stream encoder") << false << false << int(AutoConfigTestPage::TestingStreamEncoder)
                                    << QString("x");
    QTest::newRow("recording encoder") << true << false << int(AutoConfigTestPage::TestingRecordingEncoder)
                                       << QString("x");
}

void TestAutoConfig::cancelDuringEachStage()
{
    QFETCH(bool, recordingOnly);
    QFETCH(bool, bandwidthTest);
    QFETCH(int, stage);
    QFETCH(QString, busyMessage);
    if (bandwidthTest && !haveServer)
        QSKIP("nginx with the RTMP module is not installed");
    kivtest::RtmpServer server;
    if (haveServer)
        QVERIFY(server.start());

    Fixture f;
    WriteWizardProfile(f, server.url());
    QCOMPARE(f.Start(), QString());
    // The activity dialog opens by itself after start-up; let it come and go first.
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    KIVBasic &w = f.Window();
    KIVSource channelSource = kiv_get_output_source(0);

    QScopedPointer<AutoConfig> wizard(new AutoConfig(&w));
    wizard->show();
    RunTo(*wizard, server.url(), recordingOnly, bandwidthTest);
    AutoConfigTestPage *page = TestPage(*wizard);
    QCOMPARE(int(page->Stage()), stage);
    // Well inside the stage: measuring, or encoding a candidate.
    auto *message = Child<QLabel>(page, "subProgressLabel");
    const QString busy = bandwidthTest ? busyMessage.trimmed() : QString("FPS");
    QTRY_VERIFY_WITH_TIMEOUT(message->text().contains(busy.left(busy.indexOf(':') + 1)) ||
                                 message->text().contains(busy),
                             30000);
    QTest::qWait(500);

    QElapsedTimer timer;
    timer.start();
    wizard->button(QWizard::CancelButton)->click();
    // Every stage still had at least 4.5 s to run (5 s per encoder candidate, 10 s of
    // measuring); the bound leaves room for a loaded 2-core machine under the sanitizers,
    // where closing x264 alone has taken over a second.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!wizard->isVisible());
    wizard.reset();
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));

    // Nothing written, outputs free again, the scene back on its channel.
    QCOMPARE(config_get_int(w.Config(), "SimpleOutput", "VBitrate"), 2222);
    KIVSource after = kiv_get_output_source(0);
    QCOMPARE(after.Get(), channelSource.Get());
    QVERIFY(!w.OutputsActive());
}

void TestAutoConfig::openerBlocksOutputsAndRefusesWhileLive()
{
    if (!haveServer)
        QSKIP("nginx with the RTMP module is not installed");
    kivtest::RtmpServer server;
    QVERIFY(server.start());
    Fixture f;
    WriteWizardProfile(f, server.url());
    QCOMPARE(f.Start(), QString());
    // The activity dialog opens by itself after start-up; let it come and go first.
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    KIVBasic &w = f.Window();
    QAction *open = w.findChild<QAction *>("autoConfigure");
    QVERIFY(open);

    // While the wizard is open no stream starts.
    bool startedWhileOpen = true;
    auto *answer = new kivtest::ModalAnswer<AutoConfig>([&](AutoConfig *wizard) {
        w.StartStreaming();
        QTest::qWait(300);
        startedWhileOpen = w.StreamingActive();
        wizard->reject();
    });
    answer->goWhenAnswered = true;
    open->trigger();
    QVERIFY(!startedWhileOpen);

    // Once it is closed streams start again; while one runs the wizard refuses.
    w.StartStreaming();
    QTRY_VERIFY_WITH_TIMEOUT(w.StreamingActive(), kRunMs);
    QString refusal;
    auto *box = new kivtest::ModalAnswer<QMessageBox>([&](QMessageBox *message) {
        refusal = message->text();
        message->accept();
    });
    box->goWhenAnswered = true;
    open->trigger();
    QCOMPARE(refusal, LookupQText("Basic.AutoConfig.OutputsActive"));
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<AutoConfig *>(widget));
    w.ForceStopStreaming();
    QTRY_VERIFY_WITH_TIMEOUT(!w.StreamingActive(), kRunMs);
}

// A machine without a device offers no hardware encoder and no preference
// box; a device (standing in) is offered and, for NVENC, preferred.
void TestAutoConfig::hardwareEncodersOnlyWhereADeviceIs_data()
{
    QTest::addColumn<QString>("devices");
    QTest::addColumn<bool>("nvenc");
    QTest::addColumn<bool>("qsv");
    QTest::addColumn<bool>("amd");
    QTest::newRow("no device") << "" << false << false << false;
    QTest::newRow("NVENC") << "ffmpeg_nvenc" << true << false << false;
    QTest::newRow("Quick Sync") << "kiv_qsv11" << false << true << false;
    QTest::newRow("AMD") << "amd_amf_h264" << false << false << true;
}

void TestAutoConfig::hardwareEncodersOnlyWhereADeviceIs()
{
    QFETCH(QString, devices);
    QFETCH(bool, nvenc);
    QFETCH(bool, qsv);
    QFETCH(bool, amd);
    EncoderStandIns standIns(devices.toUtf8().constData());
    Fixture f;
    WriteWizardProfile(f, "rtmp://127.0.0.1:1/live");
    QCOMPARE(f.Start(), QString());
    QTRY_COMPARE(f.activityDialogsClosed, 1);

    AutoConfig wizard(&f.Window());
    QCOMPARE(wizard.hasNvenc, nvenc);
    QCOMPARE(wizard.hasQsv, qsv);
    QCOMPARE(wizard.hasAmd, amd);
    QCOMPARE(wizard.hasHardwareEncoder, nvenc || qsv || amd);
    auto *prefer = Child<QCheckBox>(&wizard, "preferHardware");
    QCOMPARE(prefer != nullptr, wizard.hasHardwareEncoder);
    if (nvenc)
        QVERIFY(prefer->isChecked());
}

namespace {

// A recording-only run up to its finish page, on a machine with NVENC
// (standing in), so that no software encoding test runs.
bool RunToFinishWithNvenc(AutoConfig &wizard)
{
    wizard.show();
    RunTo(wizard, QString(), true, false);
    QElapsedTimer timer;
    timer.start();
    while (TestPage(wizard)->Stage() != AutoConfigTestPage::Finished && timer.elapsed() < kRunMs)
        QTest::qWait(20);
    return wizard.button(QWizard::FinishButton)->isEnabled();
}

} // namespace

// A recording run on a machine with NVENC (standing in) chooses it; Finish
// writes it, and tells of a video reset the engine refused and of a profile
// that could not be written, as the settings dialog does.
void TestAutoConfig::recordingRunChoosesTheDevice_data()
{
    QTest::addColumn<bool>("hugeOutput");
    QTest::addColumn<bool>("blockedProfile");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QSize>("canvas"); // invalid: as the wizard chose
    const QString video = KIVBasic::VideoResetErrorText(KIV_VIDEO_NOT_SUPPORTED);
    const QString unsaved = LookupQText("Basic.Settings.SaveFailed.Text");
    QTest::newRow("video reset refused") << true << false << QStringList{video} << QSize();
    QTest::newRow("profile not writable") << false << true << QStringList{unsaved} << QSize();
    QTest::newRow("both") << true << true << QStringList{video, unsaved} << QSize();
    QTest::newRow("neither") << false << false << QStringList() << QSize();
    // A 5K screen's size: the box names the canvas limit, not the graphics card.
    QTest::newRow("canvas beyond the limit")
        << false << false << QStringList{CanvasLimit::RefusalText(5120, 2880)} << QSize(5120, 2880);
}

void TestAutoConfig::recordingRunChoosesTheDevice()
{
    QFETCH(bool, hugeOutput);
    QFETCH(bool, blockedProfile);
    QFETCH(QStringList, texts);
    QFETCH(QSize, canvas);
    EncoderStandIns standIn("ffmpeg_nvenc");
    Fixture f;
    WriteWizardProfile(f, "rtmp://127.0.0.1:1/live");
    QCOMPARE(f.Start(), QString());
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    KIVBasic &w = f.Window();

    QScopedPointer<AutoConfig> wizard(new AutoConfig(&w));
    QVERIFY(RunToFinishWithNvenc(*wizard));
    QCOMPARE(wizard->recEncoderChoice, int(AutoConfig::Nvenc));
    if (hugeOutput)
        wizard->outputWidth = 20000;
    if (canvas.isValid()) {
        wizard->canvasWidth = canvas.width();
        wizard->canvasHeight = canvas.height();
    }
    if (blockedProfile) // where the temporary file would go
        QVERIFY(QDir(QFileInfo(f.ProfileFile("basic.ini")).path()).mkpath("basic.ini.tmp/keep"));
    QStringList shown;
    kivtest::ModalCloser<QMessageBox> boxes([&shown](QMessageBox *box) {
        shown << box->text();
        box->reject();
    });
    wizard->button(QWizard::FinishButton)->click();
    QCOMPARE(shown, texts);
    QCOMPARE(config_get_string(w.Config(), "SimpleOutput", "RecEncoder"), "nvenc");
    const QByteArray saved = Fixture::Read(f.ProfileFile("basic.ini"));
    QCOMPARE(saved.contains("RecEncoder=nvenc"), !blockedProfile);
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestAutoConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_autoconfig.moc"
