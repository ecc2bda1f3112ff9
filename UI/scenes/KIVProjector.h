#pragma once

#include <QPointF>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "KIVQTDisplay.h"
#include "kiv-holders.hpp"

enum class ProjectorType;
class KIVBasic;

// Where a picture of width x height sits when fitted into a cx x cy area:
// its top-left corner and the scale, the picture's aspect kept.
struct ProjectorFit {
    int x = 0;
    int y = 0;
    float scale = 1.0f;
};
ProjectorFit FitProjectorPicture(uint32_t width, uint32_t height, uint32_t cx, uint32_t cy);

// Multiview geometry in canvas units, for the layout kinds 0 to 4 (others
// place like 0). bigW, bigH: the size of the preview and program boxes.
struct MultiviewBox {
    float x = 0.0f;
    float y = 0.0f;
    float labelX = 0.0f;
    float labelY = 0.0f;
};
// Top-left corner of scene slot i.
QPointF MultiviewSlotPosition(int layout, int slot, float bigW, float bigH);
// The preview's or the program's box and where its label goes.
MultiviewBox MultiviewBigBox(int layout, bool program, float bigW, float bigH, float labelOffset);
// The slot under the point (px, py) of a W x H window showing a canvas of
// the ratio, or -1.
int MultiviewSlotAt(int layout, float canvasRatio, int W, int H, int px, int py);

// A top-level window showing one picture of the composition on its own: a
// source, a scene, the preview, the studio-mode program or the multiview.
// Full screen on one monitor, or a normal window (monitor -1). The main
// window owns the open projectors and removes them when they close.
class KIVProjector : public KIVQTDisplay {
    Q_OBJECT

public:
    KIVProjector(QWidget *parent, kiv_source_t *source, int monitor, ProjectorType type);
    ~KIVProjector() override;

    int GetMonitor() const { return monitor; }
    ProjectorType GetProjectorType() const { return type; }
    // A new reference to the projected source, or empty.
    KIVSource GetSource();

    // Full screen on that screen; the index must name an existing screen.
    void SetMonitor(int monitor);
    void SetHideCursor();
    void UpdateProjectorTitle(QString name);
    void RenameProjector(QString oldName, QString newName);

    // Draw callback of the single-picture projectors; graphics thread.
    static void KIVRender(void *data, uint32_t cx, uint32_t cy);
    // The projected source's "remove" signal; any thread.
    static void KIVSourceRemoved(void *data, calldata_t *params);

    // Multiview: rebuilds this projector's slots and labels, or every open
    // multiview projector; the multiview's draw callback (graphics thread).
    void UpdateMultiview();
    static void UpdateMultiviewProjectors();
    static void KIVRenderMultiview(void *data, uint32_t cx, uint32_t cy);
    // The living scenes of a multiview's slots, in slot order.
    std::vector<KIVSource> GetMultiviewScenes();

public slots:
    void EscapeTriggered();
    void OpenFullScreenProjector();
    void OpenWindowedProjector();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void OnDisplayCreated();
    QString SourceName();
    // Makes scene the shown source, moving the showing count; graphics thread.
    void ExchangeSource(kiv_source_t *scene);

    struct MultiviewLayout;
    // The multiview's current layout, taken whole by the draw callback.
    std::shared_ptr<const MultiviewLayout> GetMultiviewLayout();
    void MultiviewSetUp();
    void MultiviewCleanUp();
    // The living scene of the slot under the point of the active window,
    // when the settings let a click (or a double click) choose it.
    KIVSource MultiviewSceneAt(const QPoint &pos, bool forClick);
    // The studio-mode program scene; none outside studio mode.
    static KIVSource ProgramScene(bool studio);
    void MultiviewClicked(const QPoint &pos);
    void MultiviewDoubleClicked(QMouseEvent *event);

    // The main window that opened the projector; it outlives its projectors.
    KIVBasic *owner = nullptr;

    // Guards source: a Preview projector exchanges it on the graphics thread.
    std::mutex sourceLock;
    KIVSource source;
    KIVSignal removedSignal;
    int monitor = -1;
    ProjectorType type;
    std::atomic<bool> ready{false};
    bool drawCallbackAdded = false;
    QRect windowedGeometry;

    // Multiview: the layout (replaced whole by a rebuild, under its lock) and
    // the safe-area guides in unit coordinates.
    std::mutex multiviewLock;
    std::shared_ptr<const MultiviewLayout> multiview;
    gs_vertbuffer_t *guides[6] = {};
};
