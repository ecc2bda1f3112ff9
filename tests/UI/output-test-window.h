// A stand-in main window for the output handler tests: a profile of its own in
// a temporary folder, and the slots the handlers post to, which record each
// event with its arguments.
#pragma once

#include "KIVMainWindow.h"
#include "ConfigFile.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

// Gives output handlers a main window whose settings and files live in a temporary folder, and
// keeps a log of what they report. The constructor opens the profile and fills in defaults;
// Config() and GetProfilePath() then lead the code under test to that profile and folder. The
// start and stop slots append to events in call order, so a test can compare whole sequences. Stop
// codes and error texts go to lists of their own, since the event entries hold only the name or,
// for stream delays, the seconds as well.
class OutputTestWindow : public KIVMainWindow {
    Q_OBJECT

public:
    // The base class is built before dir and profile exist, so nothing it runs can use them. The
    // file has to be open before SetDefaults(), which works on the handle the profile then holds.
    OutputTestWindow()
    {
        profile.Open(QDir(dir.path()).filePath("basic.ini").toUtf8().constData(),
                     CONFIG_OPEN_ALWAYS);
        SetDefaults();
    }

    // The handle still belongs to profile and is valid only as long as this window; callers must
    // not close it.
    config_t *Config() const override { return profile; }
    void KIVInit() override {}
    void setLoginUserToken(QString) override {}
    int GetProfilePath(char *path, size_t size, const char *file) const override
    {
        // Follows snprintf: the result is the full length without the terminator, even when the
        // buffer was too small, so a result of size or more means the path was cut off.
        return snprintf(path, size, "%s/%s", dir.path().toUtf8().constData(), file);
    }

    QString profileDir() const { return dir.path(); }
    // Replaces an existing file of that name, because opening for writing alone truncates it. The
    // file is closed when the function returns, so the content is on hand for code that reads it
    // next.
    void writeProfileFile(const char *name, const QByteArray &content)
    {
        QFile file(QDir(dir.path()).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }

    // Entries are never cleared here; a test that runs several outputs sees them all in one
    // sequence.
    QStringList events;
    // Filled by all three stop slots, while errors is filled only by the streaming and recording
    // ones. After a replay buffer stop the same index in the two lists no longer means the same
    // event.
    QList<int> codes;
    QStringList errors;

public slots:
    // The delay becomes part of the entry, so 20 seconds reads "StreamDelayStarting 20".
    void StreamDelayStarting(int sec) { events << QString("StreamDelayStarting %1").arg(sec); }
    void StreamDelayStopping(int sec) { events << QString("StreamDelayStopping %1").arg(sec); }
    void StreamingStart() { events << "StreamingStart"; }
    void StreamStopping() { events << "StreamStopping"; }
    void StreamingStop(int code, QString error)
    {
        events << "StreamingStop";
        codes << code;
        errors << error;
    }
    void RecordingStart() { events << "RecordingStart"; }
    void RecordStopping() { events << "RecordStopping"; }
    void RecordingStop(int code, QString error)
    {
        events << "RecordingStop";
        codes << code;
        errors << error;
    }
    void ReplayBufferStart() { events << "ReplayBufferStart"; }
    void ReplayBufferStopping() { events << "ReplayBufferStopping"; }
    // Takes no error text, unlike the other two stop slots, and so adds nothing to errors.
    void ReplayBufferStop(int code)
    {
        events << "ReplayBufferStop";
        codes << code;
    }

private:
    // The profile defaults the main window registers, as far as the
    // handlers read them.
    void SetDefaults()
    {
        config_t *c = profile;
        config_set_default_string(c, "Output", "Mode", "Simple");
        // Output paths point into the temporary folder, here and for AdvOut below, so files
        // written under these defaults disappear with the window.
        config_set_default_string(c, "SimpleOutput", "FilePath", dir.path().toUtf8().constData());
        config_set_default_string(c, "SimpleOutput", "RecFormat", "mkv");
        config_set_default_uint(c, "SimpleOutput", "VBitrate", 2500);
        config_set_default_uint(c, "SimpleOutput", "ABitrate", 160);
        config_set_default_bool(c, "SimpleOutput", "UseAdvanced", false);
        config_set_default_bool(c, "SimpleOutput", "EnforceBitrate", true);
        config_set_default_string(c, "SimpleOutput", "Preset", "veryfast");
        config_set_default_string(c, "SimpleOutput", "NVENCPreset", "hq");
        config_set_default_string(c, "SimpleOutput", "RecQuality", "Stream");
        config_set_default_bool(c, "SimpleOutput", "RecRB", false);
        // The replay buffer time and size are set as signed integers in this section but as
        // unsigned ones in AdvOut.
        config_set_default_int(c, "SimpleOutput", "RecRBTime", 20);
        config_set_default_int(c, "SimpleOutput", "RecRBSize", 512);
        config_set_default_string(c, "SimpleOutput", "RecRBPrefix", "Replay");
        config_set_default_string(c, "SimpleOutput", "StreamEncoder", "x264");
        config_set_default_string(c, "SimpleOutput", "RecEncoder", "x264");
        config_set_default_bool(c, "AdvOut", "ApplyServiceSettings", true);
        config_set_default_uint(c, "AdvOut", "TrackIndex", 1);
        config_set_default_string(c, "AdvOut", "Encoder", "kiv_x264");
        config_set_default_string(c, "AdvOut", "RecType", "Standard");
        config_set_default_string(c, "AdvOut", "RecFilePath", dir.path().toUtf8().constData());
        config_set_default_string(c, "AdvOut", "RecFormat", "mkv");
        config_set_default_uint(c, "AdvOut", "RecTracks", 1);
        config_set_default_string(c, "AdvOut", "RecEncoder", "none");
        config_set_default_uint(c, "AdvOut", "FLVTrack", 1);
        config_set_default_bool(c, "AdvOut", "FFOutputToFile", true);
        config_set_default_string(c, "AdvOut", "FFFilePath", dir.path().toUtf8().constData());
        config_set_default_string(c, "AdvOut", "FFExtension", "mp4");
        config_set_default_uint(c, "AdvOut", "FFVBitrate", 2500);
        config_set_default_uint(c, "AdvOut", "FFVGOPSize", 250);
        config_set_default_uint(c, "AdvOut", "FFABitrate", 160);
        config_set_default_uint(c, "AdvOut", "FFAudioMixes", 1);
        // Track numbers start at 1, so this sets Track1Bitrate to Track6Bitrate. The temporary
        // UTF-8 key lives until its call has returned.
        for (int i = 1; i <= 6; ++i)
            config_set_default_uint(c, "AdvOut", QString("Track%1Bitrate").arg(i).toUtf8(), 160);
        config_set_default_bool(c, "AdvOut", "RecRB", false);
        config_set_default_uint(c, "AdvOut", "RecRBTime", 20);
        config_set_default_uint(c, "AdvOut", "RecRBSize", 512);
        config_set_default_string(c, "Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");
        config_set_default_bool(c, "Output", "DelayEnable", false);
        config_set_default_uint(c, "Output", "DelaySec", 20);
        config_set_default_bool(c, "Output", "DelayPreserve", true);
        config_set_default_bool(c, "Output", "Reconnect", true);
        config_set_default_uint(c, "Output", "RetryDelay", 10);
        config_set_default_uint(c, "Output", "MaxRetries", 20);
        config_set_default_string(c, "Output", "BindIP", "default");
        config_set_default_uint(c, "Video", "OutputCX", 640);
        config_set_default_uint(c, "Video", "OutputCY", 360);
    }

    // Declared before profile, so it is built first and destroyed last: the profile is released
    // before the folder that holds its file is removed.
    QTemporaryDir dir;
    ConfigFile profile;
};
