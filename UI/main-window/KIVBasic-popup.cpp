// The source pop-up menu of the source list and the preview, and the
// per-source sub-menus: deinterlacing, scale filtering and row colour.
#include "KIVBasic.h"

#include <QAction>
#include <QColorDialog>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QWidgetAction>

#include <memory>

#include "ColorSelect.h"
#include "KIVApp.h"
#include "KIVBasicPreview.h"
#include "SceneTree.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "ui_KIVBasic.h"

namespace {

// Dynamic property that joins both halves of the colour feature: menu entries and preset buttons
// carry their number in it, and row widgets hold the number of the preset they show.
const char *const BG_COLOR = "bgColor";
// In #AARRGGBB form, so this is red with an alpha of 0x55, about one third opaque.
const char *const DEFAULT_CUSTOM_COLOUR = "#55FF0000";
const int PRESET_COUNT = 8;

// Pairs a lookup key for the entry's text with the integer handed to the setter when that entry is
// picked.
struct MenuValue {
    const char *key;
    int value;
};

// Qt does not re-evaluate style sheet selectors when a dynamic property changes, so the widget is
// unpolished and polished again to make a new bgColor take effect.
void Restyle(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The property has to be set before Restyle, which would otherwise match selectors against the old
// number. An empty style drops the row's own sheet, leaving its look to inherited rules.
void SetRowLook(QWidget *row, const QString &style, int bgColor)
{
    row->setStyleSheet(style);
    row->setProperty(BG_COLOR, bgColor);
    Restyle(row);
}

// The stored preset is 0 for no colour, 1 for a custom colour and 2 to 9 for presets 1 to 8. Both
// keys are written together, so choosing a preset also blanks an earlier custom colour.
void StoreRowColour(kiv_sceneitem_t *item, long long preset, const QString &colour)
{
    KIVData settings = kiv_sceneitem_get_private_settings(item);
    if (!settings)
        return;
    kiv_data_set_int(settings, "color-preset", preset);
    kiv_data_set_string(settings, "color", colour.toUtf8().constData());
}

// HexArgb keeps the alpha channel, giving for example "background: #55ff0000"; the plain name()
// would lose the transparency.
QString CustomStyle(const QColor &colour)
{
    return QStringLiteral("background: ") + colour.name(QColor::HexArgb);
}

// The property value a pop-up entry carries, or -1 when it is not an
// integer within [0, max].
int CarriedValue(QObject *sender, const char *property, int max)
{
    // sender() is null when a slot is called directly rather than by a signal; qobject_cast passes
    // that null on, so the result is -1.
    auto *action = qobject_cast<QAction *>(sender);
    if (!action)
        return -1;
    bool isNumber = false;
    const int value = action->property(property).toInt(&isNumber);
    return isNumber && value >= 0 && value <= max ? value : -1;
}

} // namespace

void KIVBasic::CreateSourcePopupMenu(int index, bool preview)
{
    // exec blocks until the menu closes, then the unique_ptr deletes it. Without that, menus would
    // pile up as children of the window, since each is built with this as parent.
    std::unique_ptr<QMenu> popup(BuildSourcePopupMenu(index, preview));
    popup->exec(QCursor::pos());
}

// The caller owns the returned menu. An index of -1 means no source, so the per-source entries are
// left out and a preview menu holds just the lock action.
QMenu *KIVBasic::BuildSourcePopupMenu(int index, bool preview)
{
    auto *popup = new QMenu(this);

    if (preview) {
        // This action belongs to the window's ui, and adding it to a menu does not transfer
        // ownership, so it survives the deletion of the popup.
        popup->addAction(ui->actionLockPreview);
        popup->addSeparator();
    }
    if (index == -1)
        return popup;

    popup->addAction(tr("删除"), this, &KIVBasic::on_actionRemoveSource_triggered);
    popup->addAction(tr("上移"), this, &KIVBasic::on_actionMoveUp_triggered);
    popup->addAction(tr("下移"), this, &KIVBasic::on_actionMoveDown_triggered);
    popup->addAction(tr("置顶"), this, &KIVBasic::on_actionMoveToTop_triggered);
    popup->addAction(tr("置底"), this, &KIVBasic::on_actionMoveToBottom_triggered);

    // Entries that transform the item are withheld while the preview is locked, also when the menu
    // was opened from the source list. Removing and reordering stay available.
    if (!ui->actionLockPreview->isChecked()) {
        popup->addAction(tr("顺时针旋转90度"), this, &KIVBasic::on_actionRotate90CW_triggered);
        popup->addAction(tr("逆时针旋转 90 度"), this, &KIVBasic::on_actionRotate90CCW_triggered);
        popup->addAction(tr("旋转180度"), this, &KIVBasic::on_actionRotate180_triggered);
        popup->addAction(tr("水平翻转"), this, &KIVBasic::on_actionFlipHorizontal_triggered);
        popup->addAction(tr("垂直翻转"), this, &KIVBasic::on_actionFlipVertical_triggered);
        popup->addAction(tr("比例适配屏幕"), this, &KIVBasic::on_actionFitToScreen_triggered);
        popup->addAction(tr("拉升到全屏"), this, &KIVBasic::on_actionStretchToScreen_triggered);
        popup->addAction(tr("屏幕居中"), this, &KIVBasic::on_actionCenterToScreen_triggered);
    }

    popup->addAction(tr("设置"), this, &KIVBasic::on_actionSourceProperties_triggered);
    return popup;
}

void KIVBasic::on_sources_customContextMenuRequested(const QPoint &pos)
{
    if (sceneList->count() == 0)
        return;
    // A click below the last row gives an invalid index whose row() is -1, which selects the menu
    // without source entries.
    CreateSourcePopupMenu(ui->sources->indexAt(pos).row(), false);
}

void KIVBasic::on_preview_customContextMenuRequested(const QPoint &)
{
    // The click position is ignored: the index comes from the selection.
    CreateSourcePopupMenu(GetTopSelectedSourceItem(), true);
}

// Fills the caller's menu and returns that same menu. Check marks reflect the source's state at
// build time, so the menu has to be rebuilt to show a later change.
QMenu *KIVBasic::AddDeinterlacingMenu(QMenu *menu, kiv_source_t *source)
{
    // The highest value here must match the limit that SetDeinterlacingMode passes to
    // CarriedValue; a mode 9 added to this table alone would be ignored when picked.
    static const MenuValue modes[] = {{"Disable", 0},
        {"Deinterlacing.Discard", 1}, {"Deinterlacing.Retro", 2}, {"Deinterlacing.Blend", 3},
        {"Deinterlacing.Blend2x", 4}, {"Deinterlacing.Linear", 5},
        {"Deinterlacing.Linear2x", 6}, {"Deinterlacing.Yadif", 7},
        {"Deinterlacing.Yadif2x", 8}};
    static const MenuValue orders[] = {
        {"Deinterlacing.TopFieldFirst", 0}, {"Deinterlacing.BottomFieldFirst", 1}};

    const int mode = kiv_source_get_deinterlace_mode(source);
    const int order = kiv_source_get_deinterlace_field_order(source);
    // Stores the value on the action, where the slot reads it back through sender(). The property
    // name must be the one that slot asks for: "mode" or "order".
    auto add = [&](const MenuValue &entry, const char *property, int current,
                   void (KIVBasic::*slot)()) {
        QAction *action = menu->addAction(LookupQText(entry.key), this, slot);
        action->setProperty(property, entry.value);
        action->setCheckable(true);
        action->setChecked(entry.value == current);
    };
    for (const MenuValue &entry : modes)
        add(entry, "mode", mode, &KIVBasic::SetDeinterlacingMode);
    menu->addSeparator();
    for (const MenuValue &entry : orders)
        add(entry, "order", order, &KIVBasic::SetDeinterlacingOrder);
    return menu;
}

QMenu *KIVBasic::AddScaleFilteringMenu(QMenu *menu, kiv_sceneitem_t *item)
{
    // Display order differs from numeric order, with Bilinear (3) ahead of Bicubic (2), so entries
    // are matched by value and not by position.
    static const MenuValue filters[] = {{"Disable", 0}, {"ScaleFiltering.Point", 1},
        {"ScaleFiltering.Bilinear", 3}, {"ScaleFiltering.Bicubic", 2},
        {"ScaleFiltering.Lanczos", 4}, {"ScaleFiltering.Area", 5}};

    const int current = kiv_sceneitem_get_scale_filter(item);
    for (const MenuValue &entry : filters) {
        QAction *action = menu->addAction(LookupQText(entry.key), this, &KIVBasic::SetScaleFilter);
        action->setProperty("mode", entry.value);
        action->setCheckable(true);
        action->setChecked(entry.value == current);
    }
    return menu;
}

QMenu *KIVBasic::AddBackgroundColorMenu(QMenu *menu, QWidgetAction *widgetAction,
                                        ColorSelect *select, kiv_sceneitem_t *item)
{
    menu->setStyleSheet(SourceTree::RowColourStyle());

    KIVData settings = kiv_sceneitem_get_private_settings(item);
    // With this default, an item that has no stored colour reads as 0 and gets the Clear entry
    // checked.
    kiv_data_set_default_int(settings, "color-preset", 0);
    const long long preset = kiv_data_get_int(settings, "color-preset");

    QAction *clear = menu->addAction(LookupQText("Clear"), this, &KIVBasic::ColorChange);
    clear->setCheckable(true);
    clear->setProperty(BG_COLOR, 0);
    clear->setChecked(preset == 0);
    QAction *custom = menu->addAction(LookupQText("CustomColor"), this, &KIVBasic::ColorChange);
    custom->setCheckable(true);
    // The custom entry and the first preset button both carry 1; ColorChange tells them apart by
    // the sender's type.
    custom->setProperty(BG_COLOR, 1);
    custom->setChecked(preset == 1);
    menu->addSeparator();

    // The widget action takes ownership of select, which is then deleted along with it.
    widgetAction->setDefaultWidget(select);
    for (int i = 1; i <= PRESET_COUNT; i++) {
        auto *button = select->findChild<QPushButton *>(QStringLiteral("preset%1").arg(i));
        if (!button)
            continue;
        // Stored numbers are one above button numbers because 1 means custom: a stored 4 outlines
        // the button named preset3.
        if (preset == i + 1)
            button->setStyleSheet(QStringLiteral("border: 2px solid black"));
        button->setProperty(BG_COLOR, i);
        // connect does not filter duplicates, so passing the same select in twice would run
        // ColorChange twice per click.
        connect(button, &QPushButton::released, this, &KIVBasic::ColorChange);
    }
    menu->addAction(widgetAction);
    return menu;
}

// Compares item ids, not pointers. The result is null when no row matches, and also as soon as a
// row without a widget is met, so callers must test it.
QWidget *KIVBasic::GetItemWidgetFromSceneItem(kiv_sceneitem_t *item)
{
    const int64_t id = kiv_sceneitem_get_id(item);
    SourceTreeModel *model = ui->sources->GetStm();
    for (int row = 0; row < model->rowCount(); row++) {
        QWidget *widget = ui->sources->indexWidget(model->index(row));
        if (!widget)
            return nullptr;
        if (kiv_sceneitem_get_id(model->Get(row)) == id)
            return widget;
    }
    return nullptr;
}

void KIVBasic::SetDeinterlacingMode()
{
    // The limit is the largest value in the modes table. A rejected value comes back as -1 and
    // leaves the source untouched.
    const int mode = CarriedValue(sender(), "mode", 8);
    KIVSceneItem item = GetCurrentSceneItem();
    if (mode >= 0 && item)
        kiv_source_set_deinterlace_mode(kiv_sceneitem_get_source(item), mode);
}

void KIVBasic::SetDeinterlacingOrder()
{
    const int order = CarriedValue(sender(), "order", 1);
    KIVSceneItem item = GetCurrentSceneItem();
    if (order >= 0 && item)
        kiv_source_set_deinterlace_field_order(kiv_sceneitem_get_source(item), order);
}

void KIVBasic::SetScaleFilter()
{
    // The limit is the largest value in the filters table of AddScaleFilteringMenu.
    const int mode = CarriedValue(sender(), "mode", 5);
    KIVSceneItem item = GetCurrentSceneItem();
    if (mode >= 0 && item)
        kiv_sceneitem_set_scale_filter(item, mode);
}

// Shared slot of the Clear and custom entries and the preset buttons. It works on the whole
// selection and dispatches on the sender's type first, then on its number.
void KIVBasic::ColorChange()
{
    const QModelIndexList rows = GetAllSelectedSourceItems();
    if (rows.isEmpty())
        return;

    QObject *origin = sender();
    bool isNumber = false;
    // With no sender, or a sender lacking the property, isNumber stays or becomes false, and the
    // check below ends the call.
    const int bgColor = origin ? origin->property(BG_COLOR).toInt(&isNumber) : -1;
    if (!isNumber)
        return;

    if (auto *button = qobject_cast<QPushButton *>(origin)) {
        if (bgColor >= 1 && bgColor <= PRESET_COUNT)
            ApplyPresetColour(button, bgColor, rows);
    } else if (qobject_cast<QAction *>(origin)) {
        if (bgColor == 1)
            ChooseCustomColour(rows);
        else if (bgColor == 0)
            ClearRowColours(rows);
    }
}

// For preset 3, each row widget gets bgColor 3 while the item's settings store 4.
void KIVBasic::ApplyPresetColour(QPushButton *button, int preset, const QModelIndexList &rows)
{
    for (const QModelIndex &row : rows) {
        if (QWidget *widget = ui->sources->indexWidget(row))
            SetRowLook(widget, QString(), preset);
        // Stored even when the row has no widget, so the setting does not depend on what is
        // displayed.
        StoreRowColour(ui->sources->GetStm()->Get(row.row()), preset + 1, QString());
    }
    // The sibling buttons are reset first and the clicked one is outlined last; the other way
    // round, the loop would wipe the new mark.
    if (QWidget *presets = button->parentWidget())
        for (QPushButton *other : presets->findChildren<QPushButton *>())
            if (other->objectName().startsWith(QLatin1String("preset")))
                other->setStyleSheet(QStringLiteral("border: 1px solid black"));
    button->setStyleSheet(QStringLiteral("border: 2px solid black"));
}

void KIVBasic::ClearRowColours(const QModelIndexList &rows)
{
    for (const QModelIndex &row : rows) {
        if (QWidget *widget = ui->sources->indexWidget(row))
            SetRowLook(widget, QStringLiteral("background: none"), 0);
        StoreRowColour(ui->sources->GetStm()->Get(row.row()), 0, QString());
    }
}

// While the dialog is open just the top row previews the colour. Accepting writes it to the
// selected rows; cancelling puts the top row back from values read beforehand.
void KIVBasic::ChooseCustomColour(const QModelIndexList &rows)
{
    KIVSceneItem top = GetCurrentSceneItem();
    // QPointer turns null if the row widget is destroyed during the dialog, which both the preview
    // lambda and the restore code check.
    QPointer<QWidget> topRow = GetItemWidgetFromSceneItem(top);
    KIVData settings = kiv_sceneitem_get_private_settings(top);
    const long long previousPreset = kiv_data_get_int(settings, "color-preset");
    // Has to be read before the dialog runs, because the live preview overwrites the style sheet.
    const QString previousStyle = topRow ? topRow->styleSheet() : QString();
    const QString stored = QString::fromUtf8(kiv_data_get_string(settings, "color"));
    const QColor initial(stored.isEmpty() ? QString::fromLatin1(DEFAULT_CUSTOM_COLOUR) : stored);

    QColorDialog dialog(initial, this);
    dialog.setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    connect(&dialog, &QColorDialog::currentColorChanged, this, [topRow](const QColor &colour) {
        if (colour.isValid() && topRow)
            topRow->setStyleSheet(CustomStyle(colour));
    });

    // The list may change while the dialog runs: keep to the rows that stay.
    QList<QPersistentModelIndex> kept;
    // A persistent index follows its row when the model moves it and becomes invalid when the row
    // is removed; a plain QModelIndex does neither.
    for (const QModelIndex &row : rows)
        kept << QPersistentModelIndex(row);

    if (dialog.exec() == QDialog::Accepted) {
        const QColor chosen = dialog.selectedColor();
        for (const QPersistentModelIndex &row : kept) {
            if (!row.isValid())
                continue;
            if (QWidget *widget = ui->sources->indexWidget(row)) {
                widget->setStyleSheet(CustomStyle(chosen));
                Restyle(widget);
            }
            // 1 marks a custom colour, and the #AARRGGBB text can be read back by the QColor
            // constructor above next time.
            StoreRowColour(ui->sources->GetStm()->Get(row.row()), 1,
                           chosen.name(QColor::HexArgb));
        }
        return;
    }

    if (!topRow)
        return;
    // A custom colour lives in the row's own style sheet, so the saved text is put back and the
    // preset number is 0.
    if (previousPreset == 1)
        SetRowLook(topRow, previousStyle, 0);
    else if (previousPreset >= 2)
        SetRowLook(topRow, QString(), int(previousPreset - 1));
    else
        SetRowLook(topRow, QStringLiteral("background: none"), 0);
}
