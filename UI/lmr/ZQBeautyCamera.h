#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

#include "SourceDialogFrame.h"

class KIVQTDisplay;
class QButtonGroup;
class QTimer;

namespace Ui {
class ZQBeautyCamera;
}

typedef struct kiv_properties kiv_properties_t;

// The camera dialog: adds a camera to the current scene or edits one, shows
// its picture, chooses device and frame size, and drives the beauty and
// virtual-background filters kept on the camera source.
class ZQBeautyCamera : public SourceDialogFrame {
    Q_OBJECT

public:
    // Filter names the dialog finds its filters by.
    static const char *const kColorKeyFilter;
    static const char *const kSharpnessFilter;
    static const char *const kScaleFilter;
    static const char *const kChromaKeyFilter;

    // The preset buttons' "brightness+sharpness+slim" texts, by button id.
    static QString presetText(int id);
    // The scale filter's "resolution" for a frame size text and a slim value;
    // empty when the size is not "WxH" with both positive.
    static QString slimResolution(const QString &frameSize, int slim);

    ZQBeautyCamera(QWidget *parent, kiv_source_t *source, bool flag,
                   SourceDialogHost *host = nullptr);
    ~ZQBeautyCamera() override;

    void setDshowInfoList(const QStringList &deviceIds, const QStringList &sourceNames);

    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);

private slots:
    void timeoutSlots();
    void on_pushButton_close_clicked();
    void on_pushButton_beauty_clicked();
    void on_pushButton_virtualBack_clicked();
    void on_comboBox_cameraName_currentIndexChanged(int index);
    void on_comboBox_cameraResolution_currentIndexChanged(int index);
    void on_pushButton_cameraSetting_clicked();

    void on_horizontalSlider_brightness_valueChanged(int value);
    void on_horizontalSlider_sharpness_valueChanged(int value);
    void on_horizontalSlider_slim_valueChanged(int value);
    void on_horizontalSlider_similarity_valueChanged(int value);
    void on_horizontalSlider_smoothness_valueChanged(int value);
    void on_horizontalSlider_spill_valueChanged(int value);
    void on_radioButton_green_clicked(bool checked);
    void on_radioButton_blue_clicked(bool checked);
    void on_radioButton_magenta_clicked(bool checked);
    void on_radioButton_custom_clicked(bool checked);
    void on_pushButton_beautyDefault_clicked();
    void on_pushButton_virtualBackDefault_clicked();

private:
    // Not form slots: the first is connected to the preset group, the
    // second called by the set-up only.
    void on_smartBeauty_PushButton_Clicked(int num);
    void on_checkBox_virtualBack_clicked(bool checked);

    void createCamera();
    void readFilterState();
    void initButtonGroup();
    void initDshowPro();
    void initDshowFilter();
    void initConfig();
    void connectPreview();
    // Refreshes the property list and returns it (owned by the dialog).
    kiv_properties_t *refreshProperties();
    void readDeviceList();
    void fillResolutions();
    void selectResolution(const QString &preferred);
    void applySlim(int value);
    void setKeyColorType(const char *type);
    void checkKeyColorButton(const QString &type);
    void setChromaControlsEnabled(bool enabled);
    void showPreview(bool delivering);
    void waitForPictures();
    bool sourceGone() const;
    void replaceSource(kiv_source_t *other);

    // Writes into the named filter's settings and applies them (unless
    // apply is false); a missing filter is made with only these settings
    // when create is true.
    void writeFilter(const char *name, const char *typeId, bool create, bool apply,
                     const std::function<void(kiv_data_t *)> &write);

    Ui::ZQBeautyCamera *ui;
    QPointer<KIVQTDisplay> preview;
    QTimer *checkTimer = nullptr;
    QTimer *waitTimer = nullptr;
    QElapsedTimer waitClock;
    bool isLoading = false;
    bool isSourceReady = false;
    kiv_properties_t *properties = nullptr;
    QStringList deviceNames, deviceIds;
    QStringList audioDeviceIds;
    QStringList usedSourceNames, usedDeviceIds;
    QString savedDevice, savedPreset;

    double beautyBrightness = 0.25;
    double beautySharpness = 0.0;
    QString scaleResolution;
    int chromaSimilarity = 1, chromaSmoothness = 1, chromaSpill = 1;
    bool chromaEnabled = true;
    QString keyColorType = QStringLiteral("green");
    int presetId = 0;
    QButtonGroup *presetGroup = nullptr;

    // The source the graphics thread draws; changed only under drawLock.
    std::mutex drawLock;
    kiv_source_t *drawSource = nullptr;
    bool drawCallbackAdded = false;
};
