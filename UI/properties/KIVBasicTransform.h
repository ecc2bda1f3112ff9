#pragma once

#include <QDialog>

#include <memory>

#include "kiv-holders.hpp"

class KIVBasic;
namespace Ui {
class KIVBasicTransform;
}

// Modeless dialog that shows and sets the exact transform and crop of the
// first selected item of the current scene, following the selection. Engine
// signals only post to it; all reads and writes happen on the UI thread.
class KIVBasicTransform : public QDialog {
    Q_OBJECT

public:
    explicit KIVBasicTransform(KIVBasic *parent);
    ~KIVBasicTransform() override;

    void SetScene(KIVScene scene);
    void SetItem(KIVSceneItem item);

    // The first selected item of the scene, searched into groups; none when
    // nothing is selected.
    static KIVSceneItem FirstSelectedItem(kiv_scene_t *scene);

    // The Reset button (connected by hand: the form has no object of that name).
    void on_resetButton_clicked();

public slots:
    void SetItemQt(KIVSceneItem newItem);
    void RefreshControls();
    void OnBoundsType(int index);
    void OnControlChanged();
    void OnCropChanged();

private slots:
    void ItemTransformed(KIVSceneItem item);
    void ItemSelected(KIVSceneItem item);
    void ItemGone(KIVScene scene, KIVSceneItem item);
    void ChannelChanged(KIVSource source);

private:
    template<typename Widget, typename Signal>
    void HookWidget(Widget *widget, Signal signal, void (KIVBasicTransform::*slot)());

    static void KIVChannelChanged(void *data, calldata_t *cd);
    static void KIVSceneItemTransform(void *data, calldata_t *cd);
    static void KIVSceneItemRemoved(void *data, calldata_t *cd);
    static void KIVSceneItemSelect(void *data, calldata_t *cd);
    static void KIVSceneItemDeselect(void *data, calldata_t *cd);

    std::unique_ptr<Ui::KIVBasicTransform> ui;
    KIVBasic *main;
    KIVSceneItem item;
    KIVSignal channelChangedSignal;
    KIVSignal transformSignal;
    KIVSignal removeSignal;
    KIVSignal selectSignal;
    KIVSignal deselectSignal;
    bool ignoreTransformSignal = false;
    bool ignoreItemChange = false;
};
