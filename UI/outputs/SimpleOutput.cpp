/*
 * Sets up and starts streaming, recording and the replay buffer from the profile's "SimpleOutput"
 * section. The constructor creates the stream encoders first, because a recording of quality
 * "Stream" uses those same objects, and then the recording side. Settings are pushed later, before
 * a start, when SetupOutputs and UpdateRecording read the profile again. The flags
 * usesRecordingEncoders and losslessRecording, set by LoadRecordingPreset, steer these later
 * steps. Failures to create an encoder or output here are thrown as string literals, while a
 * failed start returns false.
 */
#include "SimpleOutput.h"

#include "KIVApp.h"
#include "KIVMainWindow.h"
#include "file-names.h"

#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns a null result into an empty string, since a std::string must not be built from a null
// pointer; callers can't tell the two apart.
std::string Text(config_t *profile, const char *section, const char *key)
{
    const char *value = config_get_string(profile, section, key);
    return value ? value : "";
}

} // namespace

// "x264_lowcpu" gives the same encoder as "x264" and differs only in the settings chosen through
// lowCpuX264. For "nvenc" the answer depends on which encoders are available at run time.
std::string SimpleEncoderType(const std::string &shortName)
{
    if (shortName == "qsv")
        return "kiv_qsv11";
    if (shortName == "amd")
        return "amd_amf_h264";
    if (shortName == "nvenc")
        return outputseam::EncoderAvailable("yul_nvenc") ? "yul_nvenc" : "ffmpeg_nvenc";
    if (shortName == "x264" || shortName == "x264_lowcpu")
        return "kiv_x264";
    return std::string();
}

// The order matters: LoadRecordingPreset may copy the stream encoders, so both must exist by then,
// and it sets losslessRecording, which decides what follows. The lossless preset has already made
// recordOutput itself and gets no replay output here. An empty or unknown StreamEncoder falls back
// to kiv_x264.
SimpleOutput::SimpleOutput(KIVMainWindow *main) : BasicOutputHandler(main)
{
    config_t *profile = Config();
    const std::string streamType = SimpleEncoderType(Text(profile, "SimpleOutput", "StreamEncoder"));
    LoadStreamingPreset_h264(streamType.empty() ? "kiv_x264" : streamType.c_str());

    if (!outputseam::CreateAACEncoder(streamAudioEncoder, streamAudioEncoderId, GetAudioBitrate(),
                                      "simple_aac", 0))
        throw "Failed to create aac streaming encoder (simple output)";

    LoadRecordingPreset();

    if (!losslessRecording) {
        CreateReplayOutput("SimpleOutput");
        recordOutput.reset(kiv_output_create("ffmpeg_muxer", "simple_file_output", nullptr, nullptr));
        if (!recordOutput)
            throw "Failed to create recording output (simple output)";
    }
    ConnectRecordSignals();
}

// With quality "Stream" the recording references name the stream's encoders, which the stream
// references still hold until the last two resets.
SimpleOutput::~SimpleOutput()
{
    recordQuality.clear();
    recordEncoderChoice.clear();
    streamAudioEncoderId.clear();
    recordAudioEncoderId.clear();
    recordVideoEncoder.reset();
    recordAudioEncoder.reset();
    streamVideoEncoder.reset();
    streamAudioEncoder.reset();
}

// The profile's figure is matched to the closest available AAC bitrate; encoder creation, Update
// and StartStreaming all ask here and so agree.
int SimpleOutput::GetAudioBitrate() const
{
    return outputseam::FindClosestAvailableAACBitrate(
        int(config_get_uint(Config(), "SimpleOutput", "ABitrate")));
}

void SimpleOutput::LoadStreamingPreset_h264(const char *encoderId)
{
    streamVideoEncoder =
        AdoptEncoder(kiv_video_encoder_create(encoderId, "simple_h264_stream", nullptr, nullptr));
    if (!streamVideoEncoder)
        throw "Failed to create h264 streaming encoder (simple output)";
}

void SimpleOutput::LoadRecordingPreset_h264(const char *encoderId)
{
    recordVideoEncoder =
        AdoptEncoder(kiv_video_encoder_create(encoderId, "simple_h264_recording", nullptr, nullptr));
    if (!recordVideoEncoder)
        throw "Failed to create h264 recording encoder (simple output)";
}

// The FFmpeg output encodes by itself, with codecs named in its settings: Ut Video and 16-bit PCM
// in an AVI file. No encoder objects are made, so SetupOutputs has to bind this output directly to
// the engine's video and audio.
void SimpleOutput::LoadRecordingPreset_Lossless()
{
    recordOutput.reset(kiv_output_create("ffmpeg_output", "simple_ffmpeg_output", nullptr, nullptr));
    if (!recordOutput)
        throw "Failed to create recording FFmpeg output (simple output)";
    kiv_output_set_mixers(recordOutput.get(), 1);

    DataRef settings(kiv_data_create());
    kiv_data_set_string(settings.get(), "format_name", "avi");
    kiv_data_set_string(settings.get(), "video_encoder", "utvideo");
    kiv_data_set_string(settings.get(), "audio_encoder", "pcm_s16le");
    kiv_output_update(recordOutput.get(), settings.get());
}

// Any quality other than "Stream" and "Lossless", an empty one included, takes the last branch;
// which quality it was matters again only in UpdateRecordingSettings.
void SimpleOutput::LoadRecordingPreset()
{
    config_t *profile = Config();
    recordQuality = Text(profile, "SimpleOutput", "RecQuality");
    recordEncoderChoice = Text(profile, "SimpleOutput", "RecEncoder");
    losslessRecording = false;

    if (recordQuality == "Stream") {
        // Both members now name the stream's own encoders, so whatever Update changes for the
        // stream changes the recording too.
        recordVideoEncoder = streamVideoEncoder;
        recordAudioEncoder = streamAudioEncoder;
        usesRecordingEncoders = false;
    } else if (recordQuality == "Lossless") {
        LoadRecordingPreset_Lossless();
        usesRecordingEncoders = true;
        losslessRecording = true;
    } else {
        lowCpuX264 = false;
        const std::string type = SimpleEncoderType(recordEncoderChoice);
        if (recordEncoderChoice == "x264_lowcpu")
            lowCpuX264 = true;
        if (!type.empty())
            LoadRecordingPreset_h264(type.c_str());
        usesRecordingEncoders = true;
        if (!outputseam::CreateAACEncoder(recordAudioEncoder, recordAudioEncoderId, 192,
                                          "simple_aac_recording", 0))
            throw "Failed to create aac recording encoder (simple output)";
    }
}

// Starts the settings object that Update goes on to fill. The bitrate serves as target and buffer
// size alike: 2500 is written to both keys.
void SimpleOutput::UpdateStreamingSettings_amd(kiv_data_t *settings, int bitrate)
{
    kiv_data_set_int(settings, "Usage", 0);
    kiv_data_set_int(settings, "Profile", 100);
    kiv_data_set_int(settings, "RateControlMethod", 3);
    kiv_data_set_int(settings, "Bitrate.Target", bitrate);
    kiv_data_set_int(settings, "FillerData", 1);
    kiv_data_set_int(settings, "VBVBuffer", 1);
    kiv_data_set_int(settings, "VBVBuffer.Size", bitrate);
    kiv_data_set_double(settings, "KeyframeInterval", 2.0);
    kiv_data_set_int(settings, "BFrame.Pattern", 0);
}

void SimpleOutput::Update()
{
    config_t *profile = Config();
    const int videoBitrate = int(config_get_uint(profile, "SimpleOutput", "VBitrate"));
    const int audioBitrate = GetAudioBitrate();
    const bool advanced = config_get_bool(profile, "SimpleOutput", "UseAdvanced");
    const bool enforceBitrate = config_get_bool(profile, "SimpleOutput", "EnforceBitrate");
    const std::string custom = Text(profile, "SimpleOutput", "x264Settings");
    const std::string encoder = Text(profile, "SimpleOutput", "StreamEncoder");

    DataRef video(kiv_data_create());
    DataRef audio(kiv_data_create());

    // Each encoder family has its own preset key; "x264", "x264_lowcpu" and unknown names stay
    // with "Preset".
    const char *presetKey = "Preset";
    if (encoder == "qsv") {
        presetKey = "QSVPreset";
    } else if (encoder == "amd") {
        presetKey = "AMDPreset";
        UpdateStreamingSettings_amd(video.get(), videoBitrate);
    } else if (encoder == "nvenc") {
        presetKey = "NVENCPreset";
    }
    const std::string preset = Text(profile, "SimpleOutput", presetKey);

    kiv_data_set_string(video.get(), "rate_control", "CBR");
    kiv_data_set_int(video.get(), "bitrate", videoBitrate);
    if (advanced) {
        kiv_data_set_string(video.get(), "preset", preset.c_str());
        kiv_data_set_string(video.get(), "x264opts", custom.c_str());
    }
    kiv_data_set_string(audio.get(), "rate_control", "CBR");
    kiv_data_set_int(audio.get(), "bitrate", audioBitrate);

    kiv_service_apply_encoder_settings(CurrentService(), video.get(), audio.get());
    // The service may have changed the bitrates just above. With UseAdvanced on and EnforceBitrate
    // off the profile's figures are put back: if VBitrate is 6000 and the service sets 4000, the
    // encoder gets 6000, otherwise 4000. Other changes by the service remain.
    if (advanced && !enforceBitrate) {
        kiv_data_set_int(video.get(), "bitrate", videoBitrate);
        kiv_data_set_int(audio.get(), "bitrate", audioBitrate);
    }

    const video_format format = video_output_get_format(kiv_get_video());
    // I420 and NV12 go to the stream encoder as they are; for any other format it is asked to take
    // NV12.
    if (format != VIDEO_FORMAT_I420 && format != VIDEO_FORMAT_NV12)
        kiv_encoder_set_preferred_video_format(streamVideoEncoder.get(), VIDEO_FORMAT_NV12);

    kiv_encoder_update(streamVideoEncoder.get(), video.get());
    kiv_encoder_update(streamAudioEncoder.get(), audio.get());
}

// Lowers the value, which means higher quality, for pictures with a diagonal under 2000 pixels, by
// 10 at most. 1920x1080 has a diagonal of about 2203, capped to 2000, so 23 stays 23. 1280x720 has
// about 1469, giving 2.66, which the cast cuts to 2: 23 becomes 21, or 19 with lowCpuX264. Without
// the cap, large pictures would get a negative reduction. The encoders without a CRF mode use the
// result as their quantizer.
int SimpleOutput::CalcCRF(int crf) const
{
    config_t *profile = Config();
    const double cx = double(config_get_uint(profile, "Video", "OutputCX"));
    const double cy = double(config_get_uint(profile, "Video", "OutputCY"));
    const double diagonal = std::sqrt(cx * cx + cy * cy);
    const int reduction = int((1.0 - std::min(2000.0, diagonal) / 2000.0) * 10.0);
    if (lowCpuX264)
        crf -= 2;
    return crf - reduction;
}

void SimpleOutput::UpdateRecordingSettings_x264_crf(int crf)
{
    DataRef settings(kiv_data_create());
    kiv_data_set_int(settings.get(), "crf", crf);
    kiv_data_set_bool(settings.get(), "use_bufsize", true);
    kiv_data_set_string(settings.get(), "rate_control", "CRF");
    kiv_data_set_string(settings.get(), "profile", "high");
    kiv_data_set_string(settings.get(), "preset", lowCpuX264 ? "ultrafast" : "veryfast");
    kiv_encoder_update(recordVideoEncoder.get(), settings.get());
}

void SimpleOutput::UpdateRecordingSettings_qsv11(int crf)
{
    // The engine's encoders publish no property lists, so the rate-control
    // list never offers "ICQ" and the constant-QP form is used.
    DataRef settings(kiv_data_create());
    kiv_data_set_string(settings.get(), "profile", "high");
    kiv_data_set_string(settings.get(), "rate_control", "CQP");
    kiv_data_set_int(settings.get(), "qpi", crf);
    kiv_data_set_int(settings.get(), "qpp", crf);
    kiv_data_set_int(settings.get(), "qpb", crf);
    kiv_encoder_update(recordVideoEncoder.get(), settings.get());
}

void SimpleOutput::UpdateRecordingSettings_nvenc(int cqp)
{
    DataRef settings(kiv_data_create());
    kiv_data_set_string(settings.get(), "rate_control", "CQP");
    kiv_data_set_string(settings.get(), "profile", "high");
    kiv_data_set_string(settings.get(), "preset", "hq");
    kiv_data_set_int(settings.get(), "cqp", cqp);
    kiv_encoder_update(recordVideoEncoder.get(), settings.get());
}

// Method 0 is paired with a quantizer for each frame type, whereas the streaming settings pair
// method 3 with a target bitrate; keep method and keys together.
void SimpleOutput::UpdateRecordingSettings_amd_cqp(int cqp)
{
    DataRef settings(kiv_data_create());
    kiv_data_set_int(settings.get(), "Usage", 0);
    kiv_data_set_int(settings.get(), "Profile", 100);
    kiv_data_set_int(settings.get(), "RateControlMethod", 0);
    kiv_data_set_int(settings.get(), "QP.IFrame", cqp);
    kiv_data_set_int(settings.get(), "QP.PFrame", cqp);
    kiv_data_set_int(settings.get(), "QP.BFrame", cqp);
    kiv_data_set_int(settings.get(), "VBVBuffer", 1);
    kiv_data_set_int(settings.get(), "VBVBuffer.Size", 100000);
    kiv_data_set_double(settings.get(), "KeyframeInterval", 2.0);
    kiv_data_set_int(settings.get(), "BFrame.Pattern", 0);
    kiv_encoder_update(recordVideoEncoder.get(), settings.get());
}

// Repeats the 192 with which LoadRecordingPreset has this encoder created, so change both
// together; the profile's ABitrate is not used here.
void SimpleOutput::UpdateRecordingAudioSettings()
{
    DataRef settings(kiv_data_create());
    kiv_data_set_int(settings.get(), "bitrate", 192);
    kiv_data_set_string(settings.get(), "rate_control", "CBR");
    kiv_encoder_update(recordAudioEncoder.get(), settings.get());
}

void SimpleOutput::UpdateRecordingSettings()
{
    const int crf = CalcCRF(recordQuality == "HQ" ? 16 : 23);
    // Compares only the first four characters, so "x264" and "x264_lowcpu" both match; starting at
    // position 0 is valid even for an empty string.
    if (recordEncoderChoice.compare(0, 4, "x264") == 0)
        UpdateRecordingSettings_x264_crf(crf);
    else if (recordEncoderChoice == "qsv")
        UpdateRecordingSettings_qsv11(crf);
    else if (recordEncoderChoice == "amd")
        UpdateRecordingSettings_amd_cqp(crf);
    else if (recordEncoderChoice == "nvenc")
        UpdateRecordingSettings_nvenc(crf);
    UpdateRecordingAudioSettings();
}

// Both callers first check that no output is active, since this changes the settings and media of
// encoders that a running output would be using.
void SimpleOutput::SetupOutputs()
{
    Update();
    kiv_encoder_set_video(streamVideoEncoder.get(), kiv_get_video());
    kiv_encoder_set_audio(streamAudioEncoder.get(), kiv_get_audio());
    if (!usesRecordingEncoders)
        return;
    if (losslessRecording) {
        kiv_output_set_media(recordOutput.get(), kiv_get_video(), kiv_get_audio());
    } else {
        if (recordVideoEncoder)
            kiv_encoder_set_video(recordVideoEncoder.get(), kiv_get_video());
        kiv_encoder_set_audio(recordAudioEncoder.get(), kiv_get_audio());
    }
}

void SimpleOutput::UpdateRecording()
{
    // Recording and replay buffer share one encoder pair, so once either runs, its encoders must
    // not be set up again for the other.
    if (isReplayActive || isRecording)
        return;
    // A recording on the stream's encoders refreshes them only while the stream is idle; one
    // started in mid-stream takes them as they are.
    if (usesRecordingEncoders && !losslessRecording)
        UpdateRecordingSettings();
    else if (!usesRecordingEncoders && !kiv_output_active(streamOutput.get()))
        Update();

    if (!AnyOutputActive())
        SetupOutputs();

    if (!losslessRecording) {
        // Both outputs get the encoders whichever is about to start, because the early return
        // above skips this step when the second one follows.
        kiv_output_t *outputs[] = {recordOutput.get(), replayOutput.get()};
        for (kiv_output_t *output : outputs) {
            if (!output)
                continue;
            kiv_output_set_video_encoder(output, recordVideoEncoder.get());
            kiv_output_set_audio_encoder(output, recordAudioEncoder.get(), 0);
        }
    }
    recordingConfigured = true;
}

bool SimpleOutput::ConfigureRecording(bool replayBuffer)
{
    config_t *profile = Config();
    const std::string folder = Text(profile, "SimpleOutput", "FilePath");
    const std::string format = Text(profile, "Output", "FilenameFormatting");
    const bool noSpace = config_get_bool(profile, "SimpleOutput", "FileNameWithoutSpace");
    const bool overwrite = config_get_bool(profile, "Output", "OverwriteIfExists");
    const std::string extension =
        losslessRecording ? "avi" : Text(profile, "SimpleOutput", "RecFormat");

    // The path is built for the replay buffer too, although only a recording uses it: this is the
    // check that the folder works.
    std::string path;
    const std::string fileName =
        GenerateSpecifiedFilename(profile, extension.c_str(), noSpace, format.c_str());
    if (!outputseam::MakeRecordingPath(folder, fileName, noSpace, overwrite, &path)) {
        blog(LOG_ERROR, "Recording stopped because of bad output path");
        QMessageBox::critical(mainWindow, LookupQText("Output.BadPath.Title"),
                              LookupQText("Output.BadPath.Text"));
        return false;
    }

    if (replayBuffer) {
        // The spaces flag is passed inverted, and RecRBSize counts only when the recording has
        // encoders of its own.
        ApplyReplayBufferSettings(
            folder, format, extension, !noSpace,
            int(config_get_int(profile, "SimpleOutput", "RecRBTime")),
            usesRecordingEncoders ? int(config_get_int(profile, "SimpleOutput", "RecRBSize")) : 0);
        return true;
    }

    DataRef settings(kiv_data_create());
    lastRecordingPath = path;
    // The FFmpeg output reads its target from "url", the muxer output from "path".
    kiv_data_set_string(settings.get(), losslessRecording ? "url" : "path", path.c_str());
    const std::string muxer = Text(profile, "SimpleOutput", "MuxerCustom");
    if (!losslessRecording)
        kiv_data_set_string(settings.get(), "muxer_settings", muxer.c_str());
    kiv_output_update(recordOutput.get(), settings.get());
    return true;
}

// Encoders are set up only when nothing runs, so a recording in progress is left alone. They and
// the service are attached once PrepareStreamOutput has succeeded, and before the start.
bool SimpleOutput::StartStreaming(kiv_service_t *service)
{
    if (!AnyOutputActive())
        SetupOutputs();

    DataRef audioSettings(kiv_data_create());
    kiv_data_set_int(audioSettings.get(), "bitrate", GetAudioBitrate());
    if (!PrepareStreamOutput(service, "simple_stream", streamAudioEncoder, 0, audioSettings.get()))
        return false;

    kiv_output_set_video_encoder(streamOutput.get(), streamVideoEncoder.get());
    kiv_output_set_audio_encoder(streamOutput.get(), streamAudioEncoder.get(), 0);
    kiv_output_set_service(streamOutput.get(), service);
    return ApplyStreamSettingsAndStart(service, true);
}

bool SimpleOutput::StartRecording()
{
    UpdateRecording();
    // ConfigureRecording has already told the user about a bad path, so no second message follows.
    if (!ConfigureRecording(false))
        return false;
    if (kiv_output_start(recordOutput.get()))
        return true;
    ShowStartFailure("Output.StartRecordingFailed",
                     kiv_output_get_last_error(recordOutput.get()));
    return false;
}

bool SimpleOutput::StartReplayBuffer()
{
    // In lossless mode the constructor creates no replay output, so the request ends here without
    // a message.
    if (!replayOutput)
        return false;
    UpdateRecording();
    if (!ConfigureRecording(true))
        return false;
    if (kiv_output_start(replayOutput.get()))
        return true;
    ShowStartFailure("Output.StartReplayFailed", nullptr);
    return false;
}

// The caller owns the returned handler and also receives whatever the constructor throws.
BasicOutputHandler *CreateSimpleOutputHandler(KIVMainWindow *main)
{
    return new SimpleOutput(main);
}
