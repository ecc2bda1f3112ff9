#pragma once

#include <QPointF>
#include <mutex>
#include <vector>

#include <kiv.h>

#include "KIVQTDisplay.h"

// The main window's preview display. This class holds the view state that the
// main window places, saves and restores (lock, fixed zoom, pan); the editing
// of scene items with mouse and keyboard is added on top of it.
class KIVBasicPreview : public KIVQTDisplay {
    Q_OBJECT

public:
    explicit KIVBasicPreview(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~KIVBasicPreview() override;

    static KIVBasicPreview *Get();

    void SetScalingLevel(int32_t level);
    void SetScalingAmount(float amount);
    void ResetScrollingOffset();

    // Graphics thread: overlays drawn by the main window's draw callback.
    void DrawOverflow();
    void DrawSceneEditing();

    QPointF panOffset;
    bool editLocked = false;
    bool fixedZoom = false;
    int32_t zoomLevel = 0;
    float zoomFactor = 1.0f;

    // Guards the hover list and held selection shared with the source list.
    std::mutex listLock;

    // Items drawn with the hover outline. They are only compared with the
    // scene's items, never reached through, so no reference is held.
    std::vector<kiv_sceneitem_t *> hoverList;
    // Under listLock: the hover list holds only item (nothing for null).
    void SetHoverItem(kiv_sceneitem_t *item);
};
