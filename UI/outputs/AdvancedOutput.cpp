/*
 * Builds and drives the encoders and outputs for streaming, recording and the replay buffer, using
 * the profile's "AdvOut" section and two JSON files of encoder settings. The constructor settles
 * the mode flags and creates the encoders and the recording output; later calls read the settings
 * again and push them into those same objects. Each start refreshes encoder settings first, runs
 * SetupOutputs only while no output is active, and then hands the path or service to its output
 * and starts it. The stream output comes from the base class on the first stream start, so code
 * that runs earlier has to allow for its absence.
 */
#include "AdvancedOutput.h"

#include "KIVApp.h"
#include "KIVMainWindow.h"
#include "file-names.h"
#include "qt-wrappers.h"

#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// Profile keys count tracks from 1 while the encoder arrays count from 0: TrackKey(3, "Bitrate")
// gives "Track3Bitrate", which belongs to trackAudioEncoders[2].
std::string TrackKey(int track, const char *suffix)
{
    return "Track" + std::to_string(track) + suffix;
}

// "%ux%u" size text; 0 x 0 unless both numbers are read.
void ParseScaledSize(const char *text, bool enabled, unsigned *cx, unsigned *cy)
{
    *cx = *cy = 0;
    // sscanf can store the first number and still fail: "1280" leaves 1280 in cx and returns 1, so
    // both are cleared again instead of yielding 1280 x 0. "1280x720" returns 2 and is kept.
    if (enabled && text && sscanf(text, "%ux%u", cx, cy) != 2)
        *cx = *cy = 0;
}

} // namespace

// The caller takes ownership of the returned object; the callers here hand it straight to a
// DataRef.
kiv_data_t *LoadProfileJsonData(KIVMainWindow *main, const char *file)
{
    char path[512];
    // A null window or a path length below 1 ends in empty settings rather than an error.
    if (!main || main->GetProfilePath(path, sizeof(path), file) < 1)
        return kiv_data_create();
    // The text is needed only for the parse, so it is freed before the result is judged. Text that
    // does not parse leaves data null and falls through to the empty object.
    char *json = os_quick_read_utf8_file(path);
    kiv_data_t *data = json ? kiv_data_create_from_json(json) : nullptr;
    bfree(json);
    return data ? data : kiv_data_create();
}

// The flags come first because they decide which objects are created. A failed creation throws a
// string literal; ~AdvancedOutput does not run then, but the members built so far and the base
// class are still destroyed.
AdvancedOutput::AdvancedOutput(KIVMainWindow *main) : BasicOutputHandler(main)
{
    config_t *profile = Config();
    const char *recType = config_get_string(profile, "AdvOut", "RecType");
    const char *streamEncoder = config_get_string(profile, "AdvOut", "Encoder");
    const char *recordEncoder = config_get_string(profile, "AdvOut", "RecEncoder");

    // These flags are read here and not again, so a changed RecType or RecEncoder takes effect
    // only in a newly created handler.
    useFFmpegOutput = EqualsNoCase(recType, "FFmpeg");
    ffmpegToFile = useFFmpegOutput && config_get_bool(profile, "AdvOut", "FFOutputToFile");
    // A recording encoder of "none" means the recording uses the streaming video encoder.
    // recordVideoEncoder then stays null, as it also does in FFmpeg mode.
    shareStreamEncoder = EqualsNoCase(recordEncoder, "none");

    DataRef streamEncSettings(LoadProfileJsonData(main, "streamEncoder.json"));
    DataRef recordEncSettings(LoadProfileJsonData(main, "recordEncoder.json"));

    // The rate control is taken from the settings of the encoder that feeds file recordings.
    // StartReplayBuffer uses the answer: for CBR, VBR or ABR it passes a size limit of 0, for
    // anything else the profile's RecRBSize.
    const char *rateControl = kiv_data_get_string(
        shareStreamEncoder ? streamEncSettings.get() : recordEncSettings.get(), "rate_control");
    bitrateRateControl = EqualsNoCase(rateControl, "CBR") || EqualsNoCase(rateControl, "VBR") ||
                         EqualsNoCase(rateControl, "ABR");

    // No replay output is created in FFmpeg mode, so replayOutput stays null and StartReplayBuffer
    // returns false.
    if (useFFmpegOutput) {
        recordOutput.reset(kiv_output_create("ffmpeg_output", "adv_ffmpeg_output", nullptr, nullptr));
        if (!recordOutput)
            throw "Failed to create recording FFmpeg output (advanced output)";
    } else {
        CreateReplayOutput("AdvOut");
        recordOutput.reset(kiv_output_create("ffmpeg_muxer", "adv_file_output", nullptr, nullptr));
        if (!recordOutput)
            throw "Failed to create recording output (advanced output)";
        if (!shareStreamEncoder) {
            recordVideoEncoder = AdoptEncoder(kiv_video_encoder_create(
                recordEncoder, "recording_h264", recordEncSettings.get(), nullptr));
            if (!recordVideoEncoder)
                throw "Failed to create recording h264 encoder (advanced output)";
        }
    }

    // Needed in both modes, whatever the recording uses: streaming depends on it, and so does a
    // recording that shares it.
    streamVideoEncoder = AdoptEncoder(kiv_video_encoder_create(
        streamEncoder, "streaming_h264", streamEncSettings.get(), nullptr));
    if (!streamVideoEncoder)
        throw "Failed to create streaming h264 encoder (advanced output)";

    // One encoder per track, each bound to the mixer of the same index. The longest name,
    // "adv_aac5", takes 9 bytes with its terminator and fits the buffer.
    for (int i = 0; i < 6; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "adv_aac%d", i);
        if (!outputseam::CreateAACEncoder(trackAudioEncoders[i], trackEncoderIds[i],
                                          GetAudioBitrate(size_t(i)), name, size_t(i)))
            throw "Failed to create audio encoder (advanced output)";
    }

    const int trackIndex = int(config_get_int(profile, "AdvOut", "TrackIndex"));
    // CreateAACEncoder keeps an existing encoder when the id it is given already matches. This id
    // starts empty, so the streaming encoder is really created here.
    std::string streamAudioId;
    // TrackIndex counts from 1, and a value outside 1 to 6 falls back to track 1. A TrackIndex of
    // 3 uses "Track3Bitrate" and mixer 2.
    const int streamTrack = trackIndex >= 1 && trackIndex <= 6 ? trackIndex : 1;
    if (!outputseam::CreateAACEncoder(streamAudioEncoder, streamAudioId,
                                      GetAudioBitrate(size_t(streamTrack - 1)), "avc_aac_stream",
                                      size_t(streamTrack - 1)))
        throw "Failed to create streaming audio encoder (advanced output)";

    // Done last, once recordOutput exists and nothing more can throw from the creation steps. The
    // stream signals are connected later, when PrepareStreamOutput creates that output.
    ConnectRecordSignals();
}

// This body runs before the base destructor, so the handler gives up its encoder references before
// the base class disconnects the signals.
AdvancedOutput::~AdvancedOutput()
{
    for (auto &id : trackEncoderIds)
        id.clear();
    recordVideoEncoder.reset();
    streamVideoEncoder.reset();
    for (int i = 5; i >= 0; --i)
        trackAudioEncoders[size_t(i)].reset();
    streamAudioEncoder.reset();
}

// The index counts from 0, so 0 reads "Track1Bitrate". The stored number is not used directly but
// mapped to an available AAC bitrate first. The index itself is not checked here.
int AdvancedOutput::GetAudioBitrate(size_t i) const
{
    const std::string key = TrackKey(int(i) + 1, "Bitrate");
    return outputseam::FindClosestAvailableAACBitrate(
        int(config_get_uint(Config(), "AdvOut", key.c_str())));
}

// Builds the settings in layers in which the later one wins: encoder defaults, the profile's file,
// the service's adjustments, then the dynamic bitrate rule. Starting from the defaults means that
// a key absent from the file is sent with its default value instead of being left out.
void AdvancedOutput::ApplyStreamEncoderSettings()
{
    config_t *profile = Config();
    const bool applyService = config_get_bool(profile, "AdvOut", "ApplyServiceSettings");
    const bool dynBitrate = config_get_bool(profile, "Output", "DynamicBitrate");
    const char *encoder = config_get_string(profile, "AdvOut", "Encoder");

    DataRef fileSettings(LoadProfileJsonData(mainWindow, "streamEncoder.json"));
    DataRef settings(kiv_encoder_get_defaults(streamVideoEncoder.get()));
    // The steps below need an object to write into, even when the encoder reports no defaults.
    if (!settings)
        settings.reset(kiv_data_create());
    kiv_data_apply(settings.get(), fileSettings.get());

    // Runs after the file's values are in, so that the service can override them. Only video
    // settings are passed; ApplyAudioTrackSettings fills the audio argument instead.
    if (applyService)
        kiv_service_apply_encoder_settings(CurrentService(), settings.get(), nullptr);
    // Placed after the file and the service so that neither can switch lookahead back on while the
    // bitrate is dynamic.
    if (dynBitrate && EqualsNoCase(encoder, "yul_nvenc"))
        kiv_data_set_bool(settings.get(), "lookahead", false);

    // For any video format other than I420 and NV12, this encoder is asked to work in NV12.
    const video_format format = video_output_get_format(kiv_get_video());
    if (format != VIDEO_FORMAT_I420 && format != VIDEO_FORMAT_NV12)
        kiv_encoder_set_preferred_video_format(streamVideoEncoder.get(), VIDEO_FORMAT_NV12);

    kiv_encoder_update(streamVideoEncoder.get(), settings.get());
}

// Refreshes the name and bitrate of the six track encoders, and gives the streaming audio encoder
// the settings of the track chosen by TrackIndex.
void AdvancedOutput::ApplyAudioTrackSettings()
{
    config_t *profile = Config();
    const bool applyService = config_get_bool(profile, "AdvOut", "ApplyServiceSettings");
    const int streamTrack = int(config_get_int(profile, "AdvOut", "TrackIndex"));

    for (int i = 1; i <= 6; ++i) {
        DataRef settings(kiv_data_create());
        kiv_data_set_int(settings.get(), "bitrate", GetAudioBitrate(size_t(i - 1)));

        const std::string nameKey = TrackKey(i, "Name");
        const char *name = config_get_string(profile, "AdvOut", nameKey.c_str());
        // Used when the profile has no name or an empty one: track 2 is then called "Track2".
        const std::string fallback = "Track" + std::to_string(i);
        kiv_encoder_t *track = trackAudioEncoders[size_t(i - 1)].get();
        kiv_encoder_set_name(track, name && *name ? name : fallback.c_str());
        kiv_encoder_update(track, settings.get());

        // The track encoder has already been updated at this point. The service's changes
        // therefore reach only the streaming encoder, and recordings of the same track keep the
        // bitrate from the profile.
        if (i == streamTrack) {
            if (applyService)
                kiv_service_apply_encoder_settings(CurrentService(), nullptr, settings.get());
            kiv_encoder_update(streamAudioEncoder.get(), settings.get());
        }
    }
}

void AdvancedOutput::Update()
{
    ApplyStreamEncoderSettings();
    // recordVideoEncoder exists only when neither flag is set.
    if (!shareStreamEncoder && !useFFmpegOutput) {
        DataRef settings(LoadProfileJsonData(mainWindow, "recordEncoder.json"));
        kiv_encoder_update(recordVideoEncoder.get(), settings.get());
    }
    ApplyAudioTrackSettings();
}

// A stream still connecting already holds its encoder (the output handler
// learns of the start only later): an encoder at work keeps the size it
// started with.
void AdvancedOutput::SetScaledSizeWhenIdle(kiv_encoder_t *encoder, unsigned cx, unsigned cy)
{
    if (!kiv_encoder_active(encoder))
        kiv_encoder_set_scaled_size(encoder, cx, cy);
}

// Meant to run only while nothing is active; both callers test AnyOutputActive first. The video
// and audio handles are fetched anew on each run, not kept from an earlier one.
void AdvancedOutput::SetupOutputs()
{
    kiv_encoder_set_video(streamVideoEncoder.get(), kiv_get_video());
    if (recordVideoEncoder)
        kiv_encoder_set_video(recordVideoEncoder.get(), kiv_get_video());
    for (auto &track : trackAudioEncoders)
        kiv_encoder_set_audio(track.get(), kiv_get_audio());
    kiv_encoder_set_audio(streamAudioEncoder.get(), kiv_get_audio());

    ConfigureStreamOutput();
    if (useFFmpegOutput)
        ConfigureFFmpegOutput();
    else
        ConfigureRecordOutput();
}

void AdvancedOutput::ConfigureStreamOutput()
{
    config_t *profile = Config();
    // With rescaling off or a malformed size both become 0, and that is still passed on, so a size
    // from an earlier setup does not linger on an idle encoder.
    unsigned cx, cy;
    ParseScaledSize(config_get_string(profile, "AdvOut", "RescaleRes"),
                    config_get_bool(profile, "AdvOut", "Rescale"), &cx, &cy);
    // The stream output exists only after the first stream start.
    if (streamOutput)
        kiv_output_set_audio_encoder(streamOutput.get(), streamAudioEncoder.get(), 0);
    SetScaledSizeWhenIdle(streamVideoEncoder.get(), cx, cy);
    kiv_encoder_set_video(streamVideoEncoder.get(), kiv_get_video());
}

// No encoder object is attached on this path: the output receives the video and audio handles
// directly, and the codecs go in as plain settings. When recording to a file, StartRecording later
// replaces "url" with the path it has built.
void AdvancedOutput::ConfigureFFmpegOutput()
{
    config_t *profile = Config();
    // A missing value becomes an empty string, which matters for the size below because sscanf
    // must not be given null.
    auto text = [&](const char *key) {
        const char *value = config_get_string(profile, "AdvOut", key);
        return value ? value : "";
    };
    auto number = [&](const char *key) { return config_get_int(profile, "AdvOut", key); };

    DataRef settings(kiv_data_create());
    kiv_data_t *s = settings.get();
    kiv_data_set_string(s, "url", text("FFURL"));
    kiv_data_set_string(s, "format_name", text("FFFormat"));
    kiv_data_set_string(s, "format_mime_type", text("FFFormatMimeType"));
    kiv_data_set_string(s, "muxer_settings", text("FFMCustom"));
    kiv_data_set_int(s, "gop_size", number("FFVGOPSize"));
    kiv_data_set_int(s, "video_bitrate", number("FFVBitrate"));
    kiv_data_set_string(s, "video_encoder", text("FFVEncoder"));
    kiv_data_set_int(s, "video_encoder_id", number("FFVEncoderId"));
    kiv_data_set_string(s, "video_settings", text("FFVCustom"));
    kiv_data_set_int(s, "audio_bitrate", number("FFABitrate"));
    kiv_data_set_string(s, "audio_encoder", text("FFAEncoder"));
    kiv_data_set_int(s, "audio_encoder_id", number("FFAEncoderId"));
    kiv_data_set_string(s, "audio_settings", text("FFACustom"));

    int cx = 0, cy = 0;
    // The scale keys are left out unless both numbers are read and neither is zero, so "1280x0"
    // sets no scaling at all.
    if (config_get_bool(profile, "AdvOut", "FFRescale") &&
        sscanf(text("FFRescaleRes"), "%dx%d", &cx, &cy) == 2 && cx != 0 && cy != 0) {
        kiv_data_set_int(s, "scale_width", cx);
        kiv_data_set_int(s, "scale_height", cy);
    }

    kiv_output_set_mixers(recordOutput.get(), size_t(number("FFAudioMixes")));
    kiv_output_set_media(recordOutput.get(), kiv_get_video(), kiv_get_audio());
    kiv_output_update(recordOutput.get(), s);
}

// Gives the recording output and the replay output, where there is one, the same encoders and the
// same settings.
void AdvancedOutput::ConfigureRecordOutput()
{
    config_t *profile = Config();
    const char *path = config_get_string(profile, "AdvOut", "RecFilePath");
    const char *muxer = config_get_string(profile, "AdvOut", "RecMuxerCustom");
    const char *format = config_get_string(profile, "AdvOut", "RecFormat");
    const bool flv = format && strcmp(format, "flv") == 0;
    // The number means different things by format. For FLV it is a single track number: 3 selects
    // trackAudioEncoders[2]. Otherwise it is a bit mask with bit 0 for track 1: 5 selects tracks 1
    // and 3.
    int tracks = int(config_get_int(profile, "AdvOut", flv ? "FLVTrack" : "RecTracks"));
    if (tracks == 0)
        tracks = int(config_get_int(profile, "AdvOut", "TrackIndex"));

    // The replay entry is null when the replay buffer is switched off, hence the test in each loop
    // below.
    kiv_output_t *outputs[] = {recordOutput.get(), replayOutput.get()};
    kiv_encoder_t *video = streamVideoEncoder.get();
    if (!shareStreamEncoder) {
        unsigned cx, cy;
        ParseScaledSize(config_get_string(profile, "AdvOut", "RecRescaleRes"),
                        config_get_bool(profile, "AdvOut", "RecRescale"), &cx, &cy);
        SetScaledSizeWhenIdle(recordVideoEncoder.get(), cx, cy);
        kiv_encoder_set_video(recordVideoEncoder.get(), kiv_get_video());
        video = recordVideoEncoder.get();
    }
    for (kiv_output_t *output : outputs)
        if (output)
            kiv_output_set_video_encoder(output, video);

    if (!flv) {
        // Slots are handed out without gaps, whatever the track numbers: a mask of 5 puts track 1
        // in slot 0 and track 3 in slot 1.
        size_t slot = 0;
        for (int i = 0; i < 6; ++i) {
            if (!(tracks & (1 << i)))
                continue;
            for (kiv_output_t *output : outputs)
                if (output)
                    kiv_output_set_audio_encoder(output, trackAudioEncoders[size_t(i)].get(), slot);
            ++slot;
        }
    } else if (tracks >= 1 && tracks <= 6) {
        for (kiv_output_t *output : outputs)
            if (output)
                kiv_output_set_audio_encoder(output, trackAudioEncoders[size_t(tracks - 1)].get(), 0);
    }

    DataRef settings(kiv_data_create());
    // This is only the folder from the profile. StartRecording overwrites "path" with the full
    // file name just before the start.
    kiv_data_set_string(settings.get(), "path", path ? path : "");
    kiv_data_set_string(settings.get(), "muxer_settings", muxer ? muxer : "");
    for (kiv_output_t *output : outputs)
        if (output)
            kiv_output_update(output, settings.get());
}

// A true result means the start was accepted; isStreaming changes only when the output's "start"
// signal arrives.
bool AdvancedOutput::StartStreaming(kiv_service_t *service)
{
    config_t *profile = Config();
    int trackIndex = int(config_get_int(profile, "AdvOut", "TrackIndex"));
    if (trackIndex < 1 || trackIndex > 6)
        trackIndex = 1;

    // A recording already running on the shared encoder must not have its video settings changed
    // midway, so they are not pushed again in that case.
    const bool recordingUsesStreamEncoder =
        shareStreamEncoder && (useFFmpegOutput || kiv_output_active(recordOutput.get()));
    if (!recordingUsesStreamEncoder)
        ApplyStreamEncoderSettings();
    ApplyAudioTrackSettings();
    if (!AnyOutputActive())
        SetupOutputs();

    // Read before the call below, which may swap streamAudioEncoder for one of another codec and
    // gives the new one these settings.
    DataRef audioSettings(kiv_encoder_get_settings(streamAudioEncoder.get()));
    if (!PrepareStreamOutput(service, "adv_stream", streamAudioEncoder, size_t(trackIndex - 1),
                             audioSettings.get()))
        return false;

    // Attached after PrepareStreamOutput, because only then is streamOutput sure to exist and
    // streamAudioEncoder sure to be the final one.
    kiv_output_set_video_encoder(streamOutput.get(), streamVideoEncoder.get());
    kiv_output_set_audio_encoder(streamOutput.get(), streamAudioEncoder.get(), 0);
    kiv_output_set_service(streamOutput.get(), service);
    return ApplyStreamSettingsAndStart(service, false);
}

// Mirrors the care taken in StartStreaming: while a stream is active, a shared video encoder keeps
// the settings it is streaming with.
void AdvancedOutput::PrepareRecordingEncoders()
{
    if (shareStreamEncoder) {
        if (!kiv_output_active(streamOutput.get()))
            ApplyStreamEncoderSettings();
    } else if (!useFFmpegOutput) {
        DataRef settings(LoadProfileJsonData(mainWindow, "recordEncoder.json"));
        kiv_encoder_update(recordVideoEncoder.get(), settings.get());
    }
    ApplyAudioTrackSettings();
    if (!AnyOutputActive())
        SetupOutputs();
}

// For a URL target it returns true and leaves the path untouched. On failure it has already logged
// and shown a message, so the callers just return false.
bool AdvancedOutput::BuildRecordingPath(std::string *path, bool *toUrl)
{
    *toUrl = useFFmpegOutput && !ffmpegToFile;
    if (*toUrl)
        return true;
    config_t *profile = Config();
    auto text = [&](const char *section, const char *key) {
        const char *value = config_get_string(profile, section, key);
        return std::string(value ? value : "");
    };
    // ffmpegToFile implies FFmpeg mode, so it alone is enough to choose between the two sets of
    // keys.
    const std::string folder = text("AdvOut", ffmpegToFile ? "FFFilePath" : "RecFilePath");
    const std::string extension = text("AdvOut", ffmpegToFile ? "FFExtension" : "RecFormat");
    const bool noSpace = config_get_bool(
        profile, "AdvOut", ffmpegToFile ? "FFFileNameWithoutSpace" : "RecFileNameWithoutSpace");
    const std::string format = text("Output", "FilenameFormatting");
    const bool overwrite = config_get_bool(profile, "Output", "OverwriteIfExists");

    const std::string fileName =
        GenerateSpecifiedFilename(profile, extension.c_str(), noSpace, format.c_str());
    if (outputseam::MakeRecordingPath(folder, fileName, noSpace, overwrite, path))
        return true;
    blog(LOG_ERROR, "Recording stopped because of bad output path");
    QMessageBox::critical(mainWindow, LookupQText("Output.BadPath.Title"),
                          LookupQText("Output.BadPath.Text"));
    return false;
}

// The encoders are prepared before the path is built, so a bad folder still leaves them updated,
// but nothing is started.
bool AdvancedOutput::StartRecording()
{
    PrepareRecordingEncoders();

    std::string path;
    bool toUrl = false;
    if (!BuildRecordingPath(&path, &toUrl))
        return false;
    if (!toUrl) {
        lastRecordingPath = path;
        DataRef settings(kiv_data_create());
        // The FFmpeg output takes its target file as "url", the muxer output as "path". Only this
        // key is sent here; the others were sent when the outputs were set up.
        kiv_data_set_string(settings.get(), ffmpegToFile ? "url" : "path", path.c_str());
        kiv_output_update(recordOutput.get(), settings.get());
    }

    if (kiv_output_start(recordOutput.get()))
        return true;
    ShowStartFailure("Output.StartRecordingFailed",
                     kiv_output_get_last_error(recordOutput.get()));
    return false;
}

// replayOutput is null in FFmpeg mode and when "RecRB" is off in the profile.
bool AdvancedOutput::StartReplayBuffer()
{
    if (!replayOutput)
        return false;
    PrepareRecordingEncoders();

    std::string path;
    bool toUrl = false;
    // The built path is not used afterwards. The call serves to stop early on a bad folder, while
    // the replay output gets the folder, name format and extension separately.
    if (!BuildRecordingPath(&path, &toUrl))
        return false;
    if (!toUrl) {
        config_t *profile = Config();
        auto text = [&](const char *section, const char *key) {
            const char *value = config_get_string(profile, section, key);
            return std::string(value ? value : "");
        };
        // The profile stores "without space" but the parameter asks whether spaces are allowed,
        // hence the negation. With a bitrate-based rate control the size limit is 0 and RecRBSize
        // is ignored.
        ApplyReplayBufferSettings(
            text("AdvOut", "RecFilePath"), text("Output", "FilenameFormatting"),
            text("AdvOut", "RecFormat"),
            !config_get_bool(profile, "AdvOut", "RecFileNameWithoutSpace"),
            int(config_get_int(profile, "AdvOut", "RecRBTime")),
            bitrateRateControl ? 0 : int(config_get_int(profile, "AdvOut", "RecRBSize")));
    }

    if (kiv_output_start(replayOutput.get()))
        return true;
    // Passing null for the error makes the message box show its generic text.
    ShowStartFailure("Output.StartRecordingFailed", nullptr);
    return false;
}

// The caller owns the returned handler. What the constructor throws passes straight through.
BasicOutputHandler *CreateAdvancedOutputHandler(KIVMainWindow *main)
{
    return new AdvancedOutput(main);
}
