#pragma once

#include <QDialog>
#include <QPointer>

#include "kiv-holders.hpp"

class KIVBasic;
class KIVPropertiesView;
class KIVQTDisplay;
class QAbstractButton;
class QDialogButtonBox;
class QSplitter;

// The generic settings window of one source: a preview above the settings
// form. Edits reach the source at once; OK keeps them, Cancel and Discard put
// back exactly the settings the source had when the window opened.
class KIVBasicProperties : public QDialog {
    Q_OBJECT

public:
    KIVBasicProperties(QWidget *parent, kiv_source_t *source);
    ~KIVBasicProperties() override;

    void Init();

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);
    void AddPreviewButton();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    bool CheckSettings();
    bool ConfirmQuit();
    void RestoreSettings();
    void Cleanup();
    void SetUpTransitionPreview();
    void ResetTransitionPreview();

    static void SourceRemoved(void *data, calldata_t *params);
    static void SourceRenamed(void *data, calldata_t *params);
    static void UpdateProperties(void *data, calldata_t *params);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
    static void DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy);

    QPointer<KIVQTDisplay> preview;
    KIVBasic *main;
    bool acceptClicked = false;
    KIVSource source;
    KIVSignal removedSignal;
    KIVSignal renamedSignal;
    KIVSignal updatePropertiesSignal;
    KIVData oldSettings;
    KIVPropertiesView *view = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QSplitter *windowSplitter = nullptr;

    // Transitions play between two sample scenes on a private copy.
    KIVSource sourceA;
    KIVSource sourceB;
    KIVSource sourceClone;
    bool direction = true;
};
