// The small shared widgets as a user meets them: what a click, a double click
// or a wheel turn does, the scroll areas and slider style, and the labels and
// list rows that follow an engine source.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <thread>

#include <kiv.h>

#include "BalanceSlider.h"
#include "ClickableLabel.h"
#include "ComboBoxIgnoreScroll.h"
#include "FocusList.h"
#include "HScrollArea.h"
#include "KIVSourceLabel.h"
#include "SliderAbsoluteSetStyle.h"
#include "SliderIgnoreScroll.h"
#include "SpinBoxIgnoreScroll.h"
#include "UrlPushButton.h"
#include "VScrollArea.h"
#include "VisibilityItemDelegate.h"
#include "VisibilityItemWidget.h"
#include "item-widget-helpers.h"
#include "test_render_support.h"

namespace {

// Counts the presses that reach it, i.e. that its children let through.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    // QWidget's own handler ignores a press; this one leaves the event accepted, so the press ends
    // here and goes no further up.
    void mousePressEvent(QMouseEvent *) override { presses++; }
};

// Sends one wheel notch downwards to the widget; whether it took it. An
// event it leaves ignored goes on to the enclosing scroll area.
bool TurnWheel(QWidget *widget)
{
    // A wheel event carries the same point twice, in the widget's own coordinates and on the
    // screen; the middle is used for both.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // Qt counts wheel angles in eighths of a degree, so 120 is 15 degrees, one notch of a common
    // mouse; the minus sign turns it downwards. The pixel delta stays empty, as with a mouse that
    // reports notches only.
    QWheelEvent event(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// One number to compare before and after a wheel turn, whatever the control: the index of a combo
// box, otherwise the value of a spin box or slider. The widget must be one of these three, since
// the last cast is used without a check.
int ValueOf(QWidget *widget)
{
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentIndex();
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        return spin->value();
    return qobject_cast<QSlider *>(widget)->value();
}

} // namespace

// The engine is started once for all the tests, while each test gets a colour source of its own,
// so a rename or a switch made in one does not carry over to the next.
class TestSmallWidgets : public QObject {
    Q_OBJECT

    QList<QUrl> openedUrls;
    // Holds the reference from init() until cleanup() gives it back; a test must not release it
    // itself.
    kiv_source_t *source = nullptr;

public slots:
    // QDesktopServices calls this by its name, so it has to be a slot. It is a public one because
    // Qt Test runs the private slots as tests.
    void OpenUrl(const QUrl &url) { openedUrls << url; }

private slots:
    void initTestCase()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_video_info ovi = kivtest::smallVideo(64, 36);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        // Only URLs of this scheme come to OpenUrl; those of other schemes would still go to the
        // desktop.
        QDesktopServices::setUrlHandler("kivtest", this, "OpenUrl");
    }

    // Undoes initTestCase() in the opposite order; by now cleanup() has released the last test's
    // source, so the engine shuts down after it.
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("kivtest");
        kiv_shutdown();
    }

    void init() { source = kivtest::createColorSource("Logo", QColor(10, 20, 30), 8, 8); }

    // Widgets that a test keeps on its stack are already destroyed here, so the source outlives
    // the labels and rows that follow it.
    void cleanup()
    {
        kiv_source_release(source);
        source = nullptr;
    }

    void clickableLabelTakesThePress()
    {
        PressCounter parent;
        auto *label = new ClickableLabel("about", &parent);
        auto *plain = new QLabel("plain", &parent);
        // The other label stays at the origin; moved down, this one does not cover it, and each
        // click meets the label it is meant for.
        plain->move(0, 40);
        parent.resize(200, 80);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy clicks(label, &ClickableLabel::clicked);

        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(parent.presses, 0); // a window under it would not start a drag
        // The counterpart: a plain QLabel ignores the press, which then reaches the parent. It
        // shows that the counter works and that the zero above means something.
        QTest::mouseClick(plain, Qt::LeftButton);
        QCOMPARE(parent.presses, 1);
    }

    void balanceSliderDoubleClickAsksForResetWithoutMoving()
    {
        BalanceSlider slider(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.setValue(50);
        slider.resize(200, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QSignalSpy resets(&slider, &BalanceSlider::doubleClicked);

        // At x = 195 of 200 the event is far from the handle, which stands in the middle at 50. A
        // slider that took it for an ordinary press on its groove would move, and the value check
        // below would fail.
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(195, 10), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &twice);
        QCOMPARE(resets.count(), 1);
        QVERIFY(twice.isAccepted());
        QCOMPARE(slider.value(), 50);
    }

    void urlButtonOpensItsTargetInsteadOfClicking()
    {
        UrlPushButton button;
        button.resize(80, 30);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy clicks(&button, &QPushButton::clicked);
        // The list belongs to the whole class, so whatever an earlier test opened is dropped
        // before counting.
        openedUrls.clear();

        QTest::mouseClick(&button, Qt::LeftButton); // no target yet
        QVERIFY(openedUrls.isEmpty());

        const QUrl target("kivtest://key/page");
        button.setTargetUrl(target);
        QCOMPARE(button.toolTip(), target.toString());
        QCOMPARE(button.property("targetUrl").toUrl(), target);
        QTest::mouseClick(&button, Qt::LeftButton);
        // The URL comes back through the handler set in initTestCase(), chosen by its scheme, so
        // no browser is started.
        QCOMPARE(openedUrls, QList<QUrl>{target});
        // The spy has been watching since before the first click, so zero covers the click without
        // a target as well.
        QCOMPARE(clicks.count(), 0);
        // A button that takes the press but mishandles the release would stay drawn as pressed.
        QVERIFY(!button.isDown());
    }

    void wheelReachesOnlyAFocusedControl_data()
    {
        // The number picks the branch that builds the control in the test below: 0 is the slider,
        // 1 the combo box, and any other value the spin box.
        QTest::addColumn<int>("kind");
        QTest::newRow("slider") << 0;
        QTest::newRow("combo box") << 1;
        QTest::newRow("spin box") << 2;
    }

    // The same wheel turn is sent twice: while a line edit has the focus the control must leave
    // both the event and its value alone, and once focused itself it must take the event and
    // change.
    void wheelReachesOnlyAFocusedControl()
    {
        QFETCH(int, kind);
        QScrollArea area;
        auto *content = new QWidget();
        auto *layout = new QVBoxLayout(content);
        // Each control starts between its ends (50 in 0 to 100, index 1 of 0 to 2, 5 in 0 to 10),
        // so that a notch can change the value whichever way the control counts.
        QWidget *control = nullptr;
        if (kind == 0) {
            auto *slider = new SliderIgnoreScroll(Qt::Horizontal);
            slider->setRange(0, 100);
            slider->setValue(50);
            control = slider;
        } else if (kind == 1) {
            auto *combo = new ComboBoxIgnoreScroll();
            combo->addItems({"a", "b", "c"});
            combo->setCurrentIndex(1);
            control = combo;
        } else {
            auto *spin = new SpinBoxIgnoreScroll();
            spin->setRange(0, 10);
            spin->setValue(5);
            control = spin;
        }
        auto *elsewhere = new QLineEdit();
        layout->addWidget(elsewhere);
        layout->addWidget(control);
        // Makes the content far taller than the 200 pixels of the area, so there is something to
        // scroll when a control lets the wheel pass.
        layout->addSpacing(2000);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Qt's WheelFocus is StrongFocus plus focus by wheel; with it, turning the wheel over a
        // control would be enough to focus it.
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
        // A widget has the keyboard focus only while its window is active, so the window is
        // activated before setFocus() and the result is waited for.
        QApplication::setActiveWindow(&area);
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        const int before = ValueOf(control);

        QVERIFY(!TurnWheel(control));
        QCOMPARE(ValueOf(control), before);

        control->setFocus();
        QTRY_VERIFY(control->hasFocus());
        QVERIFY(TurnWheel(control));
        // Only a change is asked for, because the direction differs: a turn downwards raises a
        // combo box's index but lowers a spin box's value.
        QVERIFY(ValueOf(control) != before);
    }

    void focusListTellsWhenItGetsTheFocus()
    {
        QWidget window;
        auto *other = new QLineEdit(&window);
        auto *list = new FocusList(&window);
        list->move(0, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        // Made only once the line edit has the focus, so the spy counts a real change of focus and
        // nothing that happened while the window was being shown.
        QSignalSpy focused(list, &FocusList::GotFocus);
        list->setFocus();
        QTRY_COMPARE(focused.count(), 1);
    }

    void scrollAreasKeepTheirContentWithinTheArea()
    {
        VScrollArea vertical;
        vertical.setWidget(new QWidget());
        vertical.resize(300, 200);
        vertical.show();
        // The limit is the viewport's width, which can be less than the area's 300 pixels, since a
        // frame and a scroll bar take their share.
        QTRY_COMPARE(vertical.widget()->maximumWidth(), vertical.viewport()->width());

        HScrollArea horizontal;
        horizontal.setWidget(new QWidget());
        horizontal.resize(300, 200);
        horizontal.show();
        QTRY_COMPARE(horizontal.widget()->maximumHeight(), horizontal.viewport()->height());
        // QWIDGETSIZE_MAX is Qt's value for no limit: only the height is held, and the content may
        // grow sideways and be scrolled.
        QCOMPARE(horizontal.widget()->maximumWidth(), QWIDGETSIZE_MAX);
    }

    void absoluteSetStyleMovesTheHandleToTheClick()
    {
        // The style can be built from a style's name, as here, or around a style object, as for
        // the slider below.
        SliderAbsoluteSetStyle named(QStringLiteral("Fusion"));
        QCOMPARE(named.baseStyle()->objectName().toLower(), QString("fusion"));
        // The hint is a set of mouse buttons given as an int; a press with one of them makes the
        // handle jump to the pointer instead of moving by a page.
        QCOMPARE(named.styleHint(QStyle::SH_Slider_AbsoluteSetButtons),
                 int(Qt::LeftButton | Qt::MiddleButton));
        // Any hint will do here that has nothing to do with sliders: it has to come from the base
        // style unchanged.
        QCOMPARE(named.styleHint(QStyle::SH_ToolTip_WakeUpDelay),
                 named.baseStyle()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));

        QSlider slider(Qt::Horizontal);
        auto *style = new SliderAbsoluteSetStyle(QStyleFactory::create("Fusion"));
        // QWidget::setStyle() does not take ownership, so the slider is made the parent and
        // deletes the style along with itself.
        style->setParent(&slider);
        slider.setStyle(style);
        slider.setRange(0, 100);
        slider.setPageStep(10);
        slider.resize(200, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        // The slider starts at 0 with a page step of 10, so a click that only paged would bring it
        // to 10. A jump to x = 190 of 200 lands near 95, and the limit of 80 tells the two apart
        // while leaving room for the handle's width.
        QTest::mouseClick(&slider, Qt::MiddleButton, Qt::NoModifier, QPoint(190, 10));
        QVERIFY2(slider.value() > 80, qPrintable(QString::number(slider.value())));
    }

    void sourceLabelFollowsRenamesFromAnyThread()
    {
        KIVSourceLabel label(source);
        QCOMPARE(label.text(), QString("Logo"));
        QStringList renamed;
        // The name is copied into a QString at once, so the list does not depend on how long the
        // pointer stays valid.
        connect(&label, &KIVSourceLabel::Renamed, this,
                [&renamed](const char *name) { renamed << QString::fromUtf8(name); });

        kiv_source_set_name(source, "<b>Logo</b> 2");
        QTRY_COMPARE(label.text(), QString("<b>Logo</b> 2"));
        // text() returns the markup as it was set in either format, so the format is checked too:
        // QLabel's default, AutoText, would take this name for rich text and show it in bold.
        QCOMPARE(label.textFormat(), Qt::PlainText);

        // Joined at once, so the rename has returned before the wait begins. QTRY_COMPARE then
        // runs the event loop, which gives an update queued for the main thread its turn.
        std::thread([this] { kiv_source_set_name(source, "Logo 3"); }).join();
        QTRY_COMPARE(label.text(), QString("Logo 3"));
        QCOMPARE(renamed, QStringList({"<b>Logo</b> 2", "Logo 3"}));
    }

    void sourceLabelReportsRemovalAndDestructionThenGoesQuiet()
    {
        // A source of its own, because the shared one would be released a second time in
        // cleanup().
        kiv_source_t *doomed = kivtest::createColorSource("Doomed", Qt::red, 8, 8);
        auto *label = new KIVSourceLabel(doomed);
        QSignalSpy removed(label, &KIVSourceLabel::Removed);
        QSignalSpy destroyed(label, &KIVSourceLabel::Destroyed);

        // The removal has to be reported while the test still holds its reference; the destruction
        // is awaited only after that reference is given back.
        kiv_source_remove(doomed);
        QTRY_COMPARE(removed.count(), 1);
        kiv_source_release(doomed);
        QTRY_COMPARE(destroyed.count(), 1);
        QCOMPARE(label->text(), QString("Doomed"));
        delete label; // its connections are already gone
    }

    void visibilityRowFollowsAndSwitchesItsSource()
    {
        QListWidget list;
        auto *item = new QListWidgetItem(&list);
        SetupVisibilityItem(&list, item, source);
        // The helper leaves the row widget on the item; the cast gives null if a widget of another
        // kind is found there.
        auto *row = qobject_cast<VisibilityItemWidget *>(list.itemWidget(item));
        QVERIFY(row);
        auto *eye = row->findChild<QCheckBox *>();
        auto *name = row->findChild<QLabel *>();
        QVERIFY(eye->isChecked());
        QCOMPARE(name->text(), QString("Logo"));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        std::thread([this] { kiv_source_set_enabled(source, false); }).join();
        QTRY_VERIFY(!eye->isChecked());
        QVERIFY(!kiv_source_enabled(source)); // the row did not switch it back on
        // The opposite direction, from the row to the source. The click is handled before the call
        // returns, so the source is checked without waiting.
        eye->click();
        QVERIFY(kiv_source_enabled(source));

        kiv_source_set_name(source, "Logo renamed");
        QTRY_COMPARE(name->text(), QString("Logo renamed"));
    }

    void delegateColoursVisibilityRowsOncePerState()
    {
        QListWidget list;
        auto *rowItem = new QListWidgetItem(&list);
        SetupVisibilityItem(&list, rowItem, source);
        auto *plainItem = new QListWidgetItem("plain", &list);
        auto *plainRow = new QLabel("plain");
        // This row has a widget as well, so the delegate must go by the widget's kind, not by its
        // mere presence.
        list.setItemWidget(plainItem, plainRow);
        auto *delegate = new VisibilityItemDelegate(&list);
        QLabel *name = list.itemWidget(rowItem)->findChild<QLabel *>();
        const QPalette palette = list.palette();

        QImage canvas(200, 50, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        // Calls the delegate directly, so the list need not be shown; the enabled flag is always
        // set, and only the active and selected flags vary between calls.
        auto paintRow = [&](int row, QStyle::State state) {
            QStyleOptionViewItem option;
            option.state = state | QStyle::State_Enabled;
            option.rect = QRect(0, 0, 200, 25);
            delegate->paint(&painter, option, list.model()->index(row, 0));
        };

        paintRow(0, QStyle::State_Active | QStyle::State_Selected);
        QCOMPARE(name->styleSheet(),
                 QString("color: %1;").arg(palette.color(QPalette::Active,
                                                         QPalette::HighlightedText).name()));

        // Painting again in the same state leaves the colours alone.
        name->setStyleSheet(QString());
        // The emptied style sheet serves as a marker: had the delegate set the colour again, it
        // would no longer be empty.
        paintRow(0, QStyle::State_Active | QStyle::State_Selected);
        QVERIFY(name->styleSheet().isEmpty());

        paintRow(0, QStyle::State_Selected); // selected in an inactive window
        QCOMPARE(name->styleSheet(),
                 QString("color: %1;")
                     .arg(palette.color(QPalette::Inactive, QPalette::WindowText).name()));

        // Rows of other kinds, and delegates outside a list, colour nothing.
        paintRow(1, QStyle::State_Active | QStyle::State_Selected);
        QVERIFY(plainRow->styleSheet().isEmpty());
        QObject stranger;
        // This takes the list away from the delegate and hands its ownership to the stranger. The
        // state painted next differs from the last one, so an empty style sheet cannot be put down
        // to an unchanged state.
        delegate->setParent(&stranger);
        name->setStyleSheet(QString());
        paintRow(0, QStyle::State_Active);
        QVERIFY(name->styleSheet().isEmpty());
    }

    void listHelpersDeleteTheRowWidgets()
    {
        QListWidget list;
        // A QPointer turns null when its widget is deleted. The checks below run without the event
        // loop, so the helpers must delete at once; after a mere deleteLater() the pointers would
        // still be set.
        QList<QPointer<QWidget>> widgets;
        for (int i = 0; i < 3; i++) {
            auto *item = new QListWidgetItem(QString::number(i), &list);
            widgets << new QLabel(QString::number(i));
            list.setItemWidget(item, widgets.last());
        }

        // Row 3 is one past the last of three rows: nothing is taken and null comes back.
        QCOMPARE(TakeListItem(&list, 3), nullptr);
        QCOMPARE(list.count(), 3);

        QListWidgetItem *taken = TakeListItem(&list, 1);
        QVERIFY(taken && !widgets[1] && widgets[0] && widgets[2]);
        QCOMPARE(list.count(), 2);
        // The item taken out no longer belongs to the list, so the caller deletes it.
        delete taken;

        // A null item changes nothing: of the two rows left, only the one deleted next goes, which
        // leaves one.
        DeleteListItem(&list, nullptr);
        DeleteListItem(&list, list.item(0));
        QVERIFY(!widgets[0]);
        QCOMPARE(list.count(), 1);

        // With a row made current first, the null current item further down shows that the list
        // forgot it along with the rows.
        list.setCurrentRow(0);
        ClearListItems(&list);
        QVERIFY(!widgets[2]);
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.currentItem(), nullptr);
        ClearListItems(&list); // an empty list stays empty
    }
};

// Makes the QApplication that widgets need before it runs the tests. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSmallWidgets)
#include "test_small_widgets.moc"
