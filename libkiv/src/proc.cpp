/*
 * Keeps a table of named callbacks and runs them by name with a calldata argument. The name comes
 * out of a declaration string through kiv::decl_name, and the first procedure added under a name
 * stays. A call copies the entry under the mutex and runs it after release.
 */
#include "callback/proc.h"
#include "signal-decl.h"
#include "util/base.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Procedure {
    proc_handler_proc_t proc;
    void *data;
};

} // namespace

struct proc_handler {
    std::mutex mutex;
    // std::less<> lets find compare against a plain C string without building a std::string.
    std::map<std::string, Procedure, std::less<>> procs;
};

proc_handler_t *proc_handler_create(void)
{
    return new proc_handler;
}

// No other thread may still be using the handler, as its mutex goes with it.
void proc_handler_destroy(proc_handler_t *handler)
{
    delete handler;
}

void proc_handler_add(
    proc_handler_t *handler, const char *decl_string, proc_handler_proc_t proc, void *data)
{
    const std::string name = kiv::decl_name(decl_string);
    if (!handler || !proc || name.empty()) {
        blog(LOG_ERROR, "proc_handler_add: bad declaration '%s'",
            decl_string ? decl_string : "(null)");
        return;
    }
    std::lock_guard<std::mutex> lock(handler->mutex);
    if (!handler->procs.emplace(name, Procedure { proc, data }).second)
        blog(LOG_WARNING, "proc_handler_add: procedure '%s' already exists", name.c_str());
}

bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params)
{
    if (!handler || !name)
        return false;
    Procedure procedure;
    {
        std::lock_guard<std::mutex> lock(handler->mutex);
        auto found = handler->procs.find(name);
        if (found == handler->procs.end())
            return false;
        procedure = found->second;
    }
    // Stands in for null params, so the procedure gets a valid calldata either way; what it stores
    // there is dropped after the call.
    calldata_t empty;
    calldata_init(&empty);
    // The procedure runs unlocked so that it may call other procedures.
    procedure.proc(procedure.data, params ? params : &empty);
    calldata_free(&empty);
    return true;
}
