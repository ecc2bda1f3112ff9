// The output handlers built from a profile: which handler the output mode
// chooses, and the encoders, outputs and settings each builds.
#include "encoder-stand-ins.h"
#include "AdvancedOutput.h"
#include "SimpleOutput.h"
#include "output-test-window.h"

#include <QTest>

#include <memory>

namespace {

// An absent encoder gives an empty string, so a test can expect "" to mean that the handler built
// no encoder.
std::string EncoderId(const EncoderRef &encoder)
{
    return encoder ? kiv_encoder_get_id(encoder.get()) : std::string();
}

std::string EncoderName(const EncoderRef &encoder)
{
    return encoder ? kiv_encoder_get_name(encoder.get()) : std::string();
}

// Has no null check of its own, unlike EncoderId and EncoderName, so callers pass an encoder they
// know exists.
long long EncoderSetting(const EncoderRef &encoder, const char *key)
{
    DataRef settings(kiv_encoder_get_settings(encoder.get()));
    return kiv_data_get_int(settings.get(), key);
}

std::string EncoderText(const EncoderRef &encoder, const char *key)
{
    DataRef settings(kiv_encoder_get_settings(encoder.get()));
    const char *value = kiv_data_get_string(settings.get(), key);
    // The text is copied into the returned string before the settings object goes out of scope. A
    // null value becomes an empty string, because building a std::string from null is undefined.
    return value ? value : "";
}

// Another bitrate that the same AAC encoder type offers.
int OtherBitrateOfType(const AACBitrateMap &map, int bitrate)
{
    // The bitrate must be a key of the map, since at() throws otherwise. The first other key with
    // the same encoder type wins.
    for (const auto &offer : map)
        if (offer.first != bitrate && offer.second == map.at(bitrate))
            return offer.first;
    // Zero means that no second bitrate shares the type; the caller checks for it before using the
    // result.
    return 0;
}

} // namespace

// Qt Test runs initTestCase and cleanupTestCase once, and init and cleanup around each test
// function and each of its data rows. A slot ending in _data fills the table for the slot of the
// same name. Most tests write profile values first, then build a handler on the window, then read
// the handler's members directly.
class TestOutputHandler : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void choosesHandlerByMode_data();
    void choosesHandlerByMode();
    void advancedBuildsFromProfile_data();
    void advancedBuildsFromProfile();
    void advancedStreamAudioFollowsTrackIndex();
    void advancedRecordingTracks_data();
    void advancedRecordingTracks();
    void advancedRateControlFromEncoderFile_data();
    void advancedRateControlFromEncoderFile();
    void advancedMalformedEncoderFileGivesDefaults();
    void simpleEncoderNames_data();
    void simpleEncoderNames();
    void simpleRecordingQuality_data();
    void simpleRecordingQuality();
    void simpleRecordingCrf_data();
    void simpleRecordingCrf();
    void simpleBitrateLimitedByService_data();
    void simpleBitrateLimitedByService();
    void stateFlagsFollowCallbacksWithoutOutputs();
    void aacEncoderKeptWhileItsTypeServes();
    void aacEncoderDroppedWhenNoTypeOffersTheBitrate();
    void maskStreamKey();

private:
    // Handlers get this as a raw pointer. They are locals of the test functions, so they are gone
    // before cleanup destroys the window.
    std::unique_ptr<OutputTestWindow> window;
    // Valid only between init and cleanup, because it dereferences the window. The tests borrow
    // the pointer and never close it.
    config_t *profile() { return window->Config(); }
    // As a member, the directory lasts until the test object is destroyed, which is after
    // cleanupTestCase has shut the library down.
    QTemporaryDir modules;
};

void TestOutputHandler::initTestCase()
{
    // A failed check returns from this function at once, and Qt Test then skips all the test
    // functions, so none runs on a half-started library.
    QVERIFY(kiv_startup("en-US", modules.path().toUtf8().constData(), nullptr));
    kiv_audio_info audio{48000, SPEAKERS_STEREO};
    QVERIFY(kiv_reset_audio(&audio));
    // The braces zero every field, so those not assigned below are zero and not indeterminate.
    kiv_video_info video{};
    video.fps_num = 30;
    video.fps_den = 1;
    // The tests that need another picture size write it to the profile instead; this 640x360 setup
    // stays the same for the whole run.
    video.base_width = video.output_width = 640;
    video.base_height = video.output_height = 360;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = KIV_SCALE_BICUBIC;
    // The video reset reports a status code, so it is compared with the success value, while the
    // audio reset above is tested as true or false.
    QCOMPARE(kiv_reset_video(&video), KIV_VIDEO_SUCCESS);
}

void TestOutputHandler::cleanupTestCase()
{
    kiv_shutdown();
}

void TestOutputHandler::init()
{
    window = std::make_unique<OutputTestWindow>();
}

void TestOutputHandler::cleanup()
{
    // Destroying the window here, and not leaving it to the test object's destructor, makes the
    // last one go before kiv_shutdown runs.
    window.reset();
}

void TestOutputHandler::choosesHandlerByMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("advanced");
    QTest::newRow("Advanced") << "Advanced" << true;
    QTest::newRow("lower case") << "advanced" << true;
    QTest::newRow("upper case") << "ADVANCED" << true;
    QTest::newRow("Simple") << "Simple" << false;
    // An empty or unknown mode falls back to the simple handler. "Advanced2" shows that the whole
    // word has to match and not just its beginning.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other") << "Advanced2" << false;
}

void TestOutputHandler::choosesHandlerByMode()
{
    QFETCH(QString, mode);
    QFETCH(bool, advanced);
    // The mode has to be in the profile before CreateOutputHandler runs, because the choice is
    // made from it there.
    config_set_string(profile(), "Output", "Mode", mode.toUtf8().constData());
    QCOMPARE(OutputModeIsAdvanced(profile()), advanced);
    std::unique_ptr<BasicOutputHandler> handler(CreateOutputHandler(window.get()));
    QVERIFY(handler);
    // Both casts are checked so that the handler must be of the expected class and also not of the
    // other one.
    QCOMPARE(dynamic_cast<AdvancedOutput *>(handler.get()) != nullptr, advanced);
    QCOMPARE(dynamic_cast<SimpleOutput *>(handler.get()) != nullptr, !advanced);
    QVERIFY(!handler->AnyOutputActive());
    QVERIFY(!handler->StreamingActive()); // no stream output before the first start
}

void TestOutputHandler::advancedBuildsFromProfile_data()
{
    QTest::addColumn<QString>("recType");
    QTest::addColumn<QString>("recEncoder");
    QTest::addColumn<bool>("replayBuffer");
    QTest::addColumn<QString>("recordOutputType");
    QTest::addColumn<QString>("recordEncoderId");
    QTest::addColumn<bool>("hasReplay");
    // An empty recordEncoderId stands for a null recordVideoEncoder: with "none", in any case,
    // recording gets no video encoder of its own.
    QTest::newRow("shared encoder") << "Standard" << "none" << false << "ffmpeg_muxer" << "" << false;
    QTest::newRow("shared, any case") << "Standard" << "NONE" << false << "ffmpeg_muxer" << "" << false;
    QTest::newRow("own encoder") << "Standard" << "kiv_x264" << false << "ffmpeg_muxer" << "kiv_x264" << false;
    QTest::newRow("replay buffer") << "Standard" << "none" << true << "ffmpeg_muxer" << "" << true;
    // The FFmpeg type overrides two other settings: the row asks for a replay buffer and names a
    // recording encoder, yet expects neither to be built.
    QTest::newRow("ffmpeg output") << "FFmpeg" << "kiv_x264" << true << "ffmpeg_output" << "" << false;
    QTest::newRow("ffmpeg, any case") << "ffmpeg" << "none" << false << "ffmpeg_output" << "" << false;
}

void TestOutputHandler::advancedBuildsFromProfile()
{
    QFETCH(QString, recType);
    QFETCH(QString, recEncoder);
    QFETCH(bool, replayBuffer);
    QFETCH(QString, recordOutputType);
    QFETCH(QString, recordEncoderId);
    QFETCH(bool, hasReplay);
    // These values go in before the handler is constructed, since the constructor picks the
    // outputs and encoders from them.
    config_set_string(profile(), "AdvOut", "RecType", recType.toUtf8().constData());
    config_set_string(profile(), "AdvOut", "RecEncoder", recEncoder.toUtf8().constData());
    config_set_bool(profile(), "AdvOut", "RecRB", replayBuffer);

    AdvancedOutput handler(window.get());
    QCOMPARE(QString(kiv_output_get_id(handler.recordOutput.get())), recordOutputType);
    QCOMPARE(QString::fromStdString(EncoderId(handler.recordVideoEncoder)), recordEncoderId);
    // The name is checked only when the row has a separate recording encoder; the id comparison
    // above has already settled whether one should exist.
    if (handler.recordVideoEncoder)
        QCOMPARE(EncoderName(handler.recordVideoEncoder), std::string("recording_h264"));
    QCOMPARE(bool(handler.replayOutput), hasReplay);
    QCOMPARE(EncoderId(handler.streamVideoEncoder), std::string("kiv_x264"));
    QCOMPARE(EncoderName(handler.streamVideoEncoder), std::string("streaming_h264"));
    // All six track encoders are expected whatever the row. Names and mixer indexes count from
    // zero, so the third is "adv_aac2" on mixer 2.
    for (size_t i = 0; i < 6; ++i) {
        QCOMPARE(EncoderName(handler.trackAudioEncoders[i]), "adv_aac" + std::to_string(i));
        QCOMPARE(kiv_encoder_get_mixer_index(handler.trackAudioEncoders[i].get()), i);
        QVERIFY(!handler.trackEncoderIds[i].empty());
    }
    QVERIFY(!handler.streamOutput);
}

void TestOutputHandler::advancedStreamAudioFollowsTrackIndex()
{
    // Track numbers in the profile count from one, while mixers and the encoder array count from
    // zero. TrackIndex 2 therefore means mixer 1 and trackAudioEncoders[1].
    config_set_uint(profile(), "AdvOut", "TrackIndex", 2);
    config_set_uint(profile(), "AdvOut", "Track2Bitrate", 96);
    config_set_string(profile(), "AdvOut", "Track2Name", "Commentary");
    AdvancedOutput handler(window.get());
    QCOMPARE(kiv_encoder_get_mixer_index(handler.streamAudioEncoder.get()), size_t(1));

    // The encoders are made without settings; the track settings bring the bitrate.
    handler.ApplyAudioTrackSettings();
    QCOMPARE(EncoderName(handler.trackAudioEncoders[1]), std::string("Commentary"));
    // A track with no name in the profile gets a default built from its one-based number: array
    // index 2 gives "Track3".
    QCOMPARE(EncoderName(handler.trackAudioEncoders[2]), std::string("Track3"));
    QCOMPARE(EncoderSetting(handler.trackAudioEncoders[1], "bitrate"), 96LL);
    // The stream's audio encoder takes its bitrate from the track that TrackIndex selects, so it
    // ends with the same 96 as that track's encoder.
    QCOMPARE(EncoderSetting(handler.streamAudioEncoder, "bitrate"), 96LL);
}

void TestOutputHandler::advancedRecordingTracks_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("recTracks");
    QTest::addColumn<int>("flvTrack");
    QTest::addColumn<QList<int>>("trackOfSlot"); // track index per audio slot
    // RecTracks is a bit mask with the lowest bit for the first track. 5 is binary 101, so tracks
    // 0 and 2 are recorded, and they fill slots 0 and 1 without a gap.
    QTest::newRow("mkv tracks 1 and 3") << "mkv" << 5 << 1 << QList<int>{0, 2};
    QTest::newRow("mkv all six") << "mkv" << 63 << 1 << QList<int>{0, 1, 2, 3, 4, 5};
    // For flv the mask is ignored and one track is used, chosen by the one-based FLVTrack: 3 gives
    // index 2.
    QTest::newRow("flv third track") << "flv" << 63 << 3 << QList<int>{2};
    // An empty mask falls back to the stream's track. The test sets TrackIndex to 2, hence index 1
    // in slot 0.
    QTest::newRow("no tracks takes the stream track") << "mkv" << 0 << 1 << QList<int>{1};
}

void TestOutputHandler::advancedRecordingTracks()
{
    QFETCH(QString, format);
    QFETCH(int, recTracks);
    QFETCH(int, flvTrack);
    QFETCH(QList<int>, trackOfSlot);
    config_set_string(profile(), "AdvOut", "RecFormat", format.toUtf8().constData());
    config_set_uint(profile(), "AdvOut", "RecTracks", uint64_t(recTracks));
    config_set_uint(profile(), "AdvOut", "FLVTrack", uint64_t(flvTrack));
    config_set_uint(profile(), "AdvOut", "TrackIndex", 2);
    // The replay buffer is switched on so that replayOutput exists and the loop below can check it
    // along with the recording output.
    config_set_bool(profile(), "AdvOut", "RecRB", true);

    AdvancedOutput handler(window.get());
    // Must come before the checks, which look at the encoders attached to the outputs and not at
    // those the handler holds.
    handler.SetupOutputs();
    for (kiv_output_t *output : {handler.recordOutput.get(), handler.replayOutput.get()}) {
        QCOMPARE(kiv_output_get_video_encoder(output), handler.streamVideoEncoder.get());
        for (int slot = 0; slot < trackOfSlot.size(); ++slot)
            QCOMPARE(kiv_output_get_audio_encoder(output, size_t(slot)),
                     handler.trackAudioEncoders[size_t(trackOfSlot[slot])].get());
        // The slot just after the last expected one must be empty, which catches extra tracks. For
        // the slots {0, 2} that is slot 2.
        QVERIFY(!kiv_output_get_audio_encoder(output, size_t(trackOfSlot.size())));
    }
}

void TestOutputHandler::advancedRateControlFromEncoderFile_data()
{
    QTest::addColumn<QString>("recEncoder");
    QTest::addColumn<QByteArray>("streamFile");
    QTest::addColumn<QByteArray>("recordFile");
    QTest::addColumn<bool>("bitrateControl");
    // With a shared encoder the stream file decides. CBR, VBR and ABR count as bitrate control and
    // CRF does not; letter case is ignored, and a missing file gives false.
    QTest::newRow("shared CRF") << "none" << QByteArray(R"({"rate_control":"CRF"})") << QByteArray() << false;
    QTest::newRow("shared cbr") << "none" << QByteArray(R"({"rate_control":"cbr"})") << QByteArray() << true;
    QTest::newRow("shared, no file") << "none" << QByteArray() << QByteArray() << false;
    // The two files disagree on purpose: the stream file says CRF and the recording file VBR. The
    // expected true shows that a separate encoder is judged by its own file.
    QTest::newRow("own VBR") << "kiv_x264" << QByteArray(R"({"rate_control":"CRF"})")
                             << QByteArray(R"({"rate_control":"VBR"})") << true;
    QTest::newRow("own ABR") << "kiv_x264" << QByteArray() << QByteArray(R"({"rate_control":"ABR"})") << true;
}

void TestOutputHandler::advancedRateControlFromEncoderFile()
{
    QFETCH(QString, recEncoder);
    QFETCH(QByteArray, streamFile);
    QFETCH(QByteArray, recordFile);
    QFETCH(bool, bitrateControl);
    config_set_string(profile(), "AdvOut", "RecEncoder", recEncoder.toUtf8().constData());
    // An empty array means that the file is not written at all, so those rows test a missing file
    // and not an empty one.
    if (!streamFile.isEmpty())
        window->writeProfileFile("streamEncoder.json", streamFile);
    if (!recordFile.isEmpty())
        window->writeProfileFile("recordEncoder.json", recordFile);
    // The flag is read straight after construction, with no call to Update, so the files have to
    // be in place before this line.
    AdvancedOutput handler(window.get());
    QCOMPARE(handler.bitrateRateControl, bitrateControl);
}

void TestOutputHandler::advancedMalformedEncoderFileGivesDefaults()
{
    window->writeProfileFile("streamEncoder.json", "{ not json");
    AdvancedOutput handler(window.get());
    handler.Update();
    // The expected bitrate is asked from the encoder type itself, so the test holds whatever
    // default that type has.
    DataRef defaults(kiv_encoder_get_defaults(handler.streamVideoEncoder.get()));
    QCOMPARE(EncoderSetting(handler.streamVideoEncoder, "bitrate"),
             kiv_data_get_int(defaults.get(), "bitrate"));

    // The same handler is kept, which shows that Update reads the file again each time and that an
    // earlier unreadable file does not stick.
    window->writeProfileFile("streamEncoder.json", R"({"bitrate":1234,"preset":"fast"})");
    handler.Update();
    QCOMPARE(EncoderSetting(handler.streamVideoEncoder, "bitrate"), 1234LL);
    QCOMPARE(EncoderText(handler.streamVideoEncoder, "preset"), std::string("fast"));
}

void TestOutputHandler::simpleEncoderNames_data()
{
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("devices");
    QTest::addColumn<QString>("type");
    const QString all = EncoderStandIns::kAllDevices;
    QTest::newRow("qsv") << "qsv" << all << "kiv_qsv11";
    QTest::newRow("amd") << "amd" << all << "amd_amf_h264";
    QTest::newRow("nvenc, new type registered") << "nvenc" << all << "yul_nvenc";
    // When only the older type is present, the same short name resolves to it, so the result
    // depends on the devices as well as on the name.
    QTest::newRow("nvenc, older type only") << "nvenc" << "ffmpeg_nvenc" << "ffmpeg_nvenc";
    QTest::newRow("x264") << "x264" << all << "kiv_x264";
    QTest::newRow("x264 low cpu") << "x264_lowcpu" << all << "kiv_x264";
    // An unknown short name gives an empty type. The recording quality test relies on this with
    // the same name, "h265".
    QTest::newRow("unknown") << "h265" << all << "";
}

void TestOutputHandler::simpleEncoderNames()
{
    QFETCH(QString, shortName);
    QFETCH(QString, devices);
    QFETCH(QString, type);
    // Created before the lookup and kept until the function ends, so the row's devices are in
    // place while SimpleEncoderType runs.
    EncoderStandIns standIns(devices.toUtf8().constData());
    QCOMPARE(QString::fromStdString(SimpleEncoderType(shortName.toStdString())), type);
}

void TestOutputHandler::simpleRecordingQuality_data()
{
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("recEncoder");
    QTest::addColumn<bool>("replayBuffer");
    QTest::addColumn<QString>("recordOutputType");
    QTest::addColumn<bool>("sharesStreamEncoders");
    QTest::addColumn<bool>("hasRecordVideo");
    QTest::addColumn<bool>("hasReplay");
    // At "Stream" quality the recording encoders are the stream's own objects, so hasRecordVideo
    // is true though no second encoder is made.
    QTest::newRow("Stream") << "Stream" << "x264" << true << "ffmpeg_muxer" << true << true << true;
    // Lossless goes to the ffmpeg output without a video encoder, and the replay buffer is not
    // built although the row asks for it.
    QTest::newRow("Lossless") << "Lossless" << "x264" << true << "ffmpeg_output" << false << false << false;
    QTest::newRow("HQ x264") << "HQ" << "x264" << false << "ffmpeg_muxer" << false << true << false;
    // An encoder name that resolves to no type leaves the recording video encoder null, but the
    // muxer output is still created.
    QTest::newRow("Small, unknown encoder") << "Small" << "h265" << false << "ffmpeg_muxer" << false << false << false;
}

void TestOutputHandler::simpleRecordingQuality()
{
    QFETCH(QString, quality);
    QFETCH(QString, recEncoder);
    QFETCH(bool, replayBuffer);
    QFETCH(QString, recordOutputType);
    QFETCH(bool, sharesStreamEncoders);
    QFETCH(bool, hasRecordVideo);
    QFETCH(bool, hasReplay);
    config_set_string(profile(), "SimpleOutput", "RecQuality", quality.toUtf8().constData());
    config_set_string(profile(), "SimpleOutput", "RecEncoder", recEncoder.toUtf8().constData());
    config_set_bool(profile(), "SimpleOutput", "RecRB", replayBuffer);

    SimpleOutput handler(window.get());
    QCOMPARE(QString(kiv_output_get_id(handler.recordOutput.get())), recordOutputType);
    // Compares which encoder each reference holds, not its settings: sharing means one object in
    // both places.
    QCOMPARE(handler.recordVideoEncoder == handler.streamVideoEncoder, sharesStreamEncoders);
    QCOMPARE(handler.recordAudioEncoder == handler.streamAudioEncoder, sharesStreamEncoders);
    QCOMPARE(bool(handler.recordVideoEncoder), hasRecordVideo);
    QCOMPARE(bool(handler.replayOutput), hasReplay);
    QCOMPARE(EncoderName(handler.streamVideoEncoder), std::string("simple_h264_stream"));
    QCOMPARE(EncoderName(handler.streamAudioEncoder), std::string("simple_aac"));
    // Only a separate encoder carries the recording names. A shared one keeps its stream name, and
    // for the other rows there is none to ask.
    if (hasRecordVideo && !sharesStreamEncoders) {
        QCOMPARE(EncoderName(handler.recordVideoEncoder), std::string("simple_h264_recording"));
        QCOMPARE(EncoderName(handler.recordAudioEncoder), std::string("simple_aac_recording"));
    }
}

void TestOutputHandler::simpleRecordingCrf_data()
{
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("recEncoder");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("crf");
    QTest::addColumn<QString>("preset");
    // The low CPU choice uses the same encoder type as x264 but the "ultrafast" preset, where the
    // other rows expect "veryfast".
    QTest::newRow("HQ low cpu 720p") << "HQ" << "x264_lowcpu" << 1280 << 720 << 12 << "ultrafast";
    QTest::newRow("HQ 1080p") << "HQ" << "x264" << 1920 << 1080 << 16 << "veryfast";
    QTest::newRow("Small 720p") << "Small" << "x264" << 1280 << 720 << 21 << "veryfast";
    // The picture size moves the CRF: at Small quality it drops from 21 at 720p to 17 at 360p, so
    // smaller pictures are compressed less.
    QTest::newRow("Small 360p") << "Small" << "x264" << 640 << 360 << 17 << "veryfast";
}

void TestOutputHandler::simpleRecordingCrf()
{
    QFETCH(QString, quality);
    QFETCH(QString, recEncoder);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, crf);
    QFETCH(QString, preset);
    config_set_string(profile(), "SimpleOutput", "RecQuality", quality.toUtf8().constData());
    config_set_string(profile(), "SimpleOutput", "RecEncoder", recEncoder.toUtf8().constData());
    // The size for the CRF comes from the profile. The video set up in initTestCase stays at
    // 640x360, which would otherwise give all sizes the same result.
    config_set_uint(profile(), "Video", "OutputCX", uint64_t(width));
    config_set_uint(profile(), "Video", "OutputCY", uint64_t(height));

    SimpleOutput handler(window.get());
    // The CRF, preset and audio bitrate are put on the encoders by this call, so the checks have
    // to follow it.
    handler.UpdateRecordingSettings();
    QCOMPARE(EncoderSetting(handler.recordVideoEncoder, "crf"), (long long)crf);
    QCOMPARE(QString::fromStdString(EncoderText(handler.recordVideoEncoder, "preset")), preset);
    QCOMPARE(EncoderText(handler.recordVideoEncoder, "rate_control"), std::string("CRF"));
    // The audio bitrate of a separate recording encoder is expected to be 192 in every row,
    // whatever the quality or size.
    QCOMPARE(EncoderSetting(handler.recordAudioEncoder, "bitrate"), 192LL);
}

void TestOutputHandler::simpleBitrateLimitedByService_data()
{
    QTest::addColumn<bool>("useAdvanced");
    QTest::addColumn<bool>("enforce");
    QTest::addColumn<long long>("videoBitrate");
    // The profile asks for 8000 and the service limits it to 6000. Only with advanced settings on
    // and enforcement off does the user's value stay.
    QTest::newRow("enforced") << false << true << 6000LL;
    QTest::newRow("advanced, enforced") << true << true << 6000LL;
    QTest::newRow("advanced, not enforced keeps the user's") << true << false << 8000LL;
}

void TestOutputHandler::simpleBitrateLimitedByService()
{
    QFETCH(bool, useAdvanced);
    QFETCH(bool, enforce);
    QFETCH(long long, videoBitrate);
    config_set_uint(profile(), "SimpleOutput", "VBitrate", 8000);
    config_set_bool(profile(), "SimpleOutput", "UseAdvanced", useAdvanced);
    config_set_bool(profile(), "SimpleOutput", "EnforceBitrate", enforce);

    kiv_service_t *service = kiv_service_create("rtmp_common", "svc", nullptr, nullptr);
    QVERIFY(service);
    SimpleOutput handler(window.get());
    // Replaces the handler's source of the service, and must be set before Update, which applies
    // the limit. The lambda holds a plain pointer, so the service has to live until Update is
    // done.
    handler.currentService = [service] { return service; };
    handler.Update();
    QCOMPARE(EncoderSetting(handler.streamVideoEncoder, "bitrate"), videoBitrate);
    QCOMPARE(EncoderText(handler.streamVideoEncoder, "rate_control"), std::string("CBR"));
    // The test created the service and gives up its reference here, after the last call that uses
    // it.
    kiv_service_release(service);
}

void TestOutputHandler::stateFlagsFollowCallbacksWithoutOutputs()
{
    // The recording "stop" signal clears the pause flag even when it never
    // got a "start".
    SimpleOutput handler(window.get());
    // Set by hand, because no recording has started in this test; without it the later check that
    // the flag is cleared would prove nothing.
    recording_paused = true;
    calldata_t params;
    calldata_init(&params);
    // Receivers look up the values by these names. The data must stay alive until the signal call
    // returns, so it is freed only afterwards.
    calldata_set_ptr(&params, "output", handler.recordOutput.get());
    calldata_set_int(&params, "code", -4);
    signal_handler_signal(kiv_output_get_signal_handler(handler.recordOutput.get()), "stop", &params);
    calldata_free(&params);
    // Signal callbacks run within the signal call, so the flags can be checked at once, without
    // waiting.
    QVERIFY(!recording_paused);
    QVERIFY(!recording_active);
    // The window may hear of the stop later through the event loop, so this check keeps processing
    // events until the entry appears or time runs out. The code and error are compared only after
    // that.
    QTRY_COMPARE(window->events, QStringList{"RecordingStop"});
    QCOMPARE(window->codes, QList<int>{-4});
    QCOMPARE(window->errors, QStringList{QString()});
}

// A new encoder is made only when the bitrate needs another type; it starts
// from the type's defaults, the handler's update sets the bitrate.
void TestOutputHandler::aacEncoderKeptWhileItsTypeServes()
{
    const AACBitrateMap map = outputseam::GetAACEncoderBitrateMap();
    // Guards the at(128) calls below and in OtherBitrateOfType, which would throw if this bitrate
    // were not offered.
    QVERIFY(map.count(128));
    EncoderRef encoder;
    std::string id;
    // Both encoder and id are filled by the call. They start empty, so this first call has to
    // create an encoder.
    QVERIFY(outputseam::CreateAACEncoder(encoder, id, 128, "test_aac", 3));
    QCOMPARE(id, map.at(128));
    QCOMPARE(EncoderId(encoder), id);
    QCOMPARE(EncoderName(encoder), std::string("test_aac"));
    QCOMPARE(kiv_encoder_get_mixer_index(encoder.get()), size_t(3));
    DataRef defaults(kiv_encoder_get_defaults(encoder.get()));
    QCOMPARE(EncoderSetting(encoder, "bitrate"), kiv_data_get_int(defaults.get(), "bitrate"));

    const int sameType = OtherBitrateOfType(map, 128);
    QVERIFY(sameType);
    // Only the address is remembered, to tell later whether the encoder was kept or replaced; no
    // reference is taken.
    const kiv_encoder_t *first = encoder.get();
    // A different name and mixer index are passed on purpose. As the type still serves the new
    // bitrate, the encoder is kept and so is its first name.
    QVERIFY(outputseam::CreateAACEncoder(encoder, id, sameType, "other_aac", 1));
    QCOMPARE(encoder.get(), first);
    QCOMPARE(EncoderName(encoder), std::string("test_aac"));
    QCOMPARE(id, map.at(128));
}

void TestOutputHandler::aacEncoderDroppedWhenNoTypeOffersTheBitrate()
{
    const AACBitrateMap map = outputseam::GetAACEncoderBitrateMap();
    // Searches upwards from 129 for a bitrate missing from the map, so the test does not depend on
    // which ones the installed encoders offer.
    int unoffered = 129;
    while (map.count(unoffered))
        ++unoffered;
    EncoderRef encoder;
    std::string id;
    // A working encoder is made first, so that the failing call has something to drop and the two
    // empty results are not just the starting state.
    QVERIFY(outputseam::CreateAACEncoder(encoder, id, 128, "test_aac", 0));
    QVERIFY(!outputseam::CreateAACEncoder(encoder, id, unoffered, "test_aac", 0));
    QVERIFY(!encoder);
    QVERIFY(id.empty());
}

void TestOutputHandler::maskStreamKey()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", "rtmp://127.0.0.1/live");
    kiv_data_set_string(settings, "key", "secret42");
    kiv_service_t *service = kiv_service_create("rtmp_custom", "svc", settings, nullptr);
    // The test drops its own reference right after creating the service; the later calls reach the
    // key through the service alone.
    kiv_data_release(settings);
    // Each occurrence is replaced, inside the address and on its own. The eight-character key
    // becomes four asterisks, so its length does not show.
    QCOMPARE(MaskStreamKey("rtmp://127.0.0.1/live/secret42 failed: secret42", service),
             std::string("rtmp://127.0.0.1/live/**** failed: ****"));
    QCOMPARE(MaskStreamKey("no key here", service), std::string("no key here"));
    // With no service there is no key to look for, so the text comes back unchanged.
    QCOMPARE(MaskStreamKey("secret42", nullptr), std::string("secret42"));
    kiv_service_release(service);
}

// Starts a full application object, which supplies the event loop that the wait for window events
// needs.
QTEST_MAIN(TestOutputHandler)
#include "test_output_handler.moc"
#include "moc_output-test-window.cpp"
