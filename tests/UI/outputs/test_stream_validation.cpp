/*
 * Checks the question asked before a stream starts: whether the settings name a usable target.
 * Type, server and key go in as plain C strings, then through engine services, and the returned
 * choice is compared along with whether a message box came up. Since such a box blocks its caller,
 * a closer that dismisses it is set up before each call that may open one.
 */
#include <QTest>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include "UIValidation.h"
#include "ZQMsgBox.h"
#include "modal-driver.h"

class TestStreamValidation : public QObject {
    Q_OBJECT

private slots:
    void target_data();
    void target();
    void noSourcesNeverStops();
    void serviceTarget();
};

void TestStreamValidation::target_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");

    const QString absent; // null: the engine gave no text
    // Expected 2 lets the stream go on without a box, 0 comes with one. A custom target needs only
    // a server, any other type needs a key as well.
    QTest::newRow("custom without key") << "rtmp_custom" << "rtmp://h/live" << "" << 2;
    QTest::newRow("custom with key") << "rtmp_custom" << "rtmp://h/live" << "k" << 2;
    QTest::newRow("custom empty server") << "rtmp_custom" << "" << "k" << 0;
    QTest::newRow("custom absent server") << "rtmp_custom" << absent << "k" << 0;
    QTest::newRow("common without key") << "rtmp_common" << "rtmp://h/live" << "" << 0;
    QTest::newRow("common absent key") << "rtmp_common" << "rtmp://h/live" << absent << 0;
    QTest::newRow("common complete") << "rtmp_common" << "rtmp://h/live" << "k" << 2;
    QTest::newRow("custom compared exactly") << "RTMP_CUSTOM" << "rtmp://h/live" << "" << 0;
    QTest::newRow("no type") << absent << "rtmp://h/live" << "" << 0;
}

void TestStreamValidation::target()
{
    QFETCH(QString, type);
    QFETCH(QString, server);
    QFETCH(QString, key);
    QFETCH(int, expected);

    // Keeps null and empty apart: a null string becomes a null pointer, an empty one a pointer to
    // "". The bytes live in the caller's array, so the pointer stays valid after the lambda
    // returns.
    auto text = [](const QString &value, QByteArray &keep) -> const char * {
        if (value.isNull())
            return nullptr;
        keep = value.toUtf8();
        return keep.constData();
    };
    // One buffer for each argument, as a shared one would be overwritten by the next conversion
    // before the call.
    QByteArray t, s, k;
    bool boxShown = false;
    QString boxText;
    kivtest::ModalCloser<ZQMsgBox> closer([&](ZQMsgBox *box) {
        boxShown = true;
        for (QLabel *label : box->findChildren<QLabel *>())
            boxText += label->text();
        box->reject();
    });
    const int result = UIValidation::StreamSettingsConfirmation(
        nullptr, text(type, t), text(server, s), text(key, k));
    QCOMPARE(result, expected);
    QCOMPARE(boxShown, expected == 0);
    if (boxShown)
        QVERIFY(boxText.contains("您还未绑定直播间哦，请先绑定直播间~"));
}

void TestStreamValidation::noSourcesNeverStops()
{
    // Answers true without any closer in place, so a box here would block the test.
    QVERIFY(UIValidation::NoSourcesConfirmation(nullptr));
}

// The same check on an engine service: its type, server and key are read.
void TestStreamValidation::serviceTarget()
{
    QTemporaryDir modules;
    QVERIFY(kiv_startup("en-US", modules.path().toUtf8().constData(), nullptr));
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", "rtmp://127.0.0.1/live");
    // Both services get the same settings, a server and no key, so only the type decides the
    // outcome.
    KIVService custom = kiv_service_create("rtmp_custom", "custom", settings, nullptr);
    KIVService common = kiv_service_create("rtmp_common", "common", settings, nullptr);
    kiv_data_release(settings);

    kivtest::ModalCloser<ZQMsgBox> closer;
    QCOMPARE(UIValidation::StreamSettingsConfirmation(nullptr, custom), int(UIValidation::ContinueStream));
    QCOMPARE(UIValidation::StreamSettingsConfirmation(nullptr, common), int(UIValidation::OpenSettings));
    QCOMPARE(UIValidation::StreamSettingsConfirmation(nullptr, KIVService()), int(UIValidation::OpenSettings));
    // Two boxes: one for the common service without a key, one for the empty handle, none for the
    // custom service.
    QCOMPARE(closer.closed, 2);
    // The services are let go before kiv_shutdown(), because they belong to the engine that it
    // takes down.
    custom = nullptr;
    common = nullptr;
    kiv_shutdown();
}

QTEST_MAIN(TestStreamValidation)
#include "test_stream_validation.moc"
