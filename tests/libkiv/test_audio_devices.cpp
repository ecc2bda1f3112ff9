// The microphone type's device list: the default device, then the capture
// devices of the sound cards' PCM list; playback-only devices and unreadable
// lines are left out.
#include <QTemporaryDir>
#include <QTest>
#include <kiv.h>
#include <util/platform.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

Items DeviceItems(const char *type)
{
    Items items;
    kiv_properties_t *props = kiv_get_source_properties(type);
    kiv_property_t *list = kiv_properties_get(props, "device_id");
    for (size_t i = 0; list && i < kiv_property_list_item_count(list); ++i)
        items.emplace_back(kiv_property_list_item_name(list, i),
                           kiv_property_list_item_string(list, i));
    kiv_properties_destroy(props);
    return items;
}

} // namespace

class TestAudioDevices : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup()
    {
        os_set_sound_pcm_list_path(nullptr);
        kiv_shutdown();
    }

    void captureDevicesFollowTheDefault()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pcm");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
                   "00-01: ALC892 Digital : ALC892 Digital : playback 1\n"
                   "01-00: USB Audio : USB Microphone : capture 1\n"
                   "garbage line\n"
                   "xx-00: Broken : Broken : capture 1\n"
                   "02-03: HDMI : HDMI 0 : playback 1\n");
        file.close();
        os_set_sound_pcm_list_path(path.toUtf8().constData());

        const Items expected{{"Default", "default"},
                             {"ALC892 Analog", "hw:0,0"},
                             {"USB Microphone", "hw:1,0"}};
        QCOMPARE(DeviceItems("coreaudio_input_capture"), expected);
        // Desktop audio keeps its single default device.
        QCOMPARE(DeviceItems("coreaudio_output_capture"), (Items{{"Default", "default"}}));
    }

    void missingListGivesOnlyTheDefault()
    {
        QTemporaryDir dir;
        os_set_sound_pcm_list_path(dir.filePath("absent").toUtf8().constData());
        QCOMPARE(DeviceItems("coreaudio_input_capture"), (Items{{"Default", "default"}}));
    }
};

QTEST_MAIN(TestAudioDevices)
#include "test_audio_devices.moc"
