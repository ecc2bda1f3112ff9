/*
 * Keeps a grid of rows, one per source that has audio, in step with the engine's sources. Rows
 * come from an enumeration or from an engine signal, and both paths end in AddRow, which decides
 * whether a row is due and keeps the rows sorted by name. The pair of signals that is connected
 * follows showInactive: activation and deactivation in the active-only view, creation and removal
 * in the full one. The static callbacks pass their source on to slots of the dialog, so rows are
 * built and deleted in its thread.
 */
#include "KIVBasicAdvAudio.h"

#include "KIVAdvAudioCtrl.h"
#include "KIVApp.h"
#include "qt-wrappers.h"
#include "KIVBasic.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr uint32_t kOutputAudio = 0x2;

bool HasAudio(kiv_source_t *source)
{
    return (kiv_source_get_output_flags(source) & kOutputAudio) != 0;
}

} // namespace

KIVBasicAdvAudio::KIVBasicAdvAudio(QWidget *parent) : QDialog(parent)
{
    // Connected before the enumeration, so a source activated in between is still reported; if
    // both report it, AddRow refuses the second row.
    ConnectEngineSignals("source_activate", "source_deactivate");
    BuildLayout();
    InstallShortcutFilter(this);

    // Needs the grid from BuildLayout, because AddRow puts the rows into mainLayout.
    kiv_enum_sources(EnumSources, this);

    resize(1100, 340);
    setWindowTitle(LookupQText("Basic.AdvAudio"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            &KIVBasicAdvAudio::ShowContextMenu);
}

KIVBasicAdvAudio::~KIVBasicAdvAudio()
{
    // The vector holds plain pointers, so the rows are deleted here, while the dialog's widgets
    // still exist; the base class deletes those afterwards.
    for (KIVAdvAudioCtrl *control : controls)
        delete control;
    controls.clear();
    // With no KIVBasic as parent the cast gives null and nothing is saved.
    if (auto *main = qobject_cast<KIVBasic *>(parent()))
        main->SaveProject();
}

void KIVBasicAdvAudio::BuildLayout()
{
    mainLayout = new QGridLayout;
    mainLayout->setContentsMargins(0, 0, 0, 0);

    iconHeader = new QLabel;
    mainLayout->addWidget(iconHeader, 0, 0);
    // The keys stand in column order: after the icon in column 0, the name takes column 1 and the
    // audio tracks column 8.
    const char *const headers[] = {"Basic.AdvAudio.Name",       "Basic.Stats.Status",
                                   "Basic.AdvAudio.Volume",     "Basic.AdvAudio.Mono",
                                   "Basic.AdvAudio.Balance",    "Basic.AdvAudio.SyncOffset",
                                   "Basic.AdvAudio.Monitoring", "Basic.AdvAudio.AudioTracks"};
    int column = 1;
    for (const char *key : headers) {
        auto *label = new QLabel(LookupQText(key));
        label->setStyleSheet(QStringLiteral("font-weight: bold;"));
        mainLayout->addWidget(label, 0, column++);
    }

    controlArea = new QWidget;
    controlArea->setLayout(mainLayout);
    controlArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *vlayout = new QVBoxLayout;
    vlayout->addWidget(controlArea);
    auto *inner = new QWidget;
    inner->setLayout(vlayout);
    // The Maximum height keeps a few rows together instead of spreading them over a taller scroll
    // area.
    inner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto *scrollArea = new QScrollArea;
    scrollArea->setWidget(inner);
    scrollArea->setWidgetResizable(true);

    activeOnly = new QCheckBox(LookupQText("Basic.AdvAudio.ActiveOnly"));
    activeOnly->setChecked(!showInactive);
    // A click emits clicked but setChecked does not, so SetShowInactive can set the box without
    // being called again from here.
    connect(activeOnly.data(), &QCheckBox::clicked, this, &KIVBasicAdvAudio::ActiveOnlyChanged);
    auto *closeButton = new QPushButton(LookupQText("Close"));
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });

    auto *buttonLayout = new QHBoxLayout;
    buttonLayout->addWidget(activeOnly);
    buttonLayout->addStretch();
    buttonLayout->addWidget(closeButton);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(11, 11, 11, 11);
    layout->addWidget(scrollArea);
    layout->addLayout(buttonLayout);
    setLayout(layout);
}

void KIVBasicAdvAudio::ConnectEngineSignals(const char *added, const char *removed)
{
    signal_handler_t *handler = kiv_get_signal_handler();
    sourceAddedSignal = KIVSignal(handler, added, KIVSourceAdded, this);
    sourceRemovedSignal = KIVSignal(handler, removed, KIVSourceRemoved, this);
}

KIVAdvAudioCtrl *KIVBasicAdvAudio::AddRow(kiv_source_t *source)
{
    if (!HasAudio(source))
        return nullptr;
    for (KIVAdvAudioCtrl *control : controls)
        if (control->GetSource() == source)
            return nullptr;

    auto *row = new KIVAdvAudioCtrl(mainLayout, source);
    // After every row whose name does not sort after the new one.
    auto place = controls.begin();
    // With rows "Cam" and "Mic", a new "Desk" steps past "Cam" and stops at "Mic", so it goes in
    // between. QString compares by character code, which puts "Zoom" before "mic".
    while (place != controls.end() && !((*place)->objectName() > row->objectName()))
        ++place;
    controls.insert(place, row);

    // An insert in the middle shifts the rows behind it, so all of them are shown again in the
    // order of the vector.
    for (KIVAdvAudioCtrl *control : controls)
        control->ShowAudioControl(mainLayout);
    return row;
}

bool KIVBasicAdvAudio::EnumSources(void *data, kiv_source_t *source)
{
    auto *dialog = static_cast<KIVBasicAdvAudio *>(data);
    // An inactive source passed over here gets its row later, when source_activate reports it.
    if (dialog->showInactive || kiv_source_active(source))
        dialog->AddRow(source);
    return true;
}

void KIVBasicAdvAudio::SourceAdded(KIVSource source)
{
    // The row is new and has not seen an earlier SetIconsVisible, so it is given the remembered
    // state.
    if (KIVAdvAudioCtrl *row = AddRow(source))
        row->SetIconVisible(iconsVisible);
}

void KIVBasicAdvAudio::SourceRemoved(KIVSource source)
{
    if (!source || !HasAudio(source))
        return;
    for (auto it = controls.begin(); it != controls.end(); ++it) {
        if ((*it)->GetSource() == source.Get()) {
            delete *it;
            // The erase invalidates the iterator, so the loop must end here. One hit is enough,
            // since AddRow allows one row per source.
            controls.erase(it);
            return;
        }
    }
}

void KIVBasicAdvAudio::KIVSourceAdded(void *data, calldata_t *cd)
{
    KIVSource source =
        KIVSource::FromBorrowed(static_cast<kiv_source_t *>(calldata_ptr(cd, "source")));
    // The slot runs at once in the dialog's thread and is queued from another one. It is found by
    // its name at run time, so renaming it without this string still compiles but breaks the call.
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "SourceAdded",
                              Q_ARG(KIVSource, source));
}

void KIVBasicAdvAudio::KIVSourceRemoved(void *data, calldata_t *cd)
{
    KIVSource source =
        KIVSource::FromBorrowed(static_cast<kiv_source_t *>(calldata_ptr(cd, "source")));
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "SourceRemoved",
                              Q_ARG(KIVSource, source));
}

void KIVBasicAdvAudio::SetShowInactive(bool show)
{
    if (showInactive == show)
        return;
    showInactive = show;
    if (activeOnly)
        activeOnly->setChecked(!showInactive);

    // The old pair goes first; otherwise a deactivation would still remove rows from the full
    // view.
    sourceAddedSignal.Disconnect();
    sourceRemovedSignal.Disconnect();

    if (showInactive) {
        ConnectEngineSignals("source_create", "source_remove");
        // Rows already present stay, because AddRow skips their sources.
        kiv_enum_sources(EnumSources, this);
        SetIconsVisible(iconsVisible);
        return;
    }

    ConnectEngineSignals("source_activate", "source_deactivate");
    for (auto it = controls.begin(); it != controls.end();) {
        if (!kiv_source_active((*it)->GetSource())) {
            delete *it;
            // The erase returns the next row, so the iterator moves on by itself only when a row
            // is kept.
            it = controls.erase(it);
        } else {
            ++it;
        }
    }
}

void KIVBasicAdvAudio::SetIconsVisible(bool visible)
{
    iconsVisible = visible;
    iconHeader->setVisible(visible);
    for (KIVAdvAudioCtrl *control : controls)
        control->SetIconVisible(visible);
}

void KIVBasicAdvAudio::ActiveOnlyChanged(bool checked)
{
    SetShowInactive(!checked);
}

void KIVBasicAdvAudio::ShowContextMenu(const QPoint &pos)
{
    const int type = int(config_get_int(GetGlobalConfig(), "BasicWindow", "AdvAudioVolumeType"));

    QMenu *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *dB = menu->addAction(LookupQText("dB"));
    QAction *percent = menu->addAction(LookupQText("Percent"));
    dB->setProperty("volumeType", int(VolumeTypeDecibels));
    percent->setProperty("volumeType", int(VolumeTypePercent));
    for (QAction *action : {dB, percent}) {
        action->setCheckable(true);
        // Called directly, the slot runs while the action behind sender() still exists; the menu
        // deletes itself and its actions after closing.
        connect(action, &QAction::triggered, this, &KIVBasicAdvAudio::SetVolumeType,
                Qt::DirectConnection);
    }
    // A stored number other than the two types leaves both entries unticked. Setting the tick does
    // not emit triggered, so nothing is written back.
    dB->setChecked(type == VolumeTypeDecibels);
    percent->setChecked(type == VolumeTypePercent);
    menu->popup(mapToGlobal(pos));
}

void KIVBasicAdvAudio::SetVolumeType()
{
    auto *action = qobject_cast<QAction *>(sender());
    // sender() is null when the slot is called as a plain function, and then nothing changes.
    if (!action)
        return;
    const int type = action->property("volumeType").toInt();
    for (KIVAdvAudioCtrl *control : controls)
        control->SetVolumeWidget(VolumeType(type));
    config_set_int(GetGlobalConfig(), "BasicWindow", "AdvAudioVolumeType", type);
}
