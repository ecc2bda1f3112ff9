/*
 * Turns mouse, wheel and key events on the preview into hover, selection, dragging and zooming of
 * the current scene's items. A press converts the pointer to canvas units, looks for a stretch
 * handle and notes whether a selected item lies there; the moves that follow stretch or crop, move
 * items, or open a rubber band, and the release commits the band or saves the edit. Hit tests are
 * callbacks run by the scene's item walk, with a small search struct carrying input and result.
 * The hover list and held selection are shared under listLock, and the drag state needed for
 * drawing is copied out under drawLock.
 */
#include "KIVBasicPreview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "KIVBasic.h"
#include "preview-geometry.h"

namespace {

// One zoom step multiplies the scale by this factor.
constexpr float ZOOM_STEP = 1.125f;

// Tested with a bitwise and, so one of the three keys is enough: at the press to capture the
// selection, at the release to put it back.
constexpr Qt::KeyboardModifiers HOLD_SELECTION =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

vec3 Point3(const vec2 &v)
{
    vec3 out;
    vec3_set(&out, v.x, v.y, 0.0f);
    return out;
}

vec2 Point2(float x, float y)
{
    vec2 out;
    vec2_set(&out, x, y);
    return out;
}

matrix4 BoxTransform(kiv_sceneitem_t *item)
{
    matrix4 transform;
    kiv_sceneitem_get_box_transform(item, &transform);
    return transform;
}

// Visits every item of the scene, each group's members before the group.
template<typename Visit> void VisitAllItems(kiv_scene_t *scene, Visit &visit)
{
    // Captures nothing, so it converts to the plain function pointer the walk takes; the visitor
    // travels as the void pointer instead. Returning true keeps the walk going.
    auto step = [](kiv_scene_t *, kiv_sceneitem_t *item, void *param) {
        auto &inner = *static_cast<Visit *>(param);
        if (kiv_sceneitem_is_group(item))
            kiv_sceneitem_group_enum_items(
                item,
                [](kiv_scene_t *, kiv_sceneitem_t *member, void *p) {
                    (*static_cast<Visit *>(p))(member);
                    return true;
                },
                param);
        inner(item);
        return true;
    };
    kiv_scene_enum_items(scene, step, &visit);
}

struct HitSearch {
    vec3 pos;
    bool belowSelected;
    kiv_sceneitem_t *found = nullptr;
};

// The walk goes from the bottom item up and a later hit replaces an earlier one, so the top-most
// wins. With belowSelected it stops at the first selected hit that has a hit beneath it. For A, B,
// C stacked upwards, C selected gives B and B selected gives A; with A selected nothing lies
// below, so the flag is dropped and the walk ends on C. Repeated clicks thus cycle through the
// stack.
bool FindItemAtPos(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *search = static_cast<HitSearch *>(param);
    if (!ItemHasVideo(item) || kiv_sceneitem_locked(item))
        return true;
    const matrix4 box = BoxTransform(item);
    if (!RoundTrips(box, search->pos) || !PointInBox(box, search->pos))
        return true;
    if (search->belowSelected && kiv_sceneitem_selected(item)) {
        if (search->found)
            return false;
        search->belowSelected = false;
    }
    search->found = item;
    return true;
}

// The parent matrix takes the level being walked to canvas space: identity for the scene itself,
// the group's accumulated draw transform for its members.
struct SelectedSearch {
    vec3 pos;
    matrix4 parent;
    bool found = false;
};

// Unlike FindItemAtPos this looks inside groups and does not skip locked items. Returning false
// ends only the innermost walk, so a hit among members is copied to the outer search before that
// walk is stopped too.
bool FindSelectedAtPos(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *search = static_cast<SelectedSearch *>(param);
    if (!ItemHasVideo(item))
        return true;
    if (kiv_sceneitem_is_group(item)) {
        SelectedSearch members{search->pos, {}};
        kiv_sceneitem_get_draw_transform(item, &members.parent);
        // The item's own transform comes first and the parent's second; swapping the operands
        // would misplace members of a moved or scaled group.
        matrix4_mul(&members.parent, &members.parent, &search->parent);
        kiv_sceneitem_group_enum_items(item, FindSelectedAtPos, &members);
        if (members.found) {
            search->found = true;
            return false;
        }
    }
    matrix4 box = BoxTransform(item);
    matrix4_mul(&box, &box, &search->parent);
    if (kiv_sceneitem_selected(item) && PointInBox(box, search->pos)) {
        search->found = true;
        return false;
    }
    return true;
}

// The corners are sorted, but end stays the pointer's current position, whichever corner of the
// band that is.
struct BoxSearch {
    float x1, y1, x2, y2;
    vec3 end;
    std::vector<kiv_sceneitem_t *> items;

    // Strict on all four sides, so a point exactly on the band's border is outside, and a band of
    // zero width or height contains no point.
    bool Inside(double x, double y) const { return x1 < x && x < x2 && y1 < y && y < y2; }
};

// Catches a band that cuts across an item without holding a corner of it. A band from (100, -50)
// to (200, 1200) over a 1920x1080 item at the origin contains neither corner nor centre, yet its
// sides cross the item's top edge.
bool EdgesCross(const BoxSearch &box, const vec2 &t, const vec2 &a, const vec2 &b)
{
    const vec2 ta = Point2(t.x + a.x, t.y + a.y);
    const vec2 tb = Point2(t.x + b.x, t.y + b.y);
    const vec2 tab = Point2(t.x + a.x + b.x, t.y + a.y + b.y);
    const vec2 itemEdges[4][2] = {{t, ta}, {t, tb}, {ta, tab}, {tb, tab}};
    const vec2 tl = Point2(box.x1, box.y1), tr = Point2(box.x2, box.y1);
    const vec2 bl = Point2(box.x1, box.y2), br = Point2(box.x2, box.y2);
    const vec2 boxEdges[4][2] = {{tl, bl}, {tl, tr}, {tr, br}, {bl, br}};
    for (const auto &edge : itemEdges)
        for (const auto &side : boxEdges)
            if (SegmentsCross(edge[0], edge[1], side[0], side[1]))
                return true;
    return false;
}

// The box transform maps the unit square onto the item, so t is one corner and a and b are the two
// edges leaving it. That covers rotated and mirrored items without special cases.
bool FindItemsInBox(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *box = static_cast<BoxSearch *>(param);
    if (!ItemHasVideo(item) || kiv_sceneitem_locked(item) || !kiv_sceneitem_visible(item))
        return true;
    const matrix4 transform = BoxTransform(item);
    const vec2 t = Point2(transform.t.x, transform.t.y);
    const vec2 a = Point2(transform.x.x, transform.x.y);
    const vec2 b = Point2(transform.y.x, transform.y.y);
    const double centreX = double(t.x) + 0.5 * (double(a.x) + double(b.x));
    const double centreY = double(t.y) + 0.5 * (double(a.y) + double(b.y));

    // The test with the band's end handles a small band drawn wholly within one item, where no
    // corner is inside the band and no edges cross.
    const bool taken = (RoundTrips(transform, box->end) && PointInBox(transform, box->end)) ||
                       box->Inside(t.x, t.y) || box->Inside(t.x + a.x, t.y + a.y) ||
                       box->Inside(t.x + b.x, t.y + b.y) ||
                       box->Inside(t.x + a.x + b.x, t.y + a.y + b.y) ||
                       box->Inside(centreX, centreY) || EdgesCross(*box, t, a, b);
    if (taken)
        box->items.push_back(item);
    return true;
}

std::vector<kiv_sceneitem_t *> TopLevelItems(kiv_scene_t *scene)
{
    std::vector<kiv_sceneitem_t *> items;
    kiv_scene_enum_items(
        scene,
        [](kiv_scene_t *, kiv_sceneitem_t *item, void *param) {
            static_cast<std::vector<kiv_sceneitem_t *> *>(param)->push_back(item);
            return true;
        },
        &items);
    return items;
}

} // namespace

KIVBasicPreview::KIVBasicPreview(QWidget *parent, Qt::WindowFlags flags)
    : KIVQTDisplay(parent, flags)
{
    setAttribute(Qt::WA_MouseTracking);
    setAccessibleName(QStringLiteral("预览"));
    matrix4_identity(&canvasToItem);
    matrix4_identity(&itemToCanvas);
    matrix4_identity(&groupInverse);
    // Called for its side effect: it stores the main window in owner for the graphics thread.
    Main();
}

KIVBasicPreview::~KIVBasicPreview()
{
    // Both objects belong to the graphics context and are freed while it is held; it is not
    // entered at all when neither was created.
    if (overflowTexture || boxFill) {
        kiv_enter_graphics();
        gs_texture_destroy(overflowTexture);
        gs_vertexbuffer_destroy(boxFill);
        kiv_leave_graphics();
    }
}

KIVBasicPreview *KIVBasicPreview::Get()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != QLatin1String("KIVBasic"))
            continue;
        if (auto *preview = widget->findChild<KIVBasicPreview *>(QStringLiteral("preview")))
            return preview;
    }
    return nullptr;
}

// Refreshes owner on each call, although const. The result is null while the preview's window is
// not a KIVBasic.
KIVBasic *KIVBasicPreview::Main() const
{
    auto *main = qobject_cast<KIVBasic *>(window());
    owner = main;
    return main;
}

KIVScene KIVBasicPreview::CurrentScene() const
{
    KIVBasic *main = Main();
    return main ? main->GetCurrentScene() : KIVScene();
}

// On false, where must not be used: it is either untouched or holds a scale that cannot be divided
// by.
bool KIVBasicPreview::Placement(PreviewPlacement &where) const
{
    KIVBasic *main = Main();
    if (!main)
        return false;
    where = main->GetPreviewPlacement();
    return std::isfinite(where.scale) && where.scale > 0.0f;
}

qreal KIVBasicPreview::MainPixelRatio() const
{
    KIVBasic *main = Main();
    return main ? main->devicePixelRatioF() : devicePixelRatioF();
}

// Placement is in device pixels and the event in widget points, hence the pixel ratio on both
// sides. With ratio 2, scale 0.5 and x offset 40, an event at 120 gives (120 - 20) * 2 / 0.5 = 400
// canvas units. Without a placement the last known position is returned.
vec2 KIVBasicPreview::GetMouseEventPos(QMouseEvent *event)
{
    PreviewPlacement where;
    if (!Placement(where))
        return lastPos;
    const float dpr = float(MainPixelRatio());
    return Point2((float(event->x()) - float(where.x) / dpr) * dpr / where.scale,
                  (float(event->y()) - float(where.y) / dpr) * dpr / where.scale);
}

KIVSceneItem KIVBasicPreview::GetItemAtPos(const vec2 &pos, bool belowSelected)
{
    KIVScene scene = CurrentScene();
    if (!scene)
        return KIVSceneItem();
    HitSearch search{Point3(pos), belowSelected};
    kiv_scene_enum_items(scene, FindItemAtPos, &search);
    return KIVSceneItem::FromBorrowed(search.found);
}

bool KIVBasicPreview::SelectedAtPos(const vec2 &pos)
{
    KIVScene scene = CurrentScene();
    if (!scene)
        return false;
    SelectedSearch search{Point3(pos), {}};
    matrix4_identity(&search.parent);
    kiv_scene_enum_items(scene, FindSelectedAtPos, &search);
    return search.found;
}

// Selects the hit item and deselects the others, group members included. A click on empty space
// has a null hit, which matches no item, so it clears the selection.
void KIVBasicPreview::DoSelect(const vec2 &pos)
{
    KIVScene scene = CurrentScene();
    if (!scene)
        return;
    KIVSceneItem hit = GetItemAtPos(pos, true);
    auto select = [&hit](kiv_sceneitem_t *item) { kiv_sceneitem_select(item, item == hit.Get()); };
    VisitAllItems(scene, select);
}

void KIVBasicPreview::DoCtrlSelect(const vec2 &pos)
{
    KIVSceneItem hit = GetItemAtPos(pos, false);
    if (hit)
        kiv_sceneitem_select(hit, !kiv_sceneitem_selected(hit));
}

void KIVBasicPreview::ProcessClick(const vec2 &pos)
{
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)
        DoCtrlSelect(pos);
    else
        DoSelect(pos);
}

bool KIVBasicPreview::FindSelected(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    if (kiv_sceneitem_selected(item))
        static_cast<std::vector<KIVSceneItem> *>(param)->push_back(
            KIVSceneItem::FromBorrowed(item));
    return true;
}

// Replaces the hover list on each step of the drag, so items the band no longer touches drop out.
// The scene is walked before listLock is taken.
void KIVBasicPreview::BoxItems(const vec2 &startPos, const vec2 &pos)
{
    KIVScene scene = CurrentScene();
    if (!scene)
        return;
    BoxSearch box{std::min(startPos.x, pos.x), std::min(startPos.y, pos.y),
                  std::max(startPos.x, pos.x), std::max(startPos.y, pos.y), Point3(pos), {}};
    kiv_scene_enum_items(scene, FindItemsInBox, &box);
    std::lock_guard<std::mutex> lock(listLock);
    hoverList = box.items;
}

void KIVBasicPreview::SetHoverItem(kiv_sceneitem_t *item)
{
    std::lock_guard<std::mutex> lock(listLock);
    hoverList.clear();
    if (item)
        hoverList.push_back(item);
}

void KIVBasicPreview::CollectHeldSelection()
{
    KIVScene scene = CurrentScene();
    std::vector<KIVSceneItem> selected;
    if (scene)
        kiv_scene_enum_items(scene, FindSelected, &selected);
    std::lock_guard<std::mutex> lock(listLock);
    heldSelection = std::move(selected);
}

// Relies on BoxItems having filled the hover list from the top level only, the same level that
// present covers. With A and B selected at the press and a band over B and C: Shift gives A, B, C;
// Control gives A, C; Alt gives A; no key gives B, C.
void KIVBasicPreview::CommitBoxSelection(Qt::KeyboardModifiers modifiers)
{
    // The hover list holds no references: only items still in the scene are
    // touched, so an item removed during the drag is never reached.
    KIVScene scene = CurrentScene();
    const std::vector<kiv_sceneitem_t *> present =
        scene ? TopLevelItems(scene) : std::vector<kiv_sceneitem_t *>();
    const bool invert = (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
    const bool deselect = modifiers & Qt::AltModifier;

    std::lock_guard<std::mutex> lock(listLock);
    // Must run before the loop below: the band's start cleared the selection, and inverting has to
    // work on the state at the press.
    if (modifiers & HOLD_SELECTION)
        for (const KIVSceneItem &item : heldSelection)
            kiv_sceneitem_select(item, true);
    for (kiv_sceneitem_t *item : hoverList) {
        if (std::find(present.begin(), present.end(), item) == present.end())
            continue;
        if (invert)
            kiv_sceneitem_select(item, !kiv_sceneitem_selected(item));
        else
            kiv_sceneitem_select(item, !deselect);
    }
}

void KIVBasicPreview::PublishDrawState()
{
    std::lock_guard<std::mutex> lock(drawLock);
    drawState.boxSelecting = boxSelecting;
    drawState.pressPos = pressPos;
    drawState.lastPos = lastPos;
}

void KIVBasicPreview::mousePressEvent(QMouseEvent *event)
{
    if (panMode && fixedZoom && event->button() == Qt::LeftButton) {
        setCursor(Qt::ClosedHandCursor);
        panFrom = event->pos();
        return;
    }
    if (event->button() == Qt::RightButton) {
        panMode = false;
        setCursor(Qt::ArrowCursor);
    }
    PreviewPlacement where;
    // An unusable placement is treated like a lock, since the divisions by its scale below need a
    // positive, finite value.
    if (editLocked || !Placement(where)) {
        KIVQTDisplay::mousePressEvent(event);
        // Kept from the window behind, which would take the keyboard focus
        // from the preview (and with it the arrow-key nudges).
        event->accept();
        return;
    }

    const float dpr = float(MainPixelRatio());
    const vec2 pos = Point2(float(event->x()) - float(where.x) / dpr,
                            float(event->y()) - float(where.y) / dpr);
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    KIVQTDisplay::mousePressEvent(event);
    event->accept();

    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    if (event->button() == Qt::LeftButton)
        buttonHeld = true;

    {
        std::lock_guard<std::mutex> lock(listLock);
        heldSelection.clear();
    }
    if (modifiers & Qt::AltModifier)
        cropMode = true;
    if (modifiers & HOLD_SELECTION)
        CollectHeldSelection();

    // GetStretchHandleData receives the position still in widget points and unrounded, so the
    // conversion to canvas units has to come after it.
    pressPos = pos;
    GetStretchHandleData(pressPos);

    // Widget points per canvas unit. With scale 0.5 and pixel ratio 2 it is 0.25, so a press 100
    // points from the canvas origin becomes 400 units, as in GetMouseEventPos.
    const float unitsPerPixel = where.scale / dpr;
    pressPos.x = std::round(pressPos.x / unitsPerPixel);
    pressPos.y = std::round(pressPos.y / unitsPerPixel);
    pressOnSelected = SelectedAtPos(pressPos);
    vec2_zero(&moveTotal);
    lastPos = pressPos;
    PublishDrawState();
}

void KIVBasicPreview::mouseMoveEvent(QMouseEvent *event)
{
    if (panMode && event->buttons() == Qt::LeftButton) {
        const QPoint step = event->pos() - panFrom;
        panOffset += QPointF(step);
        panFrom = event->pos();
        emit DisplayResized();
        return;
    }
    if (editLocked)
        return;

    PreviewPlacement where;
    const bool mapped = Placement(where);
    // Without a held left button only the hover outline follows the pointer; an unmapped preview
    // clears it.
    if (!buttonHeld) {
        KIVSceneItem hit = mapped ? GetItemAtPos(GetMouseEventPos(event), true) : KIVSceneItem();
        SetHoverItem(hit);
        return;
    }
    if (!mapped)
        return;

    vec2 pos = GetMouseEventPos(event);
    // First move of a drag that began off the selection: the click is applied at the press point
    // and the test repeated, so an unselected item can be grabbed and moved in one gesture.
    if (!dragged && !pressOnSelected && activeHandle == PreviewHandle::None) {
        ProcessClick(pressPos);
        pressOnSelected = SelectedAtPos(pressPos);
    }
    pos.x = std::round(pos.x);
    pos.y = std::round(pos.y);

    if (activeHandle != PreviewHandle::None) {
        boxSelecting = false;
        KIVScene scene = CurrentScene();
        // An item inside a group is edited in the group's coordinates, so the pointer is taken
        // there from canvas space first.
        if (scene && kiv_sceneitem_get_group(scene, handleItem)) {
            vec3 inGroup;
            const vec3 point = Point3(pos);
            vec3_transform(&inGroup, &point, &groupInverse);
            pos = Point2(inGroup.x, inGroup.y);
        }
        if (cropMode)
            CropItem(pos);
        else
            StretchItem(pos);
    } else if (pressOnSelected) {
        boxSelecting = false;
        MoveItems(pos);
    } else {
        boxSelecting = true;
        // DoSelect ignores the modifiers and drops the earlier selection, which is why
        // CommitBoxSelection restores heldSelection.
        if (!dragged)
            DoSelect(pressPos);
        BoxItems(pressPos, pos);
    }

    dragged = true;
    lastPos = pos;
    PublishDrawState();
}

void KIVBasicPreview::mouseReleaseEvent(QMouseEvent *event)
{
    if (panMode)
        setCursor(Qt::OpenHandCursor);
    if (editLocked) {
        KIVQTDisplay::mouseReleaseEvent(event);
        return;
    }
    if (!buttonHeld)
        return;

    const vec2 pos = GetMouseEventPos(event);
    // A press without movement has selected nothing so far; the click takes effect here.
    if (!dragged)
        ProcessClick(pos);
    if (boxSelecting)
        CommitBoxSelection(QGuiApplication::keyboardModifiers());
    // A move, stretch or crop ends with the button: save it once, now.
    const bool itemsEdited = dragged && !boxSelecting;

    if (handleGroup)
        kiv_sceneitem_defer_group_resize_end(handleGroup);
    handleItem = KIVSceneItem();
    handleGroup = KIVSceneItem();
    buttonHeld = false;
    dragged = false;
    cropMode = false;
    boxSelecting = false;
    PublishDrawState();
    if (KIVBasic *main = Main(); main && itemsEdited)
        main->SaveProject();

    KIVSceneItem hover = GetItemAtPos(pos, true);
    std::lock_guard<std::mutex> lock(listLock);
    hoverList.clear();
    if (hover)
        hoverList.push_back(hover);
    heldSelection.clear();
}

void KIVBasicPreview::wheelEvent(QWheelEvent *event)
{
    const QPoint turn = event->angleDelta();
    // Mostly horizontal scrolling does not zoom.
    if (panMode && fixedZoom && std::abs(turn.y()) >= std::abs(turn.x())) {
        const int delta = turn.y();
        if (delta > 0)
            SetScalingLevel(zoomLevel + 1);
        else if (delta < 0)
            SetScalingLevel(zoomLevel - 1);
        emit DisplayResized();
    }
    KIVQTDisplay::wheelEvent(event);
}

void KIVBasicPreview::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is ignored, otherwise holding Space would keep resetting the closed-hand cursor
    // during a pan.
    if (fixedZoom && !event->isAutoRepeat() && event->key() == Qt::Key_Space) {
        setCursor(Qt::OpenHandCursor);
        panMode = true;
    }
    KIVQTDisplay::keyPressEvent(event);
}

void KIVBasicPreview::keyReleaseEvent(QKeyEvent *event)
{
    // Does not test fixedZoom, so panning also ends when that was switched off while Space was
    // down.
    if (!event->isAutoRepeat() && event->key() == Qt::Key_Space) {
        panMode = false;
        setCursor(Qt::ArrowCursor);
    }
    KIVQTDisplay::keyReleaseEvent(event);
}

void KIVBasicPreview::leaveEvent(QEvent *event)
{
    {
        std::lock_guard<std::mutex> lock(listLock);
        // A band in progress keeps its list, because CommitBoxSelection reads it when the button
        // is released outside the widget.
        if (!boxSelecting)
            hoverList.clear();
    }
    KIVQTDisplay::leaveEvent(event);
}

// Level 0 is factor 1 and level 2 is 1.265625. An overflowing level returns before zoomLevel is
// stored, so level and factor stay in step.
void KIVBasicPreview::SetScalingLevel(int32_t level)
{
    const float factor = std::pow(ZOOM_STEP, float(level));
    if (!std::isfinite(factor) || factor <= 0.0f)
        return;
    SetScalingAmount(factor);
    zoomLevel = level;
}

void KIVBasicPreview::SetScalingAmount(float amount)
{
    // A zero or endless zoom would map the canvas onto nothing; keep the
    // previous one.
    if (!std::isfinite(amount) || amount <= 0.0f)
        return;
    // The offset grows with the zoom: 80 at factor 1 becomes 90 at factor 1.125. It must be scaled
    // before the old factor is overwritten.
    if (zoomFactor > 0.0f)
        panOffset *= double(amount / zoomFactor);
    zoomFactor = amount;
}

void KIVBasicPreview::ResetScrollingOffset()
{
    panOffset = QPointF();
}
