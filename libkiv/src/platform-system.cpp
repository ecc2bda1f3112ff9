/*
 * Reports time, free disk space, core counts and resident memory from the steady clock, libc calls
 * and /proc, and measures CPU use between two queries. Process-wide atomic overrides are looked at
 * first by the time, disk space and core count functions, so fixed values can be put in their
 * place. The CPU usage measurement bypasses them and reads the real clock and processor count.
 * Usage and inhibition objects live on the heap from their start or create call to their destroy
 * call.
 */
#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// The switch is separate from the value because any number, 0 included, is a valid forced time.
std::atomic<bool> g_time_override{false};
std::atomic<uint64_t> g_time_override_ns{0};
// Negative means no override, which leaves 0 free to stand for a full disk.
std::atomic<int64_t> g_free_space_override{-1};
std::atomic<int> g_physical_override{0};
std::atomic<int> g_logical_override{0};

uint64_t steady_ns()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t process_cpu_ns()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

int online_processors()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure. Falling back to 1 also keeps os_cpu_usage_info_query from
    // dividing by zero.
    return count > 0 ? static_cast<int>(count) : 1;
}

// Distinct (package, core) pairs of the online processors; 0 when unknown.
int count_physical_cores()
{
    std::set<std::pair<std::string, std::string>> cores;
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, package, core;
    auto value_of = [](const std::string &l) {
        size_t colon = l.find(':');
        return colon == std::string::npos ? std::string() : l.substr(l.find_first_not_of(" \t", colon + 1));
    };
    // /proc/cpuinfo has one block per logical processor, ended by an empty line. Hardware threads
    // of one core repeat the same pair and the set keeps it once: eight blocks with core ids 0 to
    // 3, each twice in one package, count as 4. Blocks without a core id add nothing.
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("physical id", 0) == 0)
            package = value_of(line);
        else if (line.rfind("core id", 0) == 0)
            core = value_of(line);
        else if (line.empty() && !core.empty()) {
            cores.emplace(package, core);
            package.clear();
            core.clear();
        }
    }
    // Covers a last block that no empty line follows.
    if (!core.empty())
        cores.emplace(package, core);
    return static_cast<int>(cores.size());
}

} // namespace

uint64_t os_gettime_ns(void)
{
    if (g_time_override.load())
        return g_time_override_ns.load();
    return steady_ns();
}

void os_set_gettime_override(bool active, uint64_t ns)
{
    // The value is stored before the switch, so a reader that sees the override turned on does not
    // pick up the value from before this call.
    g_time_override_ns.store(ns);
    g_time_override.store(active);
}

void os_sleep_ms(uint32_t duration)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(duration));
}

// A null path and a failed statvfs both give 0, the same as a full disk. f_bavail counts the
// blocks open to unprivileged users, which can be fewer than all free ones.
int64_t os_get_free_disk_space(const char *path)
{
    int64_t forced = g_free_space_override.load();
    if (forced >= 0)
        return forced;
    struct statvfs info;
    if (!path || statvfs(path, &info) != 0)
        return 0;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

void os_set_free_disk_space_override(int64_t bytes)
{
    g_free_space_override.store(bytes < 0 ? -1 : bytes);
}

struct os_cpu_usage_info {
    uint64_t last_wall_ns;
    uint64_t last_cpu_ns;
    int processors;
};

os_cpu_usage_info_t *os_cpu_usage_info_start(void)
{
    auto *info = new os_cpu_usage_info;
    info->last_wall_ns = steady_ns();
    info->last_cpu_ns = process_cpu_ns();
    info->processors = online_processors();
    return info;
}

// Measures from the previous query, or from the start call the first time. The share is spread
// over all processors: 2 s of CPU time in 1 s of wall time on 8 processors is 100 * 2 / 1 / 8 = 25
// percent.
double os_cpu_usage_info_query(os_cpu_usage_info_t *info)
{
    if (!info)
        return 0.0;
    uint64_t wall = steady_ns();
    uint64_t cpu = process_cpu_ns();
    uint64_t wall_delta = wall - info->last_wall_ns;
    // process_cpu_ns returns 0 on failure, which can be less than the last reading; the unsigned
    // difference would then wrap to a huge number.
    uint64_t cpu_delta = cpu >= info->last_cpu_ns ? cpu - info->last_cpu_ns : 0;
    // Returns before the stored readings move, so the CPU time so far counts in the next query.
    if (wall_delta == 0)
        return 0.0;
    info->last_wall_ns = wall;
    info->last_cpu_ns = cpu;
    double percent = 100.0 * static_cast<double>(cpu_delta) / static_cast<double>(wall_delta) / info->processors;
    return percent > 100.0 ? 100.0 : percent;
}

void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info)
{
    delete info;
}

uint64_t os_get_proc_resident_size(void)
{
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long size = 0, resident = 0;
    int fields = fscanf(statm, "%llu %llu", &size, &resident);
    fclose(statm);
    if (fields != 2)
        return 0;
    // The second field of statm is in pages: 1000 pages of 4096 bytes give 4096000.
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

int os_get_logical_cores(void)
{
    int forced = g_logical_override.load();
    return forced > 0 ? forced : online_processors();
}

int os_get_physical_cores(void)
{
    int forced = g_physical_override.load();
    if (forced > 0)
        return forced;
    // Counted on the first call without an override and kept for the life of the process, as
    // reading /proc/cpuinfo is slow. The static initialisation is thread-safe.
    static const int physical = [] {
        int counted = count_physical_cores();
        return counted > 0 ? counted : online_processors();
    }();
    return physical;
}

void os_set_core_count_override(int physical, int logical)
{
    g_physical_override.store(physical > 0 ? physical : 0);
    g_logical_override.store(logical > 0 ? logical : 0);
}

struct os_inhibit_info {
    std::string reason;
    bool active = false;
};

os_inhibit_t *os_inhibit_sleep_create(const char *reason)
{
    auto *info = new os_inhibit_info;
    info->reason = reason ? reason : "";
    return info;
}

bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active)
{
    if (!info)
        return false;
    // Only a change is logged; repeating the current state is still a success.
    if (info->active != active) {
        info->active = active;
        blog(LOG_DEBUG, "Sleep inhibition %s (%s)", active ? "on" : "off", info->reason.c_str());
    }
    return true;
}

void os_inhibit_sleep_destroy(os_inhibit_t *info)
{
    // Turned off first so that each logged "on" gets its "off".
    if (info && info->active)
        os_inhibit_sleep_set_active(info, false);
    delete info;
}
