/*
 * Builds a volume strip and couples it to an engine fader, a volume meter and the source's mute
 * signal. A slider move goes through SliderChanged to the fader; a fader change comes back through
 * a static callback and a slot that moves the slider with its signals blocked, so the two do not
 * chase each other. Levels take a shorter path, straight from the engine callback into the meter
 * widget. The constructor builds the widgets first, then connects, then attaches fader and meter
 * to the source, and the destructor undoes the engine side before the widgets go.
 */
#include "VolControl.h"

#include "KIVApp.h"
#include "MuteCheckBox.h"
#include "SliderAbsoluteSetStyle.h"
#include "SliderIgnoreScroll.h"
#include "VolumeMeter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace {

// The slider counts whole steps while the fader takes a fraction: step 1024 is a deflection of
// 0.25, step 4096 is 1.0.
constexpr int kSliderRange = 4096;

QString FillName(const char *key, const QString &name)
{
    return LookupQText(key).arg(name);
}

} // namespace

VolControl::VolControl(kiv_source_t *source, bool showConfig, bool vertical)
    : VolControl(source, showConfig, vertical, Look::Base)
{
}

VolControl::VolControl(kiv_source_t *source_, bool showConfig, bool vertical_, Look look_)
    : source(kiv_source_get_ref(source_)),
      fader(kiv_fader_create(KIV_FADER_LOG)),
      volmeter(kiv_volmeter_create(KIV_FADER_LOG)),
      vertical(vertical_),
      look(look_)
{
    nameLabel = new QLabel();
    volLabel = new QLabel();
    mute = new MuteCheckBox();

    const QString name = QString::fromUtf8(kiv_source_get_name(source));
    setObjectName(name);

    // Without showConfig the pointer stays null, which both build methods test before they place
    // the button.
    if (showConfig) {
        config = new QPushButton(this);
        config->setProperty("themeID", "configIconSmall");
        config->setFlat(true);
        config->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        config->setMaximumSize(22, 22);
        config->setAutoDefault(false);
        config->setAccessibleName(FillName("VolControl.Properties", name));
        connect(config, &QPushButton::clicked, this, &VolControl::EmitConfigClicked);
    }

    auto *mainLayout = new QVBoxLayout;
    mainLayout->setContentsMargins(4, 4, 4, 4);
    mainLayout->setSpacing(2);
    // The build methods create slider and volMeter, so code that touches either has to come after
    // this, and config has to be made before.
    if (vertical)
        BuildVertical(mainLayout);
    else
        BuildHorizontal(mainLayout);
    setLayout(mainLayout);

    QFont font = nameLabel->font();
    font.setPointSize(font.pointSize() - 1);
    nameLabel->setFont(font);
    volLabel->setFont(font);
    nameLabel->setText(name);

    // The range is set before valueChanged is connected, so setting it up cannot write to the
    // fader.
    slider->setMinimum(0);
    slider->setMaximum(kSliderRange);
    mute->setChecked(kiv_source_muted(source));
    mute->setAccessibleName(FillName("VolControl.Mute", name));

    // The callbacks use the slider, the mute box and the meter, so they are added once all of
    // these exist.
    kiv_fader_add_callback(fader, KIVVolumeChanged, this);
    kiv_volmeter_add_callback(volmeter, KIVVolumeLevel, this);
    signal_handler_connect(kiv_source_get_signal_handler(source), "mute", KIVVolumeMuted, this);

    connect(slider, &QSlider::valueChanged, this, &VolControl::SliderChanged);
    // clicked is not emitted by setChecked, so a mute state shown by VolumeMuted is not sent back
    // to the engine.
    connect(mute, &QCheckBox::clicked, this, &VolControl::SetMuted);

    kiv_fader_attach_source(fader, source);
    kiv_volmeter_attach_source(volmeter, source);

    UseAbsoluteSetStyle();
    setSliderFromFader();
}

VolControl::~VolControl()
{
    // No callback runs once these return, so the strip can go.
    kiv_fader_remove_callback(fader, KIVVolumeChanged, this);
    kiv_volmeter_remove_callback(volmeter, KIVVolumeLevel, this);
    signal_handler_disconnect(kiv_source_get_signal_handler(source), "mute", KIVVolumeMuted,
                              this);
    // The source is released last: its signal handler is used just above, and fader and meter are
    // attached to it until they are destroyed.
    kiv_fader_destroy(fader);
    kiv_volmeter_destroy(volmeter);
    kiv_source_release(source);
}

void VolControl::BuildHorizontal(QVBoxLayout *mainLayout)
{
    // The maker's meter lies under the slider, placed by its showEvent
    // outside any layout; the base strip lays it out between its rows.
    const bool maker = look == Look::Maker;
    // Without a parent here, the base strip's meter gets one when its layout is set on the strip.
    volMeter = new VolumeMeter(maker ? this : nullptr, volmeter, false);
    slider = new SliderIgnoreScroll(Qt::Horizontal);

    auto *topRow = new QHBoxLayout;
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->addWidget(nameLabel, 0, Qt::AlignLeft);
    if (!maker)
        topRow->addWidget(volLabel, 0, Qt::AlignRight);

    auto *controlRow = new QHBoxLayout;
    controlRow->addWidget(slider);
    if (maker)
        controlRow->addWidget(volLabel, 0, Qt::AlignRight);
    controlRow->addWidget(mute);
    controlRow->setSpacing(5);

    auto *bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(0, 0, 0, 0);
    bottomRow->setSpacing(0);
    bottomRow->addLayout(controlRow);
    if (config)
        bottomRow->addWidget(config);

    mainLayout->addLayout(topRow);
    if (!maker)
        mainLayout->addWidget(volMeter);
    mainLayout->addLayout(bottomRow);
    // Focus given to the meter lands on the slider, and the meter's wheelEvent sends its events to
    // the same widget.
    volMeter->setFocusProxy(slider);
    // Replaces the margins of 4 set by the constructor.
    if (maker)
        mainLayout->setContentsMargins(40, 4, 40, 4);
}

void VolControl::BuildVertical(QVBoxLayout *mainLayout)
{
    // The look makes no difference here: the vertical meter is part of the layout in both strips.
    volMeter = new VolumeMeter(nullptr, volmeter, true);
    slider = new SliderIgnoreScroll(Qt::Vertical);

    auto row = [] {
        auto *layout = new QHBoxLayout;
        layout->setAlignment(Qt::AlignCenter);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return layout;
    };
    QHBoxLayout *nameRow = row(), *levelRow = row(), *meterRow = row(), *controlRow = row();
    nameRow->addWidget(nameLabel);
    levelRow->addWidget(volLabel);
    meterRow->addWidget(volMeter);
    meterRow->addWidget(slider);
    if (config)
        controlRow->addWidget(config);
    controlRow->addItem(new QSpacerItem(3, 0));
    controlRow->addWidget(mute);

    mainLayout->addLayout(nameRow);
    mainLayout->addLayout(levelRow);
    mainLayout->addLayout(meterRow);
    mainLayout->addLayout(controlRow);
    volMeter->setFocusProxy(slider);
    setMaximumWidth(110);
}

void VolControl::UseAbsoluteSetStyle()
{
    // A fresh instance of the slider's current style is wrapped, so the style object in use
    // elsewhere is left alone.
    QStyle *base = QStyleFactory::create(slider->style()->objectName());
    auto *style = new SliderAbsoluteSetStyle(base);
    // setStyle does not take ownership, so the slider becomes the parent and deletes the style
    // with itself.
    style->setParent(slider);
    slider->setStyle(style);
}

QString VolControl::GetName() const
{
    return nameLabel->text();
}

void VolControl::SetName(const QString &name)
{
    nameLabel->setText(name);
}

void VolControl::SetMeterDecayRate(double q)
{
    volMeter->setPeakDecayRate(q);
}

void VolControl::setPeakMeterType(enum kiv_peak_meter_type type)
{
    volMeter->setPeakMeterType(type);
}

void VolControl::EnableSlider(bool enable)
{
    slider->setEnabled(enable);
}

void VolControl::EmitConfigClicked()
{
    emit ConfigClicked();
}

void VolControl::setSliderFromFader()
{
    {
        // Unblocked, setValue would run SliderChanged and write the rounded step back. A
        // deflection of 0.3 gives 1228.8, cut to 1228, and the fader would end at about 0.2998.
        QSignalBlocker blocker(slider);
        slider->setValue(int(kiv_fader_get_deflection(fader) * float(kSliderRange)));
    }
    // SliderChanged, which also refreshes the text, is kept from running above, so the text is
    // refreshed here.
    updateText();
}

void VolControl::VolumeChanged()
{
    // Reads the fader afresh instead of taking a value along, so several queued calls all end at
    // the latest volume.
    setSliderFromFader();
}

void VolControl::VolumeMuted(bool muted)
{
    if (mute->isChecked() != muted)
        mute->setChecked(muted);
}

void VolControl::SetMuted(bool checked)
{
    kiv_source_set_muted(source, checked);
}

void VolControl::SliderChanged(int vol)
{
    kiv_fader_set_deflection(fader, float(vol) / float(kSliderRange));
    updateText();
}

void VolControl::updateText()
{
    const float db = kiv_fader_get_db(fader);
    // -inf (silence) never reaches a number conversion.
    QString level;
    // The number is 100 plus the decibels, cut to an integer: 0 dB shows 100, -20.5 dB shows 79
    // and -96 dB shows 4; anything lower shows 0.
    if (look == Look::Maker)
        level = db < -96.0f ? QStringLiteral("0") : QString::number(int(100.0f + db));
    else
        level = db < -96.0f ? QStringLiteral("-inf dB")
                            : QString::number(double(db), 'f', 1) + QStringLiteral(" dB");
    volLabel->setText(level);

    const QString name = QString::fromUtf8(kiv_source_get_name(source));
    // The muted state is part of the name that a screen reader gets for the slider.
    slider->setAccessibleName(FillName(
        kiv_source_muted(source) ? "VolControl.SliderMuted" : "VolControl.SliderUnmuted", name));
}

void VolControl::KIVVolumeChanged(void *data, float)
{
    // Runs the slot at once in the strip's own thread and queues it from any other, so widgets are
    // touched in their thread alone.
    QMetaObject::invokeMethod(static_cast<VolControl *>(data), "VolumeChanged",
                              Qt::AutoConnection);
}

void VolControl::KIVVolumeLevel(void *data, const float magnitude[KIV_MAX_AUDIO_CHANNELS],
                                const float peak[KIV_MAX_AUDIO_CHANNELS],
                                const float inputPeak[KIV_MAX_AUDIO_CHANNELS])
{
    // No queueing here: setLevels stores the values under the meter's mutex in the calling thread,
    // and painting picks them up later.
    static_cast<VolControl *>(data)->volMeter->setLevels(magnitude, peak, inputPeak);
}

void VolControl::KIVVolumeMuted(void *data, calldata_t *cd)
{
    // The flag is read out now, because a queued slot may run after this call has returned.
    const bool muted = calldata_bool(cd, "muted");
    QMetaObject::invokeMethod(static_cast<VolControl *>(data), "VolumeMuted",
                              Qt::AutoConnection, Q_ARG(bool, muted));
}
