// Loading a collection brings the current scene's microphone sources in line
// with the system's input devices (given here as a sound-card list).
#include <QTemporaryDir>

#include <algorithm>
#include <util/platform.h>

#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

const char *const kMic = "coreaudio_input_capture";

struct MicState {
    QString name;
    QString deviceId;
    bool visible;
    bool muted;
};

bool CollectMic(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    if (strcmp(kiv_source_get_id(source), kMic) == 0) {
        KIVData settings = kiv_source_get_settings(source);
        static_cast<QList<MicState> *>(param)->append(
            {QString::fromUtf8(kiv_source_get_name(source)),
             QString::fromUtf8(kiv_data_get_string(settings, "device_id")),
             kiv_sceneitem_visible(item), kiv_source_muted(source)});
    }
    return true;
}

QList<MicState> Mics(kiv_scene_t *scene)
{
    QList<MicState> mics;
    kiv_scene_enum_items(scene, CollectMic, &mics);
    return mics;
}

QStringList Names(const QList<MicState> &mics)
{
    QStringList names;
    for (const MicState &mic : mics)
        names << mic.name;
    names.sort();
    return names;
}

void AddMic(kiv_scene_t *scene, const QString &name)
{
    KIVData settings = kiv_data_create();
    kiv_data_set_string(settings, "device_id", "hw:9,9");
    KIVSource source = kiv_source_create(kMic, name.toUtf8().constData(), settings, nullptr);
    kiv_scene_add(scene, source);
}

} // namespace

class TestMicrophones : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kivbasictest::NameCredentialStores("mics");
    }
    void cleanup() { os_set_sound_pcm_list_path(nullptr); }

    void loadFollowsDevices_data();
    void loadFollowsDevices();
    void eachLoadAsksAfresh();
};

void TestMicrophones::loadFollowsDevices_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    const QByteArray usb = "01-00: USB Audio : USB Mic : capture 1\n";
    const QByteArray two = "00-00: ALC : Line In : playback 1 : capture 1\n"
                           "00-01: ALC : Speakers : playback 1\n" +
                           usb;
    QTest::newRow("device gone") << usb << QStringList{"USB Mic", "Gone Mic"}
                                 << QStringList{"USB Mic"};
    QTest::newRow("renamed mic replaced") << usb << QStringList{"My Mic"}
                                          << QStringList{"USB Mic"};
    QTest::newRow("new devices added, default skipped")
        << two << QStringList{"Line In"} << QStringList{"Line In", "USB Mic"};
    QTest::newRow("no devices") << QByteArray("00-01: ALC : Speakers : playback 1\n")
                                << QStringList{"USB Mic", "Other"} << QStringList{};
}

void TestMicrophones::loadFollowsDevices()
{
    QFETCH(QByteArray, pcm);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    {
        KIVScene current = w.GetCurrentScene();
        QVERIFY(current);
        for (const QString &name : before)
            AddMic(current, name);
        KIVSource other = kiv_get_source_by_name("Scene2");
        QVERIFY(other);
        AddMic(kiv_scene_from_source(other), "Elsewhere");
    }
    const QString file = f.CollectionFile();
    w.Save(file.toUtf8().constData());

    QTemporaryDir dir;
    const QString list = dir.filePath("pcm");
    Fixture::Write(list, pcm);
    os_set_sound_pcm_list_path(list.toUtf8().constData());
    w.Load(file.toUtf8().constData());

    KIVScene current = w.GetCurrentScene();
    const QList<MicState> mics = Mics(current);
    QCOMPARE(Names(mics), after);
    for (const MicState &mic : mics) {
        QVERIFY(mic.visible);
        QVERIFY(!mic.muted);
        QVERIFY(mic.name != "Default");
    }
    // Added sources name their device; kept ones keep what they had.
    for (const MicState &mic : mics)
        if (!before.contains(mic.name))
            QVERIFY2(mic.deviceId.startsWith("hw:") && mic.deviceId != "hw:9,9",
                     qPrintable(mic.deviceId));

    // Microphones of other scenes are left alone.
    KIVSource other = kiv_get_source_by_name("Scene2");
    QCOMPARE(Names(Mics(kiv_scene_from_source(other))), QStringList{"Elsewhere"});
}

// The device list is asked for while each load runs: a device plugged in or
// gone between two loads of the same window shows in the second one.
void TestMicrophones::eachLoadAsksAfresh()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    const QString file = f.CollectionFile();
    w.Save(file.toUtf8().constData());

    QTemporaryDir dir;
    const QString list = dir.filePath("pcm");
    os_set_sound_pcm_list_path(list.toUtf8().constData());
    const QByteArray usb = "01-00: USB Audio : USB Mic : capture 1\n";
    const QByteArray line = "00-00: ALC : Line In : playback 1 : capture 1\n";
    const struct {
        QByteArray pcm;
        QStringList mics;
    } loads[] = {{usb, {"USB Mic"}}, {usb + line, {"Line In", "USB Mic"}}, {line, {"Line In"}}};
    for (const auto &load : loads) {
        Fixture::Write(list, load.pcm);
        w.Load(file.toUtf8().constData());
        QCOMPARE(Names(Mics(w.GetCurrentScene())), load.mics);
        w.Save(file.toUtf8().constData());
    }
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestMicrophones test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_microphones.moc"
