// The message a stream stop shows for each engine stop code.
#include "KIVBasic.h"

#include <QTest>

// Each row feeds one stop code and one last error to KIVBasic::StreamStopMessage and compares the
// whole text, line breaks included.
class TestStreamingMessages : public QObject {
    Q_OBJECT

private slots:
    void stopMessage_data();
    void stopMessage();
};

void TestStreamingMessages::stopMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<QString>("message");
    // Codes -2, -5 and -4 append the engine's error after a blank line, so "x" becomes "\n\nx";
    // codes -1, -3 and -8 drop it.
    QTest::newRow("connect failed with error") << -2 << "x" << "Output.ConnectFail.ConnectFailed\n\nx";
    QTest::newRow("connect failed, no error") << -2 << "" << "Output.ConnectFail.ConnectFailed";
    QTest::newRow("bad path ignores error") << -1 << "x" << "Output.ConnectFail.BadPath";
    QTest::newRow("invalid stream ignores error") << -3 << "x" << "Output.ConnectFail.InvalidStream";
    QTest::newRow("disconnected") << -5 << "gone" << "Output.ConnectFail.Disconnected\n\ngone";
    QTest::newRow("general error") << -4 << "y" << "Output.ConnectFail.Error\n\ny";
    QTest::newRow("encoding error is not empty") << -8 << "z" << "Output.RecordError.EncodeErrorMsg";
}

void TestStreamingMessages::stopMessage()
{
    QFETCH(int, code);
    QFETCH(QString, lastError);
    QFETCH(QString, message);
    QCOMPARE(KIVBasic::StreamStopMessage(code, lastError), message);
    // Repeats the call with a null error, because a stop with no engine error must still show some
    // text.
    QVERIFY(!KIVBasic::StreamStopMessage(code, QString()).isEmpty());
}

QTEST_MAIN(TestStreamingMessages)
#include "test_streaming_messages.moc"
