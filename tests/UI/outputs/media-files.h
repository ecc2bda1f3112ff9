// Real media files for the remux and recording tests, made and read by the
// installed FFmpeg programs (arguments passed as a list, no shell).
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace mediatest {

// An H.264 + AAC clip of the given length in the container its name says.
inline bool MakeClip(const QString &path, int seconds)
{
    const QString length = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=160x90:rate=25:duration=" + length, "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=" + length, "-c:v", "libx264", "-preset",
                            "ultrafast", "-g", "25", "-c:a", "aac", "-shortest", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// A file with a media name and no media in it.
inline void MakeBrokenFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray(4096, '\x5a'));
}

struct Probe {
    bool opened = false;
    QString format;
    QStringList codecs; // in stream order
    double seconds = 0;
};

inline Probe ProbeFile(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name:format=format_name,duration",
                              "-of", "json", path});
    Probe result;
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return result;
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    result.opened = root.contains("format");
    result.format = root["format"].toObject()["format_name"].toString();
    result.seconds = root["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue &stream : root["streams"].toArray())
        result.codecs << stream.toObject()["codec_name"].toString();
    return result;
}

} // namespace mediatest
