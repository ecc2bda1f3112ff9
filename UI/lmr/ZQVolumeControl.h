#pragma once

#include <kiv.h>

#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class MuteCheckBox;
class VolumeMeter;

// Volume strip of one audio source: name, level number, volume slider, mute
// box and level meter, kept in step with the engine both ways. Owns the
// engine fader and volume meter it attaches to the source.
class ZQVolumeControl : public QWidget {
    Q_OBJECT

public:
    // Takes a reference of its own to the source.
    ZQVolumeControl(kiv_source_t *source, bool showConfig = false, bool vertical = false);
    ~ZQVolumeControl() override;

    kiv_source_t *GetSource() const { return source; }
    QString GetName() const;
    void SetName(const QString &name);
    void SetMeterDecayRate(double q);
    void setPeakMeterType(enum kiv_peak_meter_type type);
    void EnableSlider(bool enable);

signals:
    void ConfigClicked();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void VolumeChanged();
    void VolumeMuted(bool muted);
    void SetMuted(bool checked);
    void SliderChanged(int vol);
    void updateText();

private:
    static void KIVVolumeChanged(void *data, float db);
    static void KIVVolumeLevel(void *data, const float magnitude[KIV_MAX_AUDIO_CHANNELS],
                               const float peak[KIV_MAX_AUDIO_CHANNELS],
                               const float inputPeak[KIV_MAX_AUDIO_CHANNELS]);
    static void KIVVolumeMuted(void *data, calldata_t *cd);
    void EmitConfigClicked();
    void setSliderFromFader();

    kiv_source_t *source;
    QLabel *nameLabel;
    QLabel *volLabel;
    VolumeMeter *volMeter;
    QSlider *slider;
    MuteCheckBox *mute;
    QPushButton *config = nullptr;
    kiv_fader_t *fader;
    kiv_volmeter_t *volmeter;
    bool vertical;

    friend class TestVolumeStrip;
};
