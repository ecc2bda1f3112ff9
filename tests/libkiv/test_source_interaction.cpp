// Input sent to sources: the browser source scrolls with the wheel and the
// keys, follows a local link on a click, shows a hovered link and draws a
// focus frame; sources whose type takes no input ignore it.
#include "test_render_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace kivtest;

namespace {

// Sends synthetic input to a browser source and judges the outcome by the colour of single pixels
// in a picture rendered afterwards. Before a test, init starts the display and writes small local
// pages; the test opens one with openBrowser, sends events and samples rendering() or centre().
// The browser pointer is shared by the helpers and cleanup, so a test opens at most one page: a
// second openBrowser would overwrite the reference that cleanup has to release.
const int kW = 200;
const int kH = 150;

// Paragraphs of one colour, several times the page's height in all.
QString colouredBlock(const char *colour)
{
    // Two lines at 100px make one block taller than the 150 pixel page, so the first block alone
    // covers the centre until the page is scrolled. The zero margin leaves no white gap between
    // two blocks.
    return QString("<p style=\"background-color:%1;font-size:100px;margin:0\">A<br>A</p>")
        .arg(colour);
}

kiv_mouse_event pointer(int x, int y, uint32_t modifiers = 0)
{
    return kiv_mouse_event{modifiers, x, y};
}

kiv_key_event keyWith(uint32_t vkey, const char *text = "", uint32_t modifiers = 0)
{
    return kiv_key_event{modifiers, text, 0, 0, vkey};
}

} // namespace

class TestSourceInteraction : public QObject {
    Q_OBJECT

    SourceDisplay shown;
    kiv_source_t *browser = nullptr;
    QTemporaryDir dir;

    // Asks for a picture on each call, so a check has to call it again after sending input; a
    // QImage kept from before shows the old state.
    QImage rendering() { return shown.rendering(browser); }

    QColor centre() { return rendering().pixelColor(kW / 2, kH / 2); }

    void writePage(const char *name, const QString &body)
    {
        // The file is a local object, so its destructor flushes and closes it on return, before a
        // browser source reads the page.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("<html><body>" + body + "</body></html>").toUtf8());
    }

    void openBrowser(const QString &address)
    {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "url", address.toUtf8().constData());
        kiv_data_set_int(settings, "width", kW);
        kiv_data_set_int(settings, "height", kH);
        // The reference from the create call is kept in the member and given back in cleanup.
        // Width and height match the display, so a pixel of the picture is the same pixel of the
        // page.
        browser = kiv_source_create("browser_source", "page", settings, nullptr);
        kiv_data_release(settings);
    }

private slots:
    void init()
    {
        QVERIFY(shown.start(kW, kH));

        writePage("long.html", colouredBlock("#ff0000") + colouredBlock("#0000ff"));
        writePage("links.html",
                  "<p style=\"font-size:80px;margin:0\"><a href=\"green.html\">GOGOGO</a></p>");
        writePage("green.html", colouredBlock("#00ff00"));
    }

    void cleanup()
    {
        // The display goes before the source it renders, and the library is shut down last.
        shown.destroy();
        kiv_source_release(browser);
        // Reset so that a following test that opens no page, such as typeTakesInput, does not
        // release the same source again.
        browser = nullptr;
        kiv_shutdown();
    }

    void typeTakesInput()
    {
        QVERIFY(kiv_get_source_output_flags("browser_source") & KIV_SOURCE_INTERACTION);
        QVERIFY(!(kiv_get_source_output_flags("color_source") & KIV_SOURCE_INTERACTION));
    }

    void wheelAndKeysScroll()
    {
        // The page is given as a file URL here and as a bare path in
        // hoverShowsLinkAndClickFollowsIt, so both forms are covered.
        openBrowser(QUrl::fromLocalFile(dir.filePath("long.html")).toString());
        QCOMPARE(kiv_source_get_width(browser), uint32_t(kW));
        QVERIFY(nearColor(centre(), Qt::red));

        const kiv_mouse_event at = pointer(kW / 2, kH / 2);
        // A negative vertical delta scrolls down. 400 is more than two page heights, enough to
        // take the centre from the red block into the blue one; the opposite delta brings it back
        // to red.
        kiv_source_send_mouse_wheel(browser, &at, 0, -400);
        QVERIFY(nearColor(centre(), Qt::blue));
        kiv_source_send_mouse_wheel(browser, &at, 0, 400);
        QVERIFY(nearColor(centre(), Qt::red));

        struct Step {
            uint32_t vkey;
            const char *text;
            uint32_t modifiers;
            QColor expected;
        };
        // The steps build on each other: each starts at the scroll position the one before left.
        // Home returns to the top, Page Down moves less than the centre's distance to the blue
        // block, and the space after it crosses that border. Reordering the rows changes the
        // expected colours.
        const Step steps[] = {
            {0xff57, "", 0, Qt::blue},                  // End
            {0xff50, "", 0, Qt::red},                   // Home
            {0xff56, "", 0, Qt::red},                   // Page Down: still in the red part
            {0, " ", 0, Qt::blue},                      // space: one more page
            {0, " ", INTERACT_SHIFT_KEY, Qt::red},      // shift+space: back
        };
        for (const Step &step : steps) {
            const kiv_key_event key = keyWith(step.vkey, step.text, step.modifiers);
            kiv_source_send_key_click(browser, &key, false);
            kiv_source_send_key_click(browser, &key, true); // releases do nothing
            QVERIFY2(nearColor(centre(), step.expected), step.text);
        }
    }

    void focusDrawsFrame()
    {
        // A dropped page names its file as a local file.
        openBrowser("");
        kiv_data_t *local = kiv_data_create();
        kiv_data_set_bool(local, "is_local_file", true);
        kiv_data_set_string(local, "local_file", dir.filePath("green.html").toUtf8().constData());
        // The update changes the page of a source that already exists, so the green centre below
        // also shows that new settings reach a live browser.
        kiv_source_update(browser, local);
        kiv_data_release(local);
        QVERIFY(nearColor(centre(), Qt::green));
        // The page's margin is white; a focused page draws its frame over it.
        QVERIFY(nearColor(rendering().pixelColor(1, kH / 2), Qt::white));
        kiv_source_send_focus(browser, true);
        // x = 1 lies left of the paragraph, in the body's own margin, so a colour other than white
        // there can come only from the frame and not from the green block.
        QVERIFY(nearColor(rendering().pixelColor(1, kH / 2), QColor(40, 120, 220)));
        kiv_source_send_focus(browser, false);
        QVERIFY(nearColor(rendering().pixelColor(1, kH / 2), Qt::white));
    }

    void hoverShowsLinkAndClickFollowsIt()
    {
        openBrowser(dir.filePath("links.html"));
        // With a height of 150 this is the point (3, 146), the bottom left corner, where the
        // address of a hovered link appears on a grey ground. It lies below the link's text and is
        // white otherwise.
        const QPoint corner(3, kH - 4);
        QVERIFY(nearColor(rendering().pixelColor(corner), Qt::white));

        const kiv_mouse_event onLink = pointer(30, 50);
        kiv_source_send_mouse_move(browser, &onLink, false);
        QVERIFY(nearColor(rendering().pixelColor(corner), QColor(230, 230, 230)));
        // The last argument says that the pointer left the source, which has to take the link
        // display away although the position is still on the link.
        kiv_source_send_mouse_move(browser, &onLink, true);
        QVERIFY(nearColor(rendering().pixelColor(corner), Qt::white));

        // A press, a right click or a double click follows nothing.
        kiv_source_send_mouse_click(browser, &onLink, KIV_MOUSE_LEFT, false, 1);
        kiv_source_send_mouse_click(browser, &onLink, KIV_MOUSE_RIGHT, true, 1);
        kiv_source_send_mouse_click(browser, &onLink, KIV_MOUSE_LEFT, true, 2);
        QVERIFY(!nearColor(centre(), Qt::green));

        // Only a single left click counts, and it counts on release: the fourth argument is true
        // for the button going up, the fifth is the click count. The relative href resolves
        // against the directory of links.html.
        kiv_source_send_mouse_click(browser, &onLink, KIV_MOUSE_LEFT, true, 1);
        QVERIFY(nearColor(centre(), Qt::green));
    }

    void remoteAddressIsShownNotFetched()
    {
        // Markup in an address stays text: no red block appears.
        openBrowser("http://127.0.0.1:9/<p style=\"background-color:#ff0000\">x</p>");
        const QImage picture = rendering();
        QVERIFY(!picture.isNull());
        // The point (100, 20) is near the top, where a paragraph made from the markup would paint
        // its red background. The null check comes first because a null image has no pixels to
        // read.
        QVERIFY(!nearColor(picture.pixelColor(kW / 2, 20), Qt::red));
        const kiv_mouse_event at = pointer(10, 10);
        kiv_source_send_mouse_click(browser, &at, KIV_MOUSE_LEFT, true, 1);
        // The click must not lead to another page, so the far corner is still white.
        QVERIFY(nearColor(rendering().pixelColor(kW - 3, kH - 3), Qt::white));
    }

    // Nothing is compared here: the test passes when the calls return without a crash, both for a
    // source lacking the interaction flag and for a null source.
    void inputWithoutInteractionIsIgnored()
    {
        kiv_source_t *colour = createColorSource("plain", Qt::red, 20, 10);
        const kiv_mouse_event at = pointer(1, 1);
        const kiv_key_event key = keyWith(0xff57);
        kiv_source_send_mouse_click(colour, &at, KIV_MOUSE_LEFT, true, 1);
        kiv_source_send_mouse_move(colour, &at, false);
        kiv_source_send_mouse_wheel(colour, &at, 0, 120);
        kiv_source_send_focus(colour, true);
        kiv_source_send_key_click(colour, &key, false);
        kiv_source_send_focus(nullptr, true);
        kiv_source_send_mouse_wheel(nullptr, &at, 0, 120);
        kiv_source_release(colour);
    }
};

QTEST_MAIN(TestSourceInteraction)
#include "test_source_interaction.moc"
