#pragma once

// The group calls the source list makes on the engine, gathered in one place.
// The engine does not offer groups yet: no item is a group, groups cannot be
// made, and a new stacking order is applied item by item at top level.

#include <kiv.h>

#include "kiv-engine-seam.h"

namespace sourcegroups {

// One entry of a new stacking order: the item and the group it belongs in
// (null for the scene's top level).
struct OrderEntry {
    kiv_sceneitem_t *group;
    kiv_sceneitem_t *item;
};

inline bool IsGroup(kiv_sceneitem_t *item)
{
    return item && engineseam::ItemIsGroup(item);
}

// Members of a group, bottom first.
inline void EnumMembers(kiv_sceneitem_t *group, engineseam::ItemCallback callback, void *param)
{
    engineseam::GroupEnumItems(group, callback, param);
}

// The group's own scene, holding its members.
inline kiv_scene_t *GroupScene(kiv_sceneitem_t *)
{
    return nullptr;
}

// The group of scene that holds item; null for a top-level item.
inline kiv_sceneitem_t *HoldingGroup(kiv_scene_t *, kiv_sceneitem_t *)
{
    return nullptr;
}

inline kiv_sceneitem_t *AddGroup(kiv_scene_t *, const char *)
{
    return nullptr;
}

inline kiv_sceneitem_t *InsertGroup(kiv_scene_t *, const char *, kiv_sceneitem_t **, size_t)
{
    return nullptr;
}

inline void Ungroup(kiv_sceneitem_t *) {}

// Restacks the scene bottom first in the order of the entries.
inline void Reorder(kiv_scene_t *, const OrderEntry *entries, size_t count)
{
    for (size_t i = 0; i < count; i++)
        kiv_sceneitem_set_order_position(entries[i].item, int(i));
}

} // namespace sourcegroups
