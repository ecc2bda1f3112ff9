/* Signal handlers: named signals with callbacks taking calldata.
 * Signals are delivered synchronously on the thread that raises them (any
 * thread); no lock of the handler is held while a callback runs. Once
 * signal_handler_disconnect returns, no call of that callback is running or
 * will start, except the caller's own call when a callback disconnects
 * itself. Disconnect waits for calls of that connection running on other
 * threads, so it must not be called for a connection whose running callback
 * waits for the disconnecting thread. Callbacks may connect and disconnect
 * (themselves or others) and raise signals. */
#pragma once

#include "calldata.h"

KIV_BEGIN_DECLS

typedef void (*signal_callback_t)(void *data, calldata_t *cd);

EXPORT signal_handler_t *signal_handler_create(void);
/* Drops the creator's reference; the handler goes away with its last one. */
EXPORT void signal_handler_destroy(signal_handler_t *handler);
EXPORT void signal_handler_addref(signal_handler_t *handler);
EXPORT void signal_handler_release(signal_handler_t *handler);

/* Declares a signal ("void name(ptr source)" style declarations accepted);
 * false for a declaration without a name or a signal declared already.
 * Connecting to an undeclared signal declares it (with a debug log line). */
EXPORT bool signal_handler_add(signal_handler_t *handler, const char *signal_decl);
EXPORT bool signal_handler_add_array(signal_handler_t *handler, const char *const *signal_decls);

/* A second connection with the same callback and data is ignored. */
EXPORT void signal_handler_connect(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data);
/* Same, and the connection holds a reference on the handler until disconnected. */
EXPORT void signal_handler_connect_ref(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data);
/* Removes the connection matching all four arguments (a no-op when none does). */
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
