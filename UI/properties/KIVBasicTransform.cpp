/*
 * Keeps a form and one scene item in step in both directions. Engine signals arrive in static
 * callbacks, which wrap the pointers in holders and invoke slots by name; those slots choose the
 * item or call RefreshControls to fill the form. Edits go the other way, through OnControlChanged
 * and OnCropChanged into the engine. Two flags break the loop between the directions:
 * ignoreItemChange mutes the form's signals while code fills it, and ignoreTransformSignal mutes
 * the engine's echo while an edit is written. SetScene must follow a change of scene, as the item
 * signals come from the scene's own source.
 */
#include "KIVBasicTransform.h"

#include "KIVApp.h"
#include "qt-wrappers.h"
#include "KIVBasic.h"
#include "ui_KIVBasicTransform.h"

#include <QPushButton>

namespace {

// Alignment combo index -> engine alignment bits.
const uint32_t kIndexToAlign[] = {
    KIV_ALIGN_TOP | KIV_ALIGN_LEFT,    KIV_ALIGN_TOP,    KIV_ALIGN_TOP | KIV_ALIGN_RIGHT,
    KIV_ALIGN_LEFT,                    KIV_ALIGN_CENTER, KIV_ALIGN_RIGHT,
    KIV_ALIGN_BOTTOM | KIV_ALIGN_LEFT, KIV_ALIGN_BOTTOM, KIV_ALIGN_BOTTOM | KIV_ALIGN_RIGHT};

// Engine alignment bits 0 to 10 -> combo index; left and right together
// (3, 7) show as top-left.
const int kAlignToIndex[] = {4, 3, 5, 0, 1, 0, 2, 0, 7, 6, 8};

// Inverse of kIndexToAlign for the valid combinations: bits 9 (bottom and left) give index 6,
// whose entry there is bottom-left again. Values of 11 and above lie outside the table and show as
// top-left.
int AlignIndex(uint32_t align)
{
    return align < 11 ? kAlignToIndex[align] : 0;
}

// Scale from a wanted size; a source without pixels keeps its scale, so
// that no infinite or undefined scale reaches the engine.
float ScaleFor(double size, uint32_t sourceSize, float current)
{
    // For example, a wanted size of 960 on a source 1920 pixels wide gives a scale of 0.5.
    return sourceSize ? float(size / double(sourceSize)) : current;
}

} // namespace

// The parent must not be null, as the current scene is read from it here. The widgets are hooked
// up while item is still empty, so a signal during setup returns early and writes nothing.
KIVBasicTransform::KIVBasicTransform(KIVBasic *parent)
    : QDialog(parent), ui(new Ui::KIVBasicTransform), main(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    for (QDoubleSpinBox *box : {ui->positionX, ui->positionY, ui->rotation, ui->sizeX,
                                ui->sizeY, ui->boundsWidth, ui->boundsHeight})
        HookWidget(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
                   &KIVBasicTransform::OnControlChanged);
    for (QComboBox *box : {ui->align, ui->boundsAlign})
        HookWidget(box, QOverload<int>::of(&QComboBox::currentIndexChanged),
                   &KIVBasicTransform::OnControlChanged);
    // Connected apart from the other combos because its slot needs the new index to enable or
    // disable the bounds fields.
    connect(ui->boundsType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KIVBasicTransform::OnBoundsType);
    for (QSpinBox *box : {ui->cropLeft, ui->cropRight, ui->cropTop, ui->cropBottom})
        HookWidget(box, QOverload<int>::of(&QSpinBox::valueChanged),
                   &KIVBasicTransform::OnCropChanged);

    ui->buttonBox->button(QDialogButtonBox::Close)->setDefault(true);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Reset needs its own connection: the button box emits rejected for Close, but neither
    // accepted nor rejected for a button with the reset role.
    connect(ui->buttonBox->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
            &KIVBasicTransform::on_resetButton_clicked);

    InstallShortcutFilter(this);

    KIVScene scene = main->GetCurrentScene();
    // The item found may sit inside a group, so its own scene can differ from the current one. The
    // item signals are taken from the scene that holds it.
    KIVSceneItem first = FirstSelectedItem(scene);
    // With nothing selected the current scene is watched, so that a later
    // selection there brings the dialog to life.
    SetScene(first ? KIVScene::FromBorrowed(kiv_sceneitem_get_scene(first)) : scene);
    SetItem(first);

    channelChangedSignal =
        KIVSignal(kiv_get_signal_handler(), "channel_change", KIVChannelChanged, this);
}

// Needs the complete Ui type. The signal holders are declared after ui and item, so they are
// destroyed before both.
KIVBasicTransform::~KIVBasicTransform() = default;

// The slots take no arguments, so Qt drops the value the signal carries and the slot reads the
// whole form again. Being a template defined here, it can only be instantiated in this file.
template<typename Widget, typename Signal>
void KIVBasicTransform::HookWidget(Widget *widget, Signal signal,
                                   void (KIVBasicTransform::*slot)())
{
    connect(widget, signal, this, slot);
}

KIVSceneItem KIVBasicTransform::FirstSelectedItem(kiv_scene_t *scene)
{
    KIVSceneItem found;
    if (!scene)
        return found;
    struct Search {
        static bool Visit(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
        {
            auto *found = static_cast<KIVSceneItem *>(param);
            // A selected group wins over its children, because it is tested before they are
            // searched.
            if (kiv_sceneitem_selected(item)) {
                *found = KIVSceneItem::FromBorrowed(item);
                // Returning false stops the enumeration, which makes this the first match.
                return false;
            }
            if (kiv_sceneitem_is_group(item)) {
                kiv_sceneitem_group_enum_items(item, Visit, param);
                // The inner enumeration stops by itself, but the outer one needs its own false;
                // otherwise a later selected item would overwrite the one found in the group.
                return !*found;
            }
            return true;
        }
    };
    kiv_scene_enum_items(scene, Search::Visit, &found);
    return found;
}

// Drops the connections to the previous scene first, so an empty scene leaves the dialog without
// item signals. The channel_change connection is not touched, which lets a later scene still reach
// it.
void KIVBasicTransform::SetScene(KIVScene scene)
{
    transformSignal.Disconnect();
    removeSignal.Disconnect();
    selectSignal.Disconnect();
    deselectSignal.Disconnect();
    if (!scene)
        return;
    signal_handler_t *handler = kiv_source_get_signal_handler(kiv_scene_get_source(scene));
    transformSignal = KIVSignal(handler, "item_transform", KIVSceneItemTransform, this);
    removeSignal = KIVSignal(handler, "item_remove", KIVSceneItemRemoved, this);
    selectSignal = KIVSignal(handler, "item_select", KIVSceneItemSelect, this);
    deselectSignal = KIVSignal(handler, "item_deselect", KIVSceneItemDeselect, this);
}

void KIVBasicTransform::SetItem(KIVSceneItem newItem)
{
    // Qt runs the slot directly when this is called on the dialog's own thread and queues it
    // otherwise, so the widgets are touched on their own thread.
    QMetaObject::invokeMethod(this, "SetItemQt", Q_ARG(KIVSceneItem, newItem));
}

// An empty item disables the whole dialog and leaves the last values showing.
void KIVBasicTransform::SetItemQt(KIVSceneItem newItem)
{
    item = newItem;
    if (item)
        RefreshControls();
    setEnabled(bool(item));
}

void KIVBasicTransform::RefreshControls()
{
    if (!item)
        return;

    kiv_transform_info info;
    kiv_sceneitem_crop crop;
    kiv_sceneitem_get_info(item, &info);
    kiv_sceneitem_get_crop(item, &crop);
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    const float width = float(kiv_source_get_width(source));
    const float height = float(kiv_source_get_height(source));

    // Each changed value emits its signal at once. Without the flag the first one would make
    // OnControlChanged write a form that is still half filled with the previous item's values.
    ignoreItemChange = true;
    ui->positionX->setValue(info.pos.x);
    ui->positionY->setValue(info.pos.y);
    ui->rotation->setValue(info.rot);
    // The form shows pixels while the engine stores a scale: a width of 1920 at scale 0.5 shows
    // 960, and ScaleFor turns it back.
    ui->sizeX->setValue(width * info.scale.x);
    ui->sizeY->setValue(height * info.scale.y);
    ui->align->setCurrentIndex(AlignIndex(info.alignment));
    // The entries of this combo must stand in the order of the kiv_bounds_type values, since index
    // and value are cast into each other here and in OnControlChanged.
    ui->boundsType->setCurrentIndex(int(info.bounds_type));
    ui->boundsAlign->setCurrentIndex(AlignIndex(info.bounds_alignment));
    ui->boundsWidth->setValue(info.bounds.x);
    ui->boundsHeight->setValue(info.bounds.y);
    ui->cropLeft->setValue(crop.left);
    ui->cropRight->setValue(crop.right);
    ui->cropTop->setValue(crop.top);
    ui->cropBottom->setValue(crop.bottom);
    ignoreItemChange = false;
}

// Also runs while RefreshControls fills the form; the fields are then enabled or disabled to
// match, but nothing is written.
void KIVBasicTransform::OnBoundsType(int index)
{
    // An index of -1 means that the combo has no current entry.
    if (index == -1)
        return;
    const bool enable = index != int(KIV_BOUNDS_NONE);
    ui->boundsAlign->setEnabled(enable);
    ui->boundsWidth->setEnabled(enable);
    ui->boundsHeight->setEnabled(enable);

    // The engine still holds the old type at this point, so this detects a switch away from no
    // bounds. The box then starts at the source's size, such as 1920 by 1080, instead of whatever
    // the fields held.
    if (!ignoreItemChange && item && kiv_sceneitem_get_bounds_type(item) == KIV_BOUNDS_NONE) {
        kiv_source_t *source = kiv_sceneitem_get_source(item);
        // Both fields change; only the last change writes, with both set.
        ignoreItemChange = true;
        ui->boundsWidth->setValue(double(kiv_source_get_width(source)));
        ignoreItemChange = false;
        ui->boundsHeight->setValue(double(kiv_source_get_height(source)));
    }
    // Needed even after the block above: setValue emits nothing when the height already has that
    // value, and a change between two bounds types skips the block.
    OnControlChanged();
}

void KIVBasicTransform::OnControlChanged()
{
    if (ignoreItemChange || !item)
        return;

    kiv_transform_info current;
    kiv_sceneitem_get_info(item, &current);
    kiv_source_t *source = kiv_sceneitem_get_source(item);

    // Starts from the engine's current values, so any field the form does not show is kept.
    kiv_transform_info info = current;
    info.pos.x = float(ui->positionX->value());
    info.pos.y = float(ui->positionY->value());
    info.rot = float(ui->rotation->value());
    info.scale.x = ScaleFor(ui->sizeX->value(), kiv_source_get_width(source), current.scale.x);
    info.scale.y = ScaleFor(ui->sizeY->value(), kiv_source_get_height(source), current.scale.y);
    // The bounds guard the table: a combo without a selection reports -1, which becomes 0,
    // top-left.
    info.alignment = kIndexToAlign[qBound(0, ui->align->currentIndex(), 8)];
    info.bounds_type = kiv_bounds_type(ui->boundsType->currentIndex());
    info.bounds_alignment = kIndexToAlign[qBound(0, ui->boundsAlign->currentIndex(), 8)];
    info.bounds.x = float(ui->boundsWidth->value());
    info.bounds.y = float(ui->boundsHeight->value());

    // If the engine signals within this call, the callback runs on this thread and ItemTransformed
    // is invoked directly, while the flag is set. Without it the form would be refilled with
    // converted values while the user is typing.
    ignoreTransformSignal = true;
    kiv_sceneitem_set_info(item, &info);
    ignoreTransformSignal = false;
}

// The crop has its own engine call, so changing it does not rewrite position, size or bounds.
void KIVBasicTransform::OnCropChanged()
{
    if (ignoreItemChange || !item)
        return;
    kiv_sceneitem_crop crop;
    crop.left = ui->cropLeft->value();
    crop.top = ui->cropTop->value();
    crop.right = ui->cropRight->value();
    crop.bottom = ui->cropBottom->value();

    ignoreTransformSignal = true;
    kiv_sceneitem_set_crop(item, &crop);
    ignoreTransformSignal = false;
}

// Hands the work to the main window's own reset action and changes no field itself.
void KIVBasicTransform::on_resetButton_clicked()
{
    main->on_actionResetTransform_triggered();
}

// ---- on the UI thread, posted by the engine callbacks ----

void KIVBasicTransform::ItemTransformed(KIVSceneItem changed)
{
    // The scene signals changes of its other items too, so only the one on show causes a refresh.
    if (changed == item && !ignoreTransformSignal)
        RefreshControls();
}

// A newly selected item takes over the dialog even if the previous one is still selected.
void KIVBasicTransform::ItemSelected(KIVSceneItem selected)
{
    if (selected != item)
        SetItemQt(selected);
}

// Serves both deselection and removal. If another item of that scene is still selected the dialog
// moves to it, otherwise it is disabled.
void KIVBasicTransform::ItemGone(KIVScene scene, KIVSceneItem gone)
{
    if (gone == item)
        SetItemQt(FirstSelectedItem(scene));
}

void KIVBasicTransform::ChannelChanged(KIVSource source)
{
    // A null source gives an empty scene: SetScene then just disconnects, and the empty search
    // result disables the dialog.
    KIVScene scene = KIVScene::FromBorrowed(source ? kiv_scene_from_source(source) : nullptr);
    SetScene(scene);
    SetItemQt(FirstSelectedItem(scene));
}

// ---- engine callbacks: read the call data and post, nothing more ----

void KIVBasicTransform::KIVSceneItemTransform(void *data, calldata_t *cd)
{
    KIVSceneItem changed =
        KIVSceneItem::FromBorrowed(static_cast<kiv_sceneitem_t *>(calldata_ptr(cd, "item")));
    // The slot is found by its name at run time, so renaming it or changing its parameter type
    // still compiles but breaks this call. The same holds for the other callbacks.
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "ItemTransformed",
                              Q_ARG(KIVSceneItem, changed));
}

void KIVBasicTransform::KIVSceneItemSelect(void *data, calldata_t *cd)
{
    KIVSceneItem selected =
        KIVSceneItem::FromBorrowed(static_cast<kiv_sceneitem_t *>(calldata_ptr(cd, "item")));
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "ItemSelected",
                              Q_ARG(KIVSceneItem, selected));
}

void KIVBasicTransform::KIVSceneItemDeselect(void *data, calldata_t *cd)
{
    KIVScene scene =
        KIVScene::FromBorrowed(static_cast<kiv_scene_t *>(calldata_ptr(cd, "scene")));
    KIVSceneItem gone =
        KIVSceneItem::FromBorrowed(static_cast<kiv_sceneitem_t *>(calldata_ptr(cd, "item")));
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "ItemGone", Q_ARG(KIVScene, scene),
                              Q_ARG(KIVSceneItem, gone));
}

void KIVBasicTransform::KIVSceneItemRemoved(void *data, calldata_t *cd)
{
    // Relies on the remove signal carrying the same "scene" and "item" entries as the deselect
    // signal.
    KIVSceneItemDeselect(data, cd);
}

void KIVBasicTransform::KIVChannelChanged(void *data, calldata_t *cd)
{
    // The dialog follows channel 0 alone; changes on other channels must not replace its scene.
    if (calldata_int(cd, "channel") != 0)
        return;
    KIVSource source =
        KIVSource::FromBorrowed(static_cast<kiv_source_t *>(calldata_ptr(cd, "source")));
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "ChannelChanged",
                              Q_ARG(KIVSource, source));
}
