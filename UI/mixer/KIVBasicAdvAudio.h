#pragma once

#include <QDialog>
#include <QPointer>

#include <vector>

#include "kiv-holders.hpp"

class QCheckBox;
class QGridLayout;
class QLabel;
class KIVAdvAudioCtrl;

// Modeless dialog of the per-source audio properties the mixer strips do not
// show: one row per audio source, only the active ones unless the user asks
// for all. Saves the scene collection when it goes.
class KIVBasicAdvAudio : public QDialog {
    Q_OBJECT

public:
    explicit KIVBasicAdvAudio(QWidget *parent);
    ~KIVBasicAdvAudio() override;

    void SetShowInactive(bool showInactive);
    void SetIconsVisible(bool visible);

public slots:
    void SourceAdded(KIVSource source);
    void SourceRemoved(KIVSource source);
    void ShowContextMenu(const QPoint &pos);
    void SetVolumeType();
    void ActiveOnlyChanged(bool checked);

private:
    static void KIVSourceAdded(void *data, calldata_t *cd);
    static void KIVSourceRemoved(void *data, calldata_t *cd);
    static bool EnumSources(void *data, kiv_source_t *source);

    void BuildLayout();
    void ConnectEngineSignals(const char *added, const char *removed);
    // Builds a row unless the source has no audio or already has one.
    KIVAdvAudioCtrl *AddRow(kiv_source_t *source);

    QWidget *controlArea = nullptr;
    QGridLayout *mainLayout = nullptr;
    QLabel *iconHeader = nullptr;
    QPointer<QCheckBox> activeOnly;
    KIVSignal sourceAddedSignal;
    KIVSignal sourceRemovedSignal;
    bool showInactive = false;
    bool iconsVisible = true;
    std::vector<KIVAdvAudioCtrl *> controls;

    friend class TestAdvAudio;
};
