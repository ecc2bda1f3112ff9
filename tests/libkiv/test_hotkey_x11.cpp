// The engine's own key detection on a private X server: keys pressed while
// another program's window has the keyboard reach the hotkeys (each press
// once, with the modifiers held); keys on the program's own windows are left
// to the toolkit, and presses stop counting when background presses are off.
#include <QProcess>
#include <QTest>
#include <kiv.h>

#include "xvfb-server.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kivtest::XvfbServer;

namespace {

using Event = std::pair<std::string, bool>; // hotkey name, pressed
using Events = std::vector<Event>;

// Hotkeys fire on the engine's key thread.
class Recorder {
public:
    static void record(void *data, kiv_hotkey_id, kiv_hotkey_t *hotkey, bool pressed)
    {
        auto *self = static_cast<Recorder *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.emplace_back(kiv_hotkey_get_name(hotkey), pressed);
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }

    Events taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    bool has(const Event &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Event &seen : events)
            if (seen == event)
                return true;
        return false;
    }

private:
    std::mutex mutex;
    Events events;
};

// Two top-level windows of the test's own connection: one that names
// another process and one that names this one, as the toolkit names the
// program's windows.
class Windows {
public:
    explicit Windows(const QByteArray &display)
    {
        connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(connection))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen("_NET_WM_PID"), "_NET_WM_PID"),
            nullptr);
        pidAtom = atom ? atom->atom : 0;
        free(atom);
        other = create(uint32_t(getppid()), 0);
        own = create(uint32_t(getpid()), 120);
    }
    ~Windows() { xcb_disconnect(connection); }

    bool ready() const { return !xcb_connection_has_error(connection) && pidAtom; }

    // Gives the window the keyboard; in force once this returns.
    void focus(uint32_t window)
    {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    uint32_t other = 0;
    uint32_t own = 0;

private:
    uint32_t create(uint32_t pid, int16_t x)
    {
        uint32_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, x, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, pidAtom,
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(connection, window);
        return window;
    }

    xcb_connection_t *connection = nullptr;
    uint32_t root = 0;
    uint32_t pidAtom = 0;
};

// A routing function that stays inside its call until let go.
struct HeldRouter {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool letGo = false;
    std::atomic<bool> returned{false};

    static void route(void *data, kiv_hotkey_id, bool pressed)
    {
        auto *self = static_cast<HeldRouter *>(data);
        if (!pressed)
            return;
        std::unique_lock<std::mutex> lock(self->mutex);
        self->entered = true;
        self->changed.notify_all();
        self->changed.wait(lock, [self] { return self->letGo; });
        self->returned = true;
    }
};

} // namespace

Q_DECLARE_METATYPE(kiv_key_combination)

class TestHotkeyX11 : public QObject {
    Q_OBJECT

    XvfbServer *server = nullptr;
    Windows *windows = nullptr;
    QByteArray savedDisplay;
    Recorder recorder;
    kiv_hotkey_id record = KIV_INVALID_HOTKEY_ID;
    kiv_hotkey_id marker = KIV_INVALID_HOTKEY_ID;

    // xdotool sends its keys through the server's test device, as a
    // keyboard would.
    void keys(const QStringList &arguments)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->name());
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), arguments);
        QVERIFY(xdotool.waitForFinished(30000));
        QCOMPARE(xdotool.exitCode(), 0);
    }

    void bind(kiv_hotkey_id id, kiv_key_combination combination)
    {
        kiv_hotkey_load_bindings(id, &combination, 1);
    }

    // F12 held down behind the program: its release, which always goes on,
    // tells that every key pressed before it was handled.
    void holdMarker()
    {
        windows->focus(windows->other);
        keys({"keydown", "F12"});
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has({"Test.Marker", true}), 20000);
    }

    void releaseMarker()
    {
        keys({"keyup", "F12"});
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has({"Test.Marker", false}), 20000);
    }

    Events recordEvents()
    {
        Events result;
        for (const Event &event : recorder.taken())
            if (event.first == "Test.Record")
                result.push_back(event);
        return result;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not available");
        server = new XvfbServer;
        if (!server->running())
            QSKIP("Xvfb is not available");
        savedDisplay = qgetenv("DISPLAY");
        // Set before the engine's threads exist.
        qputenv("DISPLAY", server->name().toUtf8());
        windows = new Windows(server->name().toUtf8());
        QVERIFY(windows->ready());
    }

    void cleanupTestCase()
    {
        delete windows;
        delete server;
        if (savedDisplay.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", savedDisplay);
    }

    void init()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        recorder.clear();
        record = kiv_hotkey_register_frontend("Test.Record", "Record", Recorder::record,
                                              &recorder);
        marker = kiv_hotkey_register_frontend("Test.Marker", "Marker", Recorder::record,
                                              &recorder);
        bind(record, {INTERACT_ALT_KEY, KIV_KEY_R});
        bind(marker, {INTERACT_NONE, KIV_KEY_F12});
    }

    void cleanup()
    {
        kiv_hotkey_enable_background_press(true);
        kiv_shutdown();
    }

    void pressBehindTheProgram_data()
    {
        using Combination = kiv_key_combination;
        QTest::addColumn<QString>("keys");
        QTest::addColumn<kiv_key_combination>("binding");
        QTest::newRow("alt+r") << "alt+r" << Combination{INTERACT_ALT_KEY, KIV_KEY_R};
        QTest::newRow("plain F9") << "F9" << Combination{INTERACT_NONE, KIV_KEY_F9};
        // The toolkit's Control is the engine's command modifier, Super its control.
        QTest::newRow("ctrl+shift+a")
            << "ctrl+shift+a" << Combination{INTERACT_COMMAND_KEY | INTERACT_SHIFT_KEY, KIV_KEY_A};
        QTest::newRow("super+x") << "super+x" << Combination{INTERACT_CONTROL_KEY, KIV_KEY_X};
    }

    void pressBehindTheProgram()
    {
        QFETCH(QString, keys);
        QFETCH(kiv_key_combination, binding);
        bind(record, binding);
        windows->focus(windows->other);
        this->keys({"key", keys});
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has({"Test.Record", false}), 20000);
        QCOMPARE(recordEvents(), (Events{{"Test.Record", true}, {"Test.Record", false}}));
    }

    void modifiersMustMatch()
    {
        holdMarker();
        keys({"key", "r", "shift+alt+r"});
        releaseMarker();
        QCOMPARE(recordEvents(), Events{});
    }

    void programWindowLeavesKeysToTheToolkit()
    {
        holdMarker();
        windows->focus(windows->own);
        keys({"key", "alt+r"});
        releaseMarker();
        QCOMPARE(recordEvents(), Events{});
    }

    void noPressesWhileBackgroundPressesAreOff()
    {
        holdMarker();
        kiv_hotkey_enable_background_press(false);
        keys({"key", "alt+r"});
        releaseMarker();
        QCOMPARE(recordEvents(), Events{});
    }

    // The toolkit got the press while the program was in front; the release
    // comes behind it, to both paths: the hotkey is released once.
    void releaseAfterFocusMovedAway()
    {
        holdMarker();
        windows->focus(windows->own);
        keys({"keydown", "alt", "keydown", "r"});
        kiv_hotkey_inject_event({INTERACT_ALT_KEY, KIV_KEY_R}, true);
        windows->focus(windows->other);
        keys({"keyup", "r", "keyup", "alt"});
        kiv_hotkey_inject_event({INTERACT_NONE, KIV_KEY_R}, false);
        releaseMarker();
        QCOMPARE(recordEvents(), (Events{{"Test.Record", true}, {"Test.Record", false}}));
    }

    // The main window removes its routing function before it goes: a call
    // from the key thread under way at that moment ends first.
    void removingTheRouterWaitsForItsCall()
    {
        HeldRouter router;
        kiv_hotkey_enable_callback_rerouting(true);
        kiv_hotkey_set_callback_routing_func(HeldRouter::route, &router);
        windows->focus(windows->other);
        keys({"key", "alt+r"});
        {
            std::unique_lock<std::mutex> lock(router.mutex);
            QVERIFY(router.changed.wait_for(lock, std::chrono::seconds(20),
                                            [&] { return router.entered; }));
        }
        bool callEndedFirst = false;
        std::thread remover([&] {
            kiv_hotkey_set_callback_routing_func(nullptr, nullptr);
            callEndedFirst = router.returned;
        });
        // Time for the remover to get ahead of the call, were it not held.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        {
            std::lock_guard<std::mutex> lock(router.mutex);
            router.letGo = true;
        }
        router.changed.notify_all();
        remover.join();
        kiv_hotkey_enable_callback_rerouting(false);
        QVERIFY(callEndedFirst);
    }
};

QTEST_GUILESS_MAIN(TestHotkeyX11)
#include "test_hotkey_x11.moc"
