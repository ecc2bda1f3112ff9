// The camera dialog against the real engine, with generated pictures
// standing in for the system's cameras: device and size lists, the filters
// its controls drive, the no-camera and failure texts, and the paths that
// must leave the camera source valid.
#include <QTest>

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <functional>

#include "KIVQTDisplay.h"
#include "ZQBeautyCamera.h"
#include "kiv-test-support.h"
#include "modal-driver.h"
#include "source-dialog-fixture.h"
#include "src/sources/CameraDevices.h"
#include "test_render_support.h"

using namespace sdtest;
using sources::CameraDevice;
using sources::CameraDevices;

namespace {

// The leading spaces are part of the text the label is compared with.
const char *const kFailureText = "                   添加摄像头失败，请检查是否被占用~";

// Describes a camera that is really an FFmpeg input. By default it is a generated plain picture,
// for example color=c=blue:size=64x48:rate=30. With an input given, that path is used and the
// format stays empty, which lets a test name a file that cannot be opened.
CameraDevice standIn(const char *id, const char *name, const char *colour = "green",
                     const char *input = nullptr)
{
    CameraDevice device;
    device.id = id;
    device.name = name;
    // Only what the size list offers; the generated picture stays 64x48 whichever is chosen.
    device.resolutions = {"1280x720", "640x480", "320x240"};
    device.format = input ? "" : "lavfi";
    device.input = input ? input : QString("color=c=%1:size=64x48:rate=30").arg(colour).toStdString();
    return device;
}

// Counts the save requests of the dialog.
class SavingHost : public SceneHost {
public:
    // Set back by init, so a test can expect an exact count.
    int saves = 0;
    void sourceDialogSaveProject() override { saves++; }
};

// Ends the run when the name or type does not match, so callers may use the result without a null
// check.
template <typename T> T *child(QWidget &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(name);
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QSlider *slider(QWidget &dialog, const char *name)
{
    // The joined name is a temporary that lives until the call has returned, which is as long as
    // child needs it.
    return child<QSlider>(dialog, (QByteArray("horizontalSlider_") + name).constData());
}

// A missing filter gives the same empty string as an empty value. The text is copied into a
// QString before the settings that own it are released.
QString text(kiv_source_t *source, const char *filter, const char *key)
{
    kiv_source_t *f = kiv_source_get_filter_by_name(source, filter);
    kiv_data_t *settings = f ? kiv_source_get_settings(f) : nullptr;
    const QString value = settings ? QString::fromUtf8(kiv_data_get_string(settings, key)) : QString();
    kiv_data_release(settings);
    kiv_source_release(f);
    return value;
}

double number(kiv_source_t *source, const char *filter, const char *key)
{
    // Minus one marks a filter or value that is not there; none of the numbers the tests spell out
    // is negative.
    return filterNumber(source, filter, key).value_or(-1.0);
}

long long integer(kiv_source_t *source, const char *filter, const char *key)
{
    kiv_source_t *f = kiv_source_get_filter_by_name(source, filter);
    kiv_data_t *settings = f ? kiv_source_get_settings(f) : nullptr;
    // Minus one again means that there is no such filter.
    const long long value = settings ? kiv_data_get_int(settings, key) : -1;
    kiv_data_release(settings);
    kiv_source_release(f);
    return value;
}

bool filterEnabled(kiv_source_t *source, const char *filter)
{
    kiv_source_t *f = kiv_source_get_filter_by_name(source, filter);
    // A missing filter counts as disabled.
    const bool enabled = f && kiv_source_enabled(f);
    kiv_source_release(f);
    return enabled;
}

bool near(double a, double b)
{
    // Room for rounding and for expected values written short: 0.333333 differs from a third by
    // less than 1e-6.
    return qAbs(a - b) < 1e-4;
}

} // namespace

typedef std::function<void(QWidget &)> Action;
// Lets a function be a column of a test table. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)

class TestBeautyCamera : public QObject {
    Q_OBJECT

    kivtest::TempHome *home = nullptr;
    // Shared by all tests; init gives it a new scene and cleanup takes that away.
    SavingHost host;

    // The camera source of the dialog's one scene item.
    kiv_source_t *camera()
    {
        // Null while the scene is empty. The tests do not release the pointer, so one that needs
        // the source after its dialog takes a reference of its own.
        const auto list = items(host.scene);
        return list.isEmpty() ? nullptr : kiv_sceneitem_get_source(list.last());
    }

private slots:
    void initTestCase()
    {
        // Made before the engine starts, so that the engine already finds the temporary home.
        home = new kivtest::TempHome;
        QVERIFY(kiv_startup("zh-CN", nullptr, nullptr));
        // The same size as the generated pictures.
        kiv_video_info ovi = kivtest::smallVideo(64, 48);
        QCOMPARE(kiv_reset_video(&ovi), 0);
    }

    void cleanupTestCase()
    {
        // The engine has to be down before its home folder is removed.
        kiv_shutdown();
        delete home;
    }

    void init()
    {
        host.scene = kiv_scene_create("场景");
        host.saves = 0;
        // Has to be in place before a dialog is built, since the constructor already fills the
        // device list. Tests that need other cameras replace it first. The two colours tell the
        // devices apart.
        CameraDevices::setStandIn({standIn("cam0", "前置摄像头"), standIn("cam1", "后置摄像头", "blue")});
    }

    void cleanup()
    {
        // The scene goes first, then the sources left over from the test, so the next test starts
        // with no camera and no name taken.
        kiv_source_remove(kiv_scene_get_source(host.scene));
        kiv_scene_release(host.scene);
        host.scene = nullptr;
        removeAllSources();
        CameraDevices::clearStandIn();
    }

    void newCameraOpensWithItsDefaults()
    {
        // A null source asks for a new camera; valuesSurviveReopening passes an existing one in
        // its place.
        ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
        kiv_source_t *source = camera();
        QVERIFY(source);
        QCOMPARE(source, dialog.editedSource());
        // Until the dialog closes, the camera bears a general name, taken from the type
        // dshow_input although the source itself is an av_capture_input.
        QCOMPARE(nameOf(source), QString::fromUtf8(kiv_source_get_display_name("dshow_input")));
        QCOMPARE(QString(kiv_source_get_id(source)), QString("av_capture_input"));

        auto *cameras = child<QComboBox>(dialog, "comboBox_cameraName");
        auto *sizes = child<QComboBox>(dialog, "comboBox_cameraResolution");
        QCOMPARE(cameras->count(), 2);
        QCOMPARE(cameras->currentText(), QString("前置摄像头"));
        QCOMPARE(sizes->currentText(), QString("640x480"));
        QCOMPARE(stringSetting(source, "device"), QString("cam0"));
        QCOMPARE(stringSetting(source, "preset"), QString("AVCaptureSessionPreset640x480"));

        QCOMPARE(slider(dialog, "brightness")->value(), 25);
        // One slider feeds two settings: 25 gives a gamma of 25 / 100 = 0.25 and a brightness of a
        // third of that, about 0.083.
        QVERIFY(near(number(source, ZQBeautyCamera::kColorKeyFilter, "brightness"), 0.25 / 3));
        QVERIFY(near(number(source, ZQBeautyCamera::kColorKeyFilter, "gamma"), 0.25));
        QCOMPARE(number(source, ZQBeautyCamera::kSharpnessFilter, "sharpness"), 0.0);
        // With the slim slider at zero the width is left alone.
        QCOMPARE(text(source, ZQBeautyCamera::kScaleFilter, "resolution"), QString("640x480"));
        QCOMPARE(integer(source, ZQBeautyCamera::kChromaKeyFilter, "similarity"), 1LL);
        QCOMPARE(text(source, ZQBeautyCamera::kChromaKeyFilter, "key_color_type"), QString("green"));
        QVERIFY(filterEnabled(source, ZQBeautyCamera::kChromaKeyFilter));
        QVERIFY(child<QRadioButton>(dialog, "radioButton_green")->isChecked());
        QVERIFY(child<QPushButton>(dialog, "pushButton_customize")->isChecked());

        // The camera's pictures show in the preview.
        auto *preview = dialog.findChild<KIVQTDisplay *>();
        QVERIFY(preview);
        dialog.show();
        // Pictures arrive on their own time, so both the source and the preview are polled.
        QTRY_VERIFY_WITH_TIMEOUT(kiv_source_get_async_active(source), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!preview->LastFrame().isNull(), 10000);
        // FFmpeg's "green" is (0, 128, 0), lightened by the default brightness.
        auto centre = [preview] { return preview->LastFrame().pixelColor(preview->LastFrame().rect().center()); };
        // Each poll takes a new frame. Green above 140 shows the lightening from 128, red below 60
        // that the picture is still green.
        QTRY_VERIFY2_WITH_TIMEOUT(centre().green() > 140 && centre().red() < 60, qPrintable(centre().name()), 10000);

        // Closing names the camera after its device and asks for a save.
        child<QPushButton>(dialog, "pushButton_close")->click();
        // The dialog object still exists after the click; only its window has closed.
        QCOMPARE(nameOf(source), QString("前置摄像头"));
        QCOMPARE(host.saves, 1);
        QVERIFY(!child<QLabel>(dialog, "label_error")->isVisible());
    }

    // The whitening slider changes the camera's picture itself.
    void slidersVisiblyChangeThePicture()
    {
        ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
        dialog.show();
        auto *preview = dialog.findChild<KIVQTDisplay *>();
        auto centre = [preview] {
            // Before the first frame this gives an invalid colour, whose channels are 0. Neither
            // condition below accepts that, so the wait goes on.
            const QImage frame = preview->LastFrame();
            return frame.isNull() ? QColor() : frame.pixelColor(frame.rect().center());
        };
        slider(dialog, "brightness")->setValue(0);
        // With the slider at 0 the picture has to come through nearly as generated, with green at
        // 128 and red at 0.
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(centre().green() - 128) < 12 && centre().red() < 12,
                                  qPrintable(centre().name()), 10000);
        slider(dialog, "brightness")->setValue(100);
        // The camera delivers no red, so red above 70 can only come from the filter.
        QTRY_VERIFY2_WITH_TIMEOUT(centre().green() > 245 && centre().red() > 70,
                                  qPrintable(centre().name()), 10000);
    }

    void controlsDriveTheFilters_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The actions run long after this function has returned, so they hold copies. The copied
        // name pointers stay valid because they point to string literals.
        auto set = [](const char *name, int value) {
            return Action([=](QWidget &d) { slider(d, name)->setValue(value); });
        };
        auto click = [](const char *name) {
            return Action([=](QWidget &d) { child<QAbstractButton>(d, name)->click(); });
        };
        const QString color = ZQBeautyCamera::kColorKeyFilter, sharp = ZQBeautyCamera::kSharpnessFilter,
                      scale = ZQBeautyCamera::kScaleFilter, chroma = ZQBeautyCamera::kChromaKeyFilter;
        // 100 / 100 / 3, as the default check in newCameraOpensWithItsDefaults works out for 25.
        QTest::newRow("brightness 100") << set("brightness", 100) << color << "brightness" << "0.333333";
        QTest::newRow("brightness 100 gamma") << set("brightness", 100) << color << "gamma" << "1";
        QTest::newRow("sharpness 29") << set("sharpness", 29) << sharp << "sharpness" << "0.29";
        // The slider value is taken off the width in pixels and the height stays: 640 + 25 = 665,
        // and in the next row 640 - 25 = 615.
        QTest::newRow("slim -25 widens") << set("slim", -25) << scale << "resolution" << "665x480";
        QTest::newRow("slim 25 narrows") << set("slim", 25) << scale << "resolution" << "615x480";
        QTest::newRow("similarity") << set("similarity", 400) << chroma << "similarity" << "400";
        QTest::newRow("smoothness") << set("smoothness", 80) << chroma << "smoothness" << "80";
        QTest::newRow("spill") << set("spill", 1000) << chroma << "spill" << "1000";
        QTest::newRow("blue key") << click("radioButton_blue") << chroma << "key_color_type" << "blue";
        QTest::newRow("magenta key") << click("radioButton_magenta") << chroma << "key_color_type" << "magenta";
        // The first number of the preset's text in presetTexts_data, 35, divided by 100.
        QTest::newRow("preset 自然光 brightness") << click("pushButton_naturalLight") << color << "gamma" << "0.35";
        QTest::newRow("preset 强光环境 brightness") << click("pushButton_naturalStrongLight") << color << "gamma" << "0.2";
        QTest::newRow("preset 弱光环境 sharpness") << click("pushButton_naturalLowLight") << sharp << "sharpness" << "0.5";
        // The preset's third number is the slim value: 640 - 5 = 635.
        QTest::newRow("preset slim") << click("pushButton_naturalLowLight") << scale << "resolution" << "635x480";
        QTest::newRow("resolution change keeps slim")
            << Action([](QWidget &d) {
                   // The slim value is set first, so the new size has to be worked out with it
                   // again: 1280 - 5 = 1275.
                   slider(d, "slim")->setValue(5);
                   child<QComboBox>(d, "comboBox_cameraResolution")->setCurrentText("1280x720");
               })
            << scale << "resolution" << "1275x720";
        QTest::newRow("beauty defaults")
            << Action([](QWidget &d) {
                   // Moved away from the default first, else the button would have nothing to
                   // undo; without the reset gamma would be 0.8.
                   slider(d, "brightness")->setValue(80);
                   child<QPushButton>(d, "pushButton_beautyDefault")->click();
               })
            << color << "gamma" << "0.25";
        QTest::newRow("virtual background defaults")
            << Action([](QWidget &d) {
                   slider(d, "similarity")->setValue(500);
                   // Only the key colour is compared, so this click is what makes the row tell
                   // something.
                   child<QRadioButton>(d, "radioButton_blue")->click();
                   child<QPushButton>(d, "pushButton_virtualBackDefault")->click();
               })
            << chroma << "key_color_type" << "green";
    }

    void controlsDriveTheFilters()
    {
        QFETCH(Action, action);
        QFETCH(QString, filter);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
        action(dialog);
        // Read after the action, so the check follows the source the dialog holds by then.
        kiv_source_t *source = dialog.editedSource();
        const QByteArray f = filter.toUtf8(), k = key.toUtf8();
        // The settings come in three types: size and key type are text, the other chroma key
        // values whole numbers, and the rest fractions compared with a tolerance.
        if (key == "resolution" || key == "key_color_type")
            QCOMPARE(text(source, f.constData(), k.constData()), expected);
        else if (filter == ZQBeautyCamera::kChromaKeyFilter)
            QCOMPARE(QString::number(integer(source, f.constData(), k.constData())), expected);
        else
            QVERIFY2(near(number(source, f.constData(), k.constData()), expected.toDouble()),
                     qPrintable(QString::number(number(source, f.constData(), k.constData()))));
    }

    void valuesSurviveReopening()
    {
        kiv_source_t *source;
        {
            ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
            // 29 is a telling value: 0.29 * 100 comes to slightly less than 29 in double
            // arithmetic, so reading the slider back by cutting off the fraction would show 28.
            slider(dialog, "brightness")->setValue(29);
            slider(dialog, "sharpness")->setValue(29);
            slider(dialog, "slim")->setValue(-7);
            child<QComboBox>(dialog, "comboBox_cameraName")->setCurrentIndex(1);
            child<QPushButton>(dialog, "pushButton_close")->click();
            // Taken while the dialog still exists, so the source is sure to outlive it. Released
            // at the end of the test.
            source = kiv_source_get_ref(dialog.editedSource());
        }
        // The value as stored, to compare exactly after the second dialog: merely opening and
        // closing may not shift it.
        const double brightness = number(source, ZQBeautyCamera::kColorKeyFilter, "brightness");
        {
            ZQBeautyCamera dialog(nullptr, source, false, &host);
            QCOMPARE(child<QComboBox>(dialog, "comboBox_cameraName")->currentText(), QString("后置摄像头"));
            QCOMPARE(slider(dialog, "brightness")->value(), 29);
            QCOMPARE(slider(dialog, "sharpness")->value(), 29);
            QCOMPARE(slider(dialog, "slim")->value(), -7);
            QCOMPARE(child<QLabel>(dialog, "label_brightness_Num")->text(), QString("29"));
            // The values were set by hand, so no preset button may claim them.
            QVERIFY(!child<QPushButton>(dialog, "pushButton_naturalLight")->isChecked());
            QVERIFY(child<QPushButton>(dialog, "pushButton_customize")->isChecked());
        }
        QCOMPARE(number(source, ZQBeautyCamera::kColorKeyFilter, "brightness"), brightness);
        // 640 + 7 = 647.
        QCOMPARE(text(source, ZQBeautyCamera::kScaleFilter, "resolution"), QString("647x480"));
        // Editing an existing camera adds no second item to the scene.
        QCOMPARE(items(host.scene).size(), 1);
        kiv_source_release(source);
    }

    void customKeyColourAndCancel()
    {
        ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
        kiv_source_t *source = dialog.editedSource();
        // Something other than the default green, so that a cancel falling back to the default
        // would be noticed.
        child<QRadioButton>(dialog, "radioButton_magenta")->click();

        // Cancelling keeps the key the filter has, and the buttons show it.
        kivtest::AnswerNext<QColorDialog>([](QColorDialog *chooser) { chooser->reject(); });
        // The click returns once the chooser has been answered, so the answer has to be arranged
        // before it.
        child<QRadioButton>(dialog, "radioButton_custom")->click();
        QCOMPARE(text(source, ZQBeautyCamera::kChromaKeyFilter, "key_color_type"), QString("magenta"));
        QVERIFY(child<QRadioButton>(dialog, "radioButton_magenta")->isChecked());

        kivtest::AnswerNext<QColorDialog>([](QColorDialog *chooser) {
            chooser->setCurrentColor(QColor(10, 20, 30, 255));
            chooser->accept();
        });
        child<QRadioButton>(dialog, "radioButton_custom")->click();
        QCOMPARE(text(source, ZQBeautyCamera::kChromaKeyFilter, "key_color_type"), QString("custom"));
        // Red is in the lowest byte and alpha in the highest: 10 + 20 * 256 + 30 * 65536 + 255 *
        // 16777216 = 4280161290. That is beyond a signed 32-bit int, hence the LL suffixes.
        QCOMPARE(integer(source, ZQBeautyCamera::kChromaKeyFilter, "key_color"),
                 10LL | 20LL << 8 | 30LL << 16 | 255LL << 24);
    }

    void noCameraFound()
    {
        CameraDevices::setStandIn({});
        ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
        dialog.show();
        // With no device the dialog creates no source and no scene item, so everything below runs
        // without one.
        QVERIFY(!dialog.editedSource());
        QVERIFY(items(host.scene).isEmpty());
        QCOMPARE(child<QComboBox>(dialog, "comboBox_cameraName")->count(), 0);
        QCOMPARE(child<QComboBox>(dialog, "comboBox_cameraResolution")->count(), 0);
        // No text takes the preview's place, neither at once nor at the
        // silent-camera check.
        auto *label = child<QLabel>(dialog, "label_error");
        QVERIFY(!label->isVisible());
        QTest::qWait(2700);
        QVERIFY(!label->isVisible());
        // The sliders act on nothing.
        slider(dialog, "slim")->setValue(25);
        slider(dialog, "brightness")->setValue(100);
        child<QPushButton>(dialog, "pushButton_close")->click();
        // Closing asks for a save even when there is no camera.
        QCOMPARE(host.saves, 1);
    }

    void cameraThatCannotBeOpenedShowsTheFailureText()
    {
        // The first camera, which the dialog picks on opening, points to a file that does not
        // exist; the second delivers pictures.
        CameraDevices::setStandIn({standIn("cam0", "坏摄像头", "green", "/nonexistent/camera.mp4"),
                                   standIn("cam1", "好摄像头")});
        ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
        dialog.show();
        auto *label = child<QLabel>(dialog, "label_error");
        auto *preview = dialog.findChild<KIVQTDisplay *>();
        // The check waits for pictures without holding up the dialog.
        QTest::qWait(3000);
        // A camera that is merely slow must not be reported, so the text may not be there yet
        // after three seconds.
        QVERIFY(!label->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), 15000);
        QCOMPARE(label->text(), QString::fromUtf8(kFailureText));
        QVERIFY(!preview->isVisible());

        // Another camera hides the text again, and it delivers.
        child<QComboBox>(dialog, "comboBox_cameraName")->setCurrentIndex(1);
        // Checked without waiting: picking another camera swaps text and preview at once.
        QVERIFY(!label->isVisible());
        QVERIFY(preview->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(kiv_source_get_async_active(dialog.editedSource()), 5000);
        // Long enough for the check of the new camera to have run, so the text is known to stay
        // away.
        QTest::qWait(2700);
        QVERIFY(!label->isVisible());
    }

    void deviceUsedByAnotherCameraHandsOver()
    {
        // The device cannot be opened, so the dialog's own camera stays without pictures and the
        // dialog has a reason to turn to the other one.
        CameraDevices::setStandIn({standIn("cam0", "坏摄像头", "green", "/nonexistent/camera.mp4")});
        kiv_data_t *settings = kiv_data_create();
        // This source carries its device under video_device_id, whereas the dialog's cameras use
        // device.
        kiv_data_set_string(settings, "video_device_id", "cam0");
        kiv_source_t *other = kiv_source_create("av_capture_input", "已有摄像头", settings, nullptr);
        kiv_data_release(settings);

        ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
        // Two lists that go together by position: a device id and the name of the camera that uses
        // it.
        dialog.setDshowInfoList({"cam0"}, {"已有摄像头"});
        // Keeps the dialog's first source alive, so that it can still be asked whether it was
        // removed.
        kiv_source_t *created = kiv_source_get_ref(dialog.editedSource());
        QTRY_COMPARE_WITH_TIMEOUT(dialog.editedSource(), other, 10000);
        QVERIFY(kiv_source_removed(created));
        // The item in the scene now shows the existing camera, and the one made on opening has
        // gone with its source.
        QCOMPARE(itemNames(host.scene), QStringList{"已有摄像头"});
        // The controls have to follow the hand-over and act on the other camera.
        slider(dialog, "sharpness")->setValue(40);
        QVERIFY(near(number(other, ZQBeautyCamera::kSharpnessFilter, "sharpness"), 0.4));
        kiv_source_release(created);
        kiv_source_release(other);
    }

    void cameraRemovedWhileOpenStaysRemoved()
    {
        kiv_source_t *source;
        {
            ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
            child<QPushButton>(dialog, "pushButton_close")->click();
            source = kiv_source_get_ref(dialog.editedSource());
        }
        ZQBeautyCamera dialog(nullptr, source, false, &host);
        // Removed behind the dialog's back, as when the camera is deleted elsewhere while the
        // dialog is open. None of the steps below may bring it back.
        kiv_source_remove(source);
        slider(dialog, "brightness")->setValue(60);
        child<QComboBox>(dialog, "comboBox_cameraName")->setCurrentIndex(1);
        QTest::qWait(2700); // the picture check finds it gone and leaves it
        child<QPushButton>(dialog, "pushButton_close")->click();
        QVERIFY(kiv_source_removed(source));
        // Closing normally names the camera after the chosen device, by now the second one. The
        // old name shows that a removed source is left alone.
        QCOMPARE(nameOf(source), QString("前置摄像头"));
        QVERIFY(items(host.scene).isEmpty());
        kiv_source_release(source);
    }

    void twoCamerasOfOneDeviceGetDistinctNames()
    {
        QStringList names;
        // Each dialog is gone before the next one opens, but its camera stays in the scene and
        // keeps its name taken. The numbers start at 2.
        for (int i = 0; i < 3; i++) {
            ZQBeautyCamera dialog(nullptr, nullptr, false, &host);
            child<QPushButton>(dialog, "pushButton_close")->click();
            names << nameOf(dialog.editedSource());
        }
        QCOMPARE(names, (QStringList{"前置摄像头", "前置摄像头 2", "前置摄像头 3"}));
    }

    void presetTexts_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected");
        // The numbers are brightness, sharpness and slim, in this order.
        QTest::newRow("一键美颜") << 0 << "50+30+5";
        QTest::newRow("自然光") << 1 << "35+30+5";
        QTest::newRow("强光环境") << 2 << "20+30+5";
        QTest::newRow("弱光环境") << 3 << "80+50+5";
        // An id past the last preset gives an empty text.
        QTest::newRow("other id") << 4 << "";
    }

    void presetTexts()
    {
        QFETCH(int, id);
        QFETCH(QString, expected);
        QCOMPARE(ZQBeautyCamera::presetText(id), expected);
    }

    void slimResolutionAtTheEnds_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("slim");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1280x720 and 5") << "1280x720" << 5 << "1275x720";
        QTest::newRow("640x480 and -25") << "640x480" << -25 << "665x480";
        QTest::newRow("640x480 and 25") << "640x480" << 25 << "615x480";
        // 20 - 25 would be negative, so the width stops at one column.
        QTest::newRow("tiny picture keeps a column") << "20x10" << 25 << "1x10";
        QTest::newRow("no size") << "" << 25 << "";
        // Width and height are both needed; with either missing the result is empty, whatever the
        // slim value.
        QTest::newRow("no height") << "640" << -25 << "";
    }

    void slimResolutionAtTheEnds()
    {
        QFETCH(QString, size);
        QFETCH(int, slim);
        QFETCH(QString, expected);
        // Called without a dialog or a camera, so the arithmetic is tested on its own.
        QCOMPARE(ZQBeautyCamera::slimResolution(size, slim), expected);
    }
};

QTEST_MAIN(TestBeautyCamera)
#include "test_beauty_camera.moc"
