/*
 * Routes log messages to a single process-wide handler, which is a console writer until another is
 * set. Handler and parameter are swapped as a pair under a mutex; logging copies the pair and
 * calls it after unlocking, so a handler may itself log or install another.
 */
#include "util/base.h"

#include <cstdio>
#include <mutex>

namespace {

void console_log_handler(int lvl, const char *msg, va_list args, void *)
{
    char text[8192];
    // Messages longer than 8191 characters are cut.
    vsnprintf(text, sizeof(text), msg, args);
    const char *prefix = lvl <= LOG_ERROR ? "error: " : lvl <= LOG_WARNING ? "warning: " : "";
    FILE *out = lvl <= LOG_WARNING ? stderr : stdout;
    fprintf(out, "%s%s\n", prefix, text);
    fflush(out);
}

std::mutex g_handler_mutex;
log_handler_t g_handler = console_log_handler;
void *g_handler_param = nullptr;

} // namespace

void base_get_log_handler(log_handler_t *handler, void **param)
{
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    if (handler)
        *handler = g_handler;
    if (param)
        *param = g_handler_param;
}

void base_set_log_handler(log_handler_t handler, void *param)
{
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    // A null handler restores the console writer and drops the parameter with it.
    g_handler = handler ? handler : console_log_handler;
    g_handler_param = handler ? param : nullptr;
}

void blogva(int log_level, const char *format, va_list args)
{
    log_handler_t handler;
    void *param;
    base_get_log_handler(&handler, &param);
    handler(log_level, format ? format : "", args, param);
}

void blog(int log_level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    blogva(log_level, format, args);
    va_end(args);
}
