// Encoder, service and output objects: types, settings, references and the
// start checks that fail before any thread runs.
#include "encoder-stand-ins.h"
#include "kiv.h"

#include <QFile>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

namespace {

// Drops the last reference to the object: its weak reference gives the object
// while it lives and nothing afterwards.
template <typename Object, typename Weak>
void releaseThroughWeak(Object *object, Weak *(*weakOf)(Object *), Object *(*strongOf)(Weak *),
                        void (*release)(Object *), void (*releaseWeak)(Weak *))
{
    // The caller gives up its reference here, and it must be the last one. strongOf adds a second,
    // so the two releases take the count from 2 to 0, and the weak reference must then yield null.
    // The weak reference is released at the very end because it is still needed for that check.
    Weak *weak = weakOf(object);
    Object *strong = strongOf(weak);
    QCOMPARE(strong, object);
    release(strong);
    release(object);
    QVERIFY(!strongOf(weak));
    releaseWeak(weak);
}

bool EncoderListed(const QByteArray &id)
{
    const char *enumerated = nullptr;
    for (size_t i = 0; kiv_enum_encoder_types(i, &enumerated); ++i)
        if (id == enumerated)
            return true;
    return false;
}

// Counts by asking for index 0, 1, 2 and so on until one is refused, so the result is also the
// index the next added type would get. Null is passed for the id because only the return value
// matters.
size_t EncoderCount()
{
    size_t count = 0;
    while (kiv_enum_encoder_types(count, nullptr))
        ++count;
    return count;
}

// Anything other than KIV_ENCODER_VIDEO goes to the audio call, which takes a mixer index as well,
// here 0. The result is a reference the caller must release, or null when the id is unknown or of
// the other kind.
kiv_encoder_t *CreateEncoder(const QByteArray &id, int type)
{
    return type == KIV_ENCODER_VIDEO
               ? kiv_video_encoder_create(id.constData(), "e", nullptr, nullptr)
               : kiv_audio_encoder_create(id.constData(), "e", nullptr, 0, nullptr);
}

} // namespace

// Qt Test calls the private slots one after another in one process and feeds each test from the
// slot of the same name ending in _data. The list of encoder types is shared by the whole process,
// so a test that registers a type must withdraw it again, or the counts seen by later tests shift.
class TestOutputTypes : public QObject {
    Q_OBJECT

private slots:
    void encoderTypes_data();
    void encoderTypes();
    void encoderCreationChecksKind();
    void encoderSettingsAndWeakReferences();
    void encoderRegistrationRefused_data();
    void encoderRegistrationRefused();
    void registeredEncoderTypeComesAndGoes();
    void environmentBringsNoDevice();
    void servicesByType();
    void serviceSettingsAndUpdate();
    void serviceOnlyLowersBitrates_data();
    void serviceOnlyLowersBitrates();
    void outputTypes_data();
    void outputTypes();
    void outputWeakReferenceEndsWithOutput();
    void startRefusedWithoutWhatItNeeds_data();
    void startRefusedWithoutWhatItNeeds();
    void pauseOnlyForActiveFileOutput();
    void replayBufferHasSaveProcedure();
};

// An id with nothing in deviceEncoder is a software type and must work on every machine. Where
// deviceEncoder is set but deviceNode is not, there is no device file to look for, so FFmpeg
// having the encoder is enough to make the device possible.
void TestOutputTypes::encoderTypes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("codec");
    // FFmpeg's encoder for a device id, and where its device would show.
    QTest::addColumn<QString>("deviceEncoder");
    QTest::addColumn<QString>("deviceNode");
    const int video = KIV_ENCODER_VIDEO;
    const int audio = KIV_ENCODER_AUDIO;
    QTest::newRow("kiv_x264") << "kiv_x264" << video << "h264" << "" << "";
    QTest::newRow("kiv_qsv11") << "kiv_qsv11" << video << "h264" << "h264_qsv" << "/dev/dri";
    QTest::newRow("amd_amf_h264") << "amd_amf_h264" << video << "h264" << "h264_amf" << "/dev/dri";
    const char *nvidia = "/dev/nvidia0";
    QTest::newRow("ffmpeg_nvenc") << "ffmpeg_nvenc" << video << "h264" << "h264_nvenc" << nvidia;
    QTest::newRow("yul_nvenc") << "yul_nvenc" << video << "h264" << "h264_nvenc" << nvidia;
    QTest::newRow("ffmpeg_aac") << "ffmpeg_aac" << audio << "AAC" << "" << "";
    QTest::newRow("mf_aac") << "mf_aac" << audio << "AAC" << "aac_mf" << "";
    QTest::newRow("libfdk_aac") << "libfdk_aac" << audio << "AAC" << "libfdk_aac" << "";
    QTest::newRow("CoreAudio_AAC") << "CoreAudio_AAC" << audio << "AAC" << "aac_at" << "";
}

// A device id exists only where its encoder opens, which a machine without
// the device never claims; a stand-in shows what a machine with one offers.
void TestOutputTypes::encoderTypes()
{
    QFETCH(QString, id);
    QFETCH(int, type);
    QFETCH(QString, codec);
    QFETCH(QString, deviceEncoder);
    QFETCH(QString, deviceNode);
    const QByteArray raw = id.toUtf8();
    const bool needsDevice = !deviceEncoder.isEmpty();
    // This is a "may", not a "does": FFmpeg can know the encoder and the device file can exist
    // while the encoder still fails to open. The checks for absence therefore run just where the
    // device is ruled out, and an uncertain machine skips them.
    const bool mayHaveDevice =
        needsDevice && avcodec_find_encoder_by_name(deviceEncoder.toUtf8().constData()) &&
        (deviceNode.isEmpty() || QFile::exists(deviceNode));

    if (needsDevice && !mayHaveDevice) {
        QVERIFY(!EncoderListed(raw));
        QVERIFY(!kiv_get_encoder_codec(raw.constData()));
        QVERIFY(!kiv_encoder_get_display_name(raw.constData()));
        QVERIFY(!kiv_encoder_defaults(raw.constData()));
        QVERIFY(!kiv_get_encoder_properties(raw.constData()));
        QVERIFY(!CreateEncoder(raw, type));
    }

    EncoderStandIns standIn(needsDevice ? raw.constData() : "");
    QVERIFY(EncoderListed(raw));
    QCOMPARE(int(kiv_get_encoder_type(raw.constData())), type);
    QCOMPARE(QString(kiv_get_encoder_codec(raw.constData())), codec);
    // The mask 0x9 covers the bits 0x1 and 0x8, and both must be clear. A value of 0x2 would pass,
    // while 0x8 or 0xB would fail.
    QCOMPARE(kiv_get_encoder_caps(raw.constData()) & 0x9u, 0u); // offered to the user
    QVERIFY(kiv_encoder_get_display_name(raw.constData()) != nullptr);

    // The defaults come as a reference of the test's own, released once the bitrate is read. A
    // positive bitrate is required so that an encoder made without settings, as CreateEncoder does
    // below, has a usable rate.
    kiv_data_t *defaults = kiv_encoder_defaults(raw.constData());
    QVERIFY(defaults);
    QVERIFY(kiv_data_get_int(defaults, "bitrate") > 0);
    kiv_data_release(defaults);
    kiv_encoder_t *encoder = CreateEncoder(raw, type);
    QVERIFY(encoder);
    kiv_encoder_release(encoder);
}

// A known id of the wrong kind is refused just like an unknown or null one, so a caller gets null
// and never an encoder of the other kind. The lookups by id follow the same rule and answer null
// for a type that does not exist.
void TestOutputTypes::encoderCreationChecksKind()
{
    QVERIFY(!kiv_video_encoder_create("ffmpeg_aac", "v", nullptr, nullptr));
    QVERIFY(!kiv_audio_encoder_create("kiv_x264", "a", nullptr, 0, nullptr));
    QVERIFY(!kiv_video_encoder_create("no_such_encoder", "v", nullptr, nullptr));
    QVERIFY(!kiv_video_encoder_create(nullptr, "v", nullptr, nullptr));
    QVERIFY(!kiv_encoder_defaults("no_such_encoder"));
    QVERIFY(!kiv_get_encoder_codec("no_such_encoder"));
    QVERIFY(!kiv_encoder_get_display_name("no_such_encoder"));
    // The software encoders always; all nine with every device standing in.
    QVERIFY(EncoderCount() >= 2);
    // Must come after the check above, which counts what the machine itself offers. The nine are
    // the rows of encoderTypes_data, five video and four audio; a type left registered by another
    // test would make it ten, so a new built-in type means changing this number and adding a row
    // there.
    EncoderStandIns standIns(EncoderStandIns::kAllDevices);
    QCOMPARE(EncoderCount(), size_t(9));
}

// Each row spoils one part of a registration and keeps the rest valid, so a refusal can be put
// down to that part. A null QByteArray stands for a null pointer in the structure, while the
// "empty id" row passes a real pointer to an empty text.
void TestOutputTypes::encoderRegistrationRefused_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("ffmpegEncoder");
    const int video = KIV_ENCODER_VIDEO;
    const int audio = KIV_ENCODER_AUDIO;
    QTest::newRow("no id") << QByteArray() << audio << QByteArray("AAC") << QByteArray("aac");
    QTest::newRow("empty id") << QByteArray("") << audio << QByteArray("AAC") << QByteArray("aac");
    QTest::newRow("no codec") << QByteArray("test_aac") << audio << QByteArray() << QByteArray("aac");
    // The codec, kind and FFmpeg encoder are all fit for use here, so the clash with the built-in
    // id is the sole ground for refusal.
    QTest::newRow("built-in id") << QByteArray("ffmpeg_aac") << audio << QByteArray("AAC")
                                 << QByteArray("aac");
    QTest::newRow("no FFmpeg encoder") << QByteArray("test_aac") << audio << QByteArray("AAC")
                                       << QByteArray();
    QTest::newRow("FFmpeg lacks it") << QByteArray("test_aac") << audio << QByteArray("AAC")
                                     << QByteArray("no_such_ffmpeg_encoder");
    // FFmpeg does have mpeg4 and aac, so these last two rows get past the lookup by name. They
    // must fail because the encoder found is of another kind than the type being registered.
    QTest::newRow("audio from a video encoder") << QByteArray("test_aac") << audio
                                                << QByteArray("AAC") << QByteArray("mpeg4");
    QTest::newRow("video from an audio encoder") << QByteArray("test_h264") << video
                                                 << QByteArray("h264") << QByteArray("aac");
}

void TestOutputTypes::encoderRegistrationRefused()
{
    QFETCH(QByteArray, id);
    QFETCH(int, type);
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, ffmpegEncoder);
    // constData() of a null QByteArray points to an empty text and is not a null pointer. Without
    // this conversion the "no id" row would test the same thing as the "empty id" row.
    auto text = [](const QByteArray &value) { return value.isNull() ? nullptr : value.constData(); };
    // The structure borrows its texts from the byte arrays fetched above, which live until the
    // function ends. The display name is null in every row, which is no ground for refusal, as
    // registeredEncoderTypeComesAndGoes shows with a type that has none.
    const kiv_encoder_info info = {text(id), kiv_encoder_type(type), text(codec), nullptr,
                                   text(ffmpegEncoder)};
    // The count is taken before and after, because a refusal must leave no half-made entry in the
    // list; a false return alone would not show that.
    const size_t before = EncoderCount();
    QVERIFY(!kiv_register_encoder(&info));
    QCOMPARE(EncoderCount(), before);
    QVERIFY(!kiv_register_encoder(nullptr));
}

// A registered type is offered after the built-in ones until it is withdrawn;
// encoders made from it outlive it.
void TestOutputTypes::registeredEncoderTypeComesAndGoes()
{
    // Since new types go after the existing ones, this count is also the index at which the new
    // type must appear. With two types on offer it is expected at index 2, and the count then
    // rises to 3.
    const size_t builtIn = EncoderCount();
    const kiv_encoder_info info = {"test_aac", KIV_ENCODER_AUDIO, "AAC", "Test AAC", "aac"};
    QVERIFY(kiv_register_encoder(&info));
    // The same id a second time is refused even though the contents are identical, and the count
    // checked next shows that the first registration stands alone.
    QVERIFY(!kiv_register_encoder(&info));
    QCOMPARE(EncoderCount(), builtIn + 1);
    // This pointer is kept past the withdrawal below and read again there, so it must not be
    // replaced by a copy: the test is about the life of the text itself.
    const char *listed = nullptr;
    QVERIFY(kiv_enum_encoder_types(builtIn, &listed));
    QCOMPARE(QString(listed), QString("test_aac"));
    QCOMPARE(QString(kiv_get_encoder_codec("test_aac")), QString("AAC"));
    QCOMPARE(QString(kiv_encoder_get_display_name("test_aac")), QString("Test AAC"));
    QCOMPARE(kiv_get_encoder_type("test_aac"), KIV_ENCODER_AUDIO);
    kiv_properties_t *props = kiv_get_encoder_properties("test_aac");
    QVERIFY(kiv_properties_get(props, "bitrate"));
    kiv_properties_destroy(props);
    // The kind check covers registered types as well: test_aac is an audio type, so the video call
    // must give null while the audio call after it succeeds.
    QVERIFY(!kiv_video_encoder_create("test_aac", "v", nullptr, nullptr));
    kiv_encoder_t *encoder = kiv_audio_encoder_create("test_aac", "a", nullptr, 1, nullptr);
    QVERIFY(encoder);

    // The encoder made above is still held at this point. New lookups and creations must fail from
    // here on, while that encoder keeps answering with its id and codec.
    kiv_unregister_encoder("test_aac");
    QCOMPARE(EncoderCount(), builtIn);
    QVERIFY(!kiv_get_encoder_codec("test_aac"));
    QVERIFY(!kiv_audio_encoder_create("test_aac", "a", nullptr, 0, nullptr));
    QCOMPARE(QString(listed), QString("test_aac")); // texts handed out stay valid
    QCOMPARE(QString(kiv_encoder_get_id(encoder)), QString("test_aac"));
    QCOMPARE(QString(kiv_encoder_get_codec(encoder)), QString("AAC"));
    kiv_encoder_release(encoder);

    kiv_unregister_encoder("ffmpeg_aac"); // built-in types stay
    QVERIFY(EncoderListed("ffmpeg_aac"));
    // Registering the id again also shows that a withdrawal frees it for use. With no display name
    // given, the id takes its place, so a list shown to the user has no blank entry.
    const kiv_encoder_info unnamed = {"test_aac", KIV_ENCODER_AUDIO, "AAC", nullptr, "aac"};
    QVERIFY(kiv_register_encoder(&unnamed));
    QCOMPARE(QString(kiv_encoder_get_display_name("test_aac")), QString("test_aac"));
    // Takes the type out again so that the tests after this one find the list as it was.
    kiv_unregister_encoder("test_aac");
}

// Only a registration makes a missing device's type appear, whatever the
// environment holds.
void TestOutputTypes::environmentBringsNoDevice()
{
    // With a real device the type is listed for a good reason, so its presence would say nothing
    // about the environment variable.
    if (EncoderListed("ffmpeg_nvenc"))
        QSKIP("this machine has an NVENC device");
    qputenv("KIV_TEST_ENCODER_STAND_INS", "ffmpeg_nvenc");
    // Both answers are stored and the variable is removed before anything is checked. A failing
    // QVERIFY leaves the function at once, and the variable would then stay set for the tests that
    // follow.
    const bool listed = EncoderListed("ffmpeg_nvenc");
    kiv_encoder_t *encoder = kiv_video_encoder_create("ffmpeg_nvenc", "v", nullptr, nullptr);
    qunsetenv("KIV_TEST_ENCODER_STAND_INS");
    // Normally null, which the release call accepts. Should an encoder have been made after all,
    // it is freed before the check fails; the check below then looks at the pointer's value and
    // not at the object.
    kiv_encoder_release(encoder);
    QVERIFY(!listed);
    QVERIFY(!encoder);
}

void TestOutputTypes::encoderSettingsAndWeakReferences()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "bitrate", 4000);
    // The settings object is released straight after this call, so the 4000 read back below must
    // come from what the encoder holds itself and not from the caller's reference.
    kiv_encoder_t *video = kiv_video_encoder_create("kiv_x264", "streaming_h264", settings, nullptr);
    kiv_data_release(settings);
    QVERIFY(video);
    QCOMPARE(QString(kiv_encoder_get_name(video)), QString("streaming_h264"));
    QCOMPARE(QString(kiv_encoder_get_codec(video)), QString("h264"));

    kiv_data_t *current = kiv_encoder_get_settings(video);
    QCOMPARE(kiv_data_get_int(current, "bitrate"), 4000LL);
    QCOMPARE(QString(kiv_data_get_string(current, "rate_control")), QString("CBR")); // default
    kiv_data_release(current);

    // The update names one key, and it is merged into the settings rather than replacing them:
    // rate_control changes from CBR to CRF while the bitrate stays at 4000.
    kiv_data_t *update = kiv_data_create();
    kiv_data_set_string(update, "rate_control", "CRF");
    kiv_encoder_update(video, update);
    kiv_data_release(update);
    current = kiv_encoder_get_settings(video);
    QCOMPARE(QString(kiv_data_get_string(current, "rate_control")), QString("CRF"));
    QCOMPARE(kiv_data_get_int(current, "bitrate"), 4000LL); // kept
    kiv_data_release(current);

    // Defaults belong to the type and ignore what was set on this encoder, hence 2500 here
    // although the encoder runs with 4000.
    kiv_data_t *defaults = kiv_encoder_get_defaults(video);
    QCOMPARE(kiv_data_get_int(defaults, "bitrate"), 2500LL);
    kiv_data_release(defaults);

    kiv_encoder_set_scaled_size(video, 1280, 720);
    QVERIFY(kiv_encoder_scaling_enabled(video));
    // A size of 0 by 0 is the way to switch scaling off again; there is no separate call for it in
    // this test.
    kiv_encoder_set_scaled_size(video, 0, 0);
    QVERIFY(!kiv_encoder_scaling_enabled(video));
    kiv_encoder_set_preferred_video_format(video, KIV_VIDEO_FORMAT_NV12);
    QCOMPARE(kiv_encoder_get_preferred_video_format(video), KIV_VIDEO_FORMAT_NV12);

    // The fourth argument is the mixer index, and it is 2 rather than 0 so that the check below
    // cannot pass on an index that was simply never stored.
    kiv_encoder_t *audio = kiv_audio_encoder_create("ffmpeg_aac", "adv_aac2", nullptr, 2, nullptr);
    QCOMPARE(kiv_encoder_get_mixer_index(audio), size_t(2));
    QCOMPARE(int(kiv_encoder_get_type(audio)), int(KIV_ENCODER_AUDIO));

    // Uses up the test's one reference to the video encoder, so video must not be touched after
    // this. Another reference still held somewhere would keep the object alive and fail the check
    // inside.
    releaseThroughWeak(video, kiv_encoder_get_weak_encoder, kiv_weak_encoder_get_encoder,
                       kiv_encoder_release, kiv_weak_encoder_release);
    kiv_encoder_release(audio);
    kiv_encoder_release(nullptr);
}

// Null and unknown types are refused, and the two real ones start without a server or key. A new
// service must therefore answer the getters before it has any settings.
void TestOutputTypes::servicesByType()
{
    QVERIFY(!kiv_service_create("", "s", nullptr, nullptr));
    QVERIFY(!kiv_service_create(nullptr, "s", nullptr, nullptr));
    QVERIFY(!kiv_service_create("rtmp_nonsense", "s", nullptr, nullptr));
    for (const char *id : {"rtmp_common", "rtmp_custom"}) {
        kiv_service_t *service = kiv_service_create(id, "default_service", nullptr, nullptr);
        QVERIFY(service);
        QCOMPARE(QString(kiv_service_get_type(service)), QString(id));
        QCOMPARE(QString(kiv_service_get_name(service)), QString("default_service"));
        // A null QString and an empty one compare equal, so the getter may return either a null
        // pointer or an empty text and this check still holds.
        QCOMPARE(QString(kiv_service_get_url(service)), QString());
        QCOMPARE(QString(kiv_service_get_key(service)), QString());
        QVERIFY(!kiv_service_get_output_type(service)); // the RTMP output
        kiv_service_release(service);
    }
}

void TestOutputTypes::serviceSettingsAndUpdate()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", "rtmp://127.0.0.1/live");
    kiv_data_set_string(settings, "key", "abc");
    kiv_service_t *service = kiv_service_create("rtmp_custom", "svc", settings, nullptr);
    kiv_data_release(settings);
    QCOMPARE(QString(kiv_service_get_url(service)), QString("rtmp://127.0.0.1/live"));
    QCOMPARE(QString(kiv_service_get_key(service)), QString("abc"));

    // Just the key is named, so the server must survive the update: afterwards the key reads "def"
    // and the url is the one given at creation. The settings are read back as well, to show that
    // the getters and the stored settings agree.
    kiv_data_t *update = kiv_data_create();
    kiv_data_set_string(update, "key", "def");
    kiv_service_update(service, update);
    kiv_data_release(update);
    QCOMPARE(QString(kiv_service_get_key(service)), QString("def"));
    QCOMPARE(QString(kiv_service_get_url(service)), QString("rtmp://127.0.0.1/live"));

    kiv_data_t *current = kiv_service_get_settings(service);
    QCOMPARE(QString(kiv_data_get_string(current, "key")), QString("def"));
    kiv_data_release(current);

    // This takes the test's last reference, so nothing may use the service below it.
    releaseThroughWeak(service, kiv_service_get_weak_service, kiv_weak_service_get_service,
                       kiv_service_release, kiv_weak_service_release);
}

// The first row goes over both limits, so 9000 is cut to 6000 and 512 to 320. The second lies
// under both and must not be raised to them. The third uses the same high numbers with
// rtmp_custom, which sets no limit and must leave them alone.
void TestOutputTypes::serviceOnlyLowersBitrates_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("audio");
    QTest::addColumn<int>("videoAfter");
    QTest::addColumn<int>("audioAfter");
    QTest::newRow("common, above limits") << "rtmp_common" << 9000 << 512 << 6000 << 320;
    QTest::newRow("common, below limits") << "rtmp_common" << 2500 << 128 << 2500 << 128;
    QTest::newRow("custom, no limits") << "rtmp_custom" << 9000 << 512 << 9000 << 512;
}

void TestOutputTypes::serviceOnlyLowersBitrates()
{
    QFETCH(QString, type);
    QFETCH(int, video);
    QFETCH(int, audio);
    QFETCH(int, videoAfter);
    QFETCH(int, audioAfter);
    kiv_service_t *service = kiv_service_create(type.toUtf8().constData(), "s", nullptr, nullptr);
    kiv_data_t *videoSettings = kiv_data_create();
    kiv_data_t *audioSettings = kiv_data_create();
    kiv_data_set_int(videoSettings, "bitrate", video);
    kiv_data_set_int(audioSettings, "bitrate", audio);
    // The service changes the two settings objects in place and returns nothing, so the results
    // are read from the same objects that carried the requested bitrates.
    kiv_service_apply_encoder_settings(service, videoSettings, audioSettings);
    QCOMPARE(int(kiv_data_get_int(videoSettings, "bitrate")), videoAfter);
    QCOMPARE(int(kiv_data_get_int(audioSettings, "bitrate")), audioAfter);
    // These two calls have no result to check; they must simply come back without touching the
    // null side.
    kiv_service_apply_encoder_settings(service, nullptr, audioSettings); // either may be missing
    kiv_service_apply_encoder_settings(service, videoSettings, nullptr);
    kiv_data_release(videoSettings);
    kiv_data_release(audioSettings);
    kiv_service_release(service);
}

// The encoded column tells whether an output takes finished packets from encoders or raw pictures
// and sound. ffmpeg_output is the one raw type here, and so the one without a list of audio
// codecs.
void TestOutputTypes::outputTypes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("encoded");
    QTest::addColumn<QString>("audioCodecs");
    QTest::newRow("rtmp") << "rtmp_output" << true << "aac";
    QTest::newRow("file") << "ffmpeg_muxer" << true << "aac";
    QTest::newRow("ffmpeg") << "ffmpeg_output" << false << "";
    QTest::newRow("encoded ffmpeg") << "ffmpeg_encoded_output" << true << "aac";
    QTest::newRow("replay") << "replay_buffer" << true << "aac";
    QTest::newRow("null") << "null_output" << true << "aac";
}

void TestOutputTypes::outputTypes()
{
    QFETCH(QString, id);
    QFETCH(bool, encoded);
    QFETCH(QString, audioCodecs);
    kiv_output_t *output = kiv_output_create(id.toUtf8().constData(), "out", nullptr, nullptr);
    QVERIFY(output);
    QCOMPARE(QString(kiv_output_get_name(output)), QString("out"));
    // The masked flag is turned into a bool first, so the comparison works whatever bit
    // KIV_OUTPUT_ENCODED is.
    QCOMPARE(bool(kiv_output_get_flags(output) & KIV_OUTPUT_ENCODED), encoded);
    QCOMPARE(QString(kiv_output_get_supported_audio_codecs(output)), audioCodecs);
    QVERIFY(kiv_output_get_signal_handler(output));
    QVERIFY(kiv_output_get_proc_handler(output));
    // An output that was never started must answer all of these with false or zero, since callers
    // may ask for figures before the first start.
    QVERIFY(!kiv_output_active(output));
    QCOMPARE(kiv_output_get_active_delay(output), 0u);
    QCOMPARE(kiv_output_get_total_bytes(output), uint64_t(0));
    QCOMPARE(kiv_output_get_total_frames(output), 0);
    QCOMPARE(kiv_output_get_frames_dropped(output), 0);
    QVERIFY(!kiv_output_reconnecting(output));
    kiv_output_release(output);
}

void TestOutputTypes::outputWeakReferenceEndsWithOutput()
{
    QVERIFY(!kiv_output_create("no_such_output", "x", nullptr, nullptr));
    // Null counts as an output that is not active, and releasing null does nothing, so callers
    // need no check of their own before either call.
    QVERIFY(!kiv_output_active(nullptr));
    kiv_output_release(nullptr);

    kiv_output_t *output = kiv_output_create("ffmpeg_muxer", "adv_file_output", nullptr, nullptr);
    // Hands over the only reference, so no release of the output follows here.
    releaseThroughWeak(output, kiv_output_get_weak_output, kiv_weak_output_get_output,
                       kiv_output_release, kiv_weak_output_release);
}

// Each row leaves out something the output needs. The file row with encoders fails for want of a
// path, and ffmpeg_output, which takes no encoders, for want of a url; the stream rows have either
// the encoders or the service, but not both.
void TestOutputTypes::startRefusedWithoutWhatItNeeds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("withEncoders");
    QTest::addColumn<bool>("withService");
    QTest::newRow("file without path") << "ffmpeg_muxer" << true << false;
    QTest::newRow("file without encoders") << "ffmpeg_muxer" << false << false;
    QTest::newRow("stream without service") << "rtmp_output" << true << false;
    QTest::newRow("stream without encoders") << "rtmp_output" << false << true;
    QTest::newRow("ffmpeg output without url") << "ffmpeg_output" << false << false;
}

void TestOutputTypes::startRefusedWithoutWhatItNeeds()
{
    QFETCH(QString, id);
    QFETCH(bool, withEncoders);
    QFETCH(bool, withService);
    // Made without settings in every row, which is what leaves the file output without a path and
    // ffmpeg_output without a url.
    kiv_output_t *output = kiv_output_create(id.toUtf8().constData(), "out", nullptr, nullptr);
    kiv_encoder_t *video = kiv_video_encoder_create("kiv_x264", "v", nullptr, nullptr);
    kiv_encoder_t *audio = kiv_audio_encoder_create("ffmpeg_aac", "a", nullptr, 0, nullptr);
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", "rtmp://127.0.0.1:1/live");
    kiv_service_t *service = kiv_service_create("rtmp_custom", "s", settings, nullptr);
    kiv_data_release(settings);
    // The encoders and the service are created in every row and attached just where the row says
    // so. That keeps the releases at the end the same for all rows.
    if (withEncoders) {
        kiv_output_set_video_encoder(output, video);
        kiv_output_set_audio_encoder(output, audio, 0);
    }
    if (withService)
        kiv_output_set_service(output, service);

    // The refusal must be the direct answer of the start call and not something reported later, so
    // it can be checked without waiting for a signal.
    QVERIFY(!kiv_output_start(output));
    // Checked for null first because strlen on a null pointer would crash; a failing QVERIFY
    // returns before the next line is reached.
    QVERIFY(kiv_output_get_last_error(output));
    QVERIFY(strlen(kiv_output_get_last_error(output)) > 0);
    QVERIFY(!kiv_output_active(output));

    // These calls drop the test's own references. Where something was attached the output still
    // holds it, so the objects live on until the output itself is released.
    kiv_service_release(service);
    kiv_encoder_release(video);
    kiv_encoder_release(audio);
    kiv_output_release(output); // drops its own encoder and service references
}

// The two refusals have different grounds: the file output could pause but is not running, while
// the stream cannot pause at all. After the refused call the file output must not report itself as
// paused.
void TestOutputTypes::pauseOnlyForActiveFileOutput()
{
    kiv_output_t *file = kiv_output_create("ffmpeg_muxer", "f", nullptr, nullptr);
    kiv_output_t *stream = kiv_output_create("rtmp_output", "s", nullptr, nullptr);
    QVERIFY(!kiv_output_pause(file, true)); // not active
    QVERIFY(!kiv_output_paused(file));
    QVERIFY(!kiv_output_pause(stream, true)); // not pausable
    kiv_output_release(file);
    kiv_output_release(stream);
}

void TestOutputTypes::replayBufferHasSaveProcedure()
{
    kiv_output_t *replay = kiv_output_create("replay_buffer", "ReplayBuffer", nullptr, nullptr);
    calldata_t cd;
    calldata_init(&cd);
    // True means that a procedure of this name was found and called, not that a file was written.
    // The next call uses the same handler and data with an unknown name and must give false, which
    // shows that the name makes the difference.
    QVERIFY(proc_handler_call(kiv_output_get_proc_handler(replay), "save", &cd)); // idle: no file
    QVERIFY(!proc_handler_call(kiv_output_get_proc_handler(replay), "no_such_proc", &cd));
    calldata_free(&cd);
    kiv_output_release(replay);
}

// Creates a main function with a QCoreApplication and no graphical part, so the tests run without
// a display. The include after it is needed because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestOutputTypes)
#include "test_output_types.moc"
