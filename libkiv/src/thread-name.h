/* Names the calling thread, so that per-thread figures (top -H,
 * /proc/<pid>/task/<tid>/comm) tell the engine's threads apart. */
#pragma once

#include <pthread.h>

#include <cstring>

namespace engine {

inline void name_current_thread(const char *name)
{
    // The kernel keeps 15 characters and the terminating zero.
    char kept[16] = {};
    std::strncpy(kept, name, sizeof(kept) - 1);
    pthread_setname_np(pthread_self(), kept);
}

} // namespace engine
