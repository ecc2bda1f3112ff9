// Shared set-up of the main-window tests: a fresh home, the application's
// folders and global configuration, the engine started, and the log captured.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointF>
#include <QTest>
#include <QTimer>

#include <mutex>
#include <string>
#include <vector>

#include <kiv.h>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVBasicPreview.h"
#include "SceneTree.h"
#include "StreamCredentials.h"
#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "ZQVideoSettings.h"
#include "command-line.h"
#include "config-paths.h"
#include "kiv-test-support.h"

// Reaches the window's private state for checks.
class KIVBasicTestAccess {
public:
    static long long SaveSuspension(KIVBasic &w) { return w.disableSaving.load(); }
    static void SetSaveSuspension(KIVBasic &w, long long v) { w.disableSaving = v; }
    static bool ProjectChanged(KIVBasic &w) { return w.projectChanged; }
    static kiv_service_t *Service(KIVBasic &w) { return w.service; }
    static PreviewPlacement Placement(KIVBasic &w) { return w.GetPreviewPlacement(); }
    static QMenu *SceneMenu(KIVBasic &w) { return w.sceneMenu; }
    static QMenu *SettingsMenu(KIVBasic &w) { return w.settingsMenu; }
    static void ResetOutputs(KIVBasic &w) { w.ResetOutputs(); }
};

namespace kivbasictest {

// Collects the engine's log lines.
class LogCapture {
public:
    LogCapture() { base_set_log_handler(&LogCapture::Handle, this); }
    ~LogCapture() { base_set_log_handler(nullptr, nullptr); }

    bool Contains(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    int Count(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int count = 0;
        for (const std::string &line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }

private:
    static void Handle(int, const char *format, va_list args, void *param)
    {
        auto *self = static_cast<LogCapture *>(param);
        char line[8192];
        vsnprintf(line, sizeof(line), format, args);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back(line);
    }

    std::mutex mutex;
    std::vector<std::string> lines;
};

// One fresh configuration and engine per test; the window is made on demand.
class Fixture {
public:
    explicit Fixture(const char *engineLocale = "en-US")
    {
        App()->AppInit();
        char path[512];
        GetConfigPath(path, sizeof(path), "riravarar/plugin_config");
        started = kiv_startup(engineLocale, path, nullptr);

        // The window opens the activity dialog by itself after its start-up
        // sequence; close it at once (counting it) so that tests go on, and
        // keep its activity request on this machine.
        gConfig.setConfigStr("Platform", "platformAddress", "http://127.0.0.1:9/");
        QObject::connect(&activityDialogCloser, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ZQVideoSettings *>(widget);
                if (dialog && dialog->isVisible() && closeActivityDialogs) {
                    ++activityDialogsClosed;
                    dialog->reject();
                }
            }
        });
        activityDialogCloser.start(20);
    }
    ~Fixture()
    {
        delete window;
        if (started)
            kiv_shutdown();
        ResetCommandLineOptions();
    }

    KIVBasic &Window()
    {
        if (!window)
            window = new KIVBasic();
        return *window;
    }

    // Runs the start-up sequence; returns the thrown text, empty on success.
    QString Start()
    {
        try {
            Window().KIVInit();
        } catch (const char *error) {
            return QString::fromUtf8(error);
        }
        return QString();
    }

    // Runs the start-up sequence and waits until the activity dialog it opens
    // has been closed; returns what went wrong, empty on success.
    QString StartPastActivityDialog()
    {
        const QString error = Start();
        if (!error.isEmpty())
            return error;
        if (!QTest::qWaitFor([this] { return activityDialogsClosed == 1; }))
            return QString("%1 activity dialogs closed, not 1").arg(activityDialogsClosed);
        return QString();
    }

    QString ConfigFile(const char *relative)
    {
        return home.path() + "/.config/riravarar/" + relative;
    }
    QString CollectionFile() { return ConfigFile("basic/scenes/Untitled.json"); }
    QString ProfileFile(const char *name)
    {
        return ConfigFile("basic/profiles/Untitled/") + name;
    }

    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    static void Write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }

    QStringList SceneNames()
    {
        QStringList names;
        SceneTree *list = Window().GetSceneList();
        for (int i = 0; i < list->count(); i++)
            names << list->item(i)->text();
        return names;
    }

    kivtest::TempHome home;
    LogCapture log;
    QTimer activityDialogCloser;
    bool closeActivityDialogs = true;
    int activityDialogsClosed = 0;
    bool started = false;
    KIVBasic *window = nullptr;
};

// A plain colour item of the given size at the position, on top of the scene.
inline kiv_sceneitem_t *AddColourItem(kiv_scene_t *scene, const char *name, int cx, int cy,
                                      float x, float y, long long rgba = 0xff0000ff)
{
    KIVData settings = kiv_data_create();
    kiv_data_set_int(settings, "color", rgba);
    kiv_data_set_int(settings, "width", cx);
    kiv_data_set_int(settings, "height", cy);
    KIVSource source = kiv_source_create("color_source", name, settings, nullptr);
    kiv_sceneitem_t *item = kiv_scene_add(scene, source);
    vec2 pos;
    vec2_set(&pos, x, y);
    kiv_sceneitem_set_pos(item, &pos);
    return item;
}

// Lets the main window take in added items (it selects a new one), then
// selects only these.
inline void SelectOnly(kiv_scene_t *scene, std::initializer_list<kiv_sceneitem_t *> items)
{
    QTest::qWait(20);
    kiv_scene_enum_items(
        scene,
        [](kiv_scene_t *, kiv_sceneitem_t *item, void *) {
            kiv_sceneitem_select(item, false);
            return true;
        },
        nullptr);
    for (kiv_sceneitem_t *item : items)
        kiv_sceneitem_select(item, true);
}

inline QPointF Pos(kiv_sceneitem_t *item)
{
    vec2 pos;
    kiv_sceneitem_get_pos(item, &pos);
    return QPointF(pos.x, pos.y);
}

inline QPointF Scale(kiv_sceneitem_t *item)
{
    vec2 scale;
    kiv_sceneitem_get_scale(item, &scale);
    return QPointF(scale.x, scale.y);
}

inline void RemoveAllItems(kiv_scene_t *scene)
{
    kiv_scene_enum_items(
        scene,
        [](kiv_scene_t *, kiv_sceneitem_t *item, void *) {
            kiv_sceneitem_remove(item);
            return true;
        },
        nullptr);
}

// Gives the test's own names to the credential stores; `enabled` false keeps
// every secret in the files, so that no keyring is touched.
inline void NameCredentialStores(const char *testName, bool enabled = false)
{
    const QString name =
        QString("kiv-test-%1-%2").arg(testName).arg(QCoreApplication::applicationPid());
    ZQCredentialStore::setServiceName(name);
    StreamCredentials::setServiceName(name + "-stream");
    if (!enabled)
        ZQCredentialStore::setEnabled(false);
}

// Base of the test classes that add, select and edit coloured items in the
// current scene of one main window on a 320 x 180 canvas, shared by all of
// a class's cases. The credential stores carry the test's name and stay
// off, so no keyring is touched.
class ItemCanvas {
protected:
    // From initTestCase; a window that does not start fails the test.
    void StartItemCanvas(const char *testName)
    {
        NameCredentialStores(testName);
        fixture = new Fixture;
        Fixture::Write(fixture->ProfileFile("basic.ini"),
                       "[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\n");
        QCOMPARE(fixture->Start(), QString());
        w = &fixture->Window();
        preview = w->findChild<KIVBasicPreview *>("preview");
        QVERIFY(preview);
    }

    kiv_scene_t *Scene() { return w->GetCurrentScene(); }

    kiv_sceneitem_t *Add(const char *name, int cx, int cy, float x, float y,
                         long long rgba = 0xff0000ff)
    {
        return AddColourItem(Scene(), name, cx, cy, x, y, rgba);
    }

    void SelectOnly(std::initializer_list<kiv_sceneitem_t *> items)
    {
        kivbasictest::SelectOnly(Scene(), items);
        QTest::qWait(20);
    }

    Fixture *fixture = nullptr;
    KIVBasic *w = nullptr;
    KIVBasicPreview *preview = nullptr;
};

} // namespace kivbasictest

// --- profile set-up for the output tests ---
#include "StreamCredentials.h"

namespace kivbasictest {

// Small and fast video, and the simple mode's recordings in the given folder.
inline void WriteSmallProfile(Fixture &f, const QString &recordFolder)
{
    Fixture::Write(f.ProfileFile("basic.ini"),
                   QString("[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\n"
                           "FPSType=0\nFPSCommon=30\n"
                           "[SimpleOutput]\nFilePath=%1\nRecFormat=mkv\nVBitrate=600\n"
                           "Preset=ultrafast\n")
                       .arg(recordFolder)
                       .toUtf8());
}

// Whether the credential store answers on this session bus.
inline bool CredentialStoreAvailable()
{
    if (!StreamCredentials::store("probe", "key", "x"))
        return false;
    StreamCredentials::erase("probe", "key");
    return true;
}

} // namespace kivbasictest
// --- end profile set-up for the output tests ---
