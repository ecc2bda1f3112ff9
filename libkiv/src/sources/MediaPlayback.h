/* Playback of one media file or network stream on a thread of its own.
 * Pictures and sound are decoded with FFmpeg and handed to the sinks when
 * their time comes on the steady clock (pictures optionally a little ahead,
 * with the time they are due), so a clip plays at its own pace (scaled by
 * the speed). Sound is converted to planar float stereo at the rate asked
 * for. */
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct AVFrame;

namespace sources {

class MediaPlayback {
public:
    struct Options {
        std::string input;      /* a local path, or a URL when !local */
        bool local = true;
        /* A device or generator input ("video4linux2", "lavfi") read live
         * from input with these options; empty for files and streams. */
        std::string format;
        std::vector<std::pair<std::string, std::string>> formatOptions;
        bool looping = false;
        int speedPercent = 100; /* 1..200 */
        uint32_t sampleRate = 48000;
        /* Pictures are handed over this long before they are due, so that
         * one decoded late is still shown in time; 0: when due. */
        double pictureLeadSeconds = 0.0;
    };

    enum class Event {
        Started,   /* the input is open and playing */
        Restarted, /* a looping clip went back to its start */
        Ended,     /* the end of a clip that does not loop */
        Failed,    /* the input could not be opened or holds nothing playable */
    };

    /* Called on the playback thread; none is called once stop() returned.
     * A null picture means "show nothing" at once. A picture comes with the
     * time it is due (steady clock, ns) and, when it shows a decoded frame
     * pixel for pixel, that frame (only valid during the call). */
    struct Sinks {
        std::function<void(const QImage &, int64_t dueNs, const AVFrame *exact)> picture;
        /* When true, a picture showing its frame exactly is handed out before
         * its pixels are converted (PictureOrigins::defer). */
        std::function<bool()> picturesGoUnread;
        std::function<void(const float *const planes[2], uint32_t frames)> sound;
        std::function<void(Event)> event;
    };

    MediaPlayback(const Options &options, const Sinks &sinks);
    ~MediaPlayback();
    MediaPlayback(const MediaPlayback &) = delete;
    MediaPlayback &operator=(const MediaPlayback &) = delete;

    /* Takes effect at the next end of the clip. */
    void setLooping(bool looping);
    /* True once the clip ended or failed; the thread is idle then. */
    bool finished() const;
    /* Ends playback and waits for the thread. Safe from inside a sink: the
     * thread then finishes on its own without calling any sink again. */
    void stop();

    struct State;

private:
    std::shared_ptr<State> state;
    std::thread worker;
};

} // namespace sources
