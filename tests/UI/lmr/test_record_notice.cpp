/*
 * Runs the notice that names a recorded file and checks which folder, if any, it opens. Each modal
 * run is answered by a click armed beforehand, and a handler for file URLs collects what would
 * otherwise open on the desktop. The result is 1 for the OK button and for an empty path, and 0
 * for the two ways of closing.
 */
#include <QTest>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

#include "modal-driver.h"
#include "ZQRecordSuccess.h"

class TestRecordNotice : public QObject {
    Q_OBJECT

public slots:
    // QDesktopServices calls this by its name, so it must stay a slot taking one QUrl.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    // Runs before every data row too, so the size checks count the URLs of one row.
    void init() { m_opened.clear(); }
    void emptyPathShowsNothing();
    void okOpensFolder_data();
    void okOpensFolder();
    void closingOpensNothing_data();
    void closingOpensNothing();

private:
    // Clicks the button of the notice once it shows; returns what it saw.
    int runAndClick(ZQRecordSuccess &notice, const QString &path, const char *button,
        QString *secondLine = nullptr);

    QList<QUrl> m_opened;
};

void TestRecordNotice::initTestCase()
{
    QDesktopServices::setUrlHandler("file", this, "openUrl");
}

int TestRecordNotice::runAndClick(
    ZQRecordSuccess &notice, const QString &path, const char *button, QString *secondLine)
{
    // Has to be armed before execMsgInfo, which does not return until the notice is closed.
    kivtest::AnswerNext<ZQRecordSuccess>(
        [button, secondLine](ZQRecordSuccess *shown) {
            // The label is read before the click, while the notice is still open.
            if (secondLine)
                *secondLine = shown->findChild<QLabel *>("label_info_name")->text();
            shown->findChild<QPushButton *>(button)->click();
        },
        [&notice](ZQRecordSuccess *shown) { return shown == &notice; }, &notice);
    return notice.execMsgInfo(path);
}

void TestRecordNotice::emptyPathShowsNothing()
{
    ZQRecordSuccess notice;
    // No click is armed here, so a notice that did show would hold up the test.
    QCOMPARE(notice.execMsgInfo(QString()), 1);
    QVERIFY(!notice.isVisible());
    QVERIFY(m_opened.isEmpty());
}

void TestRecordNotice::okOpensFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("folder");

    QTest::newRow("plain") << "/Users/a/Movies/2018-11-28_11-06-55.flv"
                           << "文件名为：2018-11-28_11-06-55.flv"
                           << "/Users/a/Movies";
    QTest::newRow("blanks and specials") << "/home/a b/it's $(x) & y/rec 1.mkv"
                                         << "文件名为：rec 1.mkv"
                                         << "/home/a b/it's $(x) & y";
    // The folder must be cut at the last slash: removing the first "a.mkv" from the path would
    // damage the folder name instead.
    QTest::newRow("folder begins with file name") << "/rec/a.mkv.old/a.mkv"
                                                  << "文件名为：a.mkv"
                                                  << "/rec/a.mkv.old";
}

void TestRecordNotice::okOpensFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    QFETCH(QString, folder);
    ZQRecordSuccess notice;
    QString secondLine;
    QCOMPARE(runAndClick(notice, path, "pushButton_ok", &secondLine), 1);
    QCOMPARE(secondLine, line);
    QCOMPARE(m_opened.size(), 1);
    // Comparing local paths undoes the URL encoding of blanks and special characters.
    QCOMPARE(m_opened.first().toLocalFile(), folder);
}

void TestRecordNotice::closingOpensNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("header close") << "pushButton_close";
    QTest::newRow("关闭") << "pushButton_cancel";
}

void TestRecordNotice::closingOpensNothing()
{
    QFETCH(QString, button);
    ZQRecordSuccess notice;
    // Owns the characters that the button pointer refers to until the click has been made.
    const QByteArray name = button.toUtf8();
    QCOMPARE(runAndClick(notice, "/tmp/x/r.flv", name.constData()), 0);
    QVERIFY(m_opened.isEmpty());
}

QTEST_MAIN(TestRecordNotice)
#include "test_record_notice.moc"
