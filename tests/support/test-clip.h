// Writes short media clips for the playback tests with FFmpeg's libraries:
// a picture of one colour and a sine tone, in Matroska (FFV1 + 16-bit PCM).
#pragma once

#include <QColor>
#include <QString>

#include <cmath>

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
    // Grey pictures whose brightness tells the frame's number instead of the
    // colour: see clipFrameNumber.
    bool numbered = false;
};

// The number (modulo kNumberedSteps) of a numbered clip's frame, read from
// a pixel's green value.
constexpr int kNumberedSteps = 27;
inline int clipFrameNumber(int green)
{
    return int(std::lround(green * 219.0 / 255.0 / 8.0)) % kNumberedSteps;
}

// False with a reason in error when the clip could not be written.
bool writeTestClip(const QString &path, const ClipOptions &options, QString *error = nullptr);

} // namespace kivtest
