// Writes short media clips for the playback tests with FFmpeg's libraries:
// a picture of one colour and a sine tone, in Matroska (FFV1 + 16-bit PCM).
#pragma once

#include <QColor>
#include <QString>

namespace kivtest {

struct ClipOptions {
    QColor color = Qt::red;
    int width = 64;
    int height = 36;
    double seconds = 1.0;
    int fps = 25;
    double toneHz = 440.0; // 0: no sound stream
    double toneAmplitude = 0.5;
    bool withVideo = true;
};

// False with a reason in error when the clip could not be written.
bool writeTestClip(const QString &path, const ClipOptions &options, QString *error = nullptr);

} // namespace kivtest
