/*
 * Joins Qt widgets to the engine in one dialog: slots take clicks, row changes and name edits,
 * while static functions receive engine signals and draw calls with their object as a void
 * pointer. The two lists have parallel slots, and many private helpers take a bool async or a list
 * pointer, so that one body can serve both. The engine connections are members that stand beside
 * the source reference and the form they work with.
 */
#pragma once

#include <QAbstractItemDelegate>
#include <QDialog>
#include <QPointer>

#include <memory>

#include "kiv-holders.hpp"

class KIVBasic;
class KIVPropertiesView;
class QListWidget;
class QListWidgetItem;
class QMenu;

namespace Ui {
class KIVBasicFilters;
}

// The filter chain of one source: audio and asynchronous filters in the first
// list, effect filters in the second, the selected filter's settings and a
// preview of the filtered source. Every change goes to the engine; the lists
// follow the engine's filter signals.
class KIVBasicFilters : public QDialog {
    Q_OBJECT

public:
    KIVBasicFilters(QWidget *parent, kiv_source_t *source);
    // Defined out of line because the form class is only declared here: unique_ptr needs the
    // complete type where the dialog is destroyed.
    ~KIVBasicFilters() override;

    void Init();

private slots:
    void AddFilter(KIVSource filter);
    void RemoveFilter(KIVSource filter);
    void ReorderFilters();
    void RenameAsyncFilter();
    void RenameEffectFilter();
    void ResetFilters();
    void AddFilterFromAction();
    void AsyncFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void EffectFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

    // Names built as on_object_signal are matched at run time by Qt's connectSlotsByName, so
    // renaming only the widget or only the slot drops the connection without a compile error.
    void on_addAsyncFilter_clicked();
    void on_removeAsyncFilter_clicked();
    void on_moveAsyncFilterUp_clicked();
    void on_moveAsyncFilterDown_clicked();
    void on_asyncFilters_currentRowChanged(int row);
    void on_asyncFilters_customContextMenuRequested(const QPoint &pos);
    void on_asyncFilters_GotFocus();

    void on_addEffectFilter_clicked();
    void on_removeEffectFilter_clicked();
    void on_moveEffectFilterUp_clicked();
    void on_moveEffectFilterDown_clicked();
    void on_effectFilters_currentRowChanged(int row);
    void on_effectFilters_customContextMenuRequested(const QPoint &pos);
    void on_effectFilters_GotFocus();

    void on_actionRemoveFilter_triggered();
    void on_actionMoveUp_triggered();
    void on_actionMoveDown_triggered();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QListWidget *List(bool async) const;
    static bool IsAsyncFilter(kiv_source_t *filter);
    static KIVSource FilterOf(QListWidgetItem *item);
    KIVSource CurrentFilter(bool async) const;

    void UpdateFilters();
    void UpdatePropertiesView(int row, bool async);
    void ReorderFilter(QListWidget *list, kiv_source_t *filter, size_t index);
    QMenu *CreateAddFilterPopupMenu(bool async);
    void AddNewFilter(const char *id);
    void CustomContextMenu(const QPoint &pos, bool async);
    void EditItem(QListWidgetItem *item, bool async);
    void FilterNameEdited(QWidget *editor, QListWidget *list);
    static bool CommitOpenEditor(QListWidget *list);
    void RemoveCurrentFilter(bool async);
    void MoveCurrentFilter(bool async, kiv_order_movement movement);
    void ShowAddMenu(bool async);
    void SetUpPreview(uint32_t flags);
    void SaveProject();

    // Static because an engine callback is a plain function pointer with a separate param; a
    // member function would not fit.
    static void KIVSourceFilterAdded(void *param, calldata_t *data);
    static void KIVSourceFilterRemoved(void *param, calldata_t *data);
    static void KIVSourceReordered(void *param, calldata_t *data);
    static void SourceRemoved(void *param, calldata_t *data);
    static void SourceRenamed(void *param, calldata_t *data);
    static void UpdateProperties(void *param, calldata_t *data);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);

    KIVBasic *main;
    std::unique_ptr<Ui::KIVBasicFilters> ui;
    KIVSource source;
    // Turns null by itself when Qt deletes the view, so testing it tells whether a view still
    // exists.
    QPointer<KIVPropertiesView> view;
    // Members are destroyed in reverse order, so the connections declared from here on go before
    // the source and the form above them.
    KIVSignal addSignal;
    KIVSignal removeSignal;
    KIVSignal reorderSignal;
    KIVSignal removeSourceSignal;
    KIVSignal renameSourceSignal;
    KIVSignal updatePropertiesSignal;
    // Which list had the keyboard focus last: the first (true) or the second.
    bool isAsync = false;
    int noPreviewMargin = 13;
};
