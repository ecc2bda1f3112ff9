// The camera source: the device list read from the device library, frame
// sizes, and capture through the same path as a real device with generated
// pictures standing in for the camera.
#include <QTest>

#include <kiv.h>

#include "src/sources/CameraDevices.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/mem.h>
}

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using sources::CameraDevice;
using sources::CameraDevices;

namespace {

// One row of a made-up device list; the description may be null, as for a node that reports no
// name.
struct Entry {
    const char *node;
    const char *description;
    AVMediaType media;
};

// A device-library list as the Video4Linux input hands it out.
AVDeviceInfoList *deviceList(const std::vector<Entry> &entries)
{
    // Every part comes from libavutil's allocator, because avdevice_free_list_devices releases the
    // list, its devices, their strings and their type arrays with the matching free.
    auto *list = static_cast<AVDeviceInfoList *>(av_mallocz(sizeof(AVDeviceInfoList)));
    // In libavdevice -1 means that no entry is the default; the zeroed memory would otherwise name
    // entry 0.
    list->default_device = -1;
    for (const Entry &entry : entries) {
        auto *device = static_cast<AVDeviceInfo *>(av_mallocz(sizeof(AVDeviceInfo)));
        device->device_name = av_strdup(entry.node);
        device->device_description = entry.description ? av_strdup(entry.description) : nullptr;
        device->media_types = static_cast<AVMediaType *>(av_malloc(sizeof(AVMediaType)));
        device->media_types[0] = entry.media;
        device->nb_media_types = 1;
        // Enlarges the pointer array and raises nb_devices itself. The list holds the device
        // pointer from here on, so the device is not freed separately.
        av_dynarray_add(&list->devices, &list->nb_devices, device);
    }
    return list;
}

// Describes a camera whose pictures come from libavfilter's colour generator through the lavfi
// input. For example, red at 80x60 gives the input "color=c=red:size=80x60:rate=30". The size also
// heads the list of resolutions, so tests can tell by the picture size which camera is delivering.
CameraDevice standIn(const char *id, const char *name, const std::string &colour,
                     const char *size = "64x48")
{
    CameraDevice device;
    device.id = id;
    device.name = name;
    device.resolutions = {size, "32x24"};
    device.format = "lavfi";
    device.input = "color=c=" + colour + ":size=" + size + ":rate=30";
    return device;
}

// Creates a camera source with the given device and preset. The caller owns the returned reference
// and has to release it; the settings reference is dropped here.
kiv_source_t *camera(const char *device, const char *preset = "AVCaptureSessionPreset64x48")
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "device", device);
    kiv_data_set_string(settings, "preset", preset);
    kiv_source_t *source = kiv_source_create("av_capture_input", "camera", settings, nullptr);
    kiv_data_release(settings);
    return source;
}

// Changes only the device: the source's current settings are fetched, altered and handed back, so
// the preset and the rest stay as they were.
void setDevice(kiv_source_t *source, const char *device)
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_set_string(settings, "device", device);
    kiv_source_update(source, settings);
    kiv_data_release(settings);
}

// Collects the texts of a list property, either the stored values or the names shown to the user.
// A missing property gives an empty list, so a test expecting no items cannot tell it from a list
// that is there but empty.
QStringList listItems(kiv_properties_t *props, const char *name, bool values)
{
    QStringList items;
    kiv_property_t *list = kiv_properties_get(props, name);
    for (size_t i = 0; list && i < kiv_property_list_item_count(list); ++i)
        items << QString::fromUtf8(values ? kiv_property_list_item_string(list, i)
                                          : kiv_property_list_item_name(list, i));
    return items;
}

} // namespace

// Lets Qt Test carry these vectors through addColumn and QFETCH, which keep row values by meta
// type.
Q_DECLARE_METATYPE(std::vector<Entry>)
Q_DECLARE_METATYPE(std::vector<CameraDevice>)

class TestCameraSource : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }

    void cleanup()
    {
        kiv_shutdown();
        CameraDevices::clearStandIn();
    }

    void deviceListFromTheDeviceLibrary_data()
    {
        QTest::addColumn<std::vector<Entry>>("entries");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << std::vector<Entry>{} << QStringList{} << QStringList{};
        QTest::newRow("one") << std::vector<Entry>{{"/dev/video0", "USB Camera", AVMEDIA_TYPE_VIDEO}}
                             << QStringList{"/dev/video0"} << QStringList{"USB Camera"};
        // Listed in directory order; a node without a description is named by the node.
        QTest::newRow("two") << std::vector<Entry>{{"/dev/video10", "Capture Card", AVMEDIA_TYPE_VIDEO},
                                                   {"/dev/video2", nullptr, AVMEDIA_TYPE_VIDEO}}
                             << QStringList{"/dev/video2", "/dev/video10"}
                             << QStringList{"/dev/video2", "Capture Card"};
        QTest::newRow("sound-only entry left out")
            << std::vector<Entry>{{"/dev/video0", "Camera", AVMEDIA_TYPE_VIDEO},
                                  {"hw:1", "Microphone", AVMEDIA_TYPE_AUDIO}}
            << QStringList{"/dev/video0"} << QStringList{"Camera"};
    }

    // The "two" row hands in video10 before video2 and expects them the other way round. The
    // number has to count as a number there: compared as plain text, "/dev/video10" would come
    // first.
    void deviceListFromTheDeviceLibrary()
    {
        QFETCH(std::vector<Entry>, entries);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);
        AVDeviceInfoList *list = deviceList(entries);
        QStringList gotIds, gotNames;
        for (const CameraDevice &device : CameraDevices::fromDeviceList(list)) {
            gotIds << QString::fromStdString(device.id);
            gotNames << QString::fromStdString(device.name);
        }
        // Freed before the comparisons, because a failing QCOMPARE leaves the function at once.
        // The ids and names are already copied into Qt strings by then.
        avdevice_free_list_devices(&list);
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotNames, names);
        // A null list is accepted and means no cameras.
        QVERIFY(CameraDevices::fromDeviceList(nullptr).empty());
    }

    void frameSizesLargestFirstOnce()
    {
        // Six sizes go in and four come out: the second 640x480 is a duplicate and 0x0 is no
        // usable size. The order goes by the numbers, since as text "640x480" would sort ahead of
        // "1920x1080".
        const std::vector<std::string> texts = CameraDevices::resolutionTexts(
            {{640, 480}, {1280, 720}, {640, 480}, {320, 240}, {1920, 1080}, {0, 0}});
        QCOMPARE(texts, (std::vector<std::string>{"1920x1080", "1280x720", "640x480", "320x240"}));
    }

    void propertiesListDevicesAndSizes_data()
    {
        QTest::addColumn<std::vector<CameraDevice>>("devices");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("no camera") << std::vector<CameraDevice>{} << QStringList{} << QStringList{};
        QTest::newRow("one camera") << std::vector<CameraDevice>{standIn("cam0", "Front", "green")}
                                    << QStringList{"Front"} << QStringList{"64x48", "32x24"};
        // The second camera has a different first size, so 80x60 would show up if the sizes came
        // from the wrong camera or from both.
        QTest::newRow("two cameras")
            << std::vector<CameraDevice>{standIn("cam0", "Front", "green"),
                                         standIn("cam1", "Back", "red", "80x60")}
            << QStringList{"Front", "Back"} << QStringList{"64x48", "32x24"};
    }

    void propertiesListDevicesAndSizes()
    {
        QFETCH(std::vector<CameraDevice>, devices);
        QFETCH(QStringList, names);
        QFETCH(QStringList, sizes);
        CameraDevices::setStandIn(devices);
        // Asked by type, without a source, so no device is chosen and the sizes fall to the first
        // camera.
        kiv_properties_t *props = kiv_get_source_properties("av_capture_input");
        QCOMPARE(listItems(props, "device", false), names);
        QCOMPARE(listItems(props, "resolution", false), sizes); // of the first camera
        kiv_properties_destroy(props);
    }

    void capturesPicturesOnItsOwnThread()
    {
        // The cameras differ in size so that the width alone tells which one is delivering.
        CameraDevices::setStandIn({standIn("cam0", "Front", "green"), standIn("cam1", "Back", "red", "80x60")});
        kiv_source_t *source = camera("cam1");
        // Creating the source returns before the first picture has arrived, so activity has to be
        // waited for.
        QVERIFY(!kiv_source_get_async_active(source));
        QTRY_VERIFY_WITH_TIMEOUT(kiv_source_get_async_active(source), 5000);
        // The preset passed by camera() names 64x48, yet the source takes the size of the pictures
        // that actually arrive.
        QCOMPARE(kiv_source_get_width(source), 80u);
        QCOMPARE(kiv_source_get_height(source), 60u);

        // Asked of the source itself, the properties list the sizes of its chosen camera, here the
        // second one.
        kiv_properties_t *props = kiv_source_properties(source);
        QCOMPARE(listItems(props, "resolution", false), (QStringList{"80x60", "32x24"}));
        kiv_properties_destroy(props);
        kiv_data_t *settings = kiv_source_get_settings(source);
        // The test set only "device" and "preset"; the source adds this key itself with the same
        // id.
        QCOMPARE(QString(kiv_data_get_string(settings, "video_device_id")), QString("cam1"));
        kiv_data_release(settings);

        // Changing the camera returns at once; the new camera's pictures follow.
        const auto before = std::chrono::steady_clock::now();
        setDevice(source, "cam0");
        QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::milliseconds(200));
        // Waits for the width to go from 80 to 64, because the active state alone could still stem
        // from the old camera.
        QTRY_COMPARE_WITH_TIMEOUT(kiv_source_get_width(source), 64u, 5000);
        QVERIFY(kiv_source_get_async_active(source));
        kiv_source_release(source); // while capturing
    }

    // A device whose opening hangs (a pipe nobody writes to) holds up
    // neither changing the camera nor releasing it.
    void hangingDeviceNeverHoldsUpTheCaller()
    {
        QTemporaryDir dir;
        const QByteArray pipe = dir.filePath("camera.pipe").toUtf8();
        // Opening a pipe for reading blocks until somebody opens it for writing, which makes a
        // device that hangs for as long as the test wants.
        QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
        CameraDevice hanging = standIn("hang", "Hanging", "green");
        // The input becomes a file path instead of a generator description, so the lavfi format no
        // longer applies.
        hanging.format.clear();
        hanging.input = pipe.toStdString();
        CameraDevices::setStandIn({hanging, standIn("cam0", "Front", "green")});

        kiv_source_t *source = camera("hang");
        QTest::qWait(200); // its playback thread now waits in the pipe's open
        QElapsedTimer clock;
        // The open never ends by itself: any bound far below forever shows the change did not wait for it.
        clock.start();
        setDevice(source, "cam0");
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(kiv_source_get_async_active(source), 5000);
        kiv_source_release(source);

        // Lets the abandoned open end, so that its closer finishes.
        const int writer = ::open(pipe.constData(), O_WRONLY);
        // Opening for writing waits for a reader in turn and gets through because the abandoned
        // open is still waiting. Closing the descriptor then gives that reader the end of its
        // input.
        QVERIFY(writer >= 0);
        ::close(writer);
    }

    // What a collection keeps of a camera brings it back capturing, filters included.
    void savedCameraCapturesAgainWhenLoaded()
    {
        CameraDevices::setStandIn({standIn("cam0", "Front", "green")});
        kiv_source_t *source = camera("cam0");
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_double(settings, "sharpness", 0.29);
        kiv_source_t *sharp = kiv_source_create("sharpness_filter", "sharpness_filter_name", settings, nullptr);
        kiv_data_release(settings);
        kiv_source_filter_add(source, sharp);
        // Saved while the filter is still attached, so that the data carries it along with the
        // camera's own settings.
        kiv_data_t *saved = kiv_save_source(source);
        kiv_source_release(sharp);
        // The original is removed and released before loading, so the pictures awaited below can
        // come only from the source built from the saved data.
        kiv_source_remove(source);
        kiv_source_release(source);

        kiv_source_t *loaded = kiv_load_source(saved);
        kiv_data_release(saved);
        QVERIFY(loaded);
        QTRY_VERIFY_WITH_TIMEOUT(kiv_source_get_async_active(loaded), 5000);
        // The lookup hands out a reference of its own, which is released below in addition to the
        // loaded source.
        kiv_source_t *filter = kiv_source_get_filter_by_name(loaded, "sharpness_filter_name");
        QVERIFY(filter);
        kiv_data_t *filterSettings = kiv_source_get_settings(filter);
        QCOMPARE(kiv_data_get_double(filterSettings, "sharpness"), 0.29);
        kiv_data_release(filterSettings);
        kiv_source_release(filter);
        kiv_source_release(loaded);
    }

    // Three ways to get no picture: an id absent from the camera list, a listed camera whose file
    // does not exist, and no id at all.
    void deviceThatCannotBeOpenedDeliversNothing_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("unknown device") << "cam9";
        QTest::newRow("input missing") << "broken";
        QTest::newRow("no device chosen") << "";
    }

    void deviceThatCannotBeOpenedDeliversNothing()
    {
        QFETCH(QString, device);
        CameraDevice broken = standIn("broken", "Broken", "green");
        broken.format.clear();
        broken.input = "/nonexistent/camera.mp4";
        CameraDevices::setStandIn({broken});
        kiv_source_t *source = camera(device.toUtf8().constData());
        // Nothing signals that pictures will never come, so a fixed wait gives the attempt to open
        // the device time to fail before the checks.
        QTest::qWait(700);
        QVERIFY(!kiv_source_get_async_active(source));
        QCOMPARE(kiv_source_get_width(source), 0u);
        kiv_source_release(source);
    }
};

QTEST_MAIN(TestCameraSource)
#include "test_camera_source.moc"
