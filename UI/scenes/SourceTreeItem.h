#pragma once

#include <QCheckBox>
#include <QPointer>
#include <QWidget>

#include "kiv-holders.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class SourceTree;

// Check boxes of a source row, told apart by class for styling.
class VisibilityCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

class LockedCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

class SourceTreeSubItemCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

// One row of the source list: the item's eye, the source's name on a panel
// with the setting and delete buttons, and an expander for a group. It keeps
// its own connections to the item's engine signals and shows their effects.
class SourceTreeItem : public QWidget {
    Q_OBJECT

public:
    enum class RowKind { Unset = 0, TopItem = 1, GroupRow = 2, GroupMember = 3 };

    SourceTreeItem(SourceTree *view, kiv_sceneitem_t *item);
    ~SourceTreeItem() override;

    void Update(bool force);
    void ReconnectSignals();
    void DisconnectSignals();
    bool IsEditing() const { return nameEditor != nullptr; }

    kiv_sceneitem_t *Item() const { return rowItem; }
    QLabel *TypeIcon() const { return iconLabel; }
    RowKind Kind() const { return rowKind; }
    QString Name() const;
    bool VisibleChecked() const;
    QPushButton *SettingButton() const { return settingButton; }
    QPushButton *DeleteButton() const { return deleteButton; }
    QCheckBox *VisibleBox() const { return visibleBox; }
    QCheckBox *ExpandBox() const { return expandBox; }
    QLineEdit *NameEditor() const { return nameEditor; }
    int IndentWidth() const;
    // The row's own mark of the view's selection (the view's highlight is under the row).
    void SetMarkedSelected(bool selected);
    bool MarkedSelected() const { return markedSelected; }

public slots:
    void Clear();
    void EnterEditMode();
    void ExitEditMode(bool save);
    void VisibilityChanged(bool visible);
    void LockedChanged(bool locked);
    void Renamed(QString name);
    void ExpandClicked(bool checked);
    void Deselect();
    void delItem();
    void setItem();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void lmrInit();
    void AddTypeIcon();
    void ApplyColourPreset();
    void ApplyPanelColours();
    void OpenSetupDialog();

    static void ItemRemoved(void *data, calldata_t *params);
    static void ItemVisible(void *data, calldata_t *params);
    static void ItemLocked(void *data, calldata_t *params);
    static void SourceRenamed(void *data, calldata_t *params);
    static void SourceRemoved(void *data, calldata_t *params);

    RowKind rowKind = RowKind::Unset;
    QSpacerItem *indentSpacer = nullptr;
    SourceTreeSubItemCheckBox *expandBox = nullptr;
    VisibilityCheckBox *visibleBox = nullptr;
    LockedCheckBox *lockBox = nullptr;
    QHBoxLayout *rowLayout = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *iconLabel = nullptr;
    QLineEdit *nameEditor = nullptr;
    SourceTree *ownerView;
    KIVSceneItem rowItem;

    KIVSignal sceneRemoveSignal;
    KIVSignal itemRemoveSignal;
    KIVSignal visibleSignal;
    KIVSignal lockedSignal;
    KIVSignal renameSignal;
    KIVSignal removeSignal;

    QPushButton *settingButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QWidget *namePanel = nullptr;
    QHBoxLayout *namePanelLayout = nullptr;
    QVBoxLayout *outerLayout = nullptr;
    QLabel *separatorLine = nullptr;
    bool markedSelected = false;
};
