// Pictures put straight into an X11 window through shared memory: what the
// window shows afterwards is read back from a private X server, through a
// connection of its own (and so a moment later).
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "X11WindowPresenter.h"
#include "xvfb-server.h"

namespace {

// The X server refuses to read an area that reaches outside a window, so no picture in these tests
// is larger than this.
const QSize kWindowSize(80, 60);

// The colours change with the position, so a shifted or wrongly strided picture does not match.
// With seed 1 the pixel at (0, 0) is (1, 1, 3) and the one at (1, 0) is (8, 1, 3). qRgb() sets
// alpha to 255, so premultiplying changes nothing.
QImage pattern(const QSize &size, int seed)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7 + seed) & 0xff, (y * 11 + seed) & 0xff,
                                        (x * y + seed * 3) & 0xff));
    return picture;
}

// Copies row by row because the buffer's rows may be wider than the picture's: 33 pixels fill 132
// bytes, and the rest of linesize is left untouched. The buffer must hold linesize bytes for each
// row.
void drawInto(uint8_t *buffer, uint32_t linesize, const QImage &picture)
{
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(buffer + size_t(y) * linesize, picture.constScanLine(y),
                    size_t(picture.width()) * 4);
}

} // namespace

// One server and one reading connection serve all the tests, while each test gets a new window.
// The presenter is handed only a window id, so DISPLAY must name the right server before it is
// created.
class TestX11WindowPresenter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void picturesReachTheWindow_data();
    void picturesReachTheWindow();
    void buffersTakeTurns();
    void stillPictureIsNotPutAgain();
    void shownAgainAfterAnExpose();
    void windowGoneLeavesNoHang();
    void unusableWindowsAreRefused();

private:
    // The window's pixels at the picture's size, alpha set as the picture's.
    QImage windowShows(const QSize &size);
    // A presenter that has already put the picture into the window, or null if any step on the way
    // failed.
    std::unique_ptr<X11WindowPresenter> presentShown(const QImage &picture);

    std::unique_ptr<kivtest::XvfbServer> server;
    xcb_connection_t *connection = nullptr;
    uint32_t window = 0;
};

void TestX11WindowPresenter::initTestCase()
{
    server = std::make_unique<kivtest::XvfbServer>();
    // Skipping here skips every test of the class, but Qt Test still calls cleanupTestCase(),
    // which is why that one checks the connection.
    if (!server->running())
        QSKIP("Xvfb is not installed");
    qputenv("DISPLAY", server->name().toUtf8());
    connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for.
    QVERIFY(!xcb_connection_has_error(connection));
}

void TestX11WindowPresenter::cleanupTestCase()
{
    if (connection)
        xcb_disconnect(connection);
    server.reset();
}

void TestX11WindowPresenter::init()
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    // The window's background, which the server paints wherever the window is cleared;
    // shownAgainAfterAnExpose() relies on it.
    const uint32_t black = screen->black_pixel;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      uint16_t(kWindowSize.width()), uint16_t(kWindowSize.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &black);
    xcb_map_window(connection, window);
    // The reply itself is of no use, but waiting for it means the server has handled the requests
    // before it. The window therefore exists and is mapped when the presenter looks for it over
    // another connection.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void TestX11WindowPresenter::cleanup()
{
    // After windowGoneLeavesNoHang() the window no longer exists; the server answers with an error
    // event, which does not end the connection.
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
}

QImage TestX11WindowPresenter::windowShows(const QSize &size)
{
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                      uint16_t(size.width()), uint16_t(size.height()), ~0u),
        nullptr);
    if (!reply)
        return QImage();
    // This image only wraps the reply's memory, so the converted copy has to be made before the
    // reply is freed. The conversion sets alpha to 255, as in the pictures of pattern(), whatever
    // the server left in the fourth byte.
    const QImage shown(xcb_get_image_data(reply), size.width(), size.height(),
                       size.width() * 4, QImage::Format_RGB32);
    QImage copy = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::free(reply);
    return copy;
}

std::unique_ptr<X11WindowPresenter> TestX11WindowPresenter::presentShown(const QImage &picture)
{
    auto presenter = X11WindowPresenter::Create(window);
    if (!presenter)
        return nullptr;
    uint32_t linesize = 0;
    uint8_t *buffer = presenter->Lend(picture.size(), &linesize);
    if (!buffer)
        return nullptr;
    drawInto(buffer, linesize, picture);
    if (!presenter->Present(buffer, picture.size(), linesize))
        return nullptr;
    return presenter;
}

// Drawn in the buffer lent, or in memory of its own with wider rows; any size
// up to the window's, one after the other in the same window.
void TestX11WindowPresenter::picturesReachTheWindow_data()
{
    QTest::addColumn<bool>("lent");
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::newRow("lent, whole window") << true << QList<QSize>{kWindowSize};
    QTest::newRow("lent, odd sizes growing and shrinking")
        << true << QList<QSize>{{33, 17}, {79, 59}, {1, 1}, {80, 60}};
    QTest::newRow("own memory, odd sizes") << false << QList<QSize>{{33, 17}, {80, 60}, {7, 3}};
}

void TestX11WindowPresenter::picturesReachTheWindow()
{
    QFETCH(bool, lent);
    QFETCH(QList<QSize>, sizes);
    auto presenter = X11WindowPresenter::Create(window);
    QVERIFY(presenter);
    int seed = 0;
    for (const QSize &size : sizes) {
        // Another seed for each size, so pixels left in the window by the previous picture cannot
        // pass for this one.
        const QImage picture = pattern(size, ++seed);
        if (lent) {
            uint32_t linesize = 0;
            uint8_t *buffer = presenter->Lend(size, &linesize);
            QVERIFY(buffer);
            drawInto(buffer, linesize, picture);
            QVERIFY(presenter->Present(buffer, size, linesize));
        } else {
            // Rows five pixels too wide: a picture 33 pixels wide gets rows of 38 * 4 = 152 bytes,
            // of which it fills 132. White padding would show up in the window if the line size
            // were ignored.
            QImage padded(size.width() + 5, size.height(), QImage::Format_ARGB32_Premultiplied);
            padded.fill(Qt::white);
            drawInto(padded.bits(), uint32_t(padded.bytesPerLine()), picture);
            QVERIFY(presenter->Present(padded.constBits(), size, uint32_t(padded.bytesPerLine())));
        }
        QTRY_COMPARE(windowShows(size), picture);
        QCOMPARE(presenter->LastPicture(), picture);
    }
}

// The buffer lent is never the one the window shows, so drawing the next
// picture cannot spoil what an expose shows again.
void TestX11WindowPresenter::buffersTakeTurns()
{
    const QImage first = pattern(kWindowSize, 1);
    auto presenter = presentShown(first);
    QVERIFY(presenter);
    uint32_t linesize = 0;
    uint8_t *second = presenter->Lend(kWindowSize, &linesize);
    QVERIFY(second);
    // Spoils the whole lent buffer without presenting it, as a picture still being drawn would.
    std::memset(second, 0x40, size_t(linesize) * size_t(kWindowSize.height()));
    QVERIFY(presenter->ShowAgain());
    QTRY_COMPARE(windowShows(kWindowSize), first);
    QCOMPARE(presenter->LastPicture(), first);
    QVERIFY(presenter->Present(second, kWindowSize, linesize));
    // Once presented, the second buffer is the one shown, so the next one lent must be another.
    QVERIFY(presenter->Lend(kWindowSize, &linesize) != second);
}

void TestX11WindowPresenter::stillPictureIsNotPutAgain()
{
    const QImage picture = pattern(kWindowSize, 5);
    auto presenter = presentShown(picture);
    QVERIFY(presenter);
    uint32_t linesize = 0;
    uint8_t *buffer = presenter->Lend(kWindowSize, &linesize);
    drawInto(buffer, linesize, picture);
    // The picture is the same but lies in another buffer, so it is the content that counts;
    // Present() answers false when there is nothing new to put.
    QVERIFY(!presenter->Present(buffer, kWindowSize, linesize));
    // One pixel differs: it is a new picture.
    buffer[4 * 10] ^= 0xff;
    // The byte changed is number 40, in pixel 10 of the top row, and the XOR is sure to alter it.
    // The buffer was not taken by the refused call, so it is presented without lending again.
    QVERIFY(presenter->Present(buffer, kWindowSize, linesize));
}

void TestX11WindowPresenter::shownAgainAfterAnExpose()
{
    auto presenter = X11WindowPresenter::Create(window);
    QVERIFY(presenter);
    // Before the first picture there is nothing to repeat, so the answer is false and the last
    // picture is null.
    QVERIFY(!presenter->ShowAgain());
    QVERIFY(presenter->LastPicture().isNull());

    const QImage picture = pattern(kWindowSize, 9);
    // The new presenter is made before the old one is destroyed, so for a moment two of them serve
    // the same window.
    presenter = presentShown(picture);
    QVERIFY(presenter);
    QTRY_COMPARE(windowShows(kWindowSize), picture);
    // What the server shows after the window was covered: its background.
    xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
    // No waiting is needed: the clear and this read use the same connection, whose requests the
    // server handles in order. A width and height of zero clear the whole window.
    QVERIFY(windowShows(kWindowSize) != picture);
    QVERIFY(presenter->ShowAgain());
    QTRY_COMPARE(windowShows(kWindowSize), picture);
}

// The widget's window may go before the widget stops presenting to it.
void TestX11WindowPresenter::windowGoneLeavesNoHang()
{
    auto presenter = presentShown(pattern(kWindowSize, 2));
    QVERIFY(presenter);
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    for (int frame = 0; frame < 5; ++frame) {
        uint32_t linesize = 0;
        uint8_t *buffer = presenter->Lend(kWindowSize, &linesize);
        QVERIFY(buffer);
        drawInto(buffer, linesize, pattern(kWindowSize, 10 + frame));
        // The result is left open, since all that matters is that the call returns. Seeds 10 to 14
        // make each picture differ from the one before, so none is passed over as still.
        presenter->Present(buffer, kWindowSize, linesize);
    }
    QVERIFY(presenter->ShowAgain());
}

void TestX11WindowPresenter::unusableWindowsAreRefused()
{
    // Zero is X's None and never names a window.
    QVERIFY(!X11WindowPresenter::Create(0));
    QVERIFY(!X11WindowPresenter::Create(window + 1000)); // no such window

    // A 16-bit screen: its pixels are not the pictures' BGRX.
    kivtest::XvfbServer shallow(QStringLiteral("64x64x16"));
    QVERIFY(shallow.running());
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", shallow.name().toUtf8());
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    // The root window does exist on that server, so a refusal cannot be due to a missing window.
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    QVERIFY(!X11WindowPresenter::Create(root));
    xcb_disconnect(other);

    // A server without shared memory.
    kivtest::XvfbServer plain(QStringLiteral("64x64x24"),
                              {QStringLiteral("-extension"), QStringLiteral("MIT-SHM")});
    QVERIFY(plain.running());
    qputenv("DISPLAY", plain.name().toUtf8());
    other = xcb_connect(nullptr, nullptr);
    const uint32_t plainRoot = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // With a depth of 24 and an existing window, the missing extension is what remains as the
    // reason to refuse.
    QVERIFY(!X11WindowPresenter::Create(plainRoot));
    xcb_disconnect(other);
    // Points the presenter back to the server that holds the test's own window.
    qputenv("DISPLAY", previous);
}

QTEST_MAIN(TestX11WindowPresenter)
#include "test_x11_window_presenter.moc"
