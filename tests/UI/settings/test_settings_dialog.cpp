// The full settings dialog over a real main window on a temporary profile:
// what one changed control writes, the stream key's way into the credential
// store and on to a local RTMP server, the custom FFmpeg output recording in
// its container, the FFmpeg lists, and a save that cannot reach the disk.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <climits>
#include <functional>
#include <map>

#include "CanvasLimit.h"
#include "KIVBasicSettings.h"
#include "KIVPropertiesView.h"
#include "KIVTranslator.h"
#include "KIVSourceLabel.h"
#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "ZQRecordSuccess.h"
#include "encoder-stand-ins.h"
#include "ffmpeg-lists.h"
#include "kiv-build-paths.h"
#include "kivbasic-fixture.h"
#include <util/platform.h>
#include "modal-driver.h"
#include "rtmp-server.h"
#include "service-list.h"

using kivbasictest::CredentialStoreAvailable;
using kivbasictest::Fixture;
using kivbasictest::WriteSmallProfile;

namespace {

// Upper bound, in milliseconds, for the polling waits below. The QTRY macros return as soon as
// their condition holds, so the full thirty seconds are spent just when a test is about to fail.
constexpr int kWaitMs = 30000;

using IniValues = std::map<QString, QString>; // "Section/Key" -> value

// Reads the file itself instead of asking the config API, so a comparison sees what reached the
// disk and not what is held in memory. The last section header seen prefixes the keys below it:
// "[Video]" followed by "BaseCX=240" becomes "Video/BaseCX" with the value "240". A key repeated
// in one section keeps its last value.
IniValues ReadIni(const QString &path)
{
    IniValues values;
    QString section;
    for (const QByteArray &raw : Fixture::Read(path).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[')) {
            // Drops the two brackets: "[AdvOut]" has 8 characters, so mid(1, 6) leaves "AdvOut".
            // The trimming above matters here, since a trailing carriage return would shift the
            // count and leave the closing bracket in the name.
            section = line.mid(1, line.size() - 2);
        } else if (line.contains('=')) {
            // Splits at the first equals sign, so a value that itself contains one stays whole:
            // "Name=a=b" gives the key "Name" and the value "a=b".
            const int eq = line.indexOf('=');
            values[section + "/" + line.left(eq)] = line.mid(eq + 1);
        }
    }
    return values;
}

// Keys whose value appeared, changed or went.
QStringList Changed(const IniValues &before, const IniValues &after)
{
    // Works in two passes because neither map alone shows everything: walking the new values finds
    // keys that appeared or differ, walking the old ones finds keys that are gone. The second pass
    // takes keys absent from the new map, so no key is listed twice.
    QStringList keys;
    for (const auto &entry : after) {
        auto old = before.find(entry.first);
        if (old == before.end() || old->second != entry.second)
            keys << entry.first;
    }
    for (const auto &entry : before)
        if (!after.count(entry.first))
            keys << entry.first;
    return keys;
}

// Writes what the dialog writes on every save of the output page, so that a
// later comparison sees only what a change adds.
const QStringList kOutputAlwaysKeys = {
    "Output/Mode", "AdvOut/TrackIndex", "AdvOut/RecType", "AdvOut/RecTracks",
    "AdvOut/FLVTrack", "AdvOut/FFOutputToFile", "AdvOut/FFFormat", "AdvOut/FFFormatMimeType",
    "AdvOut/FFExtension", "AdvOut/FFVEncoder", "AdvOut/FFVEncoderId", "AdvOut/FFAEncoder",
    "AdvOut/FFAEncoderId", "AdvOut/FFAudioMixes"};
// The same allowance for the general page. A key in these lists may change without failing the
// comparison; none of them is required to change.
const QStringList kGeneralAlwaysKeys = {
    "BasicWindow/WarnBeforeStartingStream", "BasicWindow/WarnBeforeStoppingStream",
    "BasicWindow/WarnBeforeStoppingRecord", "BasicWindow/HideProjectorCursor",
    "BasicWindow/ProjectorAlwaysOnTop"};

// Finds a descendant by object name and type at any depth, so controls on pages that are not
// showing are found too. With a wrong name or type the result is null, and callers use it
// unchecked; the warning puts the name in the test output first.
template<typename T> T *Control(QWidget *dialog, const char *name)
{
    T *control = dialog->findChild<T *>(name);
    if (!control)
        qWarning("no control %s", name);
    return control;
}

// Clicks the real button, so the dialog's own handlers run before this returns and the result of a
// save can be checked on the next line. QAbstractButton::click() does nothing on a disabled
// button, so pressing Apply has an effect only while changes are pending.
void Press(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    Control<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// Reads the locale file from the source tree and keeps the key names alone, because the Chinese
// test compares which keys two languages have and not what they say.
QSet<QString> LocaleKeys(const char *language)
{
    QSet<QString> keys;
    const QString path =
        kivSourceDir() + "/data/kiv-studio/locale/" + language + ".ini";
    for (const QByteArray &line : Fixture::Read(path).split('\n')) {
        const int eq = line.indexOf('=');
        // A position above 0 rejects both a line without an equals sign (-1) and one that starts
        // with it (0), which would otherwise add an empty key.
        if (eq > 0 && !line.startsWith(';') && !line.startsWith('#'))
            keys.insert(QString::fromUtf8(line.left(eq).trimmed()));
    }
    return keys;
}

// Every text the dialog's controls carry, with the control's name.
QList<QPair<QString, QString>> ControlTexts(QWidget *dialog)
{
    QList<QPair<QString, QString>> texts;
    // Empty texts are left out here, in one place, so icon-only buttons and blank labels do not
    // reach the translation check. The object name travels along so that a failure can say which
    // control carries the text.
    auto add = [&texts](QObject *control, const QString &text) {
        if (!text.isEmpty())
            texts << qMakePair(control->objectName(), text);
    };
    // findChildren searches the whole widget tree, so controls on pages that are not showing are
    // covered without switching to them.
    for (QLabel *label : dialog->findChildren<QLabel *>())
        add(label, label->text());
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // loop reads them all.
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
        add(button, button->text());
    for (QGroupBox *group : dialog->findChildren<QGroupBox *>())
        add(group, group->title());
    // Takes all entries of a list and not just the current one, since an untranslated entry may
    // sit unselected.
    for (QComboBox *list : dialog->findChildren<QComboBox *>())
        for (int i = 0; i < list->count(); i++)
            add(list, list->itemText(i));
    for (QListWidget *list : dialog->findChildren<QListWidget *>())
        for (int i = 0; i < list->count(); i++)
            add(list, list->item(i)->text());
    for (QTabWidget *tabs : dialog->findChildren<QTabWidget *>())
        for (int i = 0; i < tabs->count(); i++)
            add(tabs, tabs->tabText(i));
    return texts;
}

// Lets libavformat probe the file's content, so the answer does not depend on the file name. The
// demuxer's name can be a comma-separated list such as "matroska,webm", which is why the caller
// looks for a part of it. An empty string means that the file could not be opened.
QString ContainerOf(const QString &path)
{
    AVFormatContext *ctx = nullptr;
    // On failure avformat_open_input frees the context itself and leaves the pointer null, so this
    // early return needs no close.
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return QString();
    // The name is copied into a QString before the close, which frees the context and sets the
    // pointer to null.
    const QString name = QString::fromUtf8(ctx->iformat->name);
    avformat_close_input(&ctx);
    return name;
}

} // namespace

// QtTest runs initTestCase first and then the other slots, calling a test once per row where a
// slot with the same name plus "_data" supplies rows. Some state outlives a single test: the
// restart flag, the sound device list path, the language and the stored stream key. Tests that
// change these put them back, so that the order of the slots does not matter.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void changedControlWritesItsKeys_data();
    void changedControlWritesItsKeys();
    void streamKeyGoesToStoreAndStreams();
    void customFFmpegOutputRecordsInChosenContainer();
    void ffmpegListsComeFromTheSystem();
    void unsavableProfileShowsOneErrorBox();
    void failedSaveKeepsChangesPending();
    void restartNeedSurvivesDiscardedChanges();
    void openerAsksForRestartAfterwards();
    void fileNameFormatRefusesColons();
    void losslessQualityIsAskedFor();
    void encoderViewReadsSavedFileOnlyForSavedEncoder();
    void resolutionTexts_data();
    void resolutionTexts();
    void videoPageResetsVideoOnce();
    void canvasBeyondTheLimitIsRefused_data();
    void canvasBeyondTheLimitIsRefused();
    void audioDeviceBecomesChannelSource();
    void chineseTextsOnEveryControl();
    void serviceListFromEngine();
    void streamDelayEstimateInSixtyFourBits_data();
    void streamDelayEstimateInSixtyFourBits();
    void encoderFileAndMonitoringFailuresAreReported();
    void encoderListsFollowTheDevices_data();
    void encoderListsFollowTheDevices();
};

void TestSettingsDialog::initTestCase()
{
    kivbasictest::NameCredentialStores("settings", true);
    // Adds libavdevice's output devices to what av_muxer_iterate returns. Without this the format
    // list test would find no devices and stop at its check that there are some to leave out.
    avdevice_register_all();
}

// An edit to the dialog, passed as a value in a test row. QtTest stores row values in QVariant,
// hence the metatype declaration below. The dialog does not exist yet when the rows are built, so
// the function receives it later as its argument.
typedef std::function<void(QWidget *)> Change;
Q_DECLARE_METATYPE(Change)

void TestSettingsDialog::changedControlWritesItsKeys_data()
{
    // The row names the file and key that must hold the value after OK, and the further keys that
    // may be written on the way. The value is compared as the text that stands in the file.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("alsoWritten");

    QTest::newRow("general, profile key")
        << Change([](QWidget *d) { Control<QCheckBox>(d, "openStatsOnStartup")->click(); })
        << "basic.ini" << "General/OpenStatsOnStartup" << "true" << kGeneralAlwaysKeys;
    // A click toggles, so the expected value also fixes the starting state: this box must start
    // checked to end as "false", while the one in the row above must start unchecked to end as
    // "true".
    QTest::newRow("general, global key")
        << Change([](QWidget *d) { Control<QCheckBox>(d, "snappingEnabled")->click(); })
        << "global.ini" << "BasicWindow/SnappingEnabled" << "false" << kGeneralAlwaysKeys;
    QTest::newRow("general, multiview layout")
        << Change([](QWidget *d) { Control<QComboBox>(d, "multiviewLayout")->setCurrentIndex(3); })
        << "global.ini" << "BasicWindow/MultiviewLayout" << "3" << kGeneralAlwaysKeys;
    QTest::newRow("output, simple video bitrate")
        << Change([](QWidget *d) { Control<QSpinBox>(d, "simpleOutputVBitrate")->setValue(3150); })
        << "basic.ini" << "SimpleOutput/VBitrate" << "3150" << kOutputAlwaysKeys;
    // The index is stored as a fixed word. The key is also one of those written on each save of
    // the page, so the exact value comparison is what proves this row.
    QTest::newRow("output, mode")
        << Change([](QWidget *d) { Control<QComboBox>(d, "outputMode")->setCurrentIndex(1); })
        << "basic.ini" << "Output/Mode" << "Advanced" << kOutputAlwaysKeys;
    QTest::newRow("output, advanced track name")
        << Change([](QWidget *d) { Control<QLineEdit>(d, "advOutTrack2Name")->setText("Guest"); })
        << "basic.ini" << "AdvOut/Track2Name" << "Guest" << kOutputAlwaysKeys;
    QTest::newRow("advanced, reconnect retries")
        << Change([](QWidget *d) { Control<QSpinBox>(d, "reconnectMaxRetries")->setValue(7); })
        << "basic.ini" << "Output/MaxRetries" << "7" << QStringList();
    QTest::newRow("advanced, colour range")
        << Change([](QWidget *d) { Control<QComboBox>(d, "colorRange")->setCurrentIndex(1); })
        << "basic.ini" << "Video/ColorRange" << "Full" << QStringList();
    QTest::newRow("advanced, hotkey focus")
        << Change([](QWidget *d) { Control<QComboBox>(d, "hotkeyFocusType")->setCurrentIndex(2); })
        << "global.ini" << "General/HotkeyFocusType" << "DisableHotkeysOutOfFocus" << QStringList();
    // The stream page keeps everything in service.json; its one profile key
    // belongs to a connected account.
    QTest::newRow("stream, service")
        << Change([](QWidget *d) {
               // Picked by its text, because its position depends on how many services the engine
               // lists before it. The expected "<missing>" is what the test body puts in place of
               // an absent key, so this row passes when the profile gains no such key and nothing
               // else in either ini file changes.
               auto *service = Control<QComboBox>(d, "service");
               service->setCurrentIndex(service->findText("YouTube / YouTube Gaming"));
           })
        << "basic.ini" << "Twitch/AddonChoice" << "<missing>" << QStringList();
    QTest::newRow("audio, peak meter")
        << Change([](QWidget *d) { Control<QComboBox>(d, "peakMeterType")->setCurrentIndex(1); })
        << "basic.ini" << "Audio/PeakMeterType" << "1" << QStringList();
    QTest::newRow("video, downscale filter")
        << Change([](QWidget *d) { Control<QComboBox>(d, "downscaleFilter")->setCurrentIndex(0); })
        << "basic.ini" << "Video/ScaleType" << "bilinear" << QStringList();
}

// Shared body of the rows: take both files as they are on disk, make one change through a fresh
// dialog, press OK, then compare. It checks the wanted value and also that no key outside the
// row's allowance moved in either file.
void TestSettingsDialog::changedControlWritesItsKeys()
{
    QFETCH(Change, change);
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, alsoWritten);

    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    // Both configurations are written out before the snapshots. Values that the start had set in
    // memory would otherwise reach the disk with the dialog's save and be counted as the dialog's
    // doing.
    config_save_safe(w.Config(), "tmp", nullptr);
    config_save_safe(GetGlobalConfig(), "tmp", nullptr);
    const QString profilePath = f.ProfileFile("basic.ini");
    const QString globalPath = f.ConfigFile("global.ini");
    const IniValues profileBefore = ReadIni(profilePath);
    const IniValues globalBefore = ReadIni(globalPath);

    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        QPushButton *apply =
            Control<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Apply);
        // Filling the controls must not count as a change. Without this check the enabled button
        // after the edit would prove nothing, as it could have been enabled all along.
        QVERIFY(!apply->isEnabled());
        change(&dialog);
        QVERIFY(apply->isEnabled());
        Press(&dialog, QDialogButtonBox::Ok);
        QVERIFY(!dialog.isVisible());
    }

    const QString changedPath = file == "basic.ini" ? profilePath : globalPath;
    const IniValues after = ReadIni(changedPath);
    // at() throws on an absent key, so the count is asked first and the marker text stands in for
    // the value.
    QCOMPARE(after.count(key) ? after.at(key) : QString("<missing>"), value);

    QStringList allowed = alsoWritten;
    allowed << key;
    const QStringList profileChanges = Changed(profileBefore, ReadIni(profilePath));
    const QStringList globalChanges = Changed(globalBefore, ReadIni(globalPath));
    // Both files are searched whichever one the row names, so a setting that lands in the other
    // file as well is noticed unless its key is allowed. For the bitrate row,
    // "SimpleOutput/VBitrate" and the output page's constant keys pass, and a changed
    // "Video/BaseCX" would fail.
    for (const QString &changed : profileChanges + globalChanges)
        QVERIFY2(allowed.contains(changed), qPrintable("unexpected key written: " + changed));
    QVERIFY(f.log.Contains("Settings changed ("));
}

void TestSettingsDialog::streamKeyGoesToStoreAndStreams()
{
    if (!CredentialStoreAvailable())
        QSKIP("no credential store on this session bus");
    kivtest::RtmpServer server;
    // The server is started only if it is available. Without it the test still covers the way of
    // the key into the store, and skips the real streaming near the end.
    const bool streamable = kivtest::RtmpServer::available() && server.start();

    Fixture f;
    QTemporaryDir recordings;
    WriteSmallProfile(f, recordings.path());
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    const QString secret = "settings-key-7731";

    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        auto *service = Control<QComboBox>(&dialog, "service");
        service->setCurrentIndex(0); // custom server
        // The fallback address is there to be saved. Without a server the test ends before it
        // streams with the saved service.
        Control<QLineEdit>(&dialog, "customServer")
            ->setText(streamable ? server.url() : QString("rtmp://127.0.0.1:1/live"));
        Control<QLineEdit>(&dialog, "key")->setText(secret);
        // isHidden() looks at the field's own state. isVisible() would also be false when the
        // stream page is merely not the current one, and so would not show that the field was
        // hidden on purpose.
        QVERIFY(Control<QLineEdit>(&dialog, "authUsername")->isHidden());

        // No output starts while the dialog is open, whoever asks.
        w.StartStreaming();
        w.StartRecording();
        // Gives a start that runs in the background time to show. Checked at once, the two
        // conditions below could hold even though an output was on its way up.
        QTest::qWait(200);
        QVERIFY(!w.StreamingActive());
        QVERIFY(!w.RecordingActive());

        Press(&dialog, QDialogButtonBox::Ok);
    }

    // The dialog is destroyed by now, which the streaming further down needs, since no output
    // starts while it is open. From here the key is looked for in three places: the running
    // service must have it, service.json must not, and the credential store must.
    QCOMPARE(kiv_service_get_type(w.GetService()), "rtmp_custom");
    QCOMPARE(kiv_service_get_key(w.GetService()), secret.toUtf8().constData());
    const QByteArray file = Fixture::Read(f.ProfileFile("service.json"));
    QVERIFY(file.contains("rtmp_custom"));
    QVERIFY2(!file.contains(secret.toUtf8()), file.constData());
    QCOMPARE(StreamCredentials::read("Untitled", "key"), secret);
    QVERIFY(f.log.Contains("stream 1"));
    QVERIFY(!f.log.Contains(secret.toStdString()));

    if (!streamable) {
        // Erased before QSKIP, because that macro returns from the test at once. The other way out
        // erases the entry at the end of the function.
        StreamCredentials::erase("Untitled", "key");
        QSKIP("nginx with the RTMP module is not available");
    }
    w.StartStreaming();
    QTRY_VERIFY_WITH_TIMEOUT(w.StreamingActive(), kWaitMs);
    // Lets some media reach the server, so that its recording has content when the stream stops.
    QTest::qWait(1500);
    w.StopStreaming();
    QTRY_VERIFY_WITH_TIMEOUT(!w.StreamingActive(), kWaitMs);
    // The server names its recording after the stream key, so a non-empty file of this name shows
    // that the key arrived unchanged. The size is polled because the server finishes the file in
    // its own time after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(server.recordDir() + "/" + secret + ".flv").size() > 0,
                             kWaitMs);
    QVERIFY(!f.log.Contains(secret.toStdString()));
    StreamCredentials::erase("Untitled", "key");
}

void TestSettingsDialog::customFFmpegOutputRecordsInChosenContainer()
{
    Fixture f;
    QTemporaryDir recordings;
    WriteSmallProfile(f, recordings.path());
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();

    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        // This choice and the next one are read back from the profile below, as "Advanced" and
        // "FFmpeg".
        Control<QComboBox>(&dialog, "outputMode")->setCurrentIndex(1);
        Control<QComboBox>(&dialog, "advOutRecType")->setCurrentIndex(1);
        Control<QComboBox>(&dialog, "advOutFFType")->setCurrentIndex(0);
        Control<QLineEdit>(&dialog, "advOutFFRecPath")->setText(recordings.path());
        auto *formats = Control<QComboBox>(&dialog, "advOutFFFormat");
        int matroska = -1;
        for (int i = 0; i < formats->count(); i++) {
            // The default entry has null data and is skipped before its data is read as a
            // FormatDesc. qstrcmp also accepts a null string, so a format without a MIME type
            // simply does not match.
            const QVariant data = formats->itemData(i);
            // "matroska" is also the audio-only muxer's name; the MIME type tells them apart.
            if (!data.isNull() && qstrcmp(data.value<FormatDesc>().name, "matroska") == 0 &&
                qstrcmp(data.value<FormatDesc>().mimeType, "video/x-matroska") == 0)
                matroska = i;
        }
        // Rules out both -1, when nothing matched, and 0, the default entry.
        QVERIFY(matroska > 0);
        formats->setCurrentIndex(matroska);
        // The format's default encoders are chosen and usable.
        auto *video = Control<QComboBox>(&dialog, "advOutFFVEncoder");
        QVERIFY(video->currentIndex() > 0);
        QVERIFY(video->isEnabled());
        Control<QSpinBox>(&dialog, "advOutFFVBitrate")->setValue(600);
        Press(&dialog, QDialogButtonBox::Ok);
    }

    // The values are read with at(), so a key that was not written ends the test with an exception
    // and is not taken for an empty value.
    const IniValues profile = ReadIni(f.ProfileFile("basic.ini"));
    QCOMPARE(profile.at("Output/Mode"), QString("Advanced"));
    QCOMPARE(profile.at("AdvOut/RecType"), QString("FFmpeg"));
    QCOMPARE(profile.at("AdvOut/FFFormat"), QString("matroska"));
    QCOMPARE(profile.at("AdvOut/FFExtension"), QString("mkv"));
    QVERIFY(profile.at("AdvOut/FFVEncoderId") != "0");

    // Must exist before the recording stops, since the notice is a modal window that would wait
    // for a user. Its count then serves as the signal that the recording is finished and the
    // folder can be inspected.
    kivtest::ModalCloser<ZQRecordSuccess> notices;
    w.StartRecording();
    QTRY_VERIFY_WITH_TIMEOUT(w.RecordingActive(), kWaitMs);
    QTest::qWait(1500);
    w.StopRecording();
    QTRY_COMPARE_WITH_TIMEOUT(notices.closed, 1, kWaitMs);

    const QStringList files = QDir(recordings.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(".mkv"), qPrintable(files[0]));
    QVERIFY(ContainerOf(recordings.filePath(files[0])).contains("matroska"));
}

void TestSettingsDialog::ffmpegListsComeFromTheSystem()
{
    // FFmpeg's own output devices, which the list must leave out.
    QStringList devices;
    // FFmpeg keeps its place in this pointer and starts from the beginning when it is null. That
    // is why it is set back to null before the encoders are walked further down.
    void *opaque = nullptr;
    while (const AVOutputFormat *format = av_muxer_iterate(&opaque)) {
        const AVClass *cls = format->priv_class;
        // Muxers without private options have no class, so the pointer is tested before its
        // category is read. Three categories count as devices: video output, audio output and the
        // general one.
        if (cls && (cls->category == AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT ||
                    cls->category == AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT ||
                    cls->category == AV_CLASS_CATEGORY_DEVICE_OUTPUT))
            devices << format->name;
    }
    // With an empty device list the exclusion checks below would pass without testing anything.
    QVERIFY2(!devices.isEmpty(), "this FFmpeg has no output devices to leave out");

    // The caller owns this list and frees it once the codec queries are done. The matroska pointer
    // found below points into it, so those queries have to come before the free.
    const ff_format_desc *formats = ff_format_supported();
    QStringList names;
    const ff_format_desc *matroska = nullptr;
    for (const ff_format_desc *d = formats; d; d = ff_format_desc_next(d)) {
        names << ff_format_desc_name(d);
        // The name alone is not enough, as FFmpeg has an audio-only muxer that is also called
        // "matroska"; the video capability picks the right one.
        if (qstrcmp(ff_format_desc_name(d), "matroska") == 0 && ff_format_desc_has_video(d))
            matroska = d;
    }
    for (const QString &device : devices)
        QVERIFY2(!names.contains(device), qPrintable(device));
    QVERIFY(matroska);
    QCOMPARE(ff_format_desc_mime_type(matroska), "video/x-matroska");
    // The extensions come as one comma-separated string, and section() takes its first part: "a,b"
    // would give "a".
    QCOMPARE(QString(ff_format_desc_extensions(matroska)).section(',', 0, 0), QString("mkv"));

    // Compatible encoders only: the container can store every one listed.
    const ff_codec_desc *compatible = ff_codec_supported(matroska, false);
    QVERIFY(compatible);
    for (const ff_codec_desc *c = compatible; c; c = ff_codec_desc_next(c))
        QVERIFY(ff_codec_desc_type(c) != FF_CODEC_UNKNOWN || ff_codec_desc_id(c) != 0);
    ff_codec_desc_free(compatible);

    // Aliases: wherever FFmpeg prefers another encoder for a codec id.
    const ff_codec_desc *all = ff_codec_supported(matroska, true);
    int aliases = 0, entries = 0;
    for (const ff_codec_desc *c = all; c; c = ff_codec_desc_next(c), entries++) {
        // avcodec_find_encoder returns the encoder FFmpeg prefers for a codec id, and any other
        // encoder for the same id is an alias of it. If the preferred H.264 encoder is "libx264",
        // then "h264_nvenc" must be marked as an alias with the base name "libx264", while
        // "libx264" itself has no base name.
        const AVCodec *preferred = avcodec_find_encoder(AVCodecID(ff_codec_desc_id(c)));
        const bool expectAlias = preferred && qstrcmp(preferred->name, ff_codec_desc_name(c)) != 0;
        QCOMPARE(ff_codec_desc_is_alias(c), expectAlias);
        if (expectAlias) {
            QCOMPARE(ff_codec_desc_base_name(c), preferred->name);
            aliases++;
        } else {
            QVERIFY(!ff_codec_desc_base_name(c));
        }
    }
    int encoders = 0;
    opaque = nullptr;
    // The iteration also returns decoders, so only encoders are counted. Comparing this total with
    // the list's length catches entries that were dropped or doubled.
    while (const AVCodec *codec = av_codec_iterate(&opaque))
        encoders += av_codec_is_encoder(codec) ? 1 : 0;
    QCOMPARE(entries, encoders);
    QVERIFY2(aliases > 0, "this FFmpeg has no second encoder for any codec");
    ff_codec_desc_free(all);
    ff_format_desc_free(formats);

    // Null records give neutral answers.
    QVERIFY(!ff_format_desc_name(nullptr));
    QVERIFY(!ff_format_desc_has_audio(nullptr));
    QCOMPARE(ff_codec_desc_type(nullptr), FF_CODEC_UNKNOWN);
    QCOMPARE(ff_codec_desc_id(nullptr), 0);
    ff_codec_desc_free(nullptr);
    ff_format_desc_free(nullptr);

    // The dialog's format list: the default entry first, then no device.
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasicSettings dialog(&f.Window());
    auto *list = Control<QComboBox>(&dialog, "advOutFFFormat");
    QVERIFY(list->itemData(0).isNull());
    // A floor that keeps the loop below meaningful; with a nearly empty list it would pass without
    // checking much. The loop starts at 1 because entry 0 carries no format.
    QVERIFY(list->count() > 10);
    for (int i = 1; i < list->count(); i++)
        QVERIFY(!devices.contains(list->itemData(i).value<FormatDesc>().name));
}

void TestSettingsDialog::unsavableProfileShowsOneErrorBox()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    const QString folder = QFileInfo(f.ProfileFile("basic.ini")).path();
    // A save that goes through a temporary file must create that file beside the target. Taking
    // the write permission off the folder stops this even though basic.ini itself stays writable.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Gives the folder its write permission back on any way out, including a failed check that
    // returns early. It is declared after the fixture and so is destroyed before it, which leaves
    // the folder writable for the fixture's own cleanup.
    struct Restore {
        QString folder;
        ~Restore() { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
    } restore{folder};
    // A user who may write anywhere is stopped by a folder where the
    // temporary file would go.
    if (QFile(folder + "/probe").open(QIODevice::WriteOnly)) {
        QFile::remove(folder + "/probe");
        // The inner folder makes the blocking one non-empty, so it cannot be replaced by a file or
        // removed with a plain rmdir.
        QVERIFY(QDir(folder).mkpath("basic.ini.tmp/keep"));
    }

    // Has to be in place before Apply is pressed: the error box is modal and would hold up the
    // click until someone answered it. The count of one shows that a failed save is reported once.
    kivtest::ModalCloser<QMessageBox> boxes;
    KIVBasicSettings dialog(&w);
    dialog.show();
    Control<QSpinBox>(&dialog, "simpleOutputVBitrate")->setValue(4321);
    Press(&dialog, QDialogButtonBox::Apply);
    QCOMPARE(boxes.closed, 1);
    QVERIFY(!dialog.LastSaveSucceeded());
    QVERIFY(!f.log.Contains("Settings changed"));
    QVERIFY(!restart);
}

// OK, Apply and the Yes of the closing question keep the dialog open with its
// changes after a failed save; once the disk takes it, Apply writes them.
void TestSettingsDialog::failedSaveKeepsChangesPending()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    // The temporary file of a safe save cannot be made where a folder of
    // that name stands, whoever runs the test.
    const QString blocker = f.ProfileFile("basic.ini") + ".tmp";
    QVERIFY(QDir().mkpath(blocker + "/keep"));

    KIVBasicSettings dialog(&w);
    dialog.show();
    QAbstractButton *apply =
        Control<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Apply);
    Control<QSpinBox>(&dialog, "simpleOutputVBitrate")->setValue(4321);
    {
        // Kept in its own block so that it is gone before the next closer, which answers
        // differently and counts from zero. The two boxes counted here are one for Apply and one
        // for OK.
        kivtest::ModalCloser<QMessageBox> errors;
        Press(&dialog, QDialogButtonBox::Apply);
        QVERIFY(apply->isEnabled());
        Press(&dialog, QDialogButtonBox::Ok);
        QVERIFY(dialog.isVisible());
        QVERIFY(apply->isEnabled());
        QCOMPARE(errors.closed, 2);
    }
    {
        // One handler answers two different boxes. The closing question has a Yes button, which is
        // clicked and starts the save; the error box that follows has none, so button() returns
        // null and the box is dismissed. Together they make the count of two.
        kivtest::ModalCloser<QMessageBox> yesThenClose([](QMessageBox *box) {
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->reject();
        });
        dialog.close();
        QCOMPARE(yesThenClose.closed, 2);
        QVERIFY(dialog.isVisible());
        QVERIFY(apply->isEnabled());
    }
    // operator[] gives an empty string for an absent key, so this holds both when the old bitrate
    // is in the file and when none is.
    QVERIFY(ReadIni(f.ProfileFile("basic.ini"))["SimpleOutput/VBitrate"] != "4321");

    // Only the obstacle goes away here and no control is touched again. Apply can write 4321
    // because the failed saves left the change pending and the button enabled.
    QVERIFY(QDir(blocker).removeRecursively());
    Press(&dialog, QDialogButtonBox::Apply);
    QVERIFY(dialog.LastSaveSucceeded());
    QVERIFY(!apply->isEnabled());
    QCOMPARE(ReadIni(f.ProfileFile("basic.ini"))["SimpleOutput/VBitrate"], QString("4321"));
}

void TestSettingsDialog::restartNeedSurvivesDiscardedChanges()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    // The flag is shared by the whole program. It is cleared first, so that a value left by
    // another test cannot satisfy the checks, and cleared again at the end for the tests that
    // follow.
    restart = false;

    KIVBasicSettings dialog(&w);
    dialog.show();
    auto *language = Control<QComboBox>(&dialog, "language");
    QVERIFY(language->count() >= 2);
    // Picks an entry that is sure to differ from the current one: from index 0 it goes to 1, from
    // any other index to 0. The check above makes sure that index 1 exists.
    language->setCurrentIndex(language->currentIndex() == 0 ? 1 : 0);
    Press(&dialog, QDialogButtonBox::Apply);
    QVERIFY(restart);

    // Another change, then closing and discarding it: the saved language
    // still needs the restart.
    Control<QSpinBox>(&dialog, "simpleOutputVBitrate")->setValue(1234);
    kivtest::ModalCloser<QMessageBox> no(
        [](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    dialog.close();
    QCOMPARE(no.closed, 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY(restart);
    // Discarding also puts the control back. The dialog still exists after close(), as it lives on
    // the stack, so its controls can be read.
    QVERIFY(Control<QSpinBox>(&dialog, "simpleOutputVBitrate")->value() != 1234);
    restart = false;
}

// The main window's opener runs the dialog modally and, when a saved change
// needs it, asks whether to restart; No leaves the program running.
void TestSettingsDialog::openerAsksForRestartAfterwards()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    restart = false;

    // The opener does not return until the dialog has closed, so the answers to the dialog and to
    // the question after it must both be set up before the call. This one runs inside the dialog's
    // own event loop.
    kivtest::ModalAnswer<KIVBasicSettings> settings([](KIVBasicSettings *dialog) {
        auto *language = Control<QComboBox>(dialog, "language");
        language->setCurrentIndex(language->currentIndex() == 0 ? 1 : 0);
        Press(dialog, QDialogButtonBox::Ok);
    });
    kivtest::ModalCloser<QMessageBox> question(
        [](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    w.OpenFullSettings();
    // Without this check the test could not tell an opener that showed nothing from one that
    // worked. The saved language raises the restart flag, and the No answer must have lowered it
    // again by the time the call returns.
    QVERIFY(settings.shown);
    QCOMPARE(question.closed, 1);
    QVERIFY(!restart);
    QVERIFY(w.isVisible());
    // The opener must not leave its dialog behind as a child of the window, or each opening would
    // add another one.
    QVERIFY(!w.findChild<KIVBasicSettings *>());
}

void TestSettingsDialog::fileNameFormatRefusesColons()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasicSettings dialog(&f.Window());
    dialog.show();
    auto *edit = Control<QLineEdit>(&dialog, "filenameFormatting");
    edit->clear();
    // Typed key by key, so the colon is removed as it arrives and "b" then follows "a" directly.
    QTest::keyClicks(edit, "a:b");
    QCOMPARE(edit->text(), QString("ab"));
    // A pasted text loses every colon, and the cursor stays after the paste.
    edit->setText("x");
    edit->setCursorPosition(1);
    edit->insert("1:2:3");
    // Emitted by hand so that the handlers of textEdited are sure to have seen the pasted text.
    // "x" with "1:2:3" is "x1:2:3" with the cursor at 6; removing the two colons before the cursor
    // leaves "x123" with the cursor at 4.
    emit edit->textEdited(edit->text());
    QCOMPARE(edit->text(), QString("x123"));
    QCOMPARE(edit->cursorPosition(), 4);
}

// Choosing another encoder shows its defaults; choosing the saved one again
// shows the settings its file holds, on the streaming and recording pages.
void TestSettingsDialog::encoderViewReadsSavedFileOnlyForSavedEncoder()
{
    Fixture f;
    Fixture::Write(f.ProfileFile("basic.ini"),
                   "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=kiv_x264\nRecEncoder=kiv_x264\n");
    // The two files hold different bitrates, so a page that read the other page's file would show
    // the wrong number.
    Fixture::Write(f.ProfileFile("streamEncoder.json"), R"({"bitrate": 4321})");
    Fixture::Write(f.ProfileFile("recordEncoder.json"), R"({"bitrate": 1234})");
    QCOMPARE(f.StartPastActivityDialog(), QString());
    EncoderStandIns nvenc("ffmpeg_nvenc");
    KIVBasicSettings dialog(&f.Window());
    dialog.show();

    // The bitrate of the one encoder view on the page; -1 for none or more.
    auto bitrate = [&dialog](const char *page) {
        const auto views = Control<QWidget>(&dialog, page)->findChildren<KIVPropertiesView *>();
        // Counting the views also catches an old view that stays behind when a new one replaces
        // it, since two views would give -1 and fail the comparison.
        return views.size() == 1 ? int(kiv_data_get_int(views[0]->Settings(), "bitrate")) : -1;
    };
    KIVData defaults = kiv_encoder_defaults("ffmpeg_nvenc");
    const int otherDefault = int(kiv_data_get_int(defaults, "bitrate"));
    // If the default equalled one of the saved bitrates, a view that failed to change would go
    // unnoticed.
    QVERIFY(otherDefault != 4321 && otherDefault != 1234);

    const struct {
        const char *list;
        const char *page;
        int saved;
    } pages[] = {{"advOutEncoder", "advOutputStreamTab", 4321},
                 {"advOutRecEncoder", "advOutRecStandard", 1234}};
    for (const auto &p : pages) {
        auto *list = Control<QComboBox>(&dialog, p.list);
        // Each page goes from saved to default and back to saved; for the streaming page that is
        // 4321, the encoder's default, then 4321 again. The last step shows that the default shown
        // in between does not stick to the saved encoder.
        QCOMPARE(bitrate(p.page), p.saved);
        list->setCurrentIndex(list->findData("ffmpeg_nvenc"));
        QCOMPARE(bitrate(p.page), otherDefault);
        list->setCurrentIndex(list->findData("kiv_x264"));
        QCOMPARE(bitrate(p.page), p.saved);
    }
}

// The lossless recording quality is asked for; No brings the previous
// quality back, with the rows and the warning that belong to it.
void TestSettingsDialog::losslessQualityIsAskedFor()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasicSettings dialog(&f.Window());
    dialog.show();
    // Brings up the output page first. isVisible() is true only if all parents are visible too, so
    // on another page the row checks below would fail whatever the quality.
    Control<QListWidget>(&dialog, "listWidget")->setCurrentRow(2);
    auto *quality = Control<QComboBox>(&dialog, "simpleOutRecQuality");
    auto *encoder = Control<QComboBox>(&dialog, "simpleOutRecEncoder");
    // Software encoders for both: a recording of its own then costs CPU, which the warning says.
    auto *streamEncoder = Control<QComboBox>(&dialog, "simpleOutStrEncoder");
    streamEncoder->setCurrentIndex(streamEncoder->findData("x264"));
    encoder->setCurrentIndex(encoder->findData("x264"));
    const int hq = quality->findData("HQ");
    const int lossless = quality->findData("Lossless");
    // Sets the quality that No has to bring back. This happens before the closer exists, so its
    // count covers the lossless question and what follows.
    quality->setCurrentIndex(hq);
    QVERIFY(encoder->isVisible());

    kivtest::ModalCloser<QMessageBox> no(
        [](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    quality->setCurrentIndex(lossless);
    QCOMPARE(no.closed, 1);
    // Polled, so the test accepts a return to the old quality that happens in the event loop after
    // the question has closed.
    QTRY_COMPARE(quality->currentIndex(), hq);
    QVERIFY(encoder->isVisible());
    QVERIFY(Control<QCheckBox>(&dialog, "simpleReplayBuf")->isVisible());
    QStringList warnings;
    // The warnings are separate labels that share one object name, so all of them are collected
    // and the expected text is searched in the joined result.
    for (QLabel *label : dialog.findChildren<QLabel *>("warningLabel"))
        warnings << label->text();
    const QString all = warnings.join("|");
    QVERIFY2(all.contains(LookupQText("Basic.Settings.Output.Simple.Warn.Encoder")), qPrintable(all));
    QVERIFY2(!all.contains(LookupQText("Basic.Settings.Output.Simple.Warn.Lossless")), qPrintable(all));

    // The same quality as the stream: no encoder row, and the memory estimate.
    quality->setCurrentIndex(quality->findData("Stream"));
    QVERIFY(!encoder->isVisible());
    QVERIFY(!Control<QSpinBox>(&dialog, "simpleRBMegsMax")->isVisible());
    // The closer is still active, so an unchanged count shows that choosing this quality asked
    // nothing.
    QCOMPARE(no.closed, 1);
}

void TestSettingsDialog::resolutionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("width");
    QTest::addColumn<uint>("height");
    QTest::newRow("plain") << "1920x1080" << true << 1920u << 1080u;
    QTest::newRow("upper-case X, blanks") << " 1280 X 720 " << true << 1280u << 720u;
    // Each side may be at most 16384, that value included; the row with 16385 fails by one.
    QTest::newRow("largest") << "16384x16384" << true << 16384u << 16384u;
    // Zero is a well-formed size to the parser, so a caller that needs a real picture size has to
    // check for it separately.
    QTest::newRow("zero") << "0x0" << true << 0u << 0u;
    QTest::newRow("too wide") << "16385x1" << false << 0u << 0u;
    QTest::newRow("unfinished") << "1920x" << false << 0u << 0u;
    QTest::newRow("trailing") << "1920x1080p" << false << 0u << 0u;
}

void TestSettingsDialog::resolutionTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, width);
    QFETCH(uint, height);
    // Starts from 7, a number that no valid row expects, so a parser that reports success without
    // writing both results is caught. For invalid rows only the return value is compared.
    uint32_t parsedWidth = 7, parsedHeight = 7;
    QCOMPARE(ParseResolutionText(text, parsedWidth, parsedHeight), valid);
    if (valid) {
        QCOMPARE(parsedWidth, uint32_t(width));
        QCOMPARE(parsedHeight, uint32_t(height));
    }
}

// A new canvas of another aspect, a filter and a frame rate: the output size
// follows the canvas, everything is written, the video is reset once and a
// new recording has the new size.
void TestSettingsDialog::videoPageResetsVideoOnce()
{
    Fixture f;
    QTemporaryDir recordings;
    WriteSmallProfile(f, recordings.path());
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    // The program's start logs resets of its own, so the test compares the difference and not the
    // total.
    const int resetsBefore = f.log.Count("Video reset: base");

    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        auto *output = Control<QComboBox>(&dialog, "outputResolution");
        QCOMPARE(output->count(), 11);
        QCOMPARE(output->itemText(0), QString("320x180"));
        QCOMPARE(output->currentText(), QString("320x180"));
        // 4:3 canvas: the output takes the entry closest in pixels.
        Control<QComboBox>(&dialog, "baseResolution")->setEditText("240x180");
        // The former output of 320x180 has 57600 pixels. The new canvas has 43200, and its full
        // size is the entry expected to follow.
        QCOMPARE(output->currentText(), QString("240x180"));
        // The height is far beyond the parser's limit of 16384, so a message must appear, and
        // typing the good size again must clear it.
        Control<QComboBox>(&dialog, "baseResolution")->setEditText("240x1800000");
        QVERIFY(!Control<QLabel>(&dialog, "videoMsg")->text().isEmpty());
        Control<QComboBox>(&dialog, "baseResolution")->setEditText("240x180");
        QVERIFY(Control<QLabel>(&dialog, "videoMsg")->text().isEmpty());
        Control<QComboBox>(&dialog, "downscaleFilter")->setCurrentIndex(3);
        Control<QComboBox>(&dialog, "fpsType")->setCurrentIndex(1);
        Control<QSpinBox>(&dialog, "fpsInteger")->setValue(24);
        Press(&dialog, QDialogButtonBox::Ok);
    }

    // Canvas, filter and frame rate all changed, yet they are applied together by one reset. A
    // reset per setting would give a higher count here.
    QCOMPARE(f.log.Count("Video reset: base") - resetsBefore, 1);
    const IniValues after = ReadIni(f.ProfileFile("basic.ini"));
    QCOMPARE(after.at("Video/BaseCX"), QString("240"));
    QCOMPARE(after.at("Video/OutputCX"), QString("240"));
    QCOMPARE(after.at("Video/ScaleType"), QString("lanczos"));
    QCOMPARE(after.at("Video/FPSType"), QString("1"));
    QCOMPARE(after.at("Video/FPSInt"), QString("24"));
    // Asks the engine as well as the file, since a saved value might not have been applied. A
    // whole-number rate of 24 becomes the fraction 24/1.
    kiv_video_info info = {};
    QVERIFY(kiv_get_video_info(&info));
    QCOMPARE(info.base_width, 240u);
    QCOMPARE(info.output_height, 180u);
    QCOMPARE(info.fps_num, 24u);
    QCOMPARE(info.fps_den, 1u);

    kivtest::ModalCloser<ZQRecordSuccess> notices;
    w.StartRecording();
    QTRY_VERIFY_WITH_TIMEOUT(w.RecordingActive(), kWaitMs);
    QTest::qWait(1200);
    w.StopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!w.RecordingActive(), kWaitMs);
    const QStringList files = QDir(recordings.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    AVFormatContext *ctx = nullptr;
    QCOMPARE(avformat_open_input(&ctx, recordings.filePath(files[0]).toUtf8().constData(),
                                 nullptr, nullptr), 0);
    // Reads some packets to complete the stream parameters, which not all containers state in
    // their header. If no video stream is found the width stays 0 and the comparison at the end
    // fails.
    avformat_find_stream_info(ctx, nullptr);
    int videoWidth = 0;
    for (unsigned i = 0; i < ctx->nb_streams; i++)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            videoWidth = ctx->streams[i]->codecpar->width;
    avformat_close_input(&ctx);
    QCOMPARE(videoWidth, 240);
}

// The microphone lists come from the engine's devices; a chosen one becomes
// the channel's source. Taking the sample rate there and back on the way
// keeps the device choice pending.
void TestSettingsDialog::audioDeviceBecomesChannelSource()
{
    QTemporaryDir dir;
    const QString pcm = dir.filePath("pcm");
    // Two lines in the form of the system's sound device list: card and device number, id, name
    // and direction. The capture line must turn up as a microphone and the playback line must not.
    Fixture::Write(pcm, "00-00: usb : Desk Mic : capture 1\n01-00: hdmi : Screen : playback 1\n");
    os_set_sound_pcm_list_path(pcm.toUtf8().constData());

    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        auto *aux = Control<QComboBox>(&dialog, "auxAudioDevice2");
        const int mic = aux->findText("Desk Mic");
        QVERIFY(mic != -1);
        QCOMPARE(aux->findText("Screen"), -1);
        QCOMPARE(aux->itemData(0).toString(), QString("disabled"));
        aux->setCurrentIndex(mic);

        auto *rate = Control<QComboBox>(&dialog, "sampleRate");
        const int loadedRate = rate->currentIndex();
        // The list has two rates, so 1 minus the index is the other one: 0 gives 1 and 1 gives 0.
        rate->setCurrentIndex(1 - loadedRate);
        QVERIFY(!Control<QLabel>(&dialog, "audioMsg")->text().isEmpty());
        rate->setCurrentIndex(loadedRate);
        QVERIFY(Control<QLabel>(&dialog, "audioMsg")->text().isEmpty());
        QPushButton *apply =
            Control<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Apply);
        // Going back to the loaded rate clears the message about the rate but must not clear the
        // page's pending state, or the microphone chosen earlier would be lost on OK.
        QVERIFY(apply->isEnabled());
        Press(&dialog, QDialogButtonBox::Ok);
    }
    // The list file lives in this test's temporary folder, so the path is withdrawn once the
    // choice is saved and later tests do not read it.
    os_set_sound_pcm_list_path(nullptr);

    // The third auxiliary choice is expected on output channel 4. The call returns a reference
    // that is held until the end of the test, which keeps the source valid even after it is
    // removed below.
    kiv_source_t *source = kiv_get_output_source(4);
    QVERIFY(source);
    kiv_data_t *settings = kiv_source_get_settings(source);
    // The numbers come from the "00-00" at the start of the device line: card 0, device 0.
    QCOMPARE(QString(kiv_data_get_string(settings, "device_id")), QString("hw:0,0"));
    kiv_data_release(settings);

    // The new source has its push-to row; engine changes show without
    // dirtying the page, and a delay beyond the box's range is clamped.
    kiv_source_set_push_to_talk_delay(source, uint64_t(1) << 40);
    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        QPushButton *apply =
            Control<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Apply);
        auto *group = Control<QWidget>(&dialog, "audioHotkeysGroupBox");
        QVERIFY(!group->isHidden());
        const QList<QSpinBox *> delays = group->findChildren<QSpinBox *>();
        bool clamped = false;
        // The delay set above is 2 to the power of 40, while a spin box holds an int. The largest
        // int must be shown, and not the low bits of the number, which would be 0.
        for (QSpinBox *delay : delays)
            clamped = clamped || delay->value() == INT_MAX;
        QVERIFY(clamped);
        kiv_source_enable_push_to_talk(source, true);
        kiv_source_set_push_to_mute_delay(source, 250);
        // Polled because a change made in the engine reaches the controls by way of a signal. The
        // Apply button must stay disabled afterwards, since such an update is not the user's edit.
        QTRY_VERIFY(std::any_of(delays.begin(), delays.end(),
                                [](QSpinBox *d) { return d->value() == 250; }));
        QVERIFY(!apply->isEnabled());

        // The row's name follows the source; removing the source drops the row.
        QPointer<KIVSourceLabel> header;
        // The row's label is found by the source's current name, so this has to happen before the
        // rename.
        for (KIVSourceLabel *label : group->findChildren<KIVSourceLabel *>())
            if (label->text() == QString::fromUtf8(kiv_source_get_name(source)))
                header = label;
        QVERIFY(header);
        kiv_source_set_name(source, "Renamed Mic");
        QTRY_COMPARE(header->text(), QString("Renamed Mic"));
        kiv_source_remove(source);
        // The QPointer turns null by itself when the label is deleted, which is how the test sees
        // that the row is gone; a plain pointer would keep its old address.
        QTRY_VERIFY(!header);
    }
    kiv_source_release(source);
}

// Under the Chinese locale no control shows a locale key, nor an English text
// that only stands in for a missing Chinese one.
void TestSettingsDialog::chineseTextsOnEveryControl()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    struct Locale {
        explicit Locale(const char *code)
        {
            // The language has to be in the configuration before InitLocale runs. The destructor
            // repeats both steps with English, so the tests that follow find their usual texts
            // even if a check here returns early.
            config_set_string(GetGlobalConfig(), "General", "Language", code);
            App()->InitLocale();
        }
        ~Locale()
        {
            config_set_string(GetGlobalConfig(), "General", "Language", "en-US");
            App()->InitLocale();
        }
    } chinese("zh-CN");
    KIVTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Confirms that the Chinese texts are really in use. Otherwise the search below would be run
    // on the wrong language.
    QCOMPARE(LookupQText("Basic.Settings.General"), QString("通用"));

    const QSet<QString> keys = LocaleKeys("en-US");
    const QSet<QString> chineseKeys = LocaleKeys("zh-CN");
    // For a key that the Chinese file lacks, the lookup gives the text standing in for it.
    // Collecting these texts lets the loop below recognise them on a control, where the key itself
    // is no longer visible.
    QSet<QString> englishOnly;
    for (const QString &key : keys)
        if (!chineseKeys.contains(key))
            englishOnly.insert(LookupQText(key.toUtf8().constData()));
    // Dotted keys; one-word keys ("Default") read like the engine's own list texts.
    const QRegularExpression keyShape("^[A-Za-z][A-Za-z0-9]*(\\.[A-Za-z][A-Za-z0-9]*)+$");

    KIVBasicSettings dialog(&f.Window());
    dialog.show();
    QStringList untranslated;
    for (const auto &text : ControlTexts(&dialog))
        if (keyShape.match(text.second).hasMatch() || englishOnly.contains(text.second))
            untranslated << text.first + ": " + text.second;
    untranslated.removeDuplicates();
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join("\n")));
}

// The service list of both stream pages: the engine's services between the
// custom and show-all entries, and only those two when the engine's property
// list has no service list.
void TestSettingsDialog::serviceListFromEngine()
{
    Fixture f;
    QComboBox list;
    servicelist::FillServices(&list, false, QString());
    QCOMPARE(list.itemData(0).toInt(), servicelist::kCustomData);
    QCOMPARE(list.itemData(list.count() - 1).toInt(), servicelist::kShowAllData);
    QVERIFY(list.findText("Twitch") > 0);
    // Includes the custom entry and the show-all entry, which is why 2 is subtracted when the full
    // list is compared with it.
    const int common = list.count();

    servicelist::FillServices(&list, true, "Twitch");
    // The full list has nothing more to show, so the entry that asks for it must be gone. The name
    // passed as the last argument becomes the current entry.
    QCOMPARE(list.findData(servicelist::kShowAllData), -1);
    QCOMPARE(list.currentText(), QString("Twitch"));
    QStringList names;
    // Starts behind the custom entry, which keeps its place at the top and is not part of the
    // sorted names.
    for (int i = 1; i < list.count(); i++)
        names << list.itemText(i);
    QVERIFY(names.size() > common - 2);
    QStringList sorted = names;
    sorted.sort(Qt::CaseSensitive);
    QCOMPARE(names, sorted);

    servicelist::FillServers(&list, "Twitch");
    QVERIFY(list.count() > 0);
    QCOMPARE(list.itemData(0).toString(), QString("auto"));

    // A property list without services, created and destroyed by the test itself. The combo box
    // still holds servers from the step before, so a count of exactly two also shows that old
    // entries are cleared.
    kiv_properties_t *bare = kiv_properties_create();
    kiv_properties_add_bool(bare, "show_all", "Show all");
    servicelist::FillServicesFrom(&list, bare, false, "Twitch");
    kiv_properties_destroy(bare);
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.itemData(0).toInt(), servicelist::kCustomData);
    QCOMPARE(list.itemData(1).toInt(), servicelist::kShowAllData);
}

// The memory estimate of the stream delay in 64 bits: a hand-edited encoder
// file's bitrate gives the true figure, in the same text.
void TestSettingsDialog::streamDelayEstimateInSixtyFourBits_data()
{
    QTest::addColumn<qint64>("bitrate");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<qint64>("megabytes");
    // Bitrate in kilobits times seconds, divided by 8000, gives megabytes. Here (2500 + 160) * 20
    // is 53200, which makes 6 after the division drops the rest.
    QTest::newRow("usual") << qint64(2500) << 20 << qint64((2500 + 160) * 20 / 8000);
    // (100000000 + 160) * 60 is 6000009600, more than an unsigned 32-bit number can hold, although
    // both factors fit. Divided by 8000 it gives 750001.
    QTest::newRow("product past 32 bits") << qint64(100000000) << 60 << qint64(750001);
    // Here the bitrate alone exceeds 32 bits, so it must also be read from the file as a 64-bit
    // number. The result is 100000003200 / 8000, or 12500000.
    QTest::newRow("bitrate past 32 bits") << qint64(5000000000) << 20 << qint64(12500000);
}

void TestSettingsDialog::streamDelayEstimateInSixtyFourBits()
{
    QFETCH(qint64, bitrate);
    QFETCH(int, seconds);
    QFETCH(qint64, megabytes);
    Fixture f;
    // Fixes the audio share of the estimate: track 1 is selected and has 160 kilobits, the number
    // added in the rows' sums. Both files are written before the start, so the dialog finds them
    // when it loads.
    Fixture::Write(f.ProfileFile("basic.ini"),
                   "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=kiv_x264\nTrackIndex=1\n"
                   "Track1Bitrate=160\n");
    Fixture::Write(f.ProfileFile("streamEncoder.json"),
                   QString(R"({"bitrate": %1})").arg(bitrate).toUtf8());
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasicSettings dialog(&f.Window());
    dialog.show();
    Control<QSpinBox>(&dialog, "streamDelaySec")->setValue(seconds);
    QCOMPARE(Control<QLabel>(&dialog, "streamDelayInfo")->text(),
             LookupQText("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(megabytes));
}

// An encoder file that cannot be written fails the save like the profile;
// a monitoring device the engine refuses is told, the rest still saved.
void TestSettingsDialog::encoderFileAndMonitoringFailuresAreReported()
{
    Fixture f;
    Fixture::Write(f.ProfileFile("basic.ini"),
                   "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=kiv_x264\n");
    QCOMPARE(f.StartPastActivityDialog(), QString());
    const QString folder = QFileInfo(f.ProfileFile("basic.ini")).path();
    // Blocks the temporary file of the encoder settings alone. The profile can still be written,
    // so the failure that is reported comes from the encoder file.
    QVERIFY(QDir(folder).mkpath("streamEncoder.json.tmp/keep"));

    QStringList shown;
    kivtest::ModalCloser<QMessageBox> boxes([&shown](QMessageBox *box) {
        // The texts are collected so that the comparisons below check the wording and the number
        // of boxes at once; a second box would make the list longer and fail them.
        shown << box->text();
        box->reject();
    });
    KIVBasicSettings dialog(&f.Window());
    dialog.show();
    auto *view = Control<QWidget>(&dialog, "advOutputStreamTab")->findChild<KIVPropertiesView *>();
    QVERIFY(view);
    kiv_data_set_int(view->Settings(), "bitrate", 3333);
    // Writing into the view's settings object tells nobody. Invoking the view's Changed by name
    // stands in for the user's edit, so the dialog learns that there is something to save.
    QMetaObject::invokeMethod(view, "Changed");
    Press(&dialog, QDialogButtonBox::Apply);
    QCOMPARE(shown, QStringList{LookupQText("Basic.Settings.SaveFailed.Text")});
    QVERIFY(!dialog.LastSaveSucceeded());
    QVERIFY(f.log.Contains("Encoder settings could not be saved to 'streamEncoder.json'"));

    QVERIFY(QDir(folder + "/streamEncoder.json.tmp").removeRecursively());
    shown.clear();
    QMetaObject::invokeMethod(view, "Changed");
    auto *devices = Control<QComboBox>(&dialog, "monitoringDevice");
    // Appended at the end, which is why the next line selects count() - 1. Its name is what the
    // message and the saved key must contain.
    devices->addItem("Ghost", QString());
    devices->setCurrentIndex(devices->count() - 1);
    Press(&dialog, QDialogButtonBox::Apply);
    QCOMPARE(shown, QStringList{LookupQText("Basic.Settings.Advanced.Audio.MonitoringDevice.Failed")
                                    .arg("Ghost")});
    // A refused device is reported but does not count as a failed save: the encoder file now has
    // the new bitrate, and the device's name is kept in the profile.
    QVERIFY(dialog.LastSaveSucceeded());
    QVERIFY(Fixture::Read(f.ProfileFile("streamEncoder.json")).contains("3333"));
    QCOMPARE(config_get_string(f.Window().Config(), "Audio", "MonitoringDeviceName"), "Ghost");
}

// The encoder lists of the output page: only the software encoders on a
// machine without a device; a device (standing in) adds its entries.
void TestSettingsDialog::encoderListsFollowTheDevices_data()
{
    QTest::addColumn<QString>("devices");
    QTest::addColumn<QStringList>("simple");
    QTest::addColumn<QStringList>("advanced");
    QTest::newRow("no device") << "" << QStringList{"x264"} << QStringList{"kiv_x264"};
    QTest::newRow("NVENC") << "ffmpeg_nvenc" << QStringList{"x264", "nvenc"}
                           << QStringList{"kiv_x264", "ffmpeg_nvenc"};
    // The two lists need not have the same length: the advanced one names individual encoders,
    // with two entries for NVENC, where the simple one has a single "nvenc".
    QTest::newRow("every device")
        << EncoderStandIns::kAllDevices << QStringList{"x264", "qsv", "nvenc", "amd"}
        << QStringList{"kiv_x264", "kiv_qsv11", "amd_amf_h264", "ffmpeg_nvenc", "yul_nvenc"};
}

void TestSettingsDialog::encoderListsFollowTheDevices()
{
    QFETCH(QString, devices);
    QFETCH(QStringList, simple);
    QFETCH(QStringList, advanced);
    // Created before the program starts and the dialog is built, so the devices are already there
    // when the lists are filled.
    EncoderStandIns standIns(devices.toUtf8().constData());
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasicSettings dialog(&f.Window());
    auto entries = [&dialog](const char *name) {
        QStringList data;
        auto *list = Control<QComboBox>(&dialog, name);
        for (int i = 0; i < list->count(); ++i)
            data << list->itemData(i).toString();
        return data;
    };
    // Comparing string lists is sensitive to order, so these checks fix the order of the entries
    // as well as their presence.
    QCOMPARE(entries("simpleOutStrEncoder"), simple);
    QCOMPARE(entries("advOutEncoder"), advanced);
}

void TestSettingsDialog::canvasBeyondTheLimitIsRefused_data()
{
    QTest::addColumn<QString>("canvas");
    QTest::addColumn<bool>("accepted");
    // Fails on both counts: a side of 7680, and 33177600 pixels in all.
    QTest::newRow("8K") << "7680x4320" << false;
    // Has few pixels, 409700, but one side is a single pixel over 4096, so the side length must be
    // checked on its own.
    QTest::newRow("one side too long") << "4097x100" << false;
    // Exactly at both limits: 4096 * 2025 is 8294400 pixels, the same number as 3840 * 2160.
    QTest::newRow("longest side, most pixels") << "4096x2025" << true;
}

// A canvas the engine would refuse is named as too large and not saved;
// the largest it composes is saved and applied.
void TestSettingsDialog::canvasBeyondTheLimitIsRefused()
{
    QFETCH(QString, canvas);
    QFETCH(bool, accepted);
    Fixture f;
    QTemporaryDir recordings;
    WriteSmallProfile(f, recordings.path());
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    kiv_video_info before = {};
    QVERIFY(kiv_get_video_info(&before));

    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        auto *base = Control<QComboBox>(&dialog, "baseResolution");
        // A size that fits is typed first, so the message read below belongs to the canvas under
        // test and not to what the dialog had loaded.
        base->setEditText("240x180");
        base->setEditText(canvas);
        const QString message = Control<QLabel>(&dialog, "videoMsg")->text();
        QCOMPARE(message.isEmpty(), accepted);
        if (!accepted)
            QCOMPARE(message, CanvasLimit::Text());
        // OK is pressed in both cases. With a refused canvas this checks that the size stays out
        // of the profile even though the user confirmed the dialog.
        Press(&dialog, QDialogButtonBox::Ok);
    }

    const QStringList size = canvas.split('x');
    const IniValues after = ReadIni(f.ProfileFile("basic.ini"));
    kiv_video_info video = {};
    QVERIFY(kiv_get_video_info(&video));
    if (accepted) {
        QCOMPARE(after.at("Video/BaseCX"), size[0]);
        QCOMPARE(after.at("Video/BaseCY"), size[1]);
        QCOMPARE(video.base_width, size[0].toUInt());
        QCOMPARE(video.base_height, size[1].toUInt());
    } else {
        QVERIFY(after.at("Video/BaseCX") != size[0]);
        // The running video must still have a size within the limit, which shows that the refused
        // one was not applied behind the profile's back.
        QVERIFY(CanvasLimit::Fits(video.base_width, video.base_height));
    }
}

int main(int argc, char *argv[])
{
    // The temporary home comes before the application object, so the program finds it in place
    // when it starts and works on no real user's profile. Being declared first, it is also
    // destroyed last.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSettingsDialog test;
    // qExec returns the number of failed tests, so the process ends with 0 when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_dialog.moc"
