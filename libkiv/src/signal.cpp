#include "callback/signal.h"
#include "signal-decl.h"
#include "util/base.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

/* Emission never holds the handler's lock while a callback runs: it takes a
 * snapshot of the connection list (lists are copy-on-write) and, around each
 * call, records the calling thread on the connection. Disconnecting marks the
 * connection removed, so no new call starts, and waits until no *other*
 * thread is inside it. A callback may therefore disconnect itself or others,
 * and a callback that waits for a thread which is busy (dis)connecting other
 * connections does not deadlock. */

namespace {

struct Connection {
    signal_callback_t callback = nullptr;
    global_signal_callback_t global_callback = nullptr;
    void *data = nullptr;
    bool holds_ref = false;
    // Guarded by the handler's mutex.
    bool removed = false;
    std::vector<std::thread::id> running;
};

using ConnectionPtr = std::shared_ptr<Connection>;
using ConnectionList = std::vector<ConnectionPtr>;
using ConnectionListPtr = std::shared_ptr<const ConnectionList>;

// The names of one declaration array. Every source declares the same long
// list; the names are read once and shared instead of copied per handler.
struct DeclaredNames {
    std::vector<std::string> decls; // the declarations they were read from
    std::set<std::string, std::less<>> names;
};
using DeclaredNamesPtr = std::shared_ptr<const DeclaredNames>;

} // namespace

struct signal_handler {
    std::atomic<long> refs { 1 };
    std::mutex mutex;
    std::condition_variable call_finished;
    // Signals with connections, or declared one by one.
    std::map<std::string, ConnectionListPtr, std::less<>> signals;
    // Signals declared by whole arrays; entered in signals once connected.
    // Most handlers take one array: it is kept without a list of its own.
    DeclaredNamesPtr first_declared;
    std::vector<DeclaredNamesPtr> more_declared;
    ConnectionListPtr globals;
};

namespace {

ConnectionListPtr with_added(const ConnectionListPtr &list, ConnectionPtr connection)
{
    auto copy = list ? std::make_shared<ConnectionList>(*list) : std::make_shared<ConnectionList>();
    copy->push_back(std::move(connection));
    return copy;
}

template <typename Match> ConnectionPtr take_out(ConnectionListPtr &list, Match matches)
{
    if (!list)
        return nullptr;
    auto found = std::find_if(list->begin(), list->end(), matches);
    if (found == list->end())
        return nullptr;
    ConnectionPtr connection = *found;
    auto copy = std::make_shared<ConnectionList>();
    copy->reserve(list->size() - 1);
    for (const auto &other : *list)
        if (other != connection)
            copy->push_back(other);
    list = std::move(copy);
    return connection;
}

// Called with the lock held.
bool declared_in_arrays(const signal_handler_t *handler, const std::string_view &name)
{
    auto has = [&](const DeclaredNamesPtr &set) { return set->names.find(name) != set->names.end(); };
    return (handler->first_declared && has(handler->first_declared))
        || std::any_of(handler->more_declared.begin(), handler->more_declared.end(), has);
}

bool same_decls(const DeclaredNames &names, const char *const *decls)
{
    size_t i = 0;
    for (; decls[i]; ++i)
        if (i >= names.decls.size() || names.decls[i] != decls[i])
            return false;
    return i == names.decls.size();
}

// The names of a declaration array; NULL when one is malformed or named twice.
DeclaredNamesPtr read_names(const char *const *decls)
{
    auto names = std::make_shared<DeclaredNames>();
    for (const char *const *decl = decls; *decl; ++decl) {
        std::string name = kiv::decl_name(*decl);
        if (name.empty() || !names->names.insert(std::move(name)).second)
            return nullptr;
        names->decls.emplace_back(*decl);
    }
    return names;
}

// The shared names of a declaration array, cached by the array's address.
// Unless the array is constant, the cache is checked against its text, so
// that a reused address with other declarations reads anew.
DeclaredNamesPtr names_of(const char *const *decls, bool constant)
{
    static std::mutex mutex;
    static std::map<const char *const *, DeclaredNamesPtr> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto &cached = cache[decls];
    if (!cached || !(constant || same_decls(*cached, decls)))
        cached = read_names(decls);
    return cached;
}

template <typename Match> bool contains(const ConnectionListPtr &list, Match matches)
{
    return list && std::any_of(list->begin(), list->end(), matches);
}

// Called with the lock held: stops new calls and waits for other threads' calls.
void retire(signal_handler_t *handler, std::unique_lock<std::mutex> &lock, Connection &connection)
{
    connection.removed = true;
    const auto self = std::this_thread::get_id();
    handler->call_finished.wait(lock, [&] {
        return std::all_of(connection.running.begin(), connection.running.end(),
            [&](std::thread::id id) { return id == self; });
    });
}

bool begin_call(signal_handler_t *handler, Connection &connection)
{
    std::lock_guard<std::mutex> lock(handler->mutex);
    if (connection.removed)
        return false;
    connection.running.push_back(std::this_thread::get_id());
    return true;
}

void end_call(signal_handler_t *handler, Connection &connection)
{
    std::lock_guard<std::mutex> lock(handler->mutex);
    auto &running = connection.running;
    running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
    if (connection.removed)
        handler->call_finished.notify_all();
}

void connect(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data,
    bool holds_ref)
{
    if (!handler || !signal || !callback)
        return;
    std::lock_guard<std::mutex> lock(handler->mutex);
    auto entry = handler->signals.find(signal);
    if (entry == handler->signals.end()) {
        // Lenient: objects may raise signals they never declared.
        if (!declared_in_arrays(handler, signal))
            blog(LOG_DEBUG, "signal_handler_connect: signal '%s' not declared", signal);
        entry = handler->signals.emplace(signal, nullptr).first;
    }
    auto same = [&](const ConnectionPtr &c) { return c->callback == callback && c->data == data; };
    if (contains(entry->second, same))
        return;
    auto connection = std::make_shared<Connection>();
    connection->callback = callback;
    connection->data = data;
    connection->holds_ref = holds_ref;
    if (holds_ref)
        handler->refs.fetch_add(1);
    entry->second = with_added(entry->second, std::move(connection));
}

} // namespace

signal_handler_t *signal_handler_create(void)
{
    return new signal_handler;
}

void signal_handler_destroy(signal_handler_t *handler)
{
    signal_handler_release(handler);
}

void signal_handler_addref(signal_handler_t *handler)
{
    if (handler)
        handler->refs.fetch_add(1);
}

void signal_handler_release(signal_handler_t *handler)
{
    if (handler && handler->refs.fetch_sub(1) == 1)
        delete handler;
}

bool signal_handler_add(signal_handler_t *handler, const char *signal_decl)
{
    const std::string name = kiv::decl_name(signal_decl);
    if (!handler || name.empty()) {
        blog(LOG_ERROR, "signal_handler_add: bad declaration '%s'",
            signal_decl ? signal_decl : "(null)");
        return false;
    }
    std::lock_guard<std::mutex> lock(handler->mutex);
    if (declared_in_arrays(handler, name))
        return false;
    return handler->signals.emplace(name, nullptr).second;
}

namespace {

bool add_array(signal_handler_t *handler, const char *const *signal_decls, bool constant)
{
    if (handler && signal_decls) {
        if (DeclaredNamesPtr names = names_of(signal_decls, constant)) {
            std::lock_guard<std::mutex> lock(handler->mutex);
            const bool fresh = (handler->signals.empty() && !handler->first_declared)
                || std::none_of(names->names.begin(), names->names.end(),
                    [&](const std::string &name) {
                        return handler->signals.count(name) || declared_in_arrays(handler, name);
                    });
            if (fresh) {
                if (!handler->first_declared)
                    handler->first_declared = std::move(names);
                else
                    handler->more_declared.push_back(std::move(names));
                return true;
            }
        }
    }
    bool all_added = true;
    for (; signal_decls && *signal_decls; ++signal_decls)
        all_added = signal_handler_add(handler, *signal_decls) && all_added;
    return all_added;
}

} // namespace

bool signal_handler_add_array(signal_handler_t *handler, const char *const *signal_decls)
{
    return add_array(handler, signal_decls, false);
}

bool kiv::signal_handler_add_constant_array(
    signal_handler_t *handler, const char *const *signal_decls)
{
    return add_array(handler, signal_decls, true);
}

void signal_handler_connect(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
    connect(handler, signal, callback, data, false);
}

void signal_handler_connect_ref(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
    connect(handler, signal, callback, data, true);
}

void signal_handler_disconnect(
    signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
    if (!handler || !signal)
        return;
    ConnectionPtr connection;
    {
        std::unique_lock<std::mutex> lock(handler->mutex);
        auto entry = handler->signals.find(signal);
        if (entry == handler->signals.end())
            return;
        connection = take_out(entry->second,
            [&](const ConnectionPtr &c) { return c->callback == callback && c->data == data; });
        if (!connection)
            return;
        retire(handler, lock, *connection);
    }
    if (connection->holds_ref)
        signal_handler_release(handler); // may be the last reference
}

void signal_handler_connect_global(
    signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
    if (!handler || !callback)
        return;
    std::lock_guard<std::mutex> lock(handler->mutex);
    auto same
        = [&](const ConnectionPtr &c) { return c->global_callback == callback && c->data == data; };
    if (contains(handler->globals, same))
        return;
    auto connection = std::make_shared<Connection>();
    connection->global_callback = callback;
    connection->data = data;
    handler->globals = with_added(handler->globals, std::move(connection));
}

void signal_handler_disconnect_global(
    signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
    if (!handler)
        return;
    std::unique_lock<std::mutex> lock(handler->mutex);
    ConnectionPtr connection = take_out(handler->globals,
        [&](const ConnectionPtr &c) { return c->global_callback == callback && c->data == data; });
    if (connection)
        retire(handler, lock, *connection);
}

void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *cd)
{
    if (!handler || !signal)
        return;
    calldata_t empty;
    calldata_init(&empty);
    if (!cd)
        cd = &empty;

    // A callback may drop the last outside reference (disconnecting a
    // connect_ref connection); keep the handler alive until the end.
    signal_handler_addref(handler);
    ConnectionListPtr connections, globals;
    {
        std::lock_guard<std::mutex> lock(handler->mutex);
        // Measured once rather than at each comparison of the lookup.
        auto entry = handler->signals.find(std::string_view(signal));
        if (entry != handler->signals.end())
            connections = entry->second;
        globals = handler->globals;
    }
    if (connections)
        for (const auto &connection : *connections) {
            if (!begin_call(handler, *connection))
                continue;
            connection->callback(connection->data, cd);
            end_call(handler, *connection);
        }
    if (globals)
        for (const auto &connection : *globals) {
            if (!begin_call(handler, *connection))
                continue;
            connection->global_callback(connection->data, signal, cd);
            end_call(handler, *connection);
        }
    signal_handler_release(handler);
    calldata_free(&empty);
}
