/* "ffmpeg_source": plays a media file ("local_file", or the network address
 * "input" when "is_local_file" is off) into its picture and its audio, once
 * or looping ("looping"), at "speed_percent". With "restart_on_activate" it
 * waits to become active and starts from the beginning each time it does;
 * with "close_when_inactive" it lets the file go while inactive. Signals
 * "media_started", "media_restart" (a loop began again) and "media_ended".
 * A missing or undecodable file shows nothing and logs a warning. */
#include "builtin-sources.h"
#include "MediaPlayback.h"
#include "TimedPictures.h"

#include "../audio/audio-internal.h"
#include "../engine-internal.h"
#include "kiv-data.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct MediaSettings {
    std::string input;
    bool local = true;
    bool looping = false;
    bool restartOnActivate = true;
    bool closeWhenInactive = false;
    int speedPercent = 100;

    /* Changes that need the input opened again. */
    bool reopens(const MediaSettings &other) const
    {
        return input != other.input || local != other.local || speedPercent != other.speedPercent;
    }
};

/* Pictures are decoded this far ahead of their time, so that one decoded a
 * little late on a busy machine is still shown at its frame. */
constexpr double kPictureLeadSeconds = 0.1;

struct MediaSource {
    kiv_source_t *source = nullptr; /* owner, not referenced */

    /* premultiplied ARGB32 (RGB32 when opaque); none when nothing shows */
    sources::TimedPictures pictures{this};

    std::mutex controlMutex; /* settings and playback */
    MediaSettings settings;
    std::unique_ptr<sources::MediaPlayback> playback;
};

const char *const media_signal_decls[] = {
    "void media_started(ptr source)",
    "void media_restart(ptr source)",
    "void media_ended(ptr source)",
    nullptr,
};

MediaSettings read_media_settings(kiv_data_t *data)
{
    MediaSettings s;
    s.local = kiv_data_get_bool(data, "is_local_file");
    s.input = kiv_data_get_string(data, s.local ? "local_file" : "input");
    s.looping = kiv_data_get_bool(data, "looping");
    s.restartOnActivate = kiv_data_get_bool(data, "restart_on_activate");
    s.closeWhenInactive = kiv_data_get_bool(data, "close_when_inactive");
    s.speedPercent = std::min(200, std::max(1, int(kiv_data_get_int(data, "speed_percent"))));
    return s;
}

void media_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_bool(settings, "is_local_file", true);
    kiv_data_set_default_bool(settings, "looping", false);
    kiv_data_set_default_bool(settings, "restart_on_activate", true);
    kiv_data_set_default_bool(settings, "close_when_inactive", false);
    kiv_data_set_default_int(settings, "speed_percent", 100);
    kiv_data_set_default_bool(settings, "hw_decode", false);
}

/* Raised from the playback thread; the source may be on its way out. */
void raise(MediaSource *media, sources::MediaPlayback::Event event)
{
    const char *name = nullptr;
    switch (event) {
    case sources::MediaPlayback::Event::Started:
        name = "media_started";
        break;
    case sources::MediaPlayback::Event::Restarted:
        name = "media_restart";
        break;
    case sources::MediaPlayback::Event::Ended:
        name = "media_ended";
        break;
    case sources::MediaPlayback::Event::Failed:
        return;
    }
    kiv_source_t *source = kiv_source_get_ref(media->source);
    if (!source)
        return;
    engine::signal_source(source, nullptr, name);
    kiv_source_release(source); /* may destroy media: nothing after this */
}

/* Ends the current playback and clears the picture (control lock held). */
void close_playback(MediaSource *media)
{
    media->playback.reset();
    media->pictures.clear();
}

/* Opens the input from the start (control lock held). */
void open_playback(MediaSource *media)
{
    close_playback(media);
    if (media->settings.input.empty())
        return;
    sources::MediaPlayback::Options options;
    options.input = media->settings.input;
    options.local = media->settings.local;
    options.looping = media->settings.looping;
    options.speedPercent = media->settings.speedPercent;
    const uint32_t rate = audio_output_get_sample_rate(kiv_get_audio());
    options.sampleRate = rate ? rate : 48000;
    options.pictureLeadSeconds = kPictureLeadSeconds;

    sources::MediaPlayback::Sinks sinks;
    sinks.picture = [media](const QImage &picture, int64_t dueNs, const AVFrame *exact) {
        media->pictures.push(picture, dueNs, exact);
    };
    sinks.picturesGoUnread = [media] { return media->pictures.goUnread(); };
    sinks.sound = [media](const float *const planes[2], uint32_t frames) {
        audio_source_output(media->source, planes, 2, frames);
    };
    sinks.event = [media](sources::MediaPlayback::Event event) { raise(media, event); };
    media->playback.reset(new sources::MediaPlayback(options, sinks));
}

/* Whether the source plays in its current state of activity. */
bool wants_playback(MediaSource *media)
{
    const bool active = kiv_source_active(media->source);
    if (!active && (media->settings.restartOnActivate || media->settings.closeWhenInactive))
        return false;
    return true;
}

void media_update(void *data, kiv_data_t *settings)
{
    auto *media = static_cast<MediaSource *>(data);
    const MediaSettings next = read_media_settings(settings);
    std::lock_guard<std::mutex> lock(media->controlMutex);
    const bool reopen = next.reopens(media->settings) || !media->playback ||
                        media->playback->finished();
    media->settings = next;
    if (!reopen) {
        media->playback->setLooping(next.looping);
        return;
    }
    if (wants_playback(media))
        open_playback(media);
    else
        close_playback(media);
}

void *media_create(kiv_data_t *settings, kiv_source_t *source)
{
    auto *media = new MediaSource;
    media->source = source;
    signal_handler_add_array(kiv_source_get_signal_handler(source),
                             const_cast<const char **>(media_signal_decls));
    std::lock_guard<std::mutex> lock(media->controlMutex);
    media->settings = read_media_settings(settings);
    if (wants_playback(media))
        open_playback(media);
    return media;
}

void media_destroy(void *data)
{
    auto *media = static_cast<MediaSource *>(data);
    {
        std::lock_guard<std::mutex> lock(media->controlMutex);
        media->playback.reset();
    }
    delete media;
}

void media_activate(void *data)
{
    auto *media = static_cast<MediaSource *>(data);
    std::lock_guard<std::mutex> lock(media->controlMutex);
    if (media->settings.restartOnActivate || !media->playback)
        open_playback(media);
}

void media_deactivate(void *data)
{
    auto *media = static_cast<MediaSource *>(data);
    std::lock_guard<std::mutex> lock(media->controlMutex);
    if (media->settings.closeWhenInactive)
        close_playback(media);
}

QImage media_picture(void *data)
{
    return static_cast<MediaSource *>(data)->pictures.current();
}

uint32_t media_width(void *data)
{
    return uint32_t(media_picture(data).width());
}

uint32_t media_height(void *data)
{
    return uint32_t(media_picture(data).height());
}

void media_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(media_picture(data), canvas);
}

} // namespace

namespace sources {

void media_source_info(kiv_source_info &info)
{
    info.create = media_create;
    info.destroy = media_destroy;
    info.get_defaults = media_defaults;
    info.update = media_update;
    info.activate = media_activate;
    info.deactivate = media_deactivate;
    info.get_width = media_width;
    info.get_height = media_height;
    info.video_render = media_render;
    set_picture_fn(media_render, media_picture);
}

} // namespace sources
