// The display widget on an X11 desktop: the engine's pictures go to the
// widget's own window, read back from the X server, and follow the window
// when it is made anew. The test runs itself again on a private Xvfb.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

#include <kiv.h>

#include "display-drawing.h"
#include "xvfb-server.h"
#include "KIVQTDisplay.h"

using namespace kivtest;

namespace {

const char kOnXvfb[] = "KIV_TEST_ON_XVFB";

// The pixel the X server shows at the middle of a window.
QColor windowCentre(WId window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QColor colour;
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, uint32_t(window)), nullptr);
    if (geometry) {
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, uint32_t(window),
                          int16_t(geometry->width / 2), int16_t(geometry->height / 2), 1, 1, ~0u),
            nullptr);
        if (image && xcb_get_image_data_length(image) >= 4) {
            const uint8_t *bgrx = xcb_get_image_data(image);
            colour = QColor(bgrx[2], bgrx[1], bgrx[0]);
        }
        std::free(image);
        std::free(geometry);
    }
    xcb_disconnect(connection);
    return colour;
}

} // namespace

class TestQtDisplayX11 : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY((color = startProgramOfColour(kProgramRed))); }
    void cleanup() { stopProgram(color); }

    void picturesGoToTheWidgetsOwnWindow()
    {
        KIVQTDisplay widget;
        ProgramDrawer drawer;
        QVERIFY(showDrawingProgram(widget, drawer));
        // Painted outside Qt: nothing goes through the main thread.
        QVERIFY(widget.testAttribute(Qt::WA_PaintOnScreen));
        QTRY_COMPARE(windowCentre(widget.winId()), kProgramRed);
        const QImage last = widget.LastFrame();
        QCOMPARE(last.size(), widget.GetPixelSize());
        QCOMPARE(last.pixelColor(last.width() / 2, last.height() / 2), kProgramRed);
        kiv_display_remove_draw_callback(widget.GetDisplay(), ProgramDrawer::draw, &drawer);
    }

    // Its X11 window made anew, the widget takes the pictures there.
    void picturesFollowAWindowMadeAnew()
    {
        QWidget top;
        auto *widget = new KIVQTDisplay(&top);
        widget->resize(128, 72);
        top.resize(160, 100);
        ProgramDrawer drawer;
        connect(widget, &KIVQTDisplay::DisplayCreated, widget, [&drawer](KIVQTDisplay *display) {
            kiv_display_add_draw_callback(display->GetDisplay(), ProgramDrawer::draw, &drawer);
        });
        top.show();
        QTRY_VERIFY(widget->GetDisplay());
        QVERIFY(waitForDraws(drawer, 3) >= 3);
        const WId first = widget->winId();
        QTRY_COMPARE(windowCentre(first), kProgramRed);

        // Its window destroyed and made again, as Qt does for a screen gone.
        widget->windowHandle()->destroy();
        widget->windowHandle()->create();
        widget->windowHandle()->setVisible(true);
        QTRY_VERIFY(widget->internalWinId() && widget->internalWinId() != first);
        QVERIFY(waitForDraws(drawer, 3) >= 3);
        QTRY_COMPARE(windowCentre(widget->internalWinId()), kProgramRed);
        QVERIFY(widget->testAttribute(Qt::WA_PaintOnScreen));
        kiv_display_remove_draw_callback(widget->GetDisplay(), ProgramDrawer::draw, &drawer);
    }

private:
    kiv_source_t *color = nullptr;
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kOnXvfb)) {
        QApplication app(argc, argv);
        TestQtDisplayX11 test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication app(argc, argv);
    XvfbServer server;
    if (!server.running()) {
        qInfo("Xvfb is not installed: nothing tested");
        return 0;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kOnXvfb), QStringLiteral("1"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit)
        return 1;
    return run.exitCode();
}

#include "test_qt_display_x11.moc"
