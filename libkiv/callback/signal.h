/* Signal handlers: named signals with callbacks taking calldata.
 * Signals are delivered synchronously on the thread that raises them. Once
 * signal_handler_disconnect returns, no call of that callback is running or
 * will start. */
#pragma once

#include "calldata.h"

KIV_BEGIN_DECLS

typedef void (*signal_callback_t)(void *data, calldata_t *cd);

EXPORT signal_handler_t *signal_handler_create(void);
/* Drops the creator's reference; the handler goes away with its last one. */
EXPORT void signal_handler_destroy(signal_handler_t *handler);
EXPORT void signal_handler_addref(signal_handler_t *handler);
EXPORT void signal_handler_release(signal_handler_t *handler);

/* Declares a signal ("void name(ptr source)" style declarations accepted). */
EXPORT bool signal_handler_add(signal_handler_t *handler, const char *signal_decl);
EXPORT bool signal_handler_add_array(signal_handler_t *handler, const char **signal_decls);

EXPORT void signal_handler_connect(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data);
/* Same, and the connection holds a reference on the handler until disconnected. */
EXPORT void signal_handler_connect_ref(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data);
/* Removes the connection matching all four arguments. */
EXPORT void signal_handler_disconnect(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data);
/* Connects to every signal of the handler: callback(data, signal name, cd). */
typedef void (*global_signal_callback_t)(void *data, const char *signal, calldata_t *cd);
EXPORT void signal_handler_connect_global(
    signal_handler_t *handler, global_signal_callback_t callback, void *data);
EXPORT void signal_handler_disconnect_global(
    signal_handler_t *handler, global_signal_callback_t callback, void *data);

EXPORT void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *cd);

KIV_END_DECLS
