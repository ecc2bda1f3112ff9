/* Filter chains of sources: attaching, detaching, ordering, look-up and
 * copying, with the source's "filter_add"/"filter_remove"/"reorder_filters"
 * signals. */
#include "engine-internal.h"

#include "sources/builtin-sources.h"
#include "util/base.h"

#include <algorithm>

namespace {

/* Raises a per-source filter signal carrying "filter"; the filter is held
 * until the signal has gone out. Graph lock held. */
void signal_filter(kiv_source_t *source, kiv_source_t *filter, const char *name)
{
    // This extra reference lets callers drop their own at once. The signal is raised first and the
    // release is passed to engine::deliver after it, so swapping the two could free the filter
    // before a handler has seen it.
    kiv_source_addref(filter);
    engine::signal_source(source, nullptr, name,
                          [filter](calldata_t *cd) { calldata_set_ptr(cd, "filter", filter); });
    engine::deliver([filter] { kiv_source_release(filter); });
}

// A null pointer and a filter whose context is marked invalid both fail here, so the answer also
// covers "cannot be attached".
bool is_filter(const kiv_source_t *source)
{
    return source && source->info.type == KIV_SOURCE_TYPE_FILTER && !source->context.invalid;
}

// Yields -1 when the filter is not in the list, which callers test before they use the result as
// an offset. Graph lock held.
long index_of(const std::vector<kiv_source_t *> &filters, const kiv_source_t *filter)
{
    auto it = std::find(filters.begin(), filters.end(), filter);
    return it == filters.end() ? -1 : long(it - filters.begin());
}

} // namespace

namespace engine {

void release_filters(kiv_source_t *source)
{
    std::vector<kiv_source_t *> filters;
    {
        GraphLock lock;
        // Swapping the list out under the lock leaves the source with no filters, so the releases
        // below can run after the lock is gone. The last release may destroy a filter, and by then
        // none of them points back at this source.
        filters.swap(source->filters);
        for (kiv_source_t *filter : filters)
            filter->filter_parent = nullptr;
    }
    for (kiv_source_t *filter : filters)
        kiv_source_release(filter);
}

std::vector<kiv_source_t *> filter_chain(kiv_source_t *source)
{
    std::vector<kiv_source_t *> chain;
    if (!source)
        return chain;
    GraphLock lock;
    // Each entry carries a new reference that the receiver must release. A filter that no longer
    // yields one is left out, so the result may be shorter than the source's list but can be
    // walked without the graph lock.
    for (kiv_source_t *filter : source->filters)
        if (kiv_source_t *ref = kiv_source_get_ref(filter))
            chain.push_back(ref);
    return chain;
}

void filtered_size(kiv_source_t *source, uint32_t &width, uint32_t &height)
{
    // The size passes through the chain in list order: it starts as the source's base size, and
    // each enabled filter may change what the next one gets. Disabled filters leave it alone, yet
    // their reference still has to be released.
    source_base_size(source, width, height);
    std::vector<kiv_source_t *> chain = filter_chain(source);
    for (kiv_source_t *filter : chain) {
        if (kiv_source_enabled(filter))
            sources::filter_size(filter, width, height);
        kiv_source_release(filter);
    }
}

} // namespace engine

void kiv_source_filter_add(kiv_source_t *source, kiv_source_t *filter)
{
    if (!source || !filter)
        return;
    if (!is_filter(filter) || filter == source) {
        blog(LOG_WARNING, "'%s' is no filter that '%s' can take", filter->name.c_str(),
             source->name.c_str());
        return;
    }
    engine::GraphLock lock;
    // A filter has at most one parent. Adding it again to the same source is a silent no-op
    // without a second entry or signal, while a different parent refuses it with a warning; it
    // must be removed there first.
    if (filter->filter_parent == source)
        return;
    if (filter->filter_parent) {
        blog(LOG_WARNING, "Filter '%s' already belongs to '%s'", filter->name.c_str(),
             filter->filter_parent->name.c_str());
        return;
    }
    // This reference belongs to the list and is given up by kiv_source_filter_remove or
    // release_filters. The caller keeps its own.
    kiv_source_addref(filter);
    source->filters.push_back(filter);
    filter->filter_parent = source;
    signal_filter(source, filter, "filter_add");
}

void kiv_source_filter_remove(kiv_source_t *source, kiv_source_t *filter)
{
    if (!source || !filter)
        return;
    engine::GraphLock lock;
    // The filter has to be in this very source's list; one attached elsewhere is left untouched,
    // and no reference is dropped.
    long index = index_of(source->filters, filter);
    if (index < 0)
        return;
    source->filters.erase(source->filters.begin() + index);
    filter->filter_parent = nullptr;
    signal_filter(source, filter, "filter_remove");
    /* The list's reference goes after the signal, which holds its own. */
    engine::deliver([filter] { kiv_source_release(filter); });
}

void kiv_source_filter_set_order(kiv_source_t *source, kiv_source_t *filter,
                                 enum kiv_order_movement movement)
{
    if (!source || !filter)
        return;
    engine::GraphLock lock;
    auto &filters = source->filters;
    long current = index_of(filters, filter);
    if (current < 0)
        return;
    long last = long(filters.size()) - 1;
    long target = current;
    // Index 0 is the top of a filter chain, so moving up lowers the index. This is the reverse of
    // scene items, where the top is the last index.
    switch (movement) {
    case KIV_ORDER_MOVE_UP:
        target = current - 1;
        break;
    case KIV_ORDER_MOVE_DOWN:
        target = current + 1;
        break;
    case KIV_ORDER_MOVE_TOP:
        target = 0;
        break;
    case KIV_ORDER_MOVE_BOTTOM:
        target = last;
        break;
    }
    // A move past either end is clamped and then counts as no change. With three filters, moving
    // index 2 down gives 3, clamped to 2, so no signal goes out.
    target = std::max(0L, std::min(target, last));
    if (target == current)
        return;
    // The target is the index in the finished list, so it needs no correction after the erase. In
    // [A, B, C], sending A to the bottom has target 2: erasing gives [B, C], inserting at 2 gives
    // [B, C, A].
    filters.erase(filters.begin() + current);
    filters.insert(filters.begin() + target, filter);
    engine::signal_source(source, nullptr, "reorder_filters");
}

void kiv_source_enum_filters(kiv_source_t *source, kiv_source_enum_proc_t callback, void *param)
{
    if (!source || !callback)
        return;
    // Walks a referenced copy, so the callback may add, remove or reorder filters without
    // upsetting the loop. Each filter stays alive until its own callback has returned.
    std::vector<kiv_source_t *> chain = engine::filter_chain(source);
    for (kiv_source_t *filter : chain) {
        callback(source, filter, param);
        kiv_source_release(filter);
    }
}

kiv_source_t *kiv_source_get_filter_by_name(kiv_source_t *source, const char *name)
{
    if (!source || !name)
        return nullptr;
    engine::GraphLock lock;
    // The first match in chain order comes back with a reference the caller must release.
    for (kiv_source_t *filter : source->filters)
        if (filter->name == name)
            return kiv_source_get_ref(filter);
    return nullptr;
}

void kiv_source_copy_filters(kiv_source_t *dst, kiv_source_t *src)
{
    if (!dst || !src || dst == src)
        return;
    std::vector<kiv_source_t *> chain = engine::filter_chain(src);
    for (kiv_source_t *filter : chain) {
        const std::string name = kiv_source_get_name(filter);
        kiv_source_t *existing = kiv_source_get_filter_by_name(dst, name.c_str());
        // A filter name already present on the destination wins and the source's filter is
        // skipped. The look-up returned a reference, which is needed only for this test.
        if (existing) {
            kiv_source_release(existing);
        } else if (kiv_source_t *copy = kiv_source_duplicate(filter, name.c_str(), true)) {
            // The destination takes its own reference, so the one from duplicating is dropped
            // right after. Copies are appended behind the filters already there, in the order of
            // the source's chain.
            kiv_source_filter_add(dst, copy);
            kiv_source_release(copy);
        }
        kiv_source_release(filter);
    }
}

kiv_source_t *kiv_filter_get_parent(const kiv_source_t *filter)
{
    if (!filter)
        return nullptr;
    engine::GraphLock lock;
    // The parent is returned without a reference; it is null once the filter has been removed or
    // its source has let go of its filters.
    return filter->filter_parent;
}
