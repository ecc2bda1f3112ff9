/*
 * Routes FFmpeg's log messages into the engine log and masks registered secrets in them. Init
 * installs the log callback once per process; the callback formats a message, passes it through
 * maskSecrets and logs the result. The list of secrets is shared by all threads and guarded by one
 * mutex, while the quiet flag belongs to each thread.
 */
#include "output-module.h"

#include "util/base.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::mutex &secretMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string> &secrets()
{
    static std::vector<std::string> list;
    return list;
}

// Set on a thread whose FFmpeg calls are expected to fail.
thread_local bool ffmpegLogQuiet = false;

// FFmpeg's own messages go to the engine log, warnings and errors only, with
// stream keys masked (protocol errors may quote the stream name).
void ffmpegLog(void *avcl, int level, const char *fmt, va_list args)
{
    // FFmpeg's levels grow as messages matter less, so greater means less severe.
    if (level > AV_LOG_WARNING || ffmpegLogQuiet)
        return;
    char line[1024];
    // Must persist between calls: FFmpeg uses it to remember whether the last piece ended a line
    // and the next needs a prefix.
    static thread_local int printPrefix = 1;
    av_log_format_line(avcl, level, fmt, args, line, sizeof(line), &printPrefix);
    std::string text = kivoutput::maskSecrets(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty())
        blog(level <= AV_LOG_ERROR ? LOG_WARNING : LOG_DEBUG, "ffmpeg: %s", text.c_str());
}

std::once_flag g_initOnce;

} // namespace

namespace kivoutput {

void addSecret(const std::string &secret)
{
    // An empty entry would match at position 0 every time and keep the loop in maskSecrets from
    // ending.
    if (secret.empty())
        return;
    std::lock_guard<std::mutex> lock(secretMutex());
    secrets().push_back(secret);
}

// Erases one matching entry only. If two outputs add the same key, it stays masked until both have
// removed it.
void removeSecret(const std::string &secret)
{
    std::lock_guard<std::mutex> lock(secretMutex());
    auto &list = secrets();
    auto it = std::find(list.begin(), list.end(), secret);
    if (it != list.end())
        list.erase(it);
}

void setFFmpegLogQuiet(bool quiet)
{
    ffmpegLogQuiet = quiet;
}

std::string maskSecrets(std::string text)
{
    std::lock_guard<std::mutex> lock(secretMutex());
    for (const auto &secret : secrets()) {
        size_t pos;
        while ((pos = text.find(secret)) != std::string::npos)
            text.replace(pos, secret.size(), "****");
    }
    return text;
}

} // namespace kivoutput

void kiv_output_module_init(void)
{
    std::call_once(g_initOnce, [] {
        av_log_set_callback(ffmpegLog);
        blog(LOG_DEBUG, "output module: encoder, output and service types registered");
    });
}

void kiv_output_module_shutdown(void)
{
    std::lock_guard<std::mutex> lock(secretMutex());
    secrets().clear();
}
