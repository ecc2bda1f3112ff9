#pragma once

#include <QDialog>

#include <memory>

#include "kiv-holders.hpp"

class KIVBasic;
class KIVEventFilter;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace Ui {
class KIVBasicInteraction;
}

// Shows one source and hands the mouse, wheel, keys and focus of its view on
// to the source, in the source's own pixel coordinates.
class KIVBasicInteraction : public QDialog {
    Q_OBJECT

public:
    KIVBasicInteraction(QWidget *parent, kiv_source_t *source);
    ~KIVBasicInteraction() override;

    void Init();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    KIVEventFilter *BuildEventFilter();
    bool HandleMouseClickEvent(QMouseEvent *event);
    bool HandleMouseMoveEvent(QMouseEvent *event);
    bool HandleMouseEnterEvent(QEvent *event);
    bool HandleMouseWheelEvent(QWheelEvent *event);
    bool HandleFocusEvent(QFocusEvent *event);
    bool HandleKeyEvent(QKeyEvent *event);
    // Whether the view point (device-independent pixels) lies on the source.
    bool GetSourceRelativeXY(int mouseX, int mouseY, int &relX, int &relY);
    void SendMove(const QPoint &pos, uint32_t modifiers);

    static void SourceRemoved(void *data, calldata_t *params);
    static void SourceRenamed(void *data, calldata_t *params);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);

    KIVBasic *main;
    std::unique_ptr<Ui::KIVBasicInteraction> ui;
    KIVSource source;
    KIVSignal removedSignal;
    KIVSignal renamedSignal;
    std::unique_ptr<KIVEventFilter> eventFilter;
};
