/*
 * Sets up one camera source: its device, frame size, picture adjustments and chroma key, with a
 * live preview. The constructor opens an existing source and reads back its settings and filters,
 * or creates a new one, then fills the controls in a fixed order. Slots of the sliders and colour
 * buttons write into filters that are found on the source by name, through writeFilter. After a
 * device change checkTimer looks once whether pictures arrive, and waitTimer may then poll for a
 * while before the error label appears. The draw callback uses drawSource under drawLock, so a
 * source must be swapped through replaceSource. While isLoading is set, choices made in the device
 * and resolution boxes are not sent to the source.
 */
#include "ZQBeautyCamera.h"
#include "ui_ZQBeautyCamera.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QDebug>
#include <QTimer>
#include <QTranslator>

#include <kiv.h>

#include <cmath>
#include <memory>

#include "KIVApp.h"
#include "KIVQTDisplay.h"
#include "SourceDialogHost.h"

// Filters are found again by these exact names, so changing one would hide the filters of existing
// cameras and attach a second set beside them.
const char *const ZQBeautyCamera::kColorKeyFilter = "color_key_filter_name";
const char *const ZQBeautyCamera::kSharpnessFilter = "sharpness_filter_name";
const char *const ZQBeautyCamera::kScaleFilter = "scale_filter_name";
const char *const ZQBeautyCamera::kChromaKeyFilter = "chroma_key_filter_name";

namespace {

// Stored presets carry this prefix, the resolution box does not: "AVCaptureSessionPreset640x480"
// is shown as "640x480", and the prefix is put back when storing.
const char *const kPresetPrefix = "AVCaptureSessionPreset";
// Time a camera gets to deliver its first picture before timeoutSlots looks at it.
const int kCheckDelayMs = 2500;
const int kWaitStepMs = 300;
// The limit is tested on each 300 ms tick, so the wait ends on the first tick at or after 5000 ms,
// nominally the seventeenth at 5100 ms.
const int kWaitLimitMs = 5000;

// The placeholder takes the corner rules below, so the same style serves the left and the right
// tab.
const char *const kTabSelected =
    "QPushButton{color:#ffffff;background-color: rgb(16, 142, 233);font: 14px \"Microsoft YaHei\";"
    "border:1px solid rgb(202, 213, 224);%1}";
const char *const kTabOther =
    "QPushButton{color: rgb(85, 85, 85);background:transparent;font: 14px \"Microsoft YaHei\";"
    "border:1px solid rgb(202, 213, 224);%1}";
const char *const kLeftCorners = "border-top-left-radius:5px;border-bottom-left-radius:5px;";
const char *const kRightCorners = "border-top-right-radius:5px;border-bottom-right-radius:5px;";

// The integer before the first "x" of a "WxH" text; 0 for an empty text.
int widthOf(const QString &size)
{
    return size.section(QLatin1Char('x'), 0, 0).toInt();
}

int heightOf(const QString &size)
{
    // A text without an "x" has no second section, which gives 0 and lets slimResolution reject
    // it.
    return size.section(QLatin1Char('x'), 1, 1).toInt();
}

// The string values (or names) of a list property's items.
QStringList listItems(kiv_property_t *list, bool names)
{
    QStringList items;
    // The list is tested before its count is asked for, so a missing property gives an empty
    // result.
    for (size_t i = 0; list && i < kiv_property_list_item_count(list); i++) {
        const char *text = names ? kiv_property_list_item_name(list, i)
                                 : kiv_property_list_item_string(list, i);
        // A null text still adds an entry, which keeps names and strings of the same list at equal
        // positions.
        items << QString::fromUtf8(text ? text : "");
    }
    return items;
}

// One row of the table below. The scale filter has no row, because its setting depends on a frame
// size; applySlim creates it.
struct FilterDefaults {
    const char *name;
    const char *typeId;
    void (*write)(kiv_data_t *);
};

// The filters every camera gets when it has none of that name.
const FilterDefaults kPreparedFilters[] = {
    {ZQBeautyCamera::kColorKeyFilter, "color_key_filter",
     [](kiv_data_t *s) { kiv_data_set_double(s, "brightness", 0.0); }},
    {ZQBeautyCamera::kSharpnessFilter, "sharpness_filter",
     [](kiv_data_t *s) { kiv_data_set_double(s, "sharpness", 0.0); }},
    {ZQBeautyCamera::kChromaKeyFilter, "chroma_key_filter",
     [](kiv_data_t *s) {
         kiv_data_set_string(s, "key_color_type", "green");
         kiv_data_set_int(s, "similarity", 1);
         kiv_data_set_int(s, "smoothness", 1);
         kiv_data_set_int(s, "spill", 1);
     }},
};

} // namespace

// Brightness, sharpness and slim of a preset joined by "+": id 1 gives "35+30+5". An id outside 0
// to 3 gives an empty text, which the preset slot ignores.
QString ZQBeautyCamera::presetText(int id)
{
    static const char *const texts[] = {"50+30+5", "35+30+5", "20+30+5", "80+50+5"};
    return id >= 0 && id < 4 ? QString::fromLatin1(texts[id]) : QString();
}

// Takes slim pixels off the width and keeps the height: "640x480" with 5 gives "635x480", and with
// 700 the width stops at 1. A size without two positive numbers gives an empty text.
QString ZQBeautyCamera::slimResolution(const QString &frameSize, int slim)
{
    const int width = widthOf(frameSize), height = heightOf(frameSize);
    if (width <= 0 || height <= 0)
        return QString();
    return QString("%1x%2").arg(qMax(1, width - slim)).arg(height);
}

ZQBeautyCamera::ZQBeautyCamera(QWidget *parent, kiv_source_t *source, bool flag,
                               SourceDialogHost *host)
    : SourceDialogFrame(parent, source, host), ui(new Ui::ZQBeautyCamera)
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentIndex(0);

    preview = new KIVQTDisplay(this);
    preview->setMinimumSize(20, 150);
    preview->setMaximumSize(558, 313);
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->gridLayout_preview->addWidget(preview, 0, 0);
    ui->label_error->hide();

    // Created without a parent, so the destructor deletes it; waitTimer belongs to the dialog.
    checkTimer = new QTimer;
    checkTimer->setSingleShot(true);
    connect(checkTimer, &QTimer::timeout, this, &ZQBeautyCamera::timeoutSlots);
    waitTimer = new QTimer(this);
    waitTimer->setInterval(kWaitStepMs);
    connect(waitTimer, &QTimer::timeout, this, &ZQBeautyCamera::waitForPictures);

    if (!isNew) {
        isSourceReady = true;
        // With flag false, loading the saved camera into the controls does not send an update to
        // the source that is already running with it.
        isLoading = !flag;
        kiv_data_t *settings = kiv_source_get_settings(this->source);
        // fromUtf8 copies the text, so it stays valid after the settings are released below.
        savedDevice = QString::fromUtf8(kiv_data_get_string(settings, "device"));
        savedPreset = QString::fromUtf8(kiv_data_get_string(settings, "preset")).remove(kPresetPrefix);
        kiv_data_release(settings);
        readFilterState();
    } else {
        createCamera();
    }
    // Needs no lock here, since the draw callback is registered later by connectPreview. The value
    // is null when no camera could be created.
    drawSource = this->source;

    // The order matters: initConfig picks a button from the group, a device from the filled list,
    // and writes to filters that initDshowFilter has attached.
    initButtonGroup();
    initDshowPro();
    initDshowFilter();
    initConfig();
    connectPreview();
    checkTimer->start(kCheckDelayMs);
    on_pushButton_beauty_clicked();
    isLoading = false;
}

ZQBeautyCamera::~ZQBeautyCamera()
{
    // No draw may be running or start once the source goes.
    if (drawCallbackAdded && preview && preview->GetDisplay())
        kiv_display_remove_draw_callback(preview->GetDisplay(), DrawPreview, this);
    checkTimer->stop();
    delete checkTimer;
    kiv_properties_destroy(properties);
    delete ui;
}

// The lists run in parallel: the position of a device id gives the name of the source using it.
// They have to arrive before the first check, 2.5 seconds after construction, for a device in use
// to be recognised then.
void ZQBeautyCamera::setDshowInfoList(const QStringList &ids, const QStringList &names)
{
    usedDeviceIds = ids;
    usedSourceNames = names;
}

void ZQBeautyCamera::createCamera()
{
    const char *display = kiv_source_get_display_name("dshow_input");
    qDebug() << "new camera source";
    // The source is created outside the scene and added once a device is known, so a camera
    // without one never appears there.
    if (!createNewSource("av_capture_input", QString::fromUtf8(display ? display : ""),
                         SceneAdd::Later, LookupQText("NameExists.Text")))
        return;
    readDeviceList();
    if (deviceNames.isEmpty()) {
        // A camera without a device is not kept.
        kiv_source_release(source);
        source = nullptr;
        return;
    }
    // currentScene hands over a reference, which is given back once the source is added.
    kiv_scene_t *scene = currentScene();
    addSourceToScene(scene);
    kiv_scene_release(scene);
    // Stays unset on the early returns above, which makes initDshowPro and initDshowFilter skip
    // their work.
    isSourceReady = true;
}

// Replaces the cached property set, so property pointers taken from an earlier call are invalid
// afterwards. The member owns the result and callers must not destroy it.
kiv_properties_t *ZQBeautyCamera::refreshProperties()
{
    kiv_properties_destroy(properties);
    properties = source ? kiv_source_properties(source) : nullptr;
    return properties;
}

void ZQBeautyCamera::readDeviceList()
{
    deviceNames.clear();
    deviceIds.clear();
    kiv_property_t *devices = kiv_properties_get(refreshProperties(), "device");
    const QStringList names = listItems(devices, true), ids = listItems(devices, false);
    for (int i = 0; i < names.size(); i++) {
        // An entry without a name is dropped from both lists together. That keeps a row of the
        // camera box equal to the index in deviceIds, on which the selection slot relies.
        if (names[i].isEmpty())
            continue;
        deviceNames << names[i];
        deviceIds << ids[i];
        qDebug() << "camera device" << names[i] << ids[i];
    }
}

// Copies the values of existing filters into members for initConfig. A filter that is missing
// leaves its members at their initial values.
void ZQBeautyCamera::readFilterState()
{
    auto read = [this](const char *name, const std::function<void(kiv_source_t *, kiv_data_t *)> &use) {
        kiv_source_t *filter = namedFilter(name);
        kiv_data_t *settings = filter ? kiv_source_get_settings(filter) : nullptr;
        if (filter && settings)
            use(filter, settings);
        kiv_data_release(settings);
        kiv_source_release(filter);
    };
    read(kColorKeyFilter, [this](kiv_source_t *, kiv_data_t *s) {
        // The slider slot stores a third of its fraction, so this undoes it: slider 30 is stored
        // as 0.1 and read back as 0.3.
        beautyBrightness = kiv_data_get_double(s, "brightness") * 3;
    });
    read(kSharpnessFilter, [this](kiv_source_t *, kiv_data_t *s) {
        beautySharpness = kiv_data_get_double(s, "sharpness");
    });
    read(kScaleFilter, [this](kiv_source_t *, kiv_data_t *s) {
        scaleResolution = QString::fromUtf8(kiv_data_get_string(s, "resolution"));
    });
    read(kChromaKeyFilter, [this](kiv_source_t *filter, kiv_data_t *s) {
        chromaSimilarity = int(kiv_data_get_int(s, "similarity"));
        chromaSmoothness = int(kiv_data_get_int(s, "smoothness"));
        chromaSpill = int(kiv_data_get_int(s, "spill"));
        // Whether the chroma key is on is the enabled state of the filter, not one of its
        // settings.
        chromaEnabled = kiv_source_enabled(filter);
        keyColorType = QString::fromUtf8(kiv_data_get_string(s, "key_color_type"));
    });
}

void ZQBeautyCamera::initButtonGroup()
{
    presetGroup = new QButtonGroup(this);
    presetGroup->setExclusive(true);
    QPushButton *buttons[] = {ui->pushButton_customize, ui->pushButton_naturalLight,
                              ui->pushButton_naturalStrongLight, ui->pushButton_naturalLowLight};
    // The ids are the indexes presetText expects, so the order of the buttons must match its
    // texts.
    for (int id = 0; id < 4; id++) {
        buttons[id]->setCheckable(true);
        presetGroup->addButton(buttons[id], id);
    }
    // idClicked follows clicks and not setChecked, so marking a button in initConfig does not
    // apply its preset over the loaded values.
    connect(presetGroup, &QButtonGroup::idClicked, this,
            &ZQBeautyCamera::on_smartBeauty_PushButton_Clicked);
}

void ZQBeautyCamera::initDshowPro()
{
    if (!isSourceReady || !source)
        return;
    readDeviceList();
    // Adding the first item to an empty box selects it and runs the selection slot, so deviceIds
    // has to be complete before this loop.
    for (const QString &name : deviceNames)
        ui->comboBox_cameraName->addItem(name);
}

void ZQBeautyCamera::initDshowFilter()
{
    if (!isSourceReady || !source)
        return;
    for (const FilterDefaults &prepared : kPreparedFilters) {
        // A filter already there keeps its settings. The lookup returns a reference, which is
        // released before moving on.
        kiv_source_t *existing = namedFilter(prepared.name);
        if (existing) {
            kiv_source_release(existing);
            continue;
        }
        kiv_data_t *settings = kiv_data_create();
        prepared.write(settings);
        attachNewFilter(prepared.typeId, prepared.name, settings);
        kiv_data_release(settings);
    }
}

void ZQBeautyCamera::initConfig()
{
    // indexOf gives -1 for a device that is no longer connected, and qMax turns this into the
    // first camera.
    const int camera = savedDevice.isEmpty() ? 0 : qMax(0, deviceIds.indexOf(savedDevice));
    if (ui->comboBox_cameraName->count() > 0)
        ui->comboBox_cameraName->setCurrentIndex(camera);
    // Comes after the camera choice, which refills the resolution box and selects a default that
    // would replace the saved one. A preset no longer listed falls back to the first entry.
    if (!savedPreset.isEmpty()) {
        qDebug() << "~~~~~~~~~~~~~~~~~~~~~";
        ui->comboBox_cameraResolution->setCurrentIndex(
            qMax(0, ui->comboBox_cameraResolution->findText(savedPreset)));
    }

    // The slim amount is not stored as such but follows from the two widths: preset "640x480" and
    // scale "635x480" give 5.
    const int slim = widthOf(savedPreset) - widthOf(scaleResolution);
    // Rounded rather than cut, because 0.29 times 100 lies just below 29 in binary and would
    // become 28.
    ui->horizontalSlider_brightness->setValue(int(std::lround(beautyBrightness * 100)));
    ui->horizontalSlider_sharpness->setValue(int(std::lround(beautySharpness * 100)));
    ui->horizontalSlider_slim->setValue(slim);
    // Set explicitly because a slider that already has the value emits no signal, and its slot
    // would then leave the label alone.
    ui->label_brightness_Num->setText(QString("%1").arg(int(std::lround(beautyBrightness * 100))));
    ui->label_sharpness_Num->setText(QString("%1").arg(int(std::lround(beautySharpness * 100))));
    ui->label_slim_Num->setText(QString("%1").arg(slim));

    on_checkBox_virtualBack_clicked(chromaEnabled);
    ui->horizontalSlider_similarity->setValue(chromaSimilarity);
    ui->horizontalSlider_smoothness->setValue(chromaSmoothness);
    ui->horizontalSlider_spill->setValue(chromaSpill);
    ui->label_similarity_Num->setText(QString("%1").arg(chromaSimilarity));
    ui->label_smoothness_Num->setText(QString("%1").arg(chromaSmoothness));
    ui->label_spill_Num->setText(QString("%1").arg(chromaSpill));
    checkKeyColorButton(keyColorType);

    // button() gives null for an id outside the group, and then no preset is marked.
    if (QAbstractButton *button = presetGroup->button(presetId))
        button->setChecked(true);
}

void ZQBeautyCamera::connectPreview()
{
    if (!source || !(kiv_source_get_output_flags(source) & KIV_SOURCE_VIDEO))
        return;
    const kiv_source_type type = kiv_source_get_type(source);
    if (type != KIV_SOURCE_TYPE_INPUT && type != KIV_SOURCE_TYPE_SCENE)
        return;
    // The display may exist already or be created later, so this runs either at once or from
    // DisplayCreated. The flag tells the destructor that there is a callback to remove.
    auto addDraw = [this](KIVQTDisplay *display) {
        kiv_display_add_draw_callback(display->GetDisplay(), DrawPreview, this);
        drawCallbackAdded = true;
    };
    connect(preview.data(), &KIVQTDisplay::DisplayCreated, preview.data(), addDraw,
            Qt::DirectConnection);
    if (preview->GetDisplay())
        addDraw(preview);
}

void ZQBeautyCamera::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    auto *dialog = static_cast<ZQBeautyCamera *>(data);
    // Held for the whole draw, so replaceSource cannot swap and release the source while it is
    // being rendered.
    std::lock_guard<std::mutex> lock(dialog->drawLock);
    kiv_source_t *source = dialog->drawSource;
    if (!source)
        return;
    uint32_t w = kiv_source_get_width(source), h = kiv_source_get_height(source);
    // A source that has no picture yet can report a size of 0; using 1 instead avoids dividing by
    // zero below.
    if (w < 2)
        w = 1;
    if (h < 2)
        h = 1;
    const double aspect = double(w) / double(h);
    float scale;
    int drawnWidth, drawnHeight;
    // Fits the picture inside the display and centres it. A 640x480 source in a 558x313 display is
    // limited by the height: scale is 313/480, the width becomes 417, and x is 279 - 208 = 71 with
    // y at 0.
    if (double(cx) / double(cy) > aspect) {
        scale = float(cy) / float(h);
        drawnWidth = int(aspect * cy);
        drawnHeight = int(cy);
    } else {
        scale = float(cx) / float(w);
        drawnWidth = int(cx);
        drawnHeight = int(cx / aspect);
    }
    const int x = int(cx) / 2 - drawnWidth / 2;
    const int y = int(cy) / 2 - drawnHeight / 2;

    gs_viewport_push();
    gs_projection_push();
    // Rendering uses source pixels as coordinates, and the viewport does the scaling. Both are
    // restored in reverse order afterwards, so the display's own state is unchanged.
    gs_ortho(0.0f, float(w), 0.0f, float(h), -100.0f, 100.0f);
    gs_set_viewport(x, y, int(scale * w), int(scale * h));
    kiv_source_video_render(source);
    gs_projection_pop();
    gs_viewport_pop();
}

void ZQBeautyCamera::on_comboBox_cameraName_currentIndexChanged(int index)
{
    if (index < 0 || index >= deviceIds.size() || !source)
        return;
    // The new camera is taken as working until the check says otherwise; starting the timer again
    // gives it the full delay.
    showPreview(true);
    checkTimer->start(kCheckDelayMs);

    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_set_string(settings, "device", deviceIds[index].toUtf8().constData());
    kiv_data_set_string(settings, "device_name",
                        ui->comboBox_cameraName->currentText().toUtf8().constData());
    if (!isLoading)
        kiv_source_update(source, settings);

    fillResolutions();
    // A camera without resolutions sends the selection back to the first one. That runs this slot
    // again, and the test for index 0 keeps it from repeating without end.
    if (index != 0 && ui->comboBox_cameraResolution->count() == 0) {
        // Released before the nested call, because the early return skips the release at the end.
        kiv_data_release(settings);
        ui->comboBox_cameraName->setCurrentIndex(0);
        return;
    }
    selectResolution(QStringLiteral("640x480"));
    if (!audioDeviceIds.isEmpty())
        kiv_data_set_string(settings, "audio_device_id", audioDeviceIds.first().toUtf8().constData());
    kiv_data_release(settings);
}

void ZQBeautyCamera::fillResolutions()
{
    // Clearing and filling would otherwise run the resolution slot for passing selections. Signals
    // resume when this function returns, in time for selectResolution.
    QSignalBlocker quiet(ui->comboBox_cameraResolution);
    ui->comboBox_cameraResolution->clear();
    kiv_properties_t *props = refreshProperties();
    ui->comboBox_cameraResolution->addItems(listItems(kiv_properties_get(props, "resolution"), true));
    audioDeviceIds << listItems(kiv_properties_get(props, "audio_device_id"), false);
    // Nothing selected yet, so that the choice below always counts as a change.
    ui->comboBox_cameraResolution->setCurrentIndex(-1);
}

// Falls back to the middle of the list when the preferred size is not offered: of five entries the
// third, at index 2.
void ZQBeautyCamera::selectResolution(const QString &preferred)
{
    const int count = ui->comboBox_cameraResolution->count();
    if (count == 0)
        return;
    const int found = ui->comboBox_cameraResolution->findText(preferred);
    ui->comboBox_cameraResolution->setCurrentIndex(found >= 0 ? found : count / 2);
}

void ZQBeautyCamera::on_comboBox_cameraResolution_currentIndexChanged(int index)
{
    // An index of -1 means that nothing is selected, so there is no text to store.
    if (index < 0 || !source)
        return;
    const QString text = ui->comboBox_cameraResolution->currentText();
    qDebug() << "camera resolution" << index << text;
    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_set_string(settings, "preset", (kPresetPrefix + text).toUtf8().constData());
    if (!isLoading)
        kiv_source_update(source, settings);
    kiv_data_release(settings);
    // The scaled width depends on the frame size: with a slim value of 5, changing from 640x480 to
    // 1280x720 moves the target from 635x480 to 1275x720.
    applySlim(ui->label_slim_Num->text().toInt());
}

// A source can be removed elsewhere while the dialog still holds its pointer, so a null test alone
// is not enough.
bool ZQBeautyCamera::sourceGone() const
{
    return !source || kiv_source_removed(source);
}

void ZQBeautyCamera::showPreview(bool delivering)
{
    ui->label_error->setVisible(!delivering);
    if (preview)
        preview->setVisible(delivering);
}

// Takes over the caller's reference to other, which may be null, and gives up the one to the old
// source. The release waits until the lock is free; by then no draw can pick up the old pointer.
void ZQBeautyCamera::replaceSource(kiv_source_t *other)
{
    kiv_source_t *old = source;
    {
        std::lock_guard<std::mutex> lock(drawLock);
        source = other;
        drawSource = other;
    }
    kiv_source_release(old);
}

void ZQBeautyCamera::timeoutSlots()
{
    checkTimer->stop();
    waitTimer->stop();
    // Nothing needs to be shown when pictures already arrive, since the preview was made visible
    // when the camera was chosen.
    if (deviceNames.isEmpty() || sourceGone() || kiv_source_get_async_active(source))
        return;

    kiv_data_t *settings = kiv_source_get_settings(source);
    const QString device = QString::fromUtf8(kiv_data_get_string(settings, "device"));
    kiv_data_release(settings);
    const int used = usedDeviceIds.indexOf(device);
    // No other known source uses the device, so it may just be slow to start; polling takes over
    // from here.
    if (used < 0) {
        waitClock.start();
        waitTimer->start();
        return;
    }
    // An existing camera is not exchanged for another source; the dialog just reports that no
    // picture comes.
    if (!isNew) {
        showPreview(false);
        return;
    }

    // The device already belongs to another camera source: that one takes
    // this one's place in the scene and in the dialog.
    kiv_source_remove(source);
    kiv_scene_t *scene = currentScene();
    // The two lists come from outside and may differ in length, so the index is checked against
    // the names as well.
    if (!scene || used >= usedSourceNames.size()) {
        kiv_scene_release(scene);
        return;
    }
    // The name lookup supplies the reference that replaceSource takes over. If no source has that
    // name, source becomes null, and closing then skips the renaming.
    replaceSource(kiv_get_source_by_name(usedSourceNames[used].toUtf8().constData()));
    if (source) {
        addFurtherItem(scene);
        showPreview(kiv_source_get_async_active(source));
    }
    kiv_scene_release(scene);
}

void ZQBeautyCamera::waitForPictures()
{
    // sourceGone is tested first, so a null source is not asked for its state.
    const bool delivering = !sourceGone() && kiv_source_get_async_active(source);
    if (!delivering && waitClock.elapsed() < kWaitLimitMs)
        return;
    waitTimer->stop();
    showPreview(delivering);
}

void ZQBeautyCamera::on_pushButton_close_clicked()
{
    // Both timers stop first, so no late check can change the source or the scene after closing.
    checkTimer->stop();
    waitTimer->stop();
    // A camera removed elsewhere while the dialog was open stays removed.
    if (!sourceGone()) {
        const QString device = ui->comboBox_cameraName->currentText();
        // An empty name means that no camera is selected, and the source is then removed instead
        // of being kept without a device.
        if (device.isEmpty())
            kiv_source_remove(source);
        else
            renameSource(device);
    }
    // Saved after the removal or renaming, so the project holds the final state.
    if (dialogHost())
        dialogHost()->sourceDialogSaveProject();
    close();
}

void ZQBeautyCamera::on_pushButton_beauty_clicked()
{
    ui->pushButton_beauty->setStyleSheet(QString(kTabSelected).arg(kLeftCorners));
    ui->pushButton_virtualBack->setStyleSheet(QString(kTabOther).arg(kRightCorners));
    ui->stackedWidget->setCurrentIndex(0);
}

void ZQBeautyCamera::on_pushButton_virtualBack_clicked()
{
    ui->pushButton_beauty->setStyleSheet(QString(kTabOther).arg(kLeftCorners));
    ui->pushButton_virtualBack->setStyleSheet(QString(kTabSelected).arg(kRightCorners));
    ui->stackedWidget->setCurrentIndex(1);
}

void ZQBeautyCamera::on_pushButton_cameraSetting_clicked()
{
    // This set comes from the source type and not from the cached properties, so it is owned here
    // and destroyed below.
    kiv_properties_t *props = kiv_get_source_properties("dshow_input");
    if (kiv_property_t *button = kiv_properties_get(props, "video_config"))
        kiv_property_button_clicked(button, source);
    kiv_properties_destroy(props);
}

// For an existing filter, write fills its settings and apply decides whether an update is sent. A
// missing filter is attached when create is true, and its new settings stay empty unless apply is
// true as well.
void ZQBeautyCamera::writeFilter(const char *name, const char *typeId, bool create, bool apply,
                                 const std::function<void(kiv_data_t *)> &write)
{
    if (kiv_source_t *filter = namedFilter(name)) {
        kiv_data_t *settings = kiv_source_get_settings(filter);
        write(settings);
        if (apply)
            kiv_source_update(filter, settings);
        kiv_data_release(settings);
        kiv_source_release(filter);
        return;
    }
    if (!create)
        return;
    kiv_data_t *settings = kiv_data_create();
    if (apply)
        write(settings);
    attachNewFilter(typeId, name, settings);
    kiv_data_release(settings);
}

void ZQBeautyCamera::on_horizontalSlider_brightness_valueChanged(int value)
{
    ui->label_brightness_Num->setText(QString("%1").arg(value));
    // A value of 25 becomes 0.25 for gamma and about 0.083 for brightness; readFilterState
    // multiplies the latter by 3 again.
    const float f = float(value) / 100.0f;
    writeFilter(kColorKeyFilter, "color_key_filter", true, true, [f](kiv_data_t *s) {
        kiv_data_set_double(s, "brightness", double(f / 3.0f));
        kiv_data_set_double(s, "gamma", double(f));
    });
}

void ZQBeautyCamera::on_horizontalSlider_sharpness_valueChanged(int value)
{
    ui->label_sharpness_Num->setText(QString("%1").arg(value));
    // The same hundredths as for brightness, but stored without the factor of three.
    const float f = float(value) / 100.0f;
    writeFilter(kSharpnessFilter, "sharpness_filter", true, true,
                [f](kiv_data_t *s) { kiv_data_set_double(s, "sharpness", double(f)); });
}

void ZQBeautyCamera::on_horizontalSlider_slim_valueChanged(int value)
{
    // More than display: the resolution slot reads the slim value back from this text.
    ui->label_slim_Num->setText(QString("%1").arg(value));
    applySlim(value);
}

void ZQBeautyCamera::applySlim(int value)
{
    // Without a frame size there is nothing to narrow: a width of zero or
    // less would not be a picture.
    const QString resolution = slimResolution(ui->comboBox_cameraResolution->currentText(), value);
    if (resolution.isEmpty())
        return;
    const QByteArray text = resolution.toUtf8();
    // write runs before writeFilter returns, so capturing the local text by reference is enough.
    // While isLoading is set, a missing filter is attached without a resolution and an existing
    // one gets no update.
    writeFilter(kScaleFilter, "scale_filter", true, !isLoading,
                [&text](kiv_data_t *s) { kiv_data_set_string(s, "resolution", text.constData()); });
}

void ZQBeautyCamera::on_horizontalSlider_similarity_valueChanged(int value)
{
    ui->label_similarity_Num->setText(QString("%1").arg(value));
    // The three chroma sliders store their whole numbers as they are, without a division by 100.
    writeFilter(kChromaKeyFilter, "chroma_key_filter", true, true,
                [value](kiv_data_t *s) { kiv_data_set_int(s, "similarity", value); });
}

void ZQBeautyCamera::on_horizontalSlider_smoothness_valueChanged(int value)
{
    ui->label_smoothness_Num->setText(QString("%1").arg(value));
    writeFilter(kChromaKeyFilter, "chroma_key_filter", true, true,
                [value](kiv_data_t *s) { kiv_data_set_int(s, "smoothness", value); });
}

void ZQBeautyCamera::on_horizontalSlider_spill_valueChanged(int value)
{
    ui->label_spill_Num->setText(QString("%1").arg(value));
    writeFilter(kChromaKeyFilter, "chroma_key_filter", true, true,
                [value](kiv_data_t *s) { kiv_data_set_int(s, "spill", value); });
}

// Does not create the filter: when the chroma key filter is missing, the choice of colour is not
// stored.
void ZQBeautyCamera::setKeyColorType(const char *type)
{
    writeFilter(kChromaKeyFilter, "chroma_key_filter", false, true,
                [type](kiv_data_t *s) { kiv_data_set_string(s, "key_color_type", type); });
}

void ZQBeautyCamera::on_radioButton_green_clicked(bool)
{
    setKeyColorType("green");
}

void ZQBeautyCamera::on_radioButton_blue_clicked(bool)
{
    setKeyColorType("blue");
}

void ZQBeautyCamera::on_radioButton_magenta_clicked(bool)
{
    setKeyColorType("magenta");
}

void ZQBeautyCamera::on_radioButton_custom_clicked(bool)
{
    // Installed only while the chooser is open; destroying it removes it.
    std::unique_ptr<QTranslator> translator(new QTranslator);
    // When the translation cannot be loaded, the chooser still opens, just without it.
    if (translator->load("qt_zh_CN.qm", "../../data/UI_SIMPLE/", "", ""))
        QApplication::installTranslator(translator.get());

    const QColor colour = QColorDialog::getColor(QColor(), this,
                                                 LookupQText("Basic.PropertiesWindow.SelectColor"),
                                                 QColorDialog::ShowAlphaChannel);
    if (!colour.isValid()) {
        // Cancelled: the filter keeps its key, and the buttons show it again.
        kiv_source_t *filter = namedFilter(kChromaKeyFilter);
        kiv_data_t *settings = filter ? kiv_source_get_settings(filter) : nullptr;
        // The filter has the latest choice, while keyColorType holds what was read when the dialog
        // opened and serves when there is no filter.
        checkKeyColorButton(settings ? QString::fromUtf8(kiv_data_get_string(settings, "key_color_type"))
                                     : keyColorType);
        kiv_data_release(settings);
        kiv_source_release(filter);
        return;
    }
    // Red is the lowest byte and alpha the highest: red 255, green 128, blue 0 and alpha 255 give
    // 255 + 32768 + 4278190080 = 4278223103. Alpha is widened first, as this exceeds a 32-bit int.
    const long long packed = colour.red() | colour.green() << 8 | colour.blue() << 16 |
                             (long long)colour.alpha() << 24;
    qDebug() << colour.name(QColor::HexArgb) << packed;
    // Type and colour go out in one update, so the filter does not get "custom" with the previous
    // colour.
    writeFilter(kChromaKeyFilter, "chroma_key_filter", false, true, [packed](kiv_data_t *s) {
        kiv_data_set_string(s, "key_color_type", "custom");
        kiv_data_set_int(s, "key_color", packed);
    });
}

// setChecked does not emit clicked, so showing the type does not write it to the filter again. An
// unknown type leaves the buttons as they are.
void ZQBeautyCamera::checkKeyColorButton(const QString &type)
{
    QRadioButton *button = type == "blue"      ? ui->radioButton_blue
                           : type == "green"   ? ui->radioButton_green
                           : type == "magenta" ? ui->radioButton_magenta
                           : type == "custom"  ? ui->radioButton_custom
                                               : nullptr;
    if (button)
        button->setChecked(true);
}

void ZQBeautyCamera::setChromaControlsEnabled(bool enabled)
{
    // The check box itself is not in the list, so the user can turn the effect on again.
    for (QWidget *control : std::initializer_list<QWidget *>{
             ui->horizontalSlider_similarity, ui->horizontalSlider_smoothness,
             ui->horizontalSlider_spill, ui->radioButton_green, ui->radioButton_blue,
             ui->radioButton_magenta, ui->radioButton_custom})
        control->setEnabled(enabled);
}

void ZQBeautyCamera::on_checkBox_virtualBack_clicked(bool checked)
{
    if (kiv_source_t *filter = namedFilter(kChromaKeyFilter)) {
        // Switching off disables the filter instead of removing it, so its colour and slider
        // values are still there when it is switched on again.
        kiv_source_set_enabled(filter, checked);
        kiv_source_release(filter);
    }
    setChromaControlsEnabled(checked);
}

void ZQBeautyCamera::on_pushButton_beautyDefault_clicked()
{
    // Each slider that moves runs its slot, which writes the filter; the labels are set below for
    // sliders that were already at their default.
    ui->horizontalSlider_brightness->setValue(25);
    ui->horizontalSlider_sharpness->setValue(0);
    ui->horizontalSlider_slim->setValue(0);
    ui->label_brightness_Num->setText("25");
    ui->label_sharpness_Num->setText("0");
    ui->label_slim_Num->setText("0");
}

void ZQBeautyCamera::on_pushButton_virtualBackDefault_clicked()
{
    ui->horizontalSlider_similarity->setValue(1);
    ui->horizontalSlider_smoothness->setValue(1);
    ui->horizontalSlider_spill->setValue(1);
    ui->radioButton_green->setChecked(true);
    // setChecked does not emit clicked, so the slot is called by hand to store "green" in the
    // filter.
    on_radioButton_green_clicked(true);
}

void ZQBeautyCamera::on_smartBeauty_PushButton_Clicked(int num)
{
    const QStringList parts = presetText(num).split(QLatin1Char('+'));
    // Splitting the empty text of an unknown id gives one part, so nothing is changed then.
    if (parts.size() != 3)
        return;
    // The slider slots do the writing: "80+50+5" stores a gamma of 0.8 and a sharpness of 0.5, and
    // takes 5 pixels off the width.
    ui->horizontalSlider_brightness->setValue(parts[0].toInt());
    ui->horizontalSlider_sharpness->setValue(parts[1].toInt());
    ui->horizontalSlider_slim->setValue(parts[2].toInt());
}
