/*
 * Checks how a bitrate leads to an AAC encoder: the encoders' offers are merged into a map from
 * bitrate to encoder id, a wanted rate is moved to one the map holds, and that rate gives the id.
 * Hand-written offers keep the merging cases independent of the encoders installed. The property
 * cases build real property sets and compare the rates found as well as the log lines, which a
 * handler gathers in one shared list that has to be emptied before each use. The last case reads
 * the engine's own map and has to be the first to do so in the process.
 */
#include <QTest>

#include "AACEncoderBitrates.h"
#include "AACEncoderChoice.h"

#include <util/base.h>

#include <cstdio>

namespace {

// Engine log lines at or above the level of interest, formatted.
QStringList loggedLines;

// Takes lines of every level and puts the level number in front, so one string comparison covers
// severity and text. Text beyond 4095 bytes is cut off by vsnprintf.
void collectLog(int level, const char *format, va_list args, void *)
{
    char line[4096];
    vsnprintf(line, sizeof(line), format, args);
    loggedLines << QString::number(level) + " " + QString::fromUtf8(line);
}

// Travels through the data table as an int, so the enum needs no metatype declaration.
enum class BitrateProperty { IntRange, IntList, StringList, FloatList, Bool, Missing };

// Counts from 64 up to and including 320 in steps of 32, which gives nine rates; 100 and 130 are
// not among them, and cases below rely on that.
AACEncoderOffer ffmpegSteps()
{
    return { "ffmpeg_aac", "AAC", AACIntegerPropertyBitrates(64, 320, 32) };
}

} // namespace

// Qt Test runs these slots in the order declared; a slot ending in _data fills the table for its
// namesake and is not a test itself.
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
    void onlyTakingPartEncodersAreRead();
    void bitratesFromTheProperty_data();
    void bitratesFromTheProperty();
    void engineMapIsReadFromTheEncodersOnce();
};

void TestAACChoice::closestBitrate_data()
{
    QTest::addColumn<QList<int>>("offered");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("expected");

    const QList<int> steps { 64, 96, 128, 160, 192, 224, 256, 288, 320 };
    QTest::newRow("exact") << steps << 160 << 160;
    QTest::newRow("between prefers higher") << steps << 150 << 160;
    // 129 is 1 away from 128 and 31 away from 160, yet 160 is expected: the next rate up wins, not
    // the nearest one.
    QTest::newRow("just above a step still goes up") << steps << 129 << 160;
    QTest::newRow("above all gives highest") << steps << 330 << 320;
    QTest::newRow("below all gives lowest") << steps << 10 << 64;
    // With nothing to choose from, the answer is the fixed default 192.
    QTest::newRow("empty map") << QList<int>() << 128 << 192;
    // Rates of 10000 and more do not count as candidates, so even an exact match is passed over
    // and 96, the highest one left, is returned.
    QTest::newRow("10000 never returned exactly") << QList<int> { 96, 10000 } << 10000 << 96;
    QTest::newRow("above 10000 never higher") << QList<int> { 96, 12000 } << 128 << 96;
    // Once both offers are ruled out the map is as good as empty, hence 192 again.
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

// The winner of a shared bitrate follows from a fixed ranking of encoders, not from their place in
// the list. All five offer 128 and CoreAudio_AAC gets it, though listed first; at 96 mf_aac beats
// other_aac, listed before it, and ffmpeg_aac, listed after it. Only 64 is left to ffmpeg_aac,
// because no other entry offers it.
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
    // 100 is offered by mf_aac alone, so its presence in the map tells whether that encoder took
    // part. 96 is offered by both and has to fall back to ffmpeg_aac for six channels.
    const std::vector<AACEncoderOffer> registered { ffmpegSteps(), { "mf_aac", "AAC", { 96, 100 } } };
    QCOMPARE(BuildAACBitrateMap(registered, 2).count(100), size_t(1));
    const AACBitrateMap surround = BuildAACBitrateMap(registered, 6);
    QCOMPARE(surround.count(100), size_t(0));
    QCOMPARE(surround.at(96), std::string("ffmpeg_aac"));
}

// The codec has to be exactly "AAC": lower case does not match, and an empty codec rules out even
// an id that is otherwise ranked. The empty result also shows that merging adds no fallback offer
// by itself.
void TestAACChoice::nonAacAndUnknownCodecsAreIgnored()
{
    const std::vector<AACEncoderOffer> registered {
        { "opus_enc", "opus", { 100 } },
        { "lower_aac", "aac", { 110 } },
        { "libfdk_aac", "", { 120 } },
    };
    QVERIFY(BuildAACBitrateMap(registered, 2).empty());
}

// This lookup does not round: 130 lies between two steps and yields an empty id, so a caller has
// to settle on an existing rate first.
void TestAACChoice::exactLookup()
{
    const AACBitrateMap map = BuildAACBitrateMap({ ffmpegSteps() }, 2);
    QCOMPARE(AACEncoderForBitrate(map, 128), std::string("ffmpeg_aac"));
    QVERIFY(AACEncoderForBitrate(map, 130).empty());
}

void TestAACChoice::speakerLayoutChannels()
{
    // Indexed by layout number, so the loop bound has to follow the array's length. Numbers 7 and
    // 9 stand for no layout and give 0, as does the negative one.
    const int expected[] = { 0, 1, 2, 3, 4, 5, 6, 0, 8, 0 };
    for (int layout = 0; layout <= 9; ++layout)
        QCOMPARE(AACChannelsForSpeakerLayout(layout), expected[layout]);
    QCOMPARE(AACChannelsForSpeakerLayout(-1), 0);
}

// A step of zero or less would never reach the maximum, so just the minimum comes back. With a
// proper step the maximum is included when it is hit exactly, as 128 is here.
void TestAACChoice::brokenStepDoesNotLoop()
{
    QCOMPARE(AACIntegerPropertyBitrates(64, 320, 0), std::vector<int> { 64 });
    QCOMPARE(AACIntegerPropertyBitrates(64, 320, -5), std::vector<int> { 64 });
    QCOMPARE(AACIntegerPropertyBitrates(64, 128, 32), (std::vector<int> { 64, 96, 128 }));
}

void TestAACChoice::onlyTakingPartEncodersAreRead()
{
    const std::vector<AACEncoderType> registered {
        { "opus_enc", "opus" }, { "mf_aac", "AAC" }, { "other_aac", "AAC" }, { "libfdk_aac", "" },
    };
    for (int channels : { 2, 6 }) {
        // Records the order of the calls too: the lowest-ranked encoder is asked first, so that
        // later answers can overwrite its rates. The Opus encoder and the one without a codec are
        // never asked.
        QStringList asked;
        FillAACBitrateMap(registered, channels, [&](const std::string &id) {
            asked << QString::fromStdString(id);
            return std::vector<int> { 128 };
        });
        // The fallback is asked although not registered; mf_aac only up to stereo.
        const QStringList expected = channels == 2
            ? QStringList { "ffmpeg_aac", "other_aac", "mf_aac" }
            : QStringList { "ffmpeg_aac", "other_aac" };
        QCOMPARE(asked, expected);
    }
}

void TestAACChoice::bitratesFromTheProperty_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("bitrates");
    QTest::addColumn<QString>("error");

    // The range built for this row is 64 to 128 in steps of 32. An empty error text means that
    // nothing at all may be logged.
    QTest::newRow("integer range") << int(BitrateProperty::IntRange) << QList<int> { 64, 96, 128 }
                                   << QString();
    QTest::newRow("integer list, disabled item left out")
        << int(BitrateProperty::IntList) << QList<int> { 96, 192 } << QString();
    QTest::newRow("string list") << int(BitrateProperty::StringList) << QList<int>()
                                 << "100 Encoder 'Test AAC' (test_aac) returned bitrate "
                                    "KIV_PROPERTY_LIST property of unhandled format 3";
    QTest::newRow("float list") << int(BitrateProperty::FloatList) << QList<int>()
                                << "100 Encoder 'Test AAC' (test_aac) returned bitrate "
                                   "KIV_PROPERTY_LIST property of unhandled format 2";
    QTest::newRow("bool") << int(BitrateProperty::Bool) << QList<int>()
                          << "100 Encoder 'Test AAC' (test_aac) returned bitrate property of "
                             "unhandled type 1";
    // An absent property is reported like one of an unusable type, with type number 0, and not
    // passed over in silence.
    QTest::newRow("missing") << int(BitrateProperty::Missing) << QList<int>()
                             << "100 Encoder 'Test AAC' (test_aac) returned bitrate property of "
                                "unhandled type 0";
}

void TestAACChoice::bitratesFromTheProperty()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, bitrates);
    QFETCH(QString, error);

    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *list = nullptr;
    switch (BitrateProperty(kind)) {
    case BitrateProperty::IntRange:
        kiv_properties_add_int(props, "bitrate", "Bitrate", 64, 128, 32);
        break;
    case BitrateProperty::IntList:
        list = kiv_properties_add_list(props, "bitrate", "Bitrate", KIV_COMBO_TYPE_LIST,
            KIV_COMBO_FORMAT_INT);
        kiv_property_list_add_int(list, "96", 96);
        kiv_property_list_add_int(list, "160", 160);
        kiv_property_list_add_int(list, "192", 192);
        // Index 1 is the second item, 160, which leaves 96 and 192.
        kiv_property_list_item_disable(list, 1, true);
        break;
    case BitrateProperty::StringList:
        list = kiv_properties_add_list(props, "bitrate", "Bitrate", KIV_COMBO_TYPE_LIST,
            KIV_COMBO_FORMAT_STRING);
        kiv_property_list_add_string(list, "128", "128");
        break;
    case BitrateProperty::FloatList:
        list = kiv_properties_add_list(props, "bitrate", "Bitrate", KIV_COMBO_TYPE_LIST,
            KIV_COMBO_FORMAT_FLOAT);
        kiv_property_list_add_float(list, "128", 128.0);
        break;
    case BitrateProperty::Bool:
        kiv_properties_add_bool(props, "bitrate", "Bitrate");
        break;
    case BitrateProperty::Missing:
        break;
    }

    // The handler is on for the one call alone, so lines logged while the properties are built or
    // destroyed cannot upset the comparison.
    loggedLines.clear();
    base_set_log_handler(collectLog, nullptr);
    const std::vector<int> found = AACBitratesOfProperties(props, "Test AAC", "test_aac");
    base_set_log_handler(nullptr, nullptr);
    kiv_properties_destroy(props);

    QCOMPARE(QList<int>(found.begin(), found.end()), bitrates);
    // The whole list is compared, so a second line fails the row just as a missing one does.
    QCOMPARE(loggedLines, error.isEmpty() ? QStringList() : QStringList { error });
}

void TestAACChoice::engineMapIsReadFromTheEncodersOnce()
{
    // What the fallback encoder's own property offers.
    kiv_properties_t *props = kiv_get_encoder_properties("ffmpeg_aac");
    QVERIFY(props);
    const std::vector<int> offered = AACBitratesOfProperties(props, "", "ffmpeg_aac");
    kiv_properties_destroy(props);
    QVERIFY(!offered.empty());

    loggedLines.clear();
    base_set_log_handler(collectLog, nullptr);
    // The mapping is logged while the map is built. Had anything used the map before, that line
    // would have escaped the handler and the count below would be 0; the second call shows that no
    // further build takes place.
    const AACBitrateMap &map = AACEncoderBitrateMap();
    AACEncoderBitrateMap();
    base_set_log_handler(nullptr, nullptr);

    // Which encoder holds the rate is left open, since a higher-ranked one may have taken it on
    // this machine.
    for (int bitrate : offered)
        QVERIFY2(map.count(bitrate), qPrintable(QString::number(bitrate)));
    const QStringList mappings = loggedLines.filter("AAC encoder bitrate mapping:");
    QCOMPARE(mappings.size(), 1);
    QVERIFY(mappings[0].startsWith("400 AAC encoder bitrate mapping:\n\t"));
    const QString first = QString::fromStdString(map.begin()->second);
    const QString display = QString::fromUtf8(kiv_encoder_get_display_name(first.toUtf8().constData()));
    // The bitrate is padded to three places, so 64 appears with a leading space. Passing both
    // names to one arg call keeps a percent sign in the display name from being taken for a
    // placeholder.
    QVERIFY2(mappings[0].contains(QString("\n\t%1 kbit/s: '%2' (%3)")
                                      .arg(map.begin()->first, 3)
                                      .arg(display, first)),
        qPrintable(mappings[0]));
    // Each entry has a row of its own, introduced by a line break and a tab.
    QCOMPARE(mappings[0].count("\n\t"), int(map.size()));
}

QTEST_GUILESS_MAIN(TestAACChoice)
#include "test_aac_choice.moc"
