// Screen and window capture against a private X server (skipped without
// Xvfb), and their placeholder without any X display.
#include "test_render_support.h"
#include "xvfb-server.h"

#include "src/sources/FrameGrabber.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using namespace kivtest;

namespace {

struct Choice {
    std::string name;
    long long value;
};

// The items of an integer list property of the source's property list.
std::vector<Choice> listItems(kiv_source_t *source, const char *property)
{
    std::vector<Choice> items;
    kiv_properties_t *props = kiv_source_properties(source);
    kiv_property_t *list = kiv_properties_get(props, property);
    if (list) {
        [&] {
            QCOMPARE(int(kiv_property_get_type(list)), int(KIV_PROPERTY_LIST));
            QCOMPARE(int(kiv_property_list_format(list)), int(KIV_COMBO_FORMAT_INT));
        }();
        for (size_t i = 0; i < kiv_property_list_item_count(list); ++i)
            items.push_back({kiv_property_list_item_name(list, i),
                             kiv_property_list_item_int(list, i)});
    }
    kiv_properties_destroy(props);
    return items;
}

kiv_source_t *createCapture(const char *type, const char *key = nullptr, long long value = 0)
{
    kiv_data_t *settings = kiv_data_create();
    if (key)
        kiv_data_set_int(settings, key, value);
    kiv_source_t *source = kiv_source_create(type, type, settings, nullptr);
    kiv_data_release(settings);
    return source;
}

// Every pixel of the picture is the colour (read here, not inside Qt, so that
// a thread sanitizer sees the reads).
bool filledWith(const QImage &picture, QRgb color)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (line[x] != color)
                return false;
    }
    return !picture.isNull();
}

// A grab that fills the whole picture with the colour of its number and
// notes where its pixels lie. Grabs wait at a gate for their turn; the gate
// is opened with relaxed stores on purpose, so that it orders nothing the
// test did before it against the grab.
struct GatedGrab {
    std::atomic<int> allowed{1};
    std::atomic<int> arrived{0}; // grabs that came to the gate
    std::atomic<int> grabs{0};   // grabs that filled a picture
    std::mutex mutex;
    std::vector<const uchar *> buffers;

    static QRgb color(int grab) { return qRgb(grab % 256, grab / 256 % 256, 7); }
    void open(int upTo) { allowed.store(upTo, std::memory_order_relaxed); }
    bool operator()(QImage &picture)
    {
        ++arrived;
        while (grabs >= allowed.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (picture.isNull())
            picture = QImage(64, 36, QImage::Format_RGB32);
        const QRgb fill = color(grabs);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            std::fill(line, line + picture.width(), fill);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            buffers.push_back(picture.constBits());
        }
        ++grabs;
        return true;
    }
    const uchar *buffer(int grab)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return buffers.at(size_t(grab));
    }
};

struct LogLines {
    static void handle(int, const char *format, va_list args, void *param)
    {
        char line[1024];
        vsnprintf(line, sizeof(line), format, args);
        static_cast<LogLines *>(param)->text += QString::fromUtf8(line) + "\n";
    }
    QString text;
};

} // namespace

class TestCaptureSources : public QObject {
    Q_OBJECT

    QByteArray savedDisplay;
    PresentedPictures pictures;
    SourceDrawer drawer;
    kiv_display_t *display = nullptr;
    bool started = false;

    QImage rendering(kiv_source_t *source)
    {
        return renderedPicture(display, pictures, drawer, source);
    }

    // The environment is changed before the engine's threads exist: setting
    // DISPLAY while another thread reads the environment corrupts it.
    void startEngine(const QSize &canvas = QSize(64, 36))
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        started = true;
        kiv_video_info ovi = smallVideo(uint32_t(canvas.width()), uint32_t(canvas.height()));
        QCOMPARE(kiv_reset_video(&ovi), 0);
        gs_init_data data = pictures.initData(uint32_t(canvas.width()), uint32_t(canvas.height()));
        display = kiv_display_create(&data, 0xff000000);
        QVERIFY(display);
        kiv_display_add_draw_callback(display, &SourceDrawer::draw, &drawer);
    }

    // The window of the source's list with this name; 0 until it is listed.
    static long long windowNamed(kiv_source_t *window, const std::string &name)
    {
        for (const Choice &choice : listItems(window, "window"))
            if (choice.name == name)
                return choice.value;
        return 0;
    }

    // The source's picture once it stops changing and shows something other
    // than the server's white root; its size is the source's.
    void steadyPicture(kiv_source_t *source, QImage &current)
    {
        const auto drawn = [](const QImage &picture) {
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (picture.pixelColor(x, y) != QColor(Qt::white))
                        return true;
            return false;
        };
        QImage previous;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                previous = current;
                current = rendering(source).copy(0, 0, int(kiv_source_get_width(source)),
                                                 int(kiv_source_get_height(source)));
                return current == previous && drawn(current);
            }(),
            10000);
    }

    struct Captured {
        QImage screen, window;
    };

    // The screen and the message window of a server showing one, each once
    // it stops changing; both stay null when Xvfb or xmessage is missing.
    void screenWithWindow(const QStringList &serverArguments, const char *expectedLog,
                          Captured &captured)
    {
        XvfbServer server(QStringLiteral("320x240x24"), serverArguments);
        if (!server.running() ||
            !server.startClient("xmessage", {"-title", "KIV test window", "-geometry",
                                             "200x120+40+40", "shared pixels"}))
            return;
        qputenv("DISPLAY", server.name().toUtf8());
        startEngine(QSize(320, 240)); // every pixel of the screen
        LogLines log;
        base_set_log_handler(&LogLines::handle, &log);
        kiv_source_t *screen = createCapture("display_capture", "display", 0);
        base_set_log_handler(nullptr, nullptr);
        QVERIFY2(log.text.contains(expectedLog), qPrintable(log.text));
        long long id = 0;
        kiv_source_t *window = createCapture("window_capture");
        QTRY_VERIFY_WITH_TIMEOUT((id = windowNamed(window, "[Xmessage] KIV test window")), 10000);
        kiv_source_release(window);
        window = createCapture("window_capture", "window", id);

        steadyPicture(screen, captured.screen);
        steadyPicture(window, captured.window);
        kiv_source_release(screen);
        kiv_source_release(window);
        cleanup();
    }

private slots:
    void initTestCase() { savedDisplay = qgetenv("DISPLAY"); }
    void cleanup()
    {
        if (display)
            kiv_display_destroy(display);
        display = nullptr;
        if (started)
            kiv_shutdown();
        started = false;
        qputenv("DISPLAY", savedDisplay);
    }

    // A picture of the grab thread is written again only once the renderer
    // has let go of it, after its last read; one still held keeps its pixels
    // while grabs go on and after the grabber is gone.
    void grabbedPicturesAreReusedOnlyOnceLetGo()
    {
        GatedGrab gated;
        auto grabber = std::make_unique<sources::FrameGrabber>(
            [&gated](QImage &picture) { return gated(picture); });
        QImage first;
        QTRY_VERIFY(!(first = grabber->latest().picture).isNull());
        QTRY_COMPARE(gated.arrived.load(), 2); // the next grab waits at the gate
        grabber->latest();                     // and one more is wanted after it
        QVERIFY(filledWith(first, GatedGrab::color(0)));
        first = QImage();
        gated.open(3);
        QTRY_COMPARE(gated.grabs.load(), 3);
        QCOMPARE(gated.buffer(2), gated.buffer(0)); // grabbed into again

        QImage held;
        QTRY_VERIFY(filledWith(held = grabber->latest().picture, GatedGrab::color(2)));
        gated.open(1000);
        const auto whole = [](const QImage &picture) {
            return filledWith(picture, picture.pixel(0, 0));
        };
        QTRY_VERIFY(whole(grabber->latest().picture) && gated.grabs > 30);
        QVERIFY(filledWith(held, GatedGrab::color(2)));
        grabber.reset();
        QVERIFY(filledWith(held, GatedGrab::color(2)));
    }

    void withoutDisplayBothShowAPlaceholder()
    {
        qunsetenv("DISPLAY");
        startEngine();
        LogLines log;
        base_set_log_handler(&LogLines::handle, &log);
        kiv_source_t *screen = createCapture("display_capture");
        kiv_source_t *window = createCapture("window_capture", "window", 0x7fffffffLL);
        base_set_log_handler(nullptr, nullptr);

        QVERIFY(log.text.contains("display_capture: no X11 display"));
        QVERIFY(listItems(screen, "display").empty());
        QVERIFY(listItems(window, "window").empty());
        QCOMPARE(kiv_source_get_width(screen), 64u); // the canvas size
        QCOMPARE(kiv_source_get_width(window), 1280u);
        // The first colour bar of the test pattern.
        QCOMPARE(rendering(screen).pixelColor(2, 2), QColor(192, 192, 192));
        kiv_source_release(screen);
        kiv_source_release(window);
    }

    void displayCaptureGrabsTheScreen()
    {
        XvfbServer server;
        if (!server.running())
            QSKIP("Xvfb is not available");
        qputenv("DISPLAY", server.name().toUtf8());
        startEngine();

        kiv_source_t *screen = createCapture("display_capture", "display", 0);
        const std::vector<Choice> displays = listItems(screen, "display");
        QCOMPARE(int(displays.size()), 1);
        QCOMPARE(QString::fromStdString(displays[0].name), QString("Display 1: 320x240 @ 0,0"));
        QCOMPARE(displays[0].value, 0LL);
        // The type's own list, made without a source, sees the same server.
        kiv_properties_t *typeList = kiv_get_source_properties("display_capture");
        QCOMPARE(int(kiv_property_list_item_count(kiv_properties_get(typeList, "display"))), 1);
        kiv_properties_destroy(typeList);
        QCOMPARE(kiv_source_get_width(screen), 320u);
        QCOMPARE(kiv_source_get_height(screen), 240u);
        // The server's root is white; the test pattern starts with a grey bar.
        // The first grab ends on the capture's own thread, nothing shows before.
        QTRY_COMPARE(rendering(screen).pixelColor(2, 2), QColor(Qt::white));
        kiv_source_release(screen);
    }

    void displayBeyondTheListShowsThePlaceholder()
    {
        XvfbServer server;
        if (!server.running())
            QSKIP("Xvfb is not available");
        qputenv("DISPLAY", server.name().toUtf8());
        startEngine();

        kiv_source_t *screen = createCapture("display_capture", "display", 1);
        QCOMPARE(int(listItems(screen, "display").size()), 1);
        QCOMPARE(kiv_source_get_width(screen), 64u); // the canvas size
        QCOMPARE(rendering(screen).pixelColor(2, 2), QColor(192, 192, 192));
        kiv_source_release(screen);
    }

    // The same window on a server with shared memory and on one without it
    // captures to the same pixels, by screen and by window capture; each
    // path says which it took. The window's picture is the screen's where
    // the window lies.
    void sharedMemoryAndImageRequestsGiveTheSamePicture()
    {
        Captured shared, plain;
        screenWithWindow({}, "grabbing through X11 shared memory", shared);
        if (QTest::currentTestFailed())
            return;
        if (shared.screen.isNull())
            QSKIP("Xvfb or xmessage is not available");
        screenWithWindow({"-extension", "MIT-SHM"},
                         "no X11 shared memory, grabbing by image requests", plain);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(plain.screen, shared.screen);
        QCOMPARE(plain.window, shared.window);
        QCOMPARE(shared.window.size(), QSize(200, 120));
        bool found = false; // inside the window's border, if it has one
        for (int border = 0; border <= 2 && !found; ++border)
            found = shared.screen.copy(QRect(QPoint(40 + border, 40 + border),
                                             shared.window.size())) == shared.window;
        QVERIFY(found);
    }

    void windowsAreListedAndCaptured()
    {
        XvfbServer server;
        if (!server.running())
            QSKIP("Xvfb is not available");
        if (!server.startClient("xmessage", {"-title", "KIV test window", "-geometry",
                                             "120x60+10+10", "hello"}))
            QSKIP("xmessage is not available");
        qputenv("DISPLAY", server.name().toUtf8());
        startEngine();

        kiv_source_t *window = createCapture("window_capture");
        long long id = 0;
        QTRY_VERIFY_WITH_TIMEOUT((id = windowNamed(window, "[Xmessage] KIV test window")), 10000);

        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "window", id);
        kiv_source_update(window, settings);
        kiv_data_release(settings);
        QCOMPARE(kiv_source_get_width(window), 120u);
        QCOMPARE(kiv_source_get_height(window), 60u);
        QVERIFY(rendering(window).pixelColor(2, 2) != QColor(192, 192, 192));

        // An id that names no window finds it again by owner and title.
        settings = kiv_data_create();
        kiv_data_set_int(settings, "window", id + (1LL << 40));
        kiv_data_set_string(settings, "owner_name", "Xmessage");
        kiv_data_set_string(settings, "window_name", "KIV test window");
        kiv_source_update(window, settings);
        kiv_data_release(settings);
        QCOMPARE(kiv_source_get_width(window), 120u);
        kiv_source_release(window);
    }
};

QTEST_GUILESS_MAIN(TestCaptureSources)
#include "test_capture_sources.moc"
