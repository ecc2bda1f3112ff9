/*
 * Keeps one row of audio controls and its source in the engine in step, in both directions. The
 * constructor reads the source's state, subscribes to its signals, builds the widgets and connects
 * them last, so that filling them in writes nothing back. Engine callbacks touch no widget; they
 * post to the Source...Changed slots, which update the row with widget signals blocked where an
 * echo could return to the engine. Edits by the user take the other way, through the slots
 * connected in ConnectWidgets.
 */
#include "KIVAdvAudioCtrl.h"

#include "BalanceSlider.h"
#include "ComboBoxIgnoreScroll.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVMainWindow.h"
#include "SpinBoxIgnoreScroll.h"
#include "qt-wrappers.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <cmath>
#include <limits>

namespace {

// Sync offsets are nanoseconds in the engine and milliseconds in the box.
constexpr int64_t kNsPerMs = 1000000;
constexpr int kSyncMinMs = -950;
constexpr int kSyncMaxMs = 20000;
constexpr uint32_t kFlagForceMono = 0x2;

// The call runs at once on the row's own thread and is queued when it comes from another one. The
// slot is found by name at run time, so a renamed slot or a different argument type still compiles
// but is no longer called.
void Post(QObject *row, const char *slot, QGenericArgument argument)
{
    QMetaObject::invokeMethod(row, slot, argument);
}

// The container has no parent until ShowAudioControl puts it into the grid. Zero margins let its
// content line up with the cells that hold a bare widget.
QWidget *BoxContainer()
{
    auto *container = new QWidget();
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    return container;
}

// Wording for the log only; an unknown type reads as "none".
const char *MonitoringName(int type)
{
    switch (type) {
    case KIV_MONITORING_TYPE_MONITOR_ONLY:
        return "monitor only";
    case KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT:
        return "monitor and output";
    default:
        return "none";
    }
}

// Without an application, main window or configuration the answer is false, which leaves the
// balance slider enabled.
bool ProfileIsMono()
{
    KIVMainWindow *main = App() ? App()->GetMainWindow() : nullptr;
    if (!main || !main->Config())
        return false;
    const char *setup = config_get_string(main->Config(), "Audio", "ChannelSetup");
    return setup && strcmp(setup, "Mono") == 0;
}

} // namespace

KIVAdvAudioCtrl::KIVAdvAudioCtrl(QGridLayout *layout, kiv_source_t *source_)
    : source(KIVSource::FromBorrowed(source_))
{
    // A queued call copies its arguments by the type names given in Q_ARG. These two typedef names
    // have to be registered, or calls posted from another thread would be dropped.
    qRegisterMetaType<int64_t>("int64_t");
    qRegisterMetaType<uint32_t>("uint32_t");

    signal_handler_t *handler = kiv_source_get_signal_handler(source);
    const QString name = QString::fromUtf8(kiv_source_get_name(source));
    const float vol = kiv_source_get_volume(source);
    const uint32_t flags = kiv_source_get_flags(source);
    const uint32_t mixerMask = kiv_source_get_audio_mixers(source);

    activeContainer = BoxContainer();
    forceMonoContainer = BoxContainer();
    mixerContainer = BoxContainer();
    balanceContainer = BoxContainer();
    iconLabel = new QLabel();
    nameLabel = new QLabel();
    active = new QLabel();
    labelL = new QLabel(QStringLiteral("L"));
    labelR = new QLabel(QStringLiteral("R"));

    // From here on engine changes reach the row; those from other threads wait in the event queue
    // until the widgets exist. Balance and monitoring type have no subscription, so a change made
    // elsewhere doesn't show in an open row.
    activateSignal = KIVSignal(handler, "activate", KIVSourceActivated, this);
    deactivateSignal = KIVSignal(handler, "deactivate", KIVSourceDeactivated, this);
    volumeSignal = KIVSignal(handler, "volume", KIVSourceVolumeChanged, this);
    syncOffsetSignal = KIVSignal(handler, "audio_sync", KIVSourceSyncChanged, this);
    flagsSignal = KIVSignal(handler, "update_flags", KIVSourceFlagsChanged, this);
    mixersSignal = KIVSignal(handler, "audio_mixers", KIVSourceMixersChanged, this);

    balanceContainer->setFixedWidth(150);

    // Without a layout or main window the icon is empty, but the label keeps its 16x16 space.
    KIVBasic *main = KIVBasic::Owning(layout ? layout->parentWidget() : nullptr);
    const QIcon icon = main ? main->GetSourceIcon(kiv_source_get_id(source)) : QIcon();
    iconLabel->setPixmap(icon.pixmap(16, 16, QIcon::Normal, QIcon::Off));
    iconLabel->setFixedSize(16, 16);
    iconLabel->setStyleSheet(QStringLiteral("background: none"));

    nameLabel->setText(name);
    nameLabel->setAlignment(Qt::AlignVCenter);

    // Goes through the slot the signals use, so the first display and later updates look the same.
    SourceActiveChanged(kiv_source_active(source));
    activeContainer->layout()->addWidget(active);
    activeContainer->layout()->setAlignment(active, Qt::AlignVCenter);
    activeContainer->setFixedWidth(50);

    BuildVolumeBoxes(vol);

    forceMono = new QCheckBox();
    forceMono->setChecked((flags & kFlagForceMono) != 0);
    forceMonoContainer->layout()->addWidget(forceMono);
    forceMonoContainer->layout()->setAlignment(forceMono, Qt::AlignVCenter);
    forceMonoContainer->setFixedWidth(50);

    BuildBalance();
    BuildSyncOffset();
    BuildMonitoring();
    BuildMixers(mixerMask);
    // Has to stay last: with the slots connected earlier, the initial setValue calls would write
    // rounded or clamped values back to the source.
    ConnectWidgets();

    setObjectName(name);
}

// The grid's widgets aren't children of this row, so they have to be disposed of here. The volume
// boxes, status label and check boxes are children of the widgets listed and go with them.
// deleteLater leaves the deletion to the event loop, so events still being handled can finish.
KIVAdvAudioCtrl::~KIVAdvAudioCtrl()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             iconLabel, nameLabel, activeContainer, stackedWidget, forceMonoContainer,
             balanceContainer, syncOffset, monitoringType, mixerContainer})
        if (widget)
            widget->deleteLater();
}

void KIVAdvAudioCtrl::BuildVolumeBoxes(float vol)
{
    volume = new QDoubleSpinBox();
    // One step below -96.0, reserved for minus infinity. A spin box shows its special text exactly
    // at its minimum, and lower values are clamped to it.
    volume->setMinimum(-96.1);
    volume->setMaximum(26.0);
    volume->setSingleStep(0.1);
    volume->setDecimals(1);
    volume->setSuffix(QStringLiteral(" dB"));
    volume->setFixedWidth(100);
    volume->setValue(double(kiv_mul_to_db(vol)));
    if (volume->value() < -96.0)
        volume->setSpecialValueText(QStringLiteral("-inf dB"));

    percent = new SpinBoxIgnoreScroll();
    percent->setMinimum(0);
    // 2000% is a factor of 20, about 26.02 dB, so both boxes end at nearly the same volume.
    percent->setMaximum(2000);
    percent->setSuffix(QStringLiteral("%"));
    percent->setFixedWidth(100);
    percent->setValue(int(vol * 100.0f));

    stackedWidget = new QStackedWidget();
    // SetVolumeWidget relies on this order: decibels at index 0, percent at 1. A stored type that
    // is neither leaves the decibel box showing.
    stackedWidget->addWidget(volume);
    stackedWidget->addWidget(percent);
    const int type = int(config_get_int(GetGlobalConfig(), "BasicWindow", "AdvAudioVolumeType"));
    SetVolumeWidget(VolumeType(type));
}

void KIVAdvAudioCtrl::BuildBalance()
{
    balance = new BalanceSlider();
    balance->setOrientation(Qt::Horizontal);
    balance->setMinimum(0);
    balance->setMaximum(100);
    balance->setTickPosition(QSlider::TicksAbove);
    balance->setTickInterval(50);
    balance->setEnabled(!ProfileIsMono());
    // The engine's 0.0 to 1.0 maps to 0 to 100, with 50 as the centre.
    balance->setValue(int(kiv_source_get_balance_value(source) * 100.0f));

    // For other layouts the cell stays empty, but the slider must exist all the same because
    // ConnectWidgets connects it.
    if (kiv_source_get_speaker_layout(source) != SPEAKERS_STEREO)
        return;
    balanceContainer->layout()->addWidget(labelL);
    balanceContainer->layout()->addWidget(balance);
    balanceContainer->layout()->addWidget(labelR);
    // The fixed width of 150 set earlier remains the minimum, so the cell can now be 150 to 170
    // wide.
    balanceContainer->setMaximumWidth(170);
}

void KIVAdvAudioCtrl::BuildSyncOffset()
{
    syncOffset = new SpinBoxIgnoreScroll();
    syncOffset->setMinimum(kSyncMinMs);
    syncOffset->setMaximum(kSyncMaxMs);
    syncOffset->setSuffix(QStringLiteral(" ms"));
    syncOffset->setFixedWidth(100);

    ShowSyncOffset(kiv_source_get_sync_offset(source));
}

// An offset beyond the box's range is shown clamped but stays in the engine:
// only what the user sets in the box is written back.
void KIVAdvAudioCtrl::ShowSyncOffset(int64_t offset)
{
    // An offset of 25000000000 ns is shown as 20000 ms. Without the blocker syncOffsetChanged
    // would compare 25000 with 20000 and overwrite the engine's value.
    QSignalBlocker blocker(syncOffset);
    // Clamping happens in 64 bits, before the cast to int. The division drops parts of a
    // millisecond: 1500000 ns shows as 1.
    syncOffset->setValue(int(qBound<int64_t>(kSyncMinMs, offset / kNsPerMs, kSyncMaxMs)));
}

void KIVAdvAudioCtrl::BuildMonitoring()
{
    monitoringType = new ComboBoxIgnoreScroll();
    monitoringType->addItem(LookupQText("Basic.AdvAudio.Monitoring.None"),
                            int(KIV_MONITORING_TYPE_NONE));
    monitoringType->addItem(LookupQText("Basic.AdvAudio.Monitoring.MonitorOnly"),
                            int(KIV_MONITORING_TYPE_MONITOR_ONLY));
    monitoringType->addItem(LookupQText("Basic.AdvAudio.Monitoring.Both"),
                            int(KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT));
    // The type is found through the item data, so the order of the items is free. A type not
    // listed gives -1 and leaves the box without a selection.
    const int index = monitoringType->findData(int(kiv_source_get_monitoring_type(source)));
    monitoringType->setCurrentIndex(index);
}

void KIVAdvAudioCtrl::BuildMixers(uint32_t mixerMask)
{
    for (int track = 0; track < 6; track++) {
        mixers[track] = new QCheckBox(QString::number(track + 1));
        // Bit 0 stands for track 1: a mask of 5 checks tracks 1 and 3.
        mixers[track]->setChecked((mixerMask & (1u << track)) != 0);
        mixerContainer->layout()->addWidget(mixers[track]);
    }
}

// The check boxes use clicked, which setChecked doesn't emit, so only the user triggers their
// slots. The valueChanged signals also fire when code sets a value, which is why the
// engine-to-widget slots block them.
void KIVAdvAudioCtrl::ConnectWidgets()
{
    connect(volume, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KIVAdvAudioCtrl::volumeChanged);
    connect(percent, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &KIVAdvAudioCtrl::percentChanged);
    connect(forceMono, &QCheckBox::clicked, this, &KIVAdvAudioCtrl::downmixMonoChanged);
    connect(balance, &QSlider::valueChanged, this, &KIVAdvAudioCtrl::balanceChanged);
    connect(balance, &BalanceSlider::doubleClicked, this, &KIVAdvAudioCtrl::ResetBalance);
    connect(syncOffset, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &KIVAdvAudioCtrl::syncOffsetChanged);
    connect(monitoringType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KIVAdvAudioCtrl::monitoringTypeChanged);
    void (KIVAdvAudioCtrl::*const mixerSlots[6])(bool) = {
        &KIVAdvAudioCtrl::mixer1Changed, &KIVAdvAudioCtrl::mixer2Changed,
        &KIVAdvAudioCtrl::mixer3Changed, &KIVAdvAudioCtrl::mixer4Changed,
        &KIVAdvAudioCtrl::mixer5Changed, &KIVAdvAudioCtrl::mixer6Changed};
    for (int track = 0; track < 6; track++)
        connect(mixers[track], &QCheckBox::clicked, this, mixerSlots[track]);
}

void KIVAdvAudioCtrl::ShowAudioControl(QGridLayout *layout)
{
    // rowCount is one past the last row, so the controls are appended below what the grid holds. A
    // widget's position in `cells` is its column. Adding it also gives it the grid's widget as
    // parent.
    const int row = layout->rowCount();
    QWidget *const cells[] = {iconLabel,          nameLabel,        activeContainer,
                              stackedWidget,      forceMonoContainer, balanceContainer,
                              syncOffset,         monitoringType,   mixerContainer};
    for (int column = 0; column < 9; column++)
        if (cells[column])
            layout->addWidget(cells[column], row, column);
    if (mixerContainer)
        layout->setAlignment(mixerContainer, Qt::AlignVCenter);
    layout->setHorizontalSpacing(15);
}

// A type other than the two leaves the visible box as it is.
void KIVAdvAudioCtrl::SetVolumeWidget(VolumeType type)
{
    if (!stackedWidget)
        return;
    if (type == VolumeTypeDecibels)
        stackedWidget->setCurrentIndex(0);
    else if (type == VolumeTypePercent)
        stackedWidget->setCurrentIndex(1);
}

void KIVAdvAudioCtrl::SetIconVisible(bool visible)
{
    if (iconLabel)
        iconLabel->setVisible(visible);
}

// ---- engine to widgets ----

void KIVAdvAudioCtrl::SourceActiveChanged(bool isActive)
{
    if (!active)
        return;
    active->setText(LookupQText(isActive ? "Basic.Stats.Status.Active"
                                         : "Basic.Stats.Status.Inactive"));
    setThemeID(active, isActive ? QStringLiteral("error") : QString());
}

void KIVAdvAudioCtrl::SourceFlagsChanged(uint32_t flags)
{
    if (!forceMono)
        return;
    QSignalBlocker blocker(forceMono);
    forceMono->setChecked((flags & kFlagForceMono) != 0);
}

void KIVAdvAudioCtrl::SourceVolumeChanged(float vol)
{
    if (!volume || !percent)
        return;
    // Both boxes are updated, including the hidden one, so switching between them shows the
    // current volume. Unblocked, they would write their rounded value back: 0.333 would show as
    // 33% and become 0.33.
    QSignalBlocker blockVolume(volume);
    QSignalBlocker blockPercent(percent);
    volume->setValue(double(kiv_mul_to_db(vol)));
    // Rounding keeps a product just below a whole percent from dropping to the next lower one.
    percent->setValue(int(std::round(vol * 100.0f)));
}

void KIVAdvAudioCtrl::SourceSyncChanged(int64_t offset)
{
    if (syncOffset)
        ShowSyncOffset(offset);
}

void KIVAdvAudioCtrl::SourceMixersChanged(uint32_t mixerMask)
{
    // Covers the six tracks of the row; higher bits of the mask aren't shown, and SetMixer keeps
    // them.
    for (int track = 0; track < 6; track++) {
        if (!mixers[track])
            continue;
        QSignalBlocker blocker(mixers[track]);
        mixers[track]->setChecked((mixerMask & (1u << track)) != 0);
    }
}

// ---- widgets to engine ----

void KIVAdvAudioCtrl::volumeChanged(double db)
{
    // Only the lowest step, -96.1, gets here and means silence; -96.0 is passed on as it stands.
    // The text is set here as well because BuildVolumeBoxes sets it only for a source that starts
    // this low.
    if (db < -96.0) {
        volume->setSpecialValueText(QStringLiteral("-inf dB"));
        db = -std::numeric_limits<double>::infinity();
    }
    kiv_source_set_volume(source, kiv_db_to_mul(float(db)));
}

void KIVAdvAudioCtrl::percentChanged(int value)
{
    kiv_source_set_volume(source, float(value) / 100.0f);
}

void KIVAdvAudioCtrl::downmixMonoChanged(bool checked)
{
    // Starts from the engine's current flags so that the other bits survive: checking turns 0x5
    // into 0x7, unchecking turns it back. Nothing is set when the bit already matches.
    uint32_t flags = kiv_source_get_flags(source);
    if (((flags & kFlagForceMono) != 0) == checked)
        return;
    flags = checked ? (flags | kFlagForceMono) : (flags & ~kFlagForceMono);
    kiv_source_set_flags(source, flags);
}

void KIVAdvAudioCtrl::balanceChanged(int val)
{
    float value = float(val) / 100.0f;
    // Snaps to the centre: 41 to 59 become 50 and store 0.5, while 40 stores 0.4. The blocker
    // keeps moving the slider from calling this slot again.
    if (std::abs(50 - val) <= 9) {
        QSignalBlocker blocker(balance);
        balance->setValue(50);
        value = 0.5f;
    }
    kiv_source_set_balance_value(source, value);
}

void KIVAdvAudioCtrl::ResetBalance()
{
    // Reaches the engine through valueChanged and balanceChanged; a slider already at 50 emits
    // nothing.
    balance->setValue(50);
}

void KIVAdvAudioCtrl::syncOffsetChanged(int milliseconds)
{
    // Compared in whole milliseconds, so an engine offset of 1500000 ns isn't cut to 1000000 when
    // the box reports 1.
    const int64_t current = kiv_source_get_sync_offset(source) / kNsPerMs;
    if (current != milliseconds)
        kiv_source_set_sync_offset(source, int64_t(milliseconds) * kNsPerMs);
}

void KIVAdvAudioCtrl::monitoringTypeChanged(int index)
{
    // Reads the type from the item data, as BuildMonitoring stored it, not from the position.
    const int type = monitoringType->itemData(index).toInt();
    kiv_source_set_monitoring_type(source, kiv_monitoring_type(type));
    blog(LOG_INFO, "User changed audio monitoring for source '%s' to: %s",
         kiv_source_get_name(source), MonitoringName(type));
}

void KIVAdvAudioCtrl::SetMixer(int track, bool checked)
{
    // Changes one bit of the engine's current mask instead of collecting the check boxes, so bits
    // without a box are kept. With mask 1, checking index 2 gives 5.
    uint32_t mask = kiv_source_get_audio_mixers(source);
    mask = checked ? (mask | (1u << track)) : (mask & ~(1u << track));
    kiv_source_set_audio_mixers(source, mask);
}

// One slot per track, because clicked carries only the checked state; the index passed on is one
// less than the slot's number.
void KIVAdvAudioCtrl::mixer1Changed(bool checked) { SetMixer(0, checked); }
void KIVAdvAudioCtrl::mixer2Changed(bool checked) { SetMixer(1, checked); }
void KIVAdvAudioCtrl::mixer3Changed(bool checked) { SetMixer(2, checked); }
void KIVAdvAudioCtrl::mixer4Changed(bool checked) { SetMixer(3, checked); }
void KIVAdvAudioCtrl::mixer5Changed(bool checked) { SetMixer(4, checked); }
void KIVAdvAudioCtrl::mixer6Changed(bool checked) { SetMixer(5, checked); }

// ---- engine callbacks: only post to the row ----

void KIVAdvAudioCtrl::KIVSourceActivated(void *data, calldata_t *)
{
    // `data` is the row, handed over as `this` when the constructor subscribed.
    Post(static_cast<KIVAdvAudioCtrl *>(data), "SourceActiveChanged", Q_ARG(bool, true));
}

void KIVAdvAudioCtrl::KIVSourceDeactivated(void *data, calldata_t *)
{
    Post(static_cast<KIVAdvAudioCtrl *>(data), "SourceActiveChanged", Q_ARG(bool, false));
}

void KIVAdvAudioCtrl::KIVSourceVolumeChanged(void *data, calldata_t *cd)
{
    // The value is read out of `cd` during the callback; the posted call may run later and carries
    // its own copy.
    const float vol = float(calldata_float(cd, "volume"));
    Post(static_cast<KIVAdvAudioCtrl *>(data), "SourceVolumeChanged", Q_ARG(float, vol));
}

void KIVAdvAudioCtrl::KIVSourceSyncChanged(void *data, calldata_t *cd)
{
    const int64_t offset = int64_t(calldata_int(cd, "offset"));
    // The type name given here has to match the slot's parameter and the name registered in the
    // constructor.
    Post(static_cast<KIVAdvAudioCtrl *>(data), "SourceSyncChanged", Q_ARG(int64_t, offset));
}

void KIVAdvAudioCtrl::KIVSourceFlagsChanged(void *data, calldata_t *cd)
{
    const uint32_t flags = uint32_t(calldata_int(cd, "flags"));
    Post(static_cast<KIVAdvAudioCtrl *>(data), "SourceFlagsChanged", Q_ARG(uint32_t, flags));
}

void KIVAdvAudioCtrl::KIVSourceMixersChanged(void *data, calldata_t *cd)
{
    const uint32_t mixerMask = uint32_t(calldata_int(cd, "mixers"));
    Post(static_cast<KIVAdvAudioCtrl *>(data), "SourceMixersChanged",
         Q_ARG(uint32_t, mixerMask));
}
