/* Scenes and scene items. A scene is a source of the type "scene"; its items
 * stack bottom first, each showing one source with its own transform. */
#pragma once

#include "kiv-defs.h"
#include "kiv-source.h"
#include "graphics/matrix4.h"

KIV_BEGIN_DECLS

/* Item alignment bits (0 = centre). */
#define KIV_ALIGN_CENTER 0
#define KIV_ALIGN_LEFT (1 << 0)
#define KIV_ALIGN_RIGHT (1 << 1)
#define KIV_ALIGN_TOP (1 << 2)
#define KIV_ALIGN_BOTTOM (1 << 3)

enum kiv_bounds_type {
    KIV_BOUNDS_NONE = 0,
    KIV_BOUNDS_STRETCH = 1,
    KIV_BOUNDS_SCALE_INNER = 2,
    KIV_BOUNDS_SCALE_OUTER = 3,
    KIV_BOUNDS_SCALE_TO_WIDTH = 4,
    KIV_BOUNDS_SCALE_TO_HEIGHT = 5,
    KIV_BOUNDS_MAX_ONLY = 6,
};

/* enum kiv_order_movement: see kiv-source.h (filters share it). */

enum kiv_scene_duplicate_type {
    KIV_SCENE_DUP_REFS = 0,         /* same sources */
    KIV_SCENE_DUP_COPY = 1,         /* copies of the sources */
    KIV_SCENE_DUP_PRIVATE_REFS = 2, /* private scene, same sources */
    KIV_SCENE_DUP_PRIVATE_COPY = 3, /* private scene, private copies */
};

struct kiv_transform_info {
    struct vec2 pos;
    float rot; /* degrees */
    struct vec2 scale;
    uint32_t alignment;
    enum kiv_bounds_type bounds_type;
    uint32_t bounds_alignment;
    struct vec2 bounds;
};

struct kiv_sceneitem_crop {
    int left;
    int top;
    int right;
    int bottom;
};

/* --- scenes ------------------------------------------------------------ */

/* +ref; raises "source_create". */
EXPORT kiv_scene_t *kiv_scene_create(const char *name);
EXPORT kiv_scene_t *kiv_scene_create_private(const char *name);
/* +ref; raises "source_create" (public types) and "item_add" per item. */
EXPORT kiv_scene_t *kiv_scene_duplicate(kiv_scene_t *scene, const char *name,
                                        enum kiv_scene_duplicate_type type);
EXPORT void kiv_scene_addref(kiv_scene_t *scene);
EXPORT void kiv_scene_release(kiv_scene_t *scene);

/* Borrowed; NULL when the source is not a scene. */
EXPORT kiv_scene_t *kiv_scene_from_source(const kiv_source_t *source);
/* Borrowed. */
EXPORT kiv_source_t *kiv_scene_get_source(const kiv_scene_t *scene);
/* Borrowed: the first item (bottom first) whose source has that name. */
EXPORT kiv_sceneitem_t *kiv_scene_find_source(kiv_scene_t *scene, const char *name);
EXPORT kiv_sceneitem_t *kiv_scene_find_sceneitem_by_id(kiv_scene_t *scene, int64_t id);

/* Top-level items, bottom first; false stops. The items are held for the
 * walk, so the callback may remove them. */
typedef bool (*kiv_scene_enum_items_cb)(kiv_scene_t *scene, kiv_sceneitem_t *item, void *param);
EXPORT void kiv_scene_enum_items(kiv_scene_t *scene, kiv_scene_enum_items_cb callback,
                                 void *param);

/* Borrowed item on top, or NULL (no source, a removed source, or a scene
 * that would contain itself). Raises "item_add". */
EXPORT kiv_sceneitem_t *kiv_scene_add(kiv_scene_t *scene, kiv_source_t *source);

/* Runs func synchronously with the scene locked. Signals raised inside are
 * delivered when the update ends, after the lock is released. */
typedef void (*kiv_scene_atomic_update_func)(void *param, kiv_scene_t *scene);
EXPORT void kiv_scene_atomic_update(kiv_scene_t *scene, kiv_scene_atomic_update_func func,
                                    void *data);

/* Borrowed: the first top-level item (bottom first) whose source is a
 * video capture device ("av_capture_input", "dshow_input"), and the next
 * such item above a given one; NULL when there is none. */
EXPORT kiv_sceneitem_t *kiv_find_dshow_item(kiv_scene_t *scene);
EXPORT kiv_sceneitem_t *kiv_get_next_sceneitem(kiv_scene_t *scene, kiv_sceneitem_t *item);

/* --- groups ------------------------------------------------------------ */
/* A group is a source of the type "group" holding its own stack of items
 * (its scene); its item sits in a scene like any other. Members keep their
 * positions in the scene's coordinates: a group's item has the identity
 * transform and the size of the canvas. */

/* Borrowed: a new empty group's item on top of the scene, or NULL. */
EXPORT kiv_sceneitem_t *kiv_scene_add_group(kiv_scene_t *scene, const char *name);
/* Borrowed: a new group holding the given top-level items of the scene
 * (kept in their stacking order) where the top-most of them was; raises
 * "item_add" for the group and "refresh". NULL when no group was made. */
EXPORT kiv_sceneitem_t *kiv_scene_insert_group(kiv_scene_t *scene, const char *name,
                                               kiv_sceneitem_t **items, size_t count);
/* Borrowed: the top-level group item of that name, or NULL. */
EXPORT kiv_sceneitem_t *kiv_scene_get_group(kiv_scene_t *scene, const char *name);

EXPORT bool kiv_sceneitem_is_group(const kiv_sceneitem_t *item);
/* Borrowed: the group item of the scene that holds the item, or NULL. */
EXPORT kiv_sceneitem_t *kiv_sceneitem_get_group(kiv_scene_t *scene, const kiv_sceneitem_t *item);
/* Borrowed: the group's own scene, NULL for other items. */
EXPORT kiv_scene_t *kiv_sceneitem_group_get_scene(const kiv_sceneitem_t *group);
/* The group's members, bottom first; held for the walk. */
EXPORT void kiv_sceneitem_group_enum_items(kiv_sceneitem_t *group, kiv_scene_enum_items_cb callback,
                                           void *param);
/* Puts the members back into the scene where the group was and removes the
 * group ("item_remove", "refresh"). */
EXPORT void kiv_sceneitem_group_ungroup(kiv_sceneitem_t *group);

/* One entry of a new stacking order: the item and the group that is to
 * hold it (NULL = the scene itself). */
struct kiv_sceneitem_order_info {
    kiv_sceneitem_t *group;
    kiv_sceneitem_t *item;
};
/* Restacks the scene and its groups bottom first in the given order, moving
 * items into and out of groups, and raises "reorder". Entries naming items
 * or groups of other scenes, and nested groups, are ignored; items the list
 * leaves out stay in their place below the listed ones. False when nothing
 * was valid. */
EXPORT bool kiv_scene_reorder_items2(kiv_scene_t *scene, struct kiv_sceneitem_order_info *order,
                                     size_t count);

/* --- items ------------------------------------------------------------- */

EXPORT void kiv_sceneitem_addref(kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_release(kiv_sceneitem_t *item);
/* Borrowed. */
EXPORT kiv_source_t *kiv_sceneitem_get_source(const kiv_sceneitem_t *item);
/* Borrowed; NULL once the item left its scene. */
EXPORT kiv_scene_t *kiv_sceneitem_get_scene(const kiv_sceneitem_t *item);
/* Unique among all items of the process. */
EXPORT int64_t kiv_sceneitem_get_id(const kiv_sceneitem_t *item);

/* Raises "item_remove"; a second call does nothing. */
EXPORT void kiv_sceneitem_remove(kiv_sceneitem_t *item);
EXPORT bool kiv_sceneitem_removed(const kiv_sceneitem_t *item);

/* Each setter raises its signal only on a real change. */
EXPORT bool kiv_sceneitem_visible(const kiv_sceneitem_t *item);
EXPORT bool kiv_sceneitem_set_visible(kiv_sceneitem_t *item, bool visible); /* "item_visible" */
EXPORT bool kiv_sceneitem_locked(const kiv_sceneitem_t *item);
EXPORT bool kiv_sceneitem_set_locked(kiv_sceneitem_t *item, bool locked); /* "item_locked" */
EXPORT bool kiv_sceneitem_selected(const kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_select(kiv_sceneitem_t *item, bool select); /* "item_(de)select" */
/* NULL ignored; raises "reorder" when the order changed. */
EXPORT void kiv_sceneitem_set_order(kiv_sceneitem_t *item, enum kiv_order_movement movement);
/* Moves the item to a position counted from the bottom; "reorder". */
EXPORT void kiv_sceneitem_set_order_position(kiv_sceneitem_t *item, int position);

/* +ref; saved with the collection. */
EXPORT kiv_data_t *kiv_sceneitem_get_private_settings(kiv_sceneitem_t *item);

/* Scaling filter of the item: 0 off, 1 point, 2 bicubic, 3 bilinear,
 * 4 lanczos, 5 area; values out of range are ignored. */
EXPORT void kiv_sceneitem_set_scale_filter(kiv_sceneitem_t *item, int filter);
EXPORT int kiv_sceneitem_get_scale_filter(const kiv_sceneitem_t *item);

/* Transform record; each setter raises "item_transform". New items sit at
 * (0, 0), scale 1, top-left alignment, no bounds, no crop. */
EXPORT void kiv_sceneitem_get_info(const kiv_sceneitem_t *item, struct kiv_transform_info *info);
EXPORT void kiv_sceneitem_set_info(kiv_sceneitem_t *item, const struct kiv_transform_info *info);
EXPORT void kiv_sceneitem_get_pos(const kiv_sceneitem_t *item, struct vec2 *pos);
EXPORT void kiv_sceneitem_set_pos(kiv_sceneitem_t *item, const struct vec2 *pos);
EXPORT float kiv_sceneitem_get_rot(const kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_set_rot(kiv_sceneitem_t *item, float rot_deg);
EXPORT void kiv_sceneitem_get_scale(const kiv_sceneitem_t *item, struct vec2 *scale);
EXPORT void kiv_sceneitem_set_scale(kiv_sceneitem_t *item, const struct vec2 *scale);
EXPORT uint32_t kiv_sceneitem_get_alignment(const kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_set_alignment(kiv_sceneitem_t *item, uint32_t alignment);
EXPORT enum kiv_bounds_type kiv_sceneitem_get_bounds_type(const kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_set_bounds_type(kiv_sceneitem_t *item, enum kiv_bounds_type type);
EXPORT uint32_t kiv_sceneitem_get_bounds_alignment(const kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_set_bounds_alignment(kiv_sceneitem_t *item, uint32_t alignment);
EXPORT void kiv_sceneitem_get_bounds(const kiv_sceneitem_t *item, struct vec2 *bounds);
EXPORT void kiv_sceneitem_set_bounds(kiv_sceneitem_t *item, const struct vec2 *bounds);
EXPORT void kiv_sceneitem_get_crop(const kiv_sceneitem_t *item, struct kiv_sceneitem_crop *crop);
EXPORT void kiv_sceneitem_set_crop(kiv_sceneitem_t *item, const struct kiv_sceneitem_crop *crop);

/* Where the item is drawn, computed from its transform record, crop and
 * its source's current size. The box transform maps the unit square onto
 * the item's box (its bounds box, or the cropped source at its scale; a
 * mirrored picture stays inside the same box); the draw transform maps the
 * source's own pixels, crop included, into the scene; the box scale is the
 * box's size. Identity and (0, 0) without an item. */
EXPORT void kiv_sceneitem_get_box_transform(const kiv_sceneitem_t *item, struct matrix4 *transform);
EXPORT void kiv_sceneitem_get_draw_transform(const kiv_sceneitem_t *item,
                                             struct matrix4 *transform);
EXPORT void kiv_sceneitem_get_box_scale(const kiv_sceneitem_t *item, struct vec2 *scale);
/* The transforms are computed on every read, so there is nothing to force;
 * kept for callers that expect it. */
EXPORT void kiv_sceneitem_force_update_transform(kiv_sceneitem_t *item);

/* Transform changes between begin and end raise one "item_transform" at
 * the outermost end; calls nest. */
EXPORT void kiv_sceneitem_defer_update_begin(kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_defer_update_end(kiv_sceneitem_t *item);
/* Brackets a resize of a group's member; calls nest. A group keeps the
 * canvas size, so nothing is recomputed at the end. */
EXPORT void kiv_sceneitem_defer_group_resize_begin(kiv_sceneitem_t *item);
EXPORT void kiv_sceneitem_defer_group_resize_end(kiv_sceneitem_t *item);

KIV_END_DECLS
