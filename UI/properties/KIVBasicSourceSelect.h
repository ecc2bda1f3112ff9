#pragma once

#include <QDialog>

#include <memory>

#include "kiv-holders.hpp"

class KIVBasic;

namespace Ui {
class KIVBasicSourceSelect;
}

// Puts a source of one type into the current scene: a new one under a name
// the user types, or an existing one of the same type as one more item.
class KIVBasicSourceSelect : public QDialog {
    Q_OBJECT

public:
    KIVBasicSourceSelect(KIVBasic *parent, const char *id);
    ~KIVBasicSourceSelect() override;

    // The source created by the dialog, empty when none was.
    KIVSource createdSource;

    // Places the named source, or a duplicate of it, in the current scene.
    static void SourcePaste(const char *name, bool visible, bool duplicate);

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void SourceAdded(KIVSource source);
    void SourceRemoved(KIVSource source);

private:
    static bool EnumSources(void *data, kiv_source_t *source);
    static bool EnumGroups(void *data, kiv_source_t *source);
    static void KIVSourceAdded(void *data, calldata_t *params);
    static void KIVSourceRemoved(void *data, calldata_t *params);

    QString DefaultName() const;
    void FillSceneList();

    std::unique_ptr<Ui::KIVBasicSourceSelect> ui;
    const char *id;
    KIVBasic *main;
};
