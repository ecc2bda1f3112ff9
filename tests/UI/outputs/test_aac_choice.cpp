#include <QTest>

#include "AACEncoderChoice.h"

namespace {

AACEncoderOffer ffmpegSteps()
{
    return { "ffmpeg_aac", "AAC", AACIntegerPropertyBitrates(64, 320, 32) };
}

} // namespace

class TestAACChoice : public QObject {
    Q_OBJECT

private slots:
    void closestBitrate_data();
    void closestBitrate();
    void laterEncodersWinPerBitrate();
    void mfAacOnlyUpToTwoChannels();
    void nonAacAndUnknownCodecsAreIgnored();
    void exactLookup();
    void speakerLayoutChannels();
    void brokenStepDoesNotLoop();
};

void TestAACChoice::closestBitrate_data()
{
    QTest::addColumn<QList<int>>("offered");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("expected");

    const QList<int> steps { 64, 96, 128, 160, 192, 224, 256, 288, 320 };
    QTest::newRow("exact") << steps << 160 << 160;
    QTest::newRow("between prefers higher") << steps << 150 << 160;
    QTest::newRow("just above a step still goes up") << steps << 129 << 160;
    QTest::newRow("above all gives highest") << steps << 330 << 320;
    QTest::newRow("below all gives lowest") << steps << 10 << 64;
    QTest::newRow("empty map") << QList<int>() << 128 << 192;
    QTest::newRow("10000 never returned exactly") << QList<int> { 96, 10000 } << 10000 << 96;
    QTest::newRow("above 10000 never higher") << QList<int> { 96, 12000 } << 128 << 96;
    QTest::newRow("only huge offers") << QList<int> { 10000, 20000 } << 128 << 192;
}

void TestAACChoice::closestBitrate()
{
    QFETCH(QList<int>, offered);
    QFETCH(int, request);
    QFETCH(int, expected);
    AACBitrateMap map;
    for (int bitrate : offered)
        map[bitrate] = "ffmpeg_aac";
    QCOMPARE(ClosestAvailableAACBitrate(map, request), expected);
}

void TestAACChoice::laterEncodersWinPerBitrate()
{
    const std::vector<AACEncoderOffer> registered {
        { "CoreAudio_AAC", "AAC", { 128 } },
        { "libfdk_aac", "AAC", { 128, 160 } },
        { "other_aac", "AAC", { 96, 128, 160, 192 } },
        { "mf_aac", "AAC", { 96, 128, 160 } },
        ffmpegSteps(),
    };
    const AACBitrateMap map = BuildAACBitrateMap(registered, 2);
    QCOMPARE(map.at(64), std::string("ffmpeg_aac"));
    QCOMPARE(map.at(192), std::string("other_aac"));
    QCOMPARE(map.at(96), std::string("mf_aac"));
    QCOMPARE(map.at(160), std::string("libfdk_aac"));
    QCOMPARE(map.at(128), std::string("CoreAudio_AAC"));
}

void TestAACChoice::mfAacOnlyUpToTwoChannels()
{
    const std::vector<AACEncoderOffer> registered { ffmpegSteps(), { "mf_aac", "AAC", { 96, 100 } } };
    QCOMPARE(BuildAACBitrateMap(registered, 2).count(100), size_t(1));
    const AACBitrateMap surround = BuildAACBitrateMap(registered, 6);
    QCOMPARE(surround.count(100), size_t(0));
    QCOMPARE(surround.at(96), std::string("ffmpeg_aac"));
}

void TestAACChoice::nonAacAndUnknownCodecsAreIgnored()
{
    const std::vector<AACEncoderOffer> registered {
        { "opus_enc", "opus", { 100 } },
        { "lower_aac", "aac", { 110 } },
        { "libfdk_aac", "", { 120 } },
    };
    QVERIFY(BuildAACBitrateMap(registered, 2).empty());
}

void TestAACChoice::exactLookup()
{
    const AACBitrateMap map = BuildAACBitrateMap({ ffmpegSteps() }, 2);
    QCOMPARE(AACEncoderForBitrate(map, 128), std::string("ffmpeg_aac"));
    QVERIFY(AACEncoderForBitrate(map, 130).empty());
}

void TestAACChoice::speakerLayoutChannels()
{
    const int expected[] = { 0, 1, 2, 3, 4, 5, 6, 0, 8, 0 };
    for (int layout = 0; layout <= 9; ++layout)
        QCOMPARE(AACChannelsForSpeakerLayout(layout), expected[layout]);
    QCOMPARE(AACChannelsForSpeakerLayout(-1), 0);
}

void TestAACChoice::brokenStepDoesNotLoop()
{
    QCOMPARE(AACIntegerPropertyBitrates(64, 320, 0), std::vector<int> { 64 });
    QCOMPARE(AACIntegerPropertyBitrates(64, 320, -5), std::vector<int> { 64 });
    QCOMPARE(AACIntegerPropertyBitrates(64, 128, 32), (std::vector<int> { 64, 96, 128 }));
}

QTEST_GUILESS_MAIN(TestAACChoice)
#include "test_aac_choice.moc"
