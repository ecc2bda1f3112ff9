#include "ZQVolumeControl.h"

#include "MuteCheckBox.h"
#include "VolumeMeter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kSliderRange = 4096;

const char *kMuteStyle =
    "QCheckBox::indicator:unchecked, QCheckBox::indicator:unchecked:hover {"
    " image: url(:/res/lmrImages/delMute_hover.png); width: 13px; height: 21px; }"
    "QCheckBox::indicator:checked {"
    " image: url(:/res/lmrImages/addMute.png); width: 24px; height: 21px; }"
    "QCheckBox::indicator:checked:hover {"
    " image: url(:/res/lmrImages/addMute_hover.png); width: 24px; height: 21px; }";

} // namespace

ZQVolumeControl::ZQVolumeControl(kiv_source_t *source_, bool showConfig, bool vertical_)
    : source(kiv_source_get_ref(source_)),
      fader(kiv_fader_create(KIV_FADER_LOG)),
      volmeter(kiv_volmeter_create(KIV_FADER_LOG)),
      vertical(vertical_)
{
    nameLabel = new QLabel();
    volLabel = new QLabel();
    mute = new MuteCheckBox();

    const QString name = QString::fromUtf8(kiv_source_get_name(source));
    setObjectName(name);

    if (showConfig) {
        config = new QPushButton(this);
        config->setProperty("themeID", "configIconSmall");
        config->setFlat(true);
        config->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        config->setMaximumSize(22, 22);
        config->setAutoDefault(false);
        config->setAccessibleName(tr("Properties of %1").arg(name));
        connect(config, &QPushButton::clicked, this, &ZQVolumeControl::EmitConfigClicked);
    }

    auto *mainLayout = new QVBoxLayout;
    mainLayout->setContentsMargins(4, 4, 4, 4);
    mainLayout->setSpacing(2);

    if (!vertical) {
        // The meter lies under the slider, placed by showEvent, outside any layout.
        volMeter = new VolumeMeter(this, volmeter, false);
        slider = new QSlider(Qt::Horizontal);

        auto *nameRow = new QHBoxLayout;
        nameRow->setContentsMargins(0, 0, 0, 0);
        nameRow->addWidget(nameLabel, 0, Qt::AlignLeft);

        auto *controlRow = new QHBoxLayout;
        controlRow->addWidget(slider);
        controlRow->addWidget(volLabel, 0, Qt::AlignRight);
        controlRow->addWidget(mute);
        controlRow->setSpacing(5);

        auto *bottomRow = new QHBoxLayout;
        bottomRow->setContentsMargins(0, 0, 0, 0);
        bottomRow->setSpacing(0);
        bottomRow->addLayout(controlRow);
        if (config)
            bottomRow->addWidget(config);

        mainLayout->addLayout(nameRow);
        mainLayout->addLayout(bottomRow);
        volMeter->setFocusProxy(slider);
        mainLayout->setContentsMargins(40, 4, 40, 4);
    } else {
        volMeter = new VolumeMeter(nullptr, volmeter, true);
        slider = new QSlider(Qt::Vertical);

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
    setLayout(mainLayout);

    QFont font = nameLabel->font();
    font.setPointSize(font.pointSize() - 1);
    nameLabel->setFont(font);
    volLabel->setFont(font);
    nameLabel->setText(name);

    slider->setMinimum(0);
    slider->setMaximum(kSliderRange);
    mute->setChecked(kiv_source_muted(source));
    mute->setAccessibleName(tr("Mute %1").arg(name));

    kiv_fader_add_callback(fader, KIVVolumeChanged, this);
    kiv_volmeter_add_callback(volmeter, KIVVolumeLevel, this);
    signal_handler_connect(kiv_source_get_signal_handler(source), "mute", KIVVolumeMuted, this);

    connect(slider, &QSlider::valueChanged, this, &ZQVolumeControl::SliderChanged);
    connect(mute, &QCheckBox::clicked, this, &ZQVolumeControl::SetMuted);

    kiv_fader_attach_source(fader, source);
    kiv_volmeter_attach_source(volmeter, source);

    setSliderFromFader();
}

ZQVolumeControl::~ZQVolumeControl()
{
    // No callback runs once these return, so the strip can go.
    kiv_fader_remove_callback(fader, KIVVolumeChanged, this);
    kiv_volmeter_remove_callback(volmeter, KIVVolumeLevel, this);
    signal_handler_disconnect(kiv_source_get_signal_handler(source), "mute", KIVVolumeMuted,
                              this);
    kiv_fader_destroy(fader);
    kiv_volmeter_destroy(volmeter);
    kiv_source_release(source);
}

QString ZQVolumeControl::GetName() const
{
    return nameLabel->text();
}

void ZQVolumeControl::SetName(const QString &name)
{
    nameLabel->setText(name);
}

void ZQVolumeControl::SetMeterDecayRate(double q)
{
    volMeter->setPeakDecayRate(q);
}

void ZQVolumeControl::setPeakMeterType(enum kiv_peak_meter_type type)
{
    volMeter->setPeakMeterType(type);
}

void ZQVolumeControl::EnableSlider(bool enable)
{
    slider->setEnabled(enable);
}

void ZQVolumeControl::EmitConfigClicked()
{
    emit ConfigClicked();
}

void ZQVolumeControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QRect s = slider->geometry();
    const QSize min = volMeter->minimumSize();
    volMeter->setGeometry(s.x() - 4, s.y() + 6, qMax(s.width(), min.width()),
                          qMax(s.height() - 20, min.height()));
    volMeter->show();
    mute->setStyleSheet(kMuteStyle);
}

void ZQVolumeControl::setSliderFromFader()
{
    {
        QSignalBlocker blocker(slider);
        slider->setValue(int(kiv_fader_get_deflection(fader) * float(kSliderRange)));
    }
    updateText();
}

void ZQVolumeControl::VolumeChanged()
{
    setSliderFromFader();
}

void ZQVolumeControl::VolumeMuted(bool muted)
{
    if (mute->isChecked() != muted)
        mute->setChecked(muted);
}

void ZQVolumeControl::SetMuted(bool checked)
{
    kiv_source_set_muted(source, checked);
}

void ZQVolumeControl::SliderChanged(int vol)
{
    kiv_fader_set_deflection(fader, float(vol) / float(kSliderRange));
    updateText();
}

void ZQVolumeControl::updateText()
{
    const float db = kiv_fader_get_db(fader);
    // -inf (silence) never reaches the integer conversion.
    const QString level = db < -96.0f ? QStringLiteral("0") : QString::number(int(100.0f + db));
    volLabel->setText(level);
    const QString name = QString::fromUtf8(kiv_source_get_name(source));
    slider->setAccessibleName(kiv_source_muted(source) ? tr("Volume of %1 (muted)").arg(name)
                                                       : tr("Volume of %1").arg(name));
}

void ZQVolumeControl::KIVVolumeChanged(void *data, float)
{
    QMetaObject::invokeMethod(static_cast<ZQVolumeControl *>(data), "VolumeChanged",
                              Qt::AutoConnection);
}

void ZQVolumeControl::KIVVolumeLevel(void *data, const float magnitude[KIV_MAX_AUDIO_CHANNELS],
                                     const float peak[KIV_MAX_AUDIO_CHANNELS],
                                     const float inputPeak[KIV_MAX_AUDIO_CHANNELS])
{
    static_cast<ZQVolumeControl *>(data)->volMeter->setLevels(magnitude, peak, inputPeak);
}

void ZQVolumeControl::KIVVolumeMuted(void *data, calldata_t *cd)
{
    const bool muted = calldata_bool(cd, "muted");
    QMetaObject::invokeMethod(static_cast<ZQVolumeControl *>(data), "VolumeMuted",
                              Qt::AutoConnection, Q_ARG(bool, muted));
}
