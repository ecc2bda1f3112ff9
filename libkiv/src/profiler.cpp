/*
 * Times named, nested sections and sums them in one tree shared by all threads, which can be
 * copied, logged or saved as gzip-compressed CSV. profile_start finds the node under the enclosing
 * section and pushes an entry on the calling thread's own stack; profile_end pops it and adds the
 * elapsed time. One mutex guards the tree, the enabled flag and the generation, while the
 * thread-local stacks need no lock. Reports work on a snapshot, so slow output does not hold up
 * the sections being timed.
 */
#include "util/profiler.h"
#include "util/base.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

struct TimeStats {
    uint64_t count = 0;
    uint64_t total_ns = 0;
    uint64_t min_ns = 0;
    uint64_t max_ns = 0;

    void add(uint64_t ns)
    {
        // The first sample sets both limits; compared with the initial 0, the minimum would stay
        // 0. Samples 5, 3 and 8 give min 3, max 8 and total 16.
        min_ns = count ? std::min(min_ns, ns) : ns;
        max_ns = count ? std::max(max_ns, ns) : ns;
        total_ns += ns;
        ++count;
    }
    double avg_ns() const { return count ? double(total_ns) / double(count) : 0.0; }
};

struct Section {
    explicit Section(std::string n) : name(std::move(n)) {}
    std::string name;
    TimeStats duration;
    // Roots only: the time between two starts.
    uint64_t expected_between_ns = 0;
    uint64_t last_start_ns = 0;
    TimeStats between;
    // Held by pointer so that a Section keeps its address when the vector grows: open sections on
    // the threads' stacks point straight at it.
    std::vector<std::unique_ptr<Section>> children;

    // Copies the whole subtree. The caller holds the profiler mutex when the source is the live
    // tree.
    std::unique_ptr<Section> copy() const
    {
        auto out = std::make_unique<Section>(name);
        out->duration = duration;
        out->expected_between_ns = expected_between_ns;
        out->last_start_ns = last_start_ns;
        out->between = between;
        for (const auto &child : children)
            out->children.push_back(child->copy());
        return out;
    }
};

// Compares the text of the names, not their addresses, and looks at one level only: the same name
// under two parents gives two nodes. The live tree may be searched only with the mutex held.
Section *find_or_add(std::vector<std::unique_ptr<Section>> &list, const char *name)
{
    for (auto &section : list)
        if (section->name == name)
            return section.get();
    list.push_back(std::make_unique<Section>(name));
    return list.back().get();
}

struct Profiler {
    std::mutex mutex;
    bool enabled = false;
    uint64_t generation = 1; // changes when recorded data is dropped
    std::vector<std::unique_ptr<Section>> roots;
};

Profiler &profiler()
{
    static Profiler instance;
    return instance;
}

struct OpenSection {
    // A copy, so the caller's string need not outlive profile_start.
    std::string name;
    Section *section; // NULL when not recorded
    // section may be followed only while this equals the profiler's generation; after
    // profiler_free the pointer is stale.
    uint64_t generation;
    uint64_t start_ns;
};

// Each thread nests on its own, so its outermost section is a root. Threads that use the same root
// name add to the same node.
thread_local std::vector<OpenSection> t_open_sections;

uint64_t profiler_now_ns()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

double ms(double ns)
{
    return ns / 1e6;
}

} // namespace

struct profiler_name_store {
    std::mutex mutex;
    // Adding at the end of a deque does not move the strings already in it, so pointers handed out
    // by profile_store_name stay valid until the store is freed.
    std::deque<std::string> names;
};

profiler_name_store_t *profiler_name_store_create(void)
{
    return new profiler_name_store;
}

void profiler_name_store_free(profiler_name_store_t *store)
{
    delete store;
}

const char *profile_store_name(profiler_name_store_t *store, const char *format, ...)
{
    if (!store || !format)
        return nullptr;
    va_list args, measure;
    va_start(args, format);
    // The arguments are walked twice, once to measure and once to write, and a va_list cannot be
    // reused after the first pass.
    va_copy(measure, args);
    int needed = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // needed leaves out the terminating null, which the second vsnprintf puts in the place
    // std::string keeps for it. A formatting error gives an empty name.
    std::string name(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
    if (needed > 0)
        vsnprintf(name.data(), name.size() + 1, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(store->mutex);
    store->names.push_back(std::move(name));
    return store->names.back().c_str();
}

void profiler_start(void)
{
    std::lock_guard<std::mutex> lock(profiler().mutex);
    profiler().enabled = true;
}

// Keeps what was recorded. A section that is still open when its end comes with the profiler
// stopped is not counted.
void profiler_stop(void)
{
    std::lock_guard<std::mutex> lock(profiler().mutex);
    profiler().enabled = false;
}

void profiler_free(void)
{
    Profiler &p = profiler();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.enabled = false;
    p.roots.clear();
    // Marks the pointers in all open sections as stale. profile_start and profile_end compare this
    // number before they touch a node.
    ++p.generation;
}

void profile_register_root(const char *name, uint64_t expected_time_between_calls)
{
    if (!name)
        return;
    Profiler &p = profiler();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Creates the root ahead of its first start, even while the profiler is stopped; registering
    // again replaces the expected time.
    find_or_add(p.roots, name)->expected_between_ns = expected_time_between_calls;
}

void profile_start(const char *name)
{
    if (!name)
        return;
    uint64_t start = profiler_now_ns();
    Profiler &p = profiler();
    Section *section = nullptr;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        generation = p.generation;
        if (p.enabled) {
            if (t_open_sections.empty()) {
                section = find_or_add(p.roots, name);
                // Zero means that this root has not started yet, so the first start records no
                // interval. Starts at 100 ms and 116 ms add one interval of 16 ms.
                if (section->last_start_ns)
                    section->between.add(start - section->last_start_ns);
                section->last_start_ns = start;
            } else {
                const OpenSection &parent = t_open_sections.back();
                // If the parent was not recorded, or its node was dropped since, this section is
                // not recorded either; it does not turn into a root.
                if (parent.section && parent.generation == generation)
                    section = find_or_add(parent.section->children, name);
            }
        }
    }
    // Pushed even when nothing is recorded, so that the matching profile_end finds its entry and
    // the nesting stays right if the profiler is switched on in between.
    t_open_sections.push_back({name, section, generation, start});
}

void profile_end(const char *name)
{
    if (!name)
        return;
    // Read before the mutex is taken, so waiting for it here does not count as section time.
    uint64_t end = profiler_now_ns();
    auto &open = t_open_sections;
    // Searches from the innermost section outwards, so with a recursive name the latest start is
    // closed. An end without a start is ignored.
    auto match = std::find_if(open.rbegin(), open.rend(), [&](const OpenSection &s) { return s.name == name; });
    if (match == open.rend())
        return;
    // Sections left open inside the closed one end with it.
    std::vector<OpenSection> closed(std::next(match).base(), open.end());
    // std::next(match).base() is the forward iterator to the matched entry itself. With A, B and C
    // open, ending B removes B and C and leaves A. This happens before the enabled test so that
    // the stack stays right while stopped.
    open.erase(std::next(match).base(), open.end());
    Profiler &p = profiler();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.enabled)
        return;
    for (const OpenSection &section : closed)
        if (section.section && section.generation == p.generation)
            section.section->duration.add(end - section.start_ns);
}

struct profiler_snapshot {
    std::vector<std::unique_ptr<Section>> roots;
};

profiler_snapshot_t *profile_snapshot_create(void)
{
    auto *snap = new profiler_snapshot;
    Profiler &p = profiler();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (const auto &root : p.roots)
        snap->roots.push_back(root->copy());
    return snap;
}

void profile_snapshot_free(profiler_snapshot_t *snap)
{
    delete snap;
}

namespace {

void print_section(const Section &s, int depth)
{
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    blog(LOG_INFO, "%s%s: min=%.3f ms, avg=%.3f ms, max=%.3f ms, calls=%llu", indent.c_str(), s.name.c_str(),
         ms(double(s.duration.min_ns)), ms(s.duration.avg_ns()), ms(double(s.duration.max_ns)),
         static_cast<unsigned long long>(s.duration.count));
    for (const auto &child : s.children)
        print_section(*child, depth + 1);
}

std::string csv_field(const std::string &text)
{
    // Quotes inside the name are doubled and the whole is quoted, so a comma in a name does not
    // split the field: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

void csv_rows(const Section &s, int &next_id, int parent_id, int depth, std::string &out)
{
    // Ids are given in the order of the walk, parent before children: a root with two children
    // gives 1, 2 and 3, the latter two with parent_id 1. next_id is shared by reference, so the
    // numbers run on into the next root.
    int id = next_id++;
    char numbers[512];
    snprintf(numbers, sizeof(numbers), "%d,%d,%s,%d,%llu,%llu,%llu,%llu,%.0f,%llu,%llu,%.0f,%llu\n", id, parent_id,
             csv_field(s.name).c_str(), depth, static_cast<unsigned long long>(s.duration.count),
             static_cast<unsigned long long>(s.duration.total_ns),
             static_cast<unsigned long long>(s.duration.min_ns),
             static_cast<unsigned long long>(s.duration.max_ns), s.duration.avg_ns(),
             static_cast<unsigned long long>(s.expected_between_ns),
             static_cast<unsigned long long>(s.between.min_ns), s.between.avg_ns(),
             static_cast<unsigned long long>(s.between.max_ns));
    out += numbers;
    for (const auto &child : s.children)
        csv_rows(*child, next_id, id, depth + 1, out);
}

} // namespace

void profiler_print(profiler_snapshot_t *snap)
{
    if (!snap)
        return;
    blog(LOG_INFO, "== Profiler Results =============================");
    for (const auto &root : snap->roots)
        print_section(*root, 0);
    blog(LOG_INFO, "=================================================");
}

void profiler_print_time_between_calls(profiler_snapshot_t *snap)
{
    if (!snap)
        return;
    blog(LOG_INFO, "== Profiler Time Between Calls ==================");
    for (const auto &root : snap->roots) {
        // A root started fewer than two times has no interval to show.
        if (!root->between.count)
            continue;
        blog(LOG_INFO, "%s: min=%.3f ms, avg=%.3f ms, max=%.3f ms, expected=%.3f ms, intervals=%llu",
             root->name.c_str(), ms(double(root->between.min_ns)), ms(root->between.avg_ns()),
             ms(double(root->between.max_ns)), ms(double(root->expected_between_ns)),
             static_cast<unsigned long long>(root->between.count));
    }
    blog(LOG_INFO, "=================================================");
}

bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *filename)
{
    if (!snap || !filename || !*filename)
        return false;
    // The column order has to match the values that csv_rows prints.
    std::string csv = "id,parent_id,name,depth,calls,total_ns,min_ns,max_ns,avg_ns,"
                      "expected_between_calls_ns,between_calls_min_ns,between_calls_avg_ns,"
                      "between_calls_max_ns\n";
    // Starts at 1 because a parent_id of 0 marks a root.
    int next_id = 1;
    for (const auto &root : snap->roots)
        csv_rows(*root, next_id, 0, 0, csv);

    gzFile file = gzopen(filename, "wb");
    if (!file)
        return false;
    bool ok = gzwrite(file, csv.data(), static_cast<unsigned>(csv.size())) == static_cast<int>(csv.size());
    // gzclose writes out what is still buffered, so its result counts as well. It stands first so
    // that the file is closed even after a failed write.
    ok = gzclose(file) == Z_OK && ok;
    return ok;
}
