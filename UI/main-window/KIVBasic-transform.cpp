// Transform commands on the selected items of the current scene: reset,
// rotate, flip, fit, stretch, centre, copy and paste, and the arrow-key nudge.
#include "KIVBasic.h"

#include <QAction>
#include <QTimer>
#include <cmath>
#include <functional>

#include "KIVBasicPreview.h"
#include "preview-geometry.h"
#include "ui_KIVBasic.h"

namespace {

// Quiet time after the last nudge before the collection is saved.
constexpr int NUDGE_SAVE_DELAY_MS = 400;

// Process-wide; all zero until the first copy.
kiv_transform_info transformClipboard{};
// Copy fills this together with transformClipboard and paste applies both, because the crop isn't
// part of the transform info.
kiv_sceneitem_crop cropClipboard{};

using ItemStep = std::function<void(kiv_sceneitem_t *)>;

// Group members first, then the item itself; only selected, unlocked items.
bool VisitSelectedUnlocked(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    if (kiv_sceneitem_is_group(item))
        kiv_sceneitem_group_enum_items(item, VisitSelectedUnlocked, param);
    if (kiv_sceneitem_selected(item) && !kiv_sceneitem_locked(item))
        (*static_cast<const ItemStep *>(param))(item);
    // True lets the enumeration go on to the next item.
    return true;
}

// Top-level selected items, locked ones included, groups not entered.
bool VisitSelectedTopLevel(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    if (kiv_sceneitem_selected(item))
        (*static_cast<const ItemStep *>(param))(item);
    return true;
}

// Reports the box as last computed. After changing rotation or scale, force an update first, as
// MoveTopLeftTo does.
void BoxCorners(kiv_sceneitem_t *item, vec3 &tl, vec3 &br)
{
    matrix4 box;
    kiv_sceneitem_get_box_transform(item, &box);
    UnitBoxBounds(box, tl, br);
}

// An item whose box has no usable size (a 0x0 source) is left alone: every
// corner-based step would divide by its size.
bool HasUsableBox(kiv_sceneitem_t *item)
{
    matrix4 box;
    kiv_sceneitem_get_box_transform(item, &box);
    return CornersRoundTrip(box);
}

// Moves the item so that the top-left corner of its box lands on `wanted`.
void MoveTopLeftTo(kiv_sceneitem_t *item, const vec3 &wanted)
{
    // Without this the box could still be the one from before the caller's change, and the
    // correction would come out wrong.
    kiv_sceneitem_force_update_transform(item);
    vec3 tl, br;
    BoxCorners(item, tl, br);
    vec2 pos;
    kiv_sceneitem_get_pos(item, &pos);
    vec2 moved{};
    // The position is shifted by the distance the corner has to travel. A 200x120 item at (100,
    // 50), anchored top left and turned by 90 degrees, has its box corner at (-20, 50). Bringing
    // that back to (100, 50) gives x = 100 + 100 + 20 = 220.
    moved.x = pos.x + wanted.x - tl.x;
    moved.y = pos.y + wanted.y - tl.y;
    // A NaN or infinite result is dropped, so the item keeps its last valid position.
    if (IsFinite(moved))
        kiv_sceneitem_set_pos(item, &moved);
}

// Turns the item about its anchor, then moves it so that the top-left corner of its box is where
// it was. The corner therefore has to be read before the rotation changes.
void RotateItem(kiv_sceneitem_t *item, float degrees)
{
    if (!HasUsableBox(item))
        return;
    vec3 tl, br;
    BoxCorners(item, tl, br);
    float rotation = kiv_sceneitem_get_rot(item) + degrees;
    // One correction is enough for a stored angle within a full turn, as the steps are at most 180
    // degrees: 270 + 90 becomes 0, and 270 + 180 = 450 becomes 90.
    if (rotation >= 360.0f)
        rotation -= 360.0f;
    else if (rotation <= -360.0f)
        rotation += 360.0f;
    kiv_sceneitem_set_rot(item, rotation);
    MoveTopLeftTo(item, tl);
}

// Mirrors by negating the scale on one axis, which flips the item over its anchor. A 200 wide item
// anchored at x = 100 then covers -100 to 100, so MoveTopLeftTo sets its position to 300 to cover
// 100 to 300 again.
void FlipItem(kiv_sceneitem_t *item, float xFactor, float yFactor)
{
    if (!HasUsableBox(item))
        return;
    vec3 tl, br;
    BoxCorners(item, tl, br);
    vec2 scale;
    kiv_sceneitem_get_scale(item, &scale);
    scale.x *= xFactor;
    scale.y *= yFactor;
    kiv_sceneitem_set_scale(item, &scale);
    MoveTopLeftTo(item, tl);
}

// Builds a transform with position and rotation zero, anchored top left, whose bounds are the
// whole canvas. The bounds type decides how an item fills them.
kiv_transform_info CanvasTransform(kiv_bounds_type boundsType)
{
    kiv_video_info video{};
    kiv_get_video_info(&video);
    kiv_transform_info info{};
    info.scale = {1.0f, 1.0f};
    info.alignment = KIV_ALIGN_LEFT | KIV_ALIGN_TOP;
    info.bounds_type = boundsType;
    info.bounds = {float(video.base_width), float(video.base_height)};
    return info;
}

enum class CentreAxes { Both = 0, Vertical = 1, Horizontal = 2 };

void CentreItem(kiv_sceneitem_t *item, CentreAxes axes)
{
    if (!HasUsableBox(item))
        return;
    kiv_video_info video{};
    kiv_get_video_info(&video);
    const float targetX = float(video.base_width) * 0.5f;
    const float targetY = float(video.base_height) * 0.5f;

    vec3 tl, br;
    BoxCorners(item, tl, br);
    vec3 wanted = tl;
    // Adds the distance between the canvas centre and the box centre. On a 1920x1080 canvas a
    // 200x100 box at (100, 100) has its centre at (200, 150), so the corner moves by (760, 390) to
    // (860, 490).
    wanted.x += targetX - ((br.x - tl.x) * 0.5f + tl.x);
    wanted.y += targetY - ((br.y - tl.y) * 0.5f + tl.y);

    kiv_transform_info info;
    kiv_sceneitem_get_info(item, &info);
    if (axes == CentreAxes::Vertical)
        wanted.x = info.pos.x;
    else if (axes == CentreAxes::Horizontal)
        wanted.y = info.pos.y;

    vec2 pos = info.pos;
    pos.x += wanted.x - tl.x;
    pos.y += wanted.y - tl.y;
    if (IsFinite(pos))
        kiv_sceneitem_set_pos(item, &pos);
}

// Saves once a burst of nudges has paused, so that held or tapped arrow keys
// write the collection once. The timer is a named child of the window.
void SaveAfterNudges(KIVBasic *window)
{
    // The lookup by name lets each window have one timer without a member for it. The name here
    // and in setObjectName must stay the same, or every nudge would create another timer.
    auto *timer = window->findChild<QTimer *>(QStringLiteral("nudgeSaveTimer"),
                                              Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(window);
        timer->setObjectName(QStringLiteral("nudgeSaveTimer"));
        timer->setSingleShot(true);
        timer->setInterval(NUDGE_SAVE_DELAY_MS);
        QObject::connect(timer, &QTimer::timeout, window, &KIVBasic::SaveProject);
    }
    // Starting a running timer restarts it. Nudges at 0, 100 and 200 ms lead to one save at about
    // 600 ms.
    timer->start();
}

} // namespace

void KIVBasic::ForSelectedItems(const std::function<void(kiv_sceneitem_t *)> &step)
{
    KIVScene scene = GetCurrentScene();
    if (!scene)
        return;
    // The callback gets only a void pointer, so a local ItemStep is passed by address. It lives
    // until the enumeration returns, and the visitor casts it back to const.
    const ItemStep visit = step;
    kiv_scene_enum_items(scene, VisitSelectedUnlocked, const_cast<ItemStep *>(&visit));
}

void KIVBasic::on_actionCopyTransform_triggered()
{
    KIVScene scene = GetCurrentScene();
    if (!scene)
        return;
    // With several items selected each one overwrites the clipboard, so the last one visited is
    // what gets pasted.
    const ItemStep copy = [](kiv_sceneitem_t *item) {
        kiv_sceneitem_defer_update_begin(item);
        kiv_sceneitem_get_info(item, &transformClipboard);
        kiv_sceneitem_get_crop(item, &cropClipboard);
        kiv_sceneitem_defer_update_end(item);
    };
    kiv_scene_enum_items(scene, VisitSelectedTopLevel, const_cast<ItemStep *>(&copy));
    ui->actionPasteTransform->setEnabled(true);
}

void KIVBasic::on_actionPasteTransform_triggered()
{
    KIVScene scene = GetCurrentScene();
    if (!scene)
        return;
    const ItemStep paste = [](kiv_sceneitem_t *item) {
        // Groups the two setters, so that transform and crop take effect as one update.
        kiv_sceneitem_defer_update_begin(item);
        kiv_sceneitem_set_info(item, &transformClipboard);
        kiv_sceneitem_set_crop(item, &cropClipboard);
        kiv_sceneitem_defer_update_end(item);
    };
    kiv_scene_enum_items(scene, VisitSelectedTopLevel, const_cast<ItemStep *>(&paste));
    SaveProject();
}

void KIVBasic::on_actionResetTransform_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) {
        kiv_sceneitem_defer_update_begin(item);
        kiv_transform_info info{};
        // Scale has to be set explicitly, because the zeroed struct would shrink the item to
        // nothing. Position and rotation are meant to be zero.
        info.scale = {1.0f, 1.0f};
        info.alignment = KIV_ALIGN_LEFT | KIV_ALIGN_TOP;
        kiv_sceneitem_set_info(item, &info);
        const kiv_sceneitem_crop noCrop{};
        kiv_sceneitem_set_crop(item, &noCrop);
        kiv_sceneitem_defer_update_end(item);
    });
    SaveProject();
}

void KIVBasic::on_actionRotate90CW_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { RotateItem(item, 90.0f); });
    SaveProject();
}

void KIVBasic::on_actionRotate90CCW_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { RotateItem(item, -90.0f); });
    SaveProject();
}

void KIVBasic::on_actionRotate180_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { RotateItem(item, 180.0f); });
    SaveProject();
}

void KIVBasic::on_actionFlipHorizontal_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { FlipItem(item, -1.0f, 1.0f); });
    SaveProject();
}

void KIVBasic::on_actionFlipVertical_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { FlipItem(item, 1.0f, -1.0f); });
    SaveProject();
}

void KIVBasic::on_actionFitToScreen_triggered()
{
    // Built once and shared by all items. Setting the whole info also replaces position, rotation
    // and a flipped scale, while the crop stays.
    const kiv_transform_info fit = CanvasTransform(KIV_BOUNDS_SCALE_INNER);
    ForSelectedItems([&fit](kiv_sceneitem_t *item) { kiv_sceneitem_set_info(item, &fit); });
    SaveProject();
}

void KIVBasic::on_actionStretchToScreen_triggered()
{
    const kiv_transform_info stretch = CanvasTransform(KIV_BOUNDS_STRETCH);
    ForSelectedItems([&stretch](kiv_sceneitem_t *item) { kiv_sceneitem_set_info(item, &stretch); });
    SaveProject();
}

void KIVBasic::on_actionCenterToScreen_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { CentreItem(item, CentreAxes::Both); });
    SaveProject();
}

void KIVBasic::on_actionVerticalCenter_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { CentreItem(item, CentreAxes::Vertical); });
    SaveProject();
}

void KIVBasic::on_actionHorizontalCenter_triggered()
{
    ForSelectedItems([](kiv_sceneitem_t *item) { CentreItem(item, CentreAxes::Horizontal); });
    SaveProject();
}

void KIVBasic::Nudge(int distance, MoveDir direction)
{
    // A locked preview blocks the arrow keys too, before anything is moved or saved.
    if (ui->preview->editLocked)
        return;
    KIVScene scene = GetCurrentScene();
    if (!scene)
        return;
    vec2 offset{};
    switch (direction) {
    case MoveDir::Up:
        // The y axis points down, so moving up means a negative offset.
        offset.y = float(-distance);
        break;
    case MoveDir::Down:
        offset.y = float(distance);
        break;
    case MoveDir::Left:
        offset.x = float(-distance);
        break;
    case MoveDir::Right:
        offset.x = float(distance);
        break;
    }
    MoveSelectedItems(scene, offset);
    // Saving waits for a pause here, unlike the menu commands, which save at once: a held key
    // calls this many times in a row.
    SaveAfterNudges(this);
}


void KIVBasic::NudgeUp()
{
    Nudge(1, MoveDir::Up);
}

void KIVBasic::NudgeDown()
{
    Nudge(1, MoveDir::Down);
}

void KIVBasic::NudgeLeft()
{
    Nudge(1, MoveDir::Left);
}

void KIVBasic::NudgeRight()
{
    Nudge(1, MoveDir::Right);
}
