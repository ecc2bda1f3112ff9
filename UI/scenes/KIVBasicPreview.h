#pragma once

#include <QPointF>
#include <atomic>
#include <mutex>
#include <vector>

#include <kiv.h>

#include "KIVQTDisplay.h"
#include "kiv-holders.hpp"

class KIVBasic;
struct PreviewPlacement;

// Handle points of an item's box: bit sets of the box edges they move.
enum class PreviewHandle : uint32_t {
    None = 0,
    TopLeft = 5,
    TopCenter = 4,
    TopRight = 6,
    CenterLeft = 1,
    CenterRight = 2,
    BottomLeft = 9,
    BottomCenter = 8,
    BottomRight = 10,
};

// The main window's preview display: the main window draws the scene into it,
// this class edits the items of the current scene with mouse and keyboard
// (hover, selection, rubber band, moving with snapping, stretching and
// cropping by handles, panning and zooming) and draws the editing overlay.
class KIVBasicPreview : public KIVQTDisplay {
    Q_OBJECT

public:
    enum HandleEdge : uint32_t { Left = 1, Right = 2, Top = 4, Bottom = 8 };

    explicit KIVBasicPreview(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~KIVBasicPreview() override;

    static KIVBasicPreview *Get();

    // Canvas point of a mouse event (no rounding).
    vec2 GetMouseEventPos(QMouseEvent *event);

    // New reference to the top-most unlocked item with video at the point;
    // with belowSelected, to the one below the lowest selected hit item.
    KIVSceneItem GetItemAtPos(const vec2 &pos, bool belowSelected);
    bool SelectedAtPos(const vec2 &pos);

    void DoSelect(const vec2 &pos);
    void DoCtrlSelect(const vec2 &pos);
    void ProcessClick(const vec2 &pos);

    void BoxItems(const vec2 &startPos, const vec2 &pos);

    // Moving and snapping (KIVBasicPreview-move.cpp).
    void MoveItems(const vec2 &pos);
    void SnapItemMovement(vec2 &offset);
    vec3 GetSnapOffset(const vec3 &tl, const vec3 &br);

    // Stretching and cropping (KIVBasicPreview-stretch.cpp).
    void GetStretchHandleData(const vec2 &pos);
    void StretchItem(const vec2 &pos);
    void CropItem(const vec2 &pos);
    vec3 CalculateStretchPos(const vec3 &tl, const vec3 &br);
    void ClampAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &baseSize);
    void SnapStretchingToScreen(vec3 &tl, vec3 &br);

    void SetScalingLevel(int32_t level);
    void SetScalingAmount(float amount);
    void ResetScrollingOffset();

    // Graphics thread: overlays drawn by the main window's draw callback
    // (KIVBasicPreview-draw.cpp). They read only what the main thread
    // published under locks, never widget state.
    void DrawOverflow();
    void DrawSceneEditing();

    static bool FindSelected(kiv_scene_t *scene, kiv_sceneitem_t *item, void *param);

    QPointF panOffset;
    std::atomic<bool> editLocked{false};
    bool fixedZoom = false;
    int32_t zoomLevel = 0;
    float zoomFactor = 1.0f;

    // Guards the hover list and held selection shared with the source list.
    std::mutex listLock;

    // Items drawn with the hover outline. They are only compared with the
    // scene's items, never reached through, so no reference is held.
    std::vector<kiv_sceneitem_t *> hoverList;
    // Selection captured at a press with Shift, Control or Alt.
    std::vector<KIVSceneItem> heldSelection;
    // Under listLock: the hover list holds only item (nothing for null).
    void SetHoverItem(kiv_sceneitem_t *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // What the draw callback shows of an edit in progress; under drawLock.
    struct DrawState {
        bool boxSelecting = false;
        vec2 pressPos{};
        vec2 lastPos{};
    };

    KIVBasic *Main() const;
    KIVScene CurrentScene() const;
    // The main window's placement; false while it maps nothing (zero scale).
    bool Placement(PreviewPlacement &where) const;
    qreal MainPixelRatio() const;
    void PublishDrawState();
    void CollectHeldSelection();
    void CommitBoxSelection(Qt::KeyboardModifiers modifiers);

    // Graphics thread.
    static bool DrawSelectedItem(kiv_scene_t *scene, kiv_sceneitem_t *item, void *param);
    static bool DrawSelectedOverflow(kiv_scene_t *scene, kiv_sceneitem_t *item, void *param);
    void DrawSelectionBox(float x1, float y1, float x2, float y2, gs_vertbuffer_t *box);
    bool Hovered(kiv_sceneitem_t *item);

    kiv_sceneitem_crop cropAtPress{};
    KIVSceneItem handleGroup;
    KIVSceneItem handleItem;
    PreviewHandle activeHandle = PreviewHandle::None;
    vec2 handleItemSize{};
    // Signs of handleItem's scale at the press (1 or -1 per axis).
    vec2 mirrorAtPress{1.0f, 1.0f};
    matrix4 canvasToItem{};
    matrix4 itemToCanvas{};
    matrix4 groupInverse{};
    gs_texture_t *overflowTexture = nullptr;
    gs_vertbuffer_t *boxFill = nullptr;
    vec2 pressPos{};
    vec2 lastPos{};
    vec2 moveTotal{};
    QPoint panFrom;
    bool buttonHeld = false;
    bool dragged = false;
    bool pressOnSelected = false;
    bool cropMode = false;
    bool panMode = false;
    bool boxSelecting = false;

    // The main window, published for the graphics thread, which must not
    // walk the widget tree.
    mutable std::atomic<KIVBasic *> owner{nullptr};
    std::mutex drawLock;
    DrawState drawState;
};
