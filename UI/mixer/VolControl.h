#pragma once

#include <kiv.h>

#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class MuteCheckBox;
class VolumeMeter;

// Volume strip of one audio source: name, level text, volume slider, mute box
// and level meter, kept in step with the engine both ways. Owns the engine
// fader and volume meter it attaches to the source.
class VolControl : public QWidget {
    Q_OBJECT

public:
    // Takes a reference of its own to the source.
    VolControl(kiv_source_t *source, bool showConfig = false, bool vertical = false);
    ~VolControl() override;

    kiv_source_t *GetSource() const { return source; }
    QString GetName() const;
    void SetName(const QString &name);
    void SetMeterDecayRate(double q);
    void setPeakMeterType(enum kiv_peak_meter_type type);
    void EnableSlider(bool enable);

signals:
    void ConfigClicked();

protected:
    // The maker's strip shows the level as a number and lays its meter under
    // the slider itself; the base strip shows decibels and lays the meter out.
    enum class Look { Base, Maker };
    VolControl(kiv_source_t *source, bool showConfig, bool vertical, Look look);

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
    void BuildHorizontal(class QVBoxLayout *mainLayout);
    void BuildVertical(QVBoxLayout *mainLayout);
    void UseAbsoluteSetStyle();

protected:
    kiv_source_t *source;
    QLabel *nameLabel;
    QLabel *volLabel;
    VolumeMeter *volMeter = nullptr;
    QSlider *slider = nullptr;
    MuteCheckBox *mute;
    QPushButton *config = nullptr;
    kiv_fader_t *fader;
    kiv_volmeter_t *volmeter;
    bool vertical;
    Look look;

    friend class TestVolumeStrip;
    friend class TestAdvAudio;
};
