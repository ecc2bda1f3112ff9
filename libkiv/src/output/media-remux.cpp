/*
 * Copies the video, audio and subtitle streams of a media file into another container without
 * re-encoding them. Creating a job opens the input, picks the output format and maps the streams;
 * processing then writes header, packets and trailer while reporting progress. The job owns both
 * FFmpeg contexts until it is destroyed. Processing reads the input through to its end without
 * rewinding, so a job serves one run.
 */
#include "media-remux.h"
#include "util/base.h"

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

// State carried from create to process. Destroy accepts it half built, which is why both contexts
// start out null.
struct media_remux_job {
    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr;
    std::string outPath;
    std::vector<int> streamMap; // input stream -> output stream, -1 = dropped
    // In bytes, used only to work out progress; 0 when the size is unknown, which turns off the
    // reports between start and end.
    int64_t inputSize = 0;
};

namespace {

// Compares device and inode, so links or different spellings of one file count as the same. If
// either path can't be examined, as with an output that doesn't exist yet, the plain strings are
// compared.
bool samePath(const char *a, const char *b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return std::string(a) == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

bool media_remux_job_create(media_remux_job_t **job, const char *in_filename,
                            const char *out_filename)
{
    if (!job)
        return false;
    *job = nullptr;
    if (!in_filename || !out_filename || !*in_filename || !*out_filename)
        return false;
    // Opening the output for writing would truncate the very file being read.
    if (samePath(in_filename, out_filename)) {
        blog(LOG_WARNING, "remux: input and output are the same file");
        return false;
    }
    auto *j = new media_remux_job;
    j->outPath = out_filename;
    bool ok = avformat_open_input(&j->input, in_filename, nullptr, nullptr) >= 0 &&
              avformat_find_stream_info(j->input, nullptr) >= 0;
    if (ok) {
        // With no format given, FFmpeg chooses the container from the file name, so the extension
        // decides it.
        avformat_alloc_output_context2(&j->output, nullptr, nullptr, out_filename);
        ok = j->output != nullptr;
    }
    for (unsigned i = 0; ok && i < j->input->nb_streams; ++i) {
        AVCodecParameters *par = j->input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO &&
            par->codec_type != AVMEDIA_TYPE_SUBTITLE) {
            // Dropped streams still take a slot, which keeps the map indexed by input stream:
            // video, data, audio gives 0, -1, 1.
            j->streamMap.push_back(-1);
            continue;
        }
        AVStream *stream = avformat_new_stream(j->output, nullptr);
        ok = stream && avcodec_parameters_copy(stream->codecpar, par) >= 0;
        if (ok) {
            // The tag belongs to the input's container; zero lets the muxer choose one that fits
            // its own.
            stream->codecpar->codec_tag = 0;
            stream->time_base = j->input->streams[i]->time_base;
            j->streamMap.push_back(stream->index);
        }
    }
    if (!ok) {
        blog(LOG_WARNING, "remux: cannot read the input or choose the output format");
        media_remux_job_destroy(j);
        return false;
    }
    struct stat st;
    j->inputSize = stat(in_filename, &st) == 0 ? int64_t(st.st_size) : 0;
    *job = j;
    return true;
}

bool media_remux_job_process(media_remux_job_t *job, media_remux_cancel_callback callback,
                             void *data)
{
    if (!job || !job->output)
        return false;
    // A missing callback means carry on; a callback returning false asks for a stop.
    auto report = [&](float percent) { return !callback || callback(data, percent); };
    // Asked before the output is opened, so a stop here leaves an existing file at that path
    // untouched.
    if (!report(0.0f))
        return false;
    if (avio_open(&job->output->pb, job->outPath.c_str(), AVIO_FLAG_WRITE) < 0) {
        blog(LOG_WARNING, "remux: cannot open the output file");
        return false;
    }
    if (avformat_write_header(job->output, nullptr) < 0) {
        blog(LOG_WARNING, "remux: the output container cannot hold these streams");
        avio_closep(&job->output->pb);
        unlink(job->outPath.c_str());
        return false;
    }
    AVPacket *packet = av_packet_alloc();
    bool ok = true, cancelled = false;
    int lastPercent = 0;
    while (ok && av_read_frame(job->input, packet) >= 0) {
        const int in = packet->stream_index;
        // A stream that turns up during reading has an index past the map and is dropped too.
        const int out = in < int(job->streamMap.size()) ? job->streamMap[size_t(in)] : -1;
        if (out >= 0) {
            // Read now, because the field is reset below and the write call takes over the
            // packet's contents.
            const int64_t position = packet->pos;
            // Writing the header may have changed the output stream's time base, so the scale is
            // taken from the stream itself and not from the value set at creation.
            av_packet_rescale_ts(packet, job->input->streams[in]->time_base,
                                 job->output->streams[out]->time_base);
            packet->stream_index = out;
            packet->pos = -1;
            ok = av_interleaved_write_frame(job->output, packet) >= 0;
            if (position > 0 && job->inputSize > 0) {
                // Byte position stands in for progress: 5,000,000 of 20,000,000 bytes gives 25.
                // Only rising values below 100 are reported, since packet positions can jump back
                // and 100 is kept for after the trailer.
                int percent = int(position * 100 / job->inputSize);
                if (percent > lastPercent && percent < 100) {
                    lastPercent = percent;
                    if (!report(float(percent)))
                        ok = false, cancelled = true;
                }
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Runs after a stop or a write error as well, because a header was written and the muxer has
    // state to free.
    if (av_write_trailer(job->output) < 0)
        ok = false;
    avio_closep(&job->output->pb);
    // A stop asked for at the very end still counts as a stop.
    if (ok && report(100.0f))
        return true;
    if (ok)
        cancelled = true;
    if (!cancelled)
        blog(LOG_WARNING, "remux: writing the output file failed");
    // A half-written file would pass for a finished one.
    unlink(job->outPath.c_str());
    return false;
}

void media_remux_job_destroy(media_remux_job_t *job)
{
    if (!job)
        return;
    if (job->input)
        avformat_close_input(&job->input);
    if (job->output) {
        // Freeing the context doesn't close its file. After a run the pointer is already null, so
        // nothing is closed twice.
        if (job->output->pb)
            avio_closep(&job->output->pb);
        avformat_free_context(job->output);
    }
    delete job;
}
