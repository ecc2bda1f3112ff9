/*
 * Builds one row widget of the source list and keeps it in step with its scene item in the engine.
 * The constructor makes the boxes and the label from the item's state, lmrInit lays them out, and
 * Update works out the row's kind, connects the engine signals and puts an expander or an indent
 * in front. Clicks go straight to the engine; changes made there come back through static
 * callbacks, which hand them to slots by invokeMethod. Renaming swaps the label for an editor
 * between EnterEditMode and ExitEditMode. Clear drops the item and its signals but leaves the
 * widget.
 */
#include "SourceTreeItem.h"

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyleOption>
#include <QVBoxLayout>

#include <cstring>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVBasicPreview.h"
#include "KIVMessageBox.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "qt-wrappers.h"
#include "source-tree-groups.h"

namespace {


// A scene's signals are those of its source. A null scene gives a null handler, which
// ReconnectSignals passes on as it is.
signal_handler_t *SceneHandler(kiv_scene_t *scene)
{
    return scene ? kiv_source_get_signal_handler(kiv_scene_get_source(scene)) : nullptr;
}

// Goes by the top-level window the widget sits in. A row without a parent is its own window, so
// code that runs during construction passes ownerView instead of the row.
KIVBasic *MainOf(QWidget *widget)
{
    if (auto *main = qobject_cast<KIVBasic *>(widget->window()))
        return main;
    return KIVBasic::Get();
}

} // namespace

// The order matters: lmrInit places the boxes and the label made here, and Update inserts into the
// rowLayout that lmrInit creates.
SourceTreeItem::SourceTreeItem(SourceTree *view, kiv_sceneitem_t *item)
    : ownerView(view), rowItem(KIVSceneItem::FromBorrowed(item))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    ApplyColourPreset();

    kiv_source_t *source = kiv_sceneitem_get_source(item);

    visibleBox = new VisibilityCheckBox();
    visibleBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    visibleBox->setFixedSize(16, 16);
    visibleBox->setChecked(kiv_sceneitem_visible(item));

    lockBox = new LockedCheckBox();
    lockBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    lockBox->setFixedSize(16, 16);
    lockBox->setChecked(kiv_sceneitem_locked(item));

    nameLabel = new QLabel(QString::fromUtf8(kiv_source_get_name(source)));
    nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    nameLabel->setAttribute(Qt::WA_TranslucentBackground);
    visibleBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    lockBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);

    lmrInit();
    Update(false);

    // Qt emits clicked for a user's click but not for setChecked, so VisibilityChanged can show an
    // engine change without writing it back.
    connect(visibleBox, &QCheckBox::clicked, this, [this](bool checked) {
        {
            QSignalBlocker blocker(this);
            kiv_sceneitem_set_visible(rowItem, checked);
        }
        // Hiding is an edit of the scene: a crash must not bring the item back.
        if (KIVBasic *main = MainOf(this))
            main->SaveProject();
    });
    connect(lockBox, &QCheckBox::clicked, this, [this](bool checked) {
        QSignalBlocker blocker(this);
        kiv_sceneitem_set_locked(rowItem, checked);
    });
    // Polished now, in the plain style, the row and its parts are styled once
    // by the list's style sheet when the list takes the row, instead of once
    // for the move and again when the row is first shown.
    ensurePolished();
}

SourceTreeItem::~SourceTreeItem()
{
    // No engine callback may reach the row once it starts going.
    DisconnectSignals();
}

// The row's look comes from the list's one style sheet (SourceTree), which
// finds the row's parts by their object names.
void SourceTreeItem::ApplyColourPreset()
{
    KIVData settings = kiv_sceneitem_get_private_settings(rowItem);
    const long long preset = kiv_data_get_int(settings, "color-preset");
    // The property is the preset less one: 2 gives bgColor 1 and 9 gives bgColor 8, the last of
    // the eight styled colours. Below 2 the property stays unset and the row keeps its plain look.
    if (preset >= 2)
        setProperty("bgColor", int(preset - 1));
}

// The 16 x 16 picture of the source's kind in front of its name.
void SourceTreeItem::AddTypeIcon()
{
    // Whether icons are shown is read once, while the row is being built. Without an icon
    // iconLabel stays null, and TypeIcon returns null with it.
    KIVBasic *main = ownerView ? MainOf(ownerView) : nullptr;
    if (!main || !ownerView->iconsShown)
        return;
    const char *id = kiv_source_get_id(kiv_sceneitem_get_source(rowItem));
    QIcon icon;
    if (id && strcmp(id, "scene") == 0)
        icon = main->GetSceneIcon();
    else if (id && strcmp(id, "group") == 0)
        icon = main->GetGroupIcon();
    else
        icon = main->GetSourceIcon(id);

    iconLabel = new QLabel();
    iconLabel->setObjectName("sourceTypeIcon");
    iconLabel->setFixedSize(16, 16);
    iconLabel->setPixmap(icon.pixmap(16, 16));
    namePanelLayout->addWidget(iconLabel);
}

// Nests the layouts: outerLayout stacks rowLayout over the separator, and rowLayout holds the eye
// and the name panel. Index 0 of rowLayout is the eye for now; Update later inserts the expander
// or the indent before it.
void SourceTreeItem::lmrInit()
{
    // The constructor fixed the box at 16 x 16; this raises the maximum to 28 while the minimum
    // stays 16.
    visibleBox->setMaximumSize(28, 28);

    settingButton = new QPushButton();
    settingButton->setObjectName(QStringLiteral("sourceSettingButton"));
    settingButton->setFixedSize(20, 22);
    connect(settingButton, &QPushButton::clicked, this, &SourceTreeItem::setItem);

    deleteButton = new QPushButton();
    deleteButton->setObjectName(QStringLiteral("sourceDeleteButton"));
    deleteButton->setFixedSize(20, 22);
    connect(deleteButton, &QPushButton::clicked, this, &SourceTreeItem::delItem);

    rowLayout = new QHBoxLayout();
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(visibleBox);

    namePanel = new QWidget();
    namePanel->setObjectName(QStringLiteral("sourceNamePanel"));
    namePanelLayout = new QHBoxLayout(namePanel);
    namePanelLayout->setContentsMargins(5, 0, 5, 0);
    // Called before the label is added, so that the icon lands in front of the name.
    AddTypeIcon();
    namePanelLayout->addWidget(nameLabel);
    namePanelLayout->addWidget(settingButton);
    namePanelLayout->addWidget(deleteButton);
    rowLayout->addWidget(namePanel);
    // The name takes what the row leaves beside the buttons; a long one is cut, not widening the row.
    nameLabel->setMinimumWidth(1);
    rowLayout->setSpacing(0);

    // The lock box is in no layout, so it needs the row as its parent to be deleted with it.
    // Though hidden, it still follows the item's locked state.
    lockBox->setParent(this);
    lockBox->hide();

    separatorLine = new QLabel();
    separatorLine->setMaximumHeight(1);
    outerLayout = new QVBoxLayout();
    outerLayout->addLayout(rowLayout);
    outerLayout->addWidget(separatorLine);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(0);
    setLayout(outerLayout);

    setMinimumHeight(28);
    setContentsMargins(0, 0, 0, 0);
    // A child hidden explicitly does not appear along with its parent; the row stays out of sight
    // until it is shown itself.
    hide();
}

void SourceTreeItem::ApplyPanelColours()
{
    // The panel's "selected" property picks its colours; its parts follow it.
    namePanel->setProperty("selected", markedSelected);
    for (QWidget *widget : {namePanel, static_cast<QWidget *>(nameLabel),
                            static_cast<QWidget *>(settingButton),
                            static_cast<QWidget *>(deleteButton)}) {
        // Qt matches property selectors when a widget is polished, so a changed "selected" shows
        // only after a fresh polish. The parts are polished one by one because polishing the panel
        // does not reach its children.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

void SourceTreeItem::SetMarkedSelected(bool selected)
{
    // Restyling four widgets is costly, so an unchanged mark ends here.
    if (selected == markedSelected)
        return;
    markedSelected = selected;
    ApplyPanelColours();
}

QString SourceTreeItem::Name() const
{
    return nameLabel->text();
}

bool SourceTreeItem::VisibleChecked() const
{
    return visibleBox->isChecked();
}

// 16 for a group member, 3 for a top item, and 0 for a group row, which has an expander in place
// of the spacer.
int SourceTreeItem::IndentWidth() const
{
    return indentSpacer ? indentSpacer->sizeHint().width() : 0;
}

// Works out the kind from the item: a group is a GroupRow, an item of the current scene a TopItem,
// and one whose scene is another, such as a group's own, a GroupMember. On a change, or when
// forced, the signals and the part in front of the eye are made anew.
void SourceTreeItem::Update(bool force)
{
    KIVBasic *main = MainOf(ownerView);
    KIVScene current = main ? main->GetCurrentScene() : KIVScene();

    RowKind kind = RowKind::GroupMember;
    if (sourcegroups::IsGroup(rowItem))
        kind = RowKind::GroupRow;
    else if (kiv_sceneitem_get_scene(rowItem) == current)
        kind = RowKind::TopItem;

    // The constructor's Update(false) gets past this because rowKind starts as Unset, which is not
    // among the kinds worked out above.
    if (!force && kind == rowKind)
        return;

    // An item that moved into or out of a group belongs to another scene, and its item signals now
    // come from that scene's handler.
    ReconnectSignals();

    if (indentSpacer) {
        rowLayout->removeItem(indentSpacer);
        // A layout lets go of a removed item without deleting it, and a spacer has no QObject
        // parent that would.
        delete indentSpacer;
        indentSpacer = nullptr;
    }
    if (rowKind == RowKind::GroupRow && expandBox) {
        rowLayout->removeWidget(expandBox);
        // Deleted later because this can run inside the expander's own toggled signal:
        // ExpandClicked leads through the model's ExpandGroup to the view's UpdateWidgets. The
        // pointer is cleared at once, since a non-null expandBox marks a group row for the double
        // click.
        expandBox->deleteLater();
        expandBox = nullptr;
    }

    rowKind = kind;
    if (kind == RowKind::GroupRow) {
        expandBox = new SourceTreeSubItemCheckBox();
        expandBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        expandBox->setMaximumSize(10, 16);
        expandBox->setMinimumSize(10, 0);
        expandBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        rowLayout->insertWidget(0, expandBox);

        KIVData settings = kiv_sceneitem_get_private_settings(rowItem);
        {
            // Loading the stored state must not count as a toggle. The signal is blocked here and
            // connected below, so ExpandClicked answers later changes alone.
            QSignalBlocker blocker(expandBox);
            expandBox->setChecked(kiv_data_get_bool(settings, "collapsed"));
        }
        connect(expandBox, &QCheckBox::toggled, this, &SourceTreeItem::ExpandClicked);
    } else {
        const int width = kind == RowKind::GroupMember ? 16 : 3;
        indentSpacer = new QSpacerItem(width, 1);
        rowLayout->insertItem(0, indentSpacer);
    }
}

// Safe to repeat, as the old connections are dropped before new ones are made. After Clear there
// is no item, and the row stays unconnected.
void SourceTreeItem::ReconnectSignals()
{
    if (!rowItem)
        return;
    DisconnectSignals();

    kiv_scene_t *scene = kiv_sceneitem_get_scene(rowItem);
    signal_handler_t *sceneHandler = SceneHandler(scene);
    kiv_source_t *source = kiv_sceneitem_get_source(rowItem);
    signal_handler_t *sourceHandler = kiv_source_get_signal_handler(source);

    // The list (SourceTree) follows removals too, for rows without widgets,
    // and alone follows a group's order and its members' deselection.
    sceneRemoveSignal = KIVSignal(sceneHandler, "remove", ItemRemoved, this);
    // Shares ItemRemoved with the scene's "remove" signal; the callback tells the two apart by
    // whether an item came along.
    itemRemoveSignal = KIVSignal(sceneHandler, "item_remove", ItemRemoved, this);

    visibleSignal = KIVSignal(sceneHandler, "item_visible", ItemVisible, this);
    lockedSignal = KIVSignal(sceneHandler, "item_locked", ItemLocked, this);
    renameSignal = KIVSignal(sourceHandler, "rename", SourceRenamed, this);
    removeSignal = KIVSignal(sourceHandler, "remove", SourceRemoved, this);
}

void SourceTreeItem::DisconnectSignals()
{
    sceneRemoveSignal.Disconnect();
    itemRemoveSignal.Disconnect();
    visibleSignal.Disconnect();
    lockedSignal.Disconnect();
    renameSignal.Disconnect();
    removeSignal.Disconnect();
}

// Engine callbacks: engine threads; they only post to the main thread.

void SourceTreeItem::ItemRemoved(void *data, calldata_t *params)
{
    auto *row = static_cast<SourceTreeItem *>(data);
    kiv_sceneitem_t *item = CalldataItem(params);
    // The handler serves the whole scene, so a row hears about its neighbours' removals too and
    // must compare the item with its own.
    if (item && item == row->rowItem) {
        // The call carries its own holder of the item, so the list can still look the item up
        // after Clear has emptied rowItem.
        QMetaObject::invokeMethod(row->ownerView, "Remove",
                                  Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(item)));
        QMetaObject::invokeMethod(row, "Clear");
    } else if (!item) {
        // No item means the scene itself was removed: the row lets go of its item and asks the
        // list for nothing.
        QMetaObject::invokeMethod(row, "Clear");
    }
}

// The flag is read from params now and travels as a Qt argument, so a queued call does not depend
// on params after this returns. ItemLocked works the same way.
void SourceTreeItem::ItemVisible(void *data, calldata_t *params)
{
    auto *row = static_cast<SourceTreeItem *>(data);
    if (CalldataItem(params) == row->rowItem)
        QMetaObject::invokeMethod(row, "VisibilityChanged",
                                  Q_ARG(bool, calldata_bool(params, "visible")));
}

void SourceTreeItem::ItemLocked(void *data, calldata_t *params)
{
    auto *row = static_cast<SourceTreeItem *>(data);
    if (CalldataItem(params) == row->rowItem)
        QMetaObject::invokeMethod(row, "LockedChanged",
                                  Q_ARG(bool, calldata_bool(params, "locked")));
}

void SourceTreeItem::SourceRenamed(void *data, calldata_t *params)
{
    auto *row = static_cast<SourceTreeItem *>(data);
    // fromUtf8 makes a copy of the name, which a queued call needs once the engine's string is
    // gone.
    QMetaObject::invokeMethod(row, "Renamed",
                              Q_ARG(QString, QString::fromUtf8(calldata_string(params, "new_name"))));
}

void SourceTreeItem::SourceRemoved(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<SourceTreeItem *>(data), "Clear");
}

// Leaves the widget in place with a null item. ReconnectSignals and delItem return early for such
// a row.
void SourceTreeItem::Clear()
{
    DisconnectSignals();
    rowItem = nullptr;
}

void SourceTreeItem::VisibilityChanged(bool visible)
{
    visibleBox->setChecked(visible);
}

void SourceTreeItem::LockedChanged(bool locked)
{
    lockBox->setChecked(locked);
}

void SourceTreeItem::Renamed(QString name)
{
    nameLabel->setText(name);
}

void SourceTreeItem::Deselect()
{
    ownerView->SelectItem(rowItem, false);
}

// Checked means collapsed. The flag is stored before the rows change, because a rebuild in the
// model reads it through GroupCollapsed and must come to the same rows.
void SourceTreeItem::ExpandClicked(bool checked)
{
    KIVData settings = kiv_sceneitem_get_private_settings(rowItem);
    kiv_data_set_bool(settings, "collapsed", checked);
    if (checked)
        ownerView->GetStm()->CollapseGroup(rowItem);
    else
        ownerView->GetStm()->ExpandGroup(rowItem);
}

void SourceTreeItem::paintEvent(QPaintEvent *event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A subclass of QWidget has to draw this primitive itself, or the style sheet's background
    // would not appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}

// Tells the preview which item the mouse is over; leaveEvent takes it back with null.
void SourceTreeItem::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    if (KIVBasicPreview *preview = KIVBasicPreview::Get())
        preview->SetHoverItem(rowItem);
}

void SourceTreeItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (KIVBasicPreview *preview = KIVBasicPreview::Get())
        preview->SetHoverItem(nullptr);
}

void SourceTreeItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    // For a group the double click folds or unfolds: toggle emits toggled, which runs
    // ExpandClicked. Its properties remain within reach of the setting button.
    if (expandBox) {
        expandBox->toggle();
        return;
    }
    if (kiv_sceneitem_get_source(rowItem))
        OpenSetupDialog();
}

void SourceTreeItem::OpenSetupDialog()
{
    KIVBasic *main = MainOf(ownerView);
    kiv_source_t *source = kiv_sceneitem_get_source(rowItem);
    if (main && source)
        main->CreatePropertiesWindow(source);
}

void SourceTreeItem::setItem()
{
    OpenSetupDialog();
}

// Asks first, then removes the item in the engine. The list row is not touched here; it goes when
// "item_remove" comes back through ItemRemoved.
void SourceTreeItem::delItem()
{
    if (!rowItem)
        return;
    kiv_source_t *source = kiv_sceneitem_get_source(rowItem);
    qDebug().noquote() << QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz")
                       << "UI/source-tree" << "delItem" << 603 << kiv_source_get_id(source);

    KIVBasic *main = MainOf(ownerView);
    if (source && main && main->QueryRemoveSource(source))
        kiv_sceneitem_remove(rowItem);
}

// Puts an editor at the label's index in the panel: 1 behind a type icon, 0 without one. The label
// is hidden, not deleted, so ExitEditMode can put it back.
void SourceTreeItem::EnterEditMode()
{
    setFocusPolicy(Qt::StrongFocus);
    const int position = namePanelLayout->indexOf(nameLabel);
    namePanelLayout->removeWidget(nameLabel);
    nameLabel->hide();

    nameEditor = new QLineEdit(nameLabel->text());
    nameEditor->setStyleSheet(QStringLiteral("background: none"));
    nameEditor->selectAll();
    nameEditor->installEventFilter(this);
    namePanelLayout->insertWidget(position, nameEditor);
    // Focus given to the row now goes to the editor.
    setFocusProxy(nameEditor);
}

bool SourceTreeItem::eventFilter(QObject *object, QEvent *event)
{
    if (!nameEditor || object != nameEditor)
        return QWidget::eventFilter(object, event);

    if (LineEditCanceled(event)) {
        // Queued, so that the editor is not taken away in the middle of handling its own event.
        // Returning true keeps the event from the editor.
        QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, false));
        return true;
    }
    if (LineEditChanged(event)) {
        QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, true));
        return true;
    }
    return false;
}

void SourceTreeItem::ExitEditMode(bool save)
{
    // Several exits can be queued before the first one runs; the later ones find no editor and do
    // nothing.
    if (!nameEditor)
        return;

    // Read before the editor is let go. The label comes back with the old name and changes only
    // after every check below has passed, so a refused name leaves the row as it was.
    const std::string newName = nameEditor->text().toStdString();

    setFocusProxy(nullptr);
    const int position = namePanelLayout->indexOf(nameEditor);
    namePanelLayout->removeWidget(nameEditor);
    nameEditor->removeEventFilter(this);
    nameEditor->deleteLater();
    nameEditor = nullptr;
    setFocusPolicy(Qt::NoFocus);
    namePanelLayout->insertWidget(position, nameLabel);
    nameLabel->show();

    if (!save)
        return;

    KIVBasic *main = MainOf(ownerView);
    kiv_source_t *source = kiv_sceneitem_get_source(rowItem);
    if (!source)
        return;

    if (newName.empty()) {
        KIVMessageBox::information(main, LookupQText("NoNameEntered.Title"),
                                   LookupQText("NoNameEntered.Text"));
        return;
    }
    // Must come before the lookup by name, which would find this very source and report its own
    // name as taken.
    if (newName == kiv_source_get_name(source))
        return;

    // Names are the key of saved collections: never two sources of one name.
    KIVSource existing = kiv_get_source_by_name(newName.c_str());
    if (existing) {
        KIVMessageBox::information(main, LookupQText("NameExists.Title"),
                                   LookupQText("NameExists.Text"));
        return;
    }

    {
        QSignalBlocker blocker(this);
        kiv_source_set_name(source, newName.c_str());
    }
    nameLabel->setText(QString::fromStdString(newName));
}
