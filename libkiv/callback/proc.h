/* Procedure handlers: named synchronous calls with calldata arguments. */
#pragma once

#include "calldata.h"

KIV_BEGIN_DECLS

typedef void (*proc_handler_proc_t)(void *data, calldata_t *cd);

EXPORT proc_handler_t *proc_handler_create(void);
EXPORT void proc_handler_destroy(proc_handler_t *handler);
EXPORT void proc_handler_add(
    proc_handler_t *handler, const char *decl_string, proc_handler_proc_t proc, void *data);
/* Synchronous; false for an unknown name. */
EXPORT bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params);

KIV_END_DECLS
