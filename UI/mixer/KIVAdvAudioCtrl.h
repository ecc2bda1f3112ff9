#pragma once

#include <QObject>
#include <QPointer>

#include <kiv.h>

#include "kiv-holders.hpp"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QSpinBox;
class QStackedWidget;
class QWidget;
class BalanceSlider;

// How the advanced audio rows show a volume.
// Fixed to int: the type comes from a setting, which may hold any number.
enum VolumeType : int { VolumeTypeDecibels = 0, VolumeTypePercent = 1 };

// One row of the advanced audio dialog: the widgets that show and set one
// source's volume, mono downmix, balance, sync offset, monitoring and mixer
// tracks. Writes every change to the engine at once and follows the source's
// signals. Its widgets belong to the grid they are shown in.
class KIVAdvAudioCtrl : public QObject {
    Q_OBJECT

public:
    KIVAdvAudioCtrl(QGridLayout *layout, kiv_source_t *source);
    ~KIVAdvAudioCtrl() override;

    kiv_source_t *GetSource() const { return source; }
    void ShowAudioControl(QGridLayout *layout);
    void SetVolumeWidget(VolumeType type);
    void SetIconVisible(bool visible);

public slots:
    void SourceActiveChanged(bool active);
    void SourceFlagsChanged(uint32_t flags);
    void SourceVolumeChanged(float volume);
    void SourceSyncChanged(int64_t offset);
    void SourceMixersChanged(uint32_t mixers);

    void volumeChanged(double db);
    void percentChanged(int percent);
    void downmixMonoChanged(bool checked);
    void balanceChanged(int val);
    void syncOffsetChanged(int milliseconds);
    void monitoringTypeChanged(int index);
    void mixer1Changed(bool checked);
    void mixer2Changed(bool checked);
    void mixer3Changed(bool checked);
    void mixer4Changed(bool checked);
    void mixer5Changed(bool checked);
    void mixer6Changed(bool checked);
    void ResetBalance();

private:
    static void KIVSourceActivated(void *data, calldata_t *cd);
    static void KIVSourceDeactivated(void *data, calldata_t *cd);
    static void KIVSourceVolumeChanged(void *data, calldata_t *cd);
    static void KIVSourceSyncChanged(void *data, calldata_t *cd);
    static void KIVSourceFlagsChanged(void *data, calldata_t *cd);
    static void KIVSourceMixersChanged(void *data, calldata_t *cd);

    void BuildVolumeBoxes(float volume);
    void BuildBalance();
    void BuildSyncOffset();
    void ShowSyncOffset(int64_t offset);
    void BuildMonitoring();
    void BuildMixers(uint32_t mixers);
    void ConnectWidgets();
    void SetMixer(int track, bool checked);

    KIVSource source;

    QPointer<QWidget> activeContainer;
    QPointer<QWidget> forceMonoContainer;
    QPointer<QWidget> mixerContainer;
    QPointer<QWidget> balanceContainer;

    QPointer<QLabel> iconLabel;
    QPointer<QLabel> nameLabel;
    QPointer<QLabel> active;
    QPointer<QStackedWidget> stackedWidget;
    QPointer<QSpinBox> percent;
    QPointer<QDoubleSpinBox> volume;
    QPointer<QCheckBox> forceMono;
    QPointer<BalanceSlider> balance;
    QPointer<QLabel> labelL;
    QPointer<QLabel> labelR;
    QPointer<QSpinBox> syncOffset;
    QPointer<QComboBox> monitoringType;
    QPointer<QCheckBox> mixers[6];

    KIVSignal volumeSignal;
    KIVSignal syncOffsetSignal;
    KIVSignal flagsSignal;
    KIVSignal mixersSignal;
    KIVSignal activateSignal;
    KIVSignal deactivateSignal;

    friend class TestAdvAudio;
};
