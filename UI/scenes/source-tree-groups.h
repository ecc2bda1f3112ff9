#pragma once

// The group calls the source list makes on the engine, gathered in one place.

#include <kiv.h>

namespace sourcegroups {

// One entry of a new stacking order: the item and the group it belongs in
// (null for the scene's top level).
using OrderEntry = kiv_sceneitem_order_info;

inline bool IsGroup(kiv_sceneitem_t *item)
{
    return item && kiv_sceneitem_is_group(item);
}

// Members of a group, bottom first.
inline void EnumMembers(kiv_sceneitem_t *group, kiv_scene_enum_items_cb callback, void *param)
{
    kiv_sceneitem_group_enum_items(group, callback, param);
}

// The group's own scene, holding its members.
inline kiv_scene_t *GroupScene(kiv_sceneitem_t *group)
{
    return kiv_sceneitem_group_get_scene(group);
}

// The group of scene that holds item; null for a top-level item.
inline kiv_sceneitem_t *HoldingGroup(kiv_scene_t *scene, kiv_sceneitem_t *item)
{
    return kiv_sceneitem_get_group(scene, item);
}

inline kiv_sceneitem_t *AddGroup(kiv_scene_t *scene, const char *name)
{
    return kiv_scene_add_group(scene, name);
}

inline kiv_sceneitem_t *InsertGroup(kiv_scene_t *scene, const char *name,
                                    kiv_sceneitem_t **items, size_t count)
{
    return kiv_scene_insert_group(scene, name, items, count);
}

inline void Ungroup(kiv_sceneitem_t *group)
{
    kiv_sceneitem_group_ungroup(group);
}

// Restacks the scene bottom first in the order of the entries.
inline void Reorder(kiv_scene_t *scene, OrderEntry *entries, size_t count)
{
    kiv_scene_reorder_items2(scene, entries, count);
}

} // namespace sourcegroups
