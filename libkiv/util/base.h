/* Engine logging: blog formats a line and hands it to the process-wide handler. */
#pragma once

#include "../kiv-defs.h"
#include <stdarg.h>

KIV_BEGIN_DECLS

typedef void (*log_handler_t)(int lvl, const char *msg, va_list args, void *p);

/* The current handler and its parameter (the console handler unless replaced). */
EXPORT void base_get_log_handler(log_handler_t *handler, void **param);
/* Replaces the handler process-wide; NULL restores the console handler. */
EXPORT void base_set_log_handler(log_handler_t handler, void *param);

EXPORT void blogva(int log_level, const char *format, va_list args);
/* Callable from any thread; never fails. */
EXPORT void blog(int log_level, const char *format, ...) KIV_PRINTF_FORMAT(2, 3);

KIV_END_DECLS
