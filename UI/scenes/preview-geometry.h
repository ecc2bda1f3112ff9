#pragma once

// Geometry of scene items for the preview's hit tests, snapping and overlay,
// in canvas coordinates.

#include <kiv.h>

// The item's source draws video.
bool ItemHasVideo(kiv_sceneitem_t *item);

// The point mapped into the unit box of the transform; false when the
// transform cannot be inverted.
bool ToUnitBox(const matrix4 &boxTransform, const vec3 &point, vec3 &unit);
// The point lies in the unit box of the transform.
bool PointInBox(const matrix4 &boxTransform, const vec3 &point);
// The point comes back within 0.01 when mapped into the unit box and out.
bool RoundTrips(const matrix4 &boxTransform, const vec3 &point);
// All four unit corners round-trip: the box has a usable size.
bool CornersRoundTrip(const matrix4 &boxTransform);

// Axis-aligned box of the transform's four unit corners.
void UnitBoxBounds(const matrix4 &transform, vec3 &tl, vec3 &br);

// Segment PQ crosses segment RS.
bool SegmentsCross(const vec2 &p, const vec2 &q, const vec2 &r, const vec2 &s);

// Moves the selected, unlocked items of the scene by the canvas offset; members
// of an unselected group move by the offset mapped into the group's space.
void MoveSelectedItems(kiv_scene_t *scene, const vec2 &offset);

bool IsFinite(const vec2 &v);
bool IsFinite(const vec3 &v);

// A canvas point as a vector with z = 0.
vec3 Point3(float x, float y);
