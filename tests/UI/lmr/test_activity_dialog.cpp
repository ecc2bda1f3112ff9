#include <QSignalSpy>
#include <QTest>

#include <QTextDocument>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRadioButton>
#include <QUrlQuery>
#include <QTimer>

#include "ZQActivityHost.h"
#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "StreamCredentials.h"
#include "ZQResolveJson.h"
#include "ZQVideoSettings.h"
#include "kiv-test-support.h"
#include "fake-http-server.h"
#include "platform-standin.h"

namespace {

// Rows are compared as whole strings, so the leading space counts.
const char *const kNoActivity = " 尚无可用活动或者可用活动都已结束";
const char *const kUnreachable = "网络或服务器异常，请稍后重试";

// The main window as the dialog sees it: a profile folder of its own and a
// record of the calls made.
class FakeHost : public ZQActivityHost {
public:
    // The folder has to exist already, since basic.ini is created inside it; init makes it first.
    explicit FakeHost(const QString &folder)
        : folder(folder)
        , basic(config_create(QDir(folder).filePath("basic.ini").toUtf8().constData()))
    {
    }
    // The host owns the config, so a dialog that still uses the pointer must be gone by now. The
    // dialogs are locals of the test functions and end before cleanup runs.
    ~FakeHost() override { config_close(basic); }

    config_t *profileConfig() override { return basic; }
    // The dialog has to get along without a global config in these tests.
    config_t *globalConfig() override { return nullptr; }
    QString profileFilePath(const QString &fileName) override
    {
        // An empty string stands for a path that cannot be formed; unformablePathsSkipFiles
        // switches to it.
        return pathsFormable ? QDir(folder).filePath(fileName) : QString();
    }
    // Each call appends its own name, so one list comparison checks both which calls were made and
    // their order.
    void loadService() override { calls << "loadService"; }
    void resetOutputs() override { calls << "resetOutputs"; }
    void resetVideo() override { calls << "resetVideo"; }
    void saveProject() override { calls << "saveProject"; }

    QString folder;
    config_t *basic;
    bool pathsFormable = true;
    QStringList calls;
};

// A missing file and a file that is not a JSON object both give an empty object, so the caller's
// comparison of a value fails instead of the read.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Reads the member through ZQResolveJson, not through Qt's parser as readJson does.
QString field(const QString &json, const char *key)
{
    return Singleton<ZQResolveJson>::Instance().getString(json, key);
}

} // namespace

class TestActivityDialog : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once before everything else, and init and cleanup around each test
    // function, for tables around each row.
    void initTestCase();
    void init();
    void cleanup();

    void listsActivitiesWithFinishedHidden();
    void reselectsRememberedActivity();
    void okWritesTargetAndPreset();
    void replacedFileKeepsNoKeyInBackup();
    // A slot whose name ends in _data fills the table for the slot of the same name without the
    // ending, which then runs once per row.
    void failedRequestKeepsRememberedActivity_data();
    void failedRequestKeepsRememberedActivity();
    void answers_data();
    void answers();
    void okTakesTargetFromActivityMembers_data();
    void okTakesTargetFromActivityMembers();
    void toolTipShowsNameAsTyped_data();
    void toolTipShowsNameAsTyped();
    void storedPreset_data();
    void storedPreset();
    void missingServiceFileShowsSlash();
    void unformablePathsSkipFiles();
    void splitAddress_data();
    void splitAddress();

private:
    QString login();
    // The caller owns the returned dialog. Tests that do not need the activity list pass an empty
    // token.
    ZQVideoSettings *open(const QString &token, const QString &currentJson = QString());

    std::unique_ptr<PlatformStandIn> m_standIn;
    // Must outlive m_host, whose config file lies inside this folder. Declared before it, it is
    // also destroyed after it.
    std::unique_ptr<kivtest::TempHome> m_home;
    std::unique_ptr<FakeHost> m_host;
    // Kept from test to test, so one successful login serves the whole run.
    QString m_token;
    bool m_storeWorks = false;
};

void TestActivityDialog::initTestCase()
{
    // The process id in the name keeps the entries of two runs at the same time apart.
    ZQCredentialStore::setServiceName(
        QString("kiv-test-activity-%1").arg(QCoreApplication::applicationPid()));
    StreamCredentials::setServiceName(
        QString("kiv-test-activity-stream-%1").arg(QCoreApplication::applicationPid()));
    // The account has to match the name and password that login posts.
    m_standIn = std::make_unique<PlatformStandIn>(QStringList { "--account", "alice:pw" });
    QVERIFY2(m_standIn->isRunning(), "platform stand-in did not start");
}

void TestActivityDialog::init()
{
    m_home = std::make_unique<kivtest::TempHome>();
    // Set again for each test, because failedRequestKeepsRememberedActivity points the address at
    // a server of its own.
    gConfig.setConfigStr("Platform", "platformAddress", m_standIn->base());
    QDir(m_home->path()).mkpath("profile");
    m_host = std::make_unique<FakeHost>(m_home->path() + "/profile");
    // After a failed login the token is still empty, so the next test tries again, and the check
    // below stops each test that has none.
    if (m_token.isEmpty())
        m_token = login();
    QVERIFY(!m_token.isEmpty());
    // Without a store the tests still run and leave out just the key checks;
    // replacedFileKeepsNoKeyInBackup is skipped as a whole.
    m_storeWorks = ZQCredentialStore::isAvailable();
    if (!m_storeWorks)
        qWarning("credential store not reachable: stream key checks are skipped");
}

void TestActivityDialog::cleanup()
{
    // Entries are filed under the profile folder, so this needs m_host and has to come before the
    // reset.
    if (m_storeWorks)
        ZQCredentialStore::storeStreamKey(m_host->folder, QString());
    // The host closes its config before the folder around it goes.
    m_host.reset();
    m_home.reset();
}

// Waits for the answer in a local event loop, so it can be called like a plain function. A
// timeout, an error answer or a body without a token all come out as an empty string, which init
// checks for.
QString TestActivityDialog::login()
{
    QNetworkAccessManager manager;
    // The path is appended without a slash, so base() has to end in one.
    QNetworkRequest request(QUrl(m_standIn->base() + "api/agent/token"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply *reply = manager.post(request, QByteArray("name=alice&password=pw"));
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait to 30 seconds. With the loop as context object the call is dropped once the
    // loop is destroyed, so a quick answer leaves no late quit behind.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const QString token = QJsonDocument::fromJson(reply->readAll()).object().value("token").toString();
    reply->deleteLater();
    return token;
}

ZQVideoSettings *TestActivityDialog::open(const QString &token, const QString &currentJson)
{
    auto *dialog = new ZQVideoSettings(m_host.get(), token, currentJson);
    // The tests hold the dialog in a unique_ptr and question it after it has closed. Deleting
    // itself on close would leave them a dangling pointer and a second delete.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Child widgets report isVisible() as false while their window is hidden, so without this the
    // visibility checks would say nothing.
    dialog->show();
    return dialog;
}

void TestActivityDialog::listsActivitiesWithFinishedHidden()
{
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    // The list arrives over the network. The count of two is the sign that the answer has been
    // taken in, so the checks on rows and address have to follow it.
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 30000);
    QCOMPARE(combo->itemText(0), QString(" 直播中 | 演示直播"));
    QCOMPARE(combo->itemText(1), QString(" 未开始 | 下周预告"));
    // The row carries the progress mark before the name, the tool tip the name alone.
    QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(), QString("下周预告"));
    QVERIFY(combo->isEnabled());
    const QString address = dialog->findChild<QLineEdit *>("lineEdit_rtmp")->text();
    // Only both ends are compared; the host between them is left open.
    QVERIFY2(address.startsWith("rtmp://") && address.endsWith("/live/stream-1001"), qPrintable(address));
    QVERIFY(!dialog->findChild<QCheckBox *>("checkBox_enableUser")->isVisible());
    QVERIFY(!dialog->findChild<QWidget *>("widget_rtmp")->isVisible());
    QCOMPARE(dialog->height(), 315);
    // Qt::ReturnByValue picks the overload that returns a copy; a null pixmap would mean that the
    // label has no picture.
    QVERIFY(!dialog->findChild<QLabel *>("label_7")->pixmap(Qt::ReturnByValue).isNull());
}

void TestActivityDialog::reselectsRememberedActivity()
{
    // The name given here is not that of the listed row, so the selection can only come from the
    // id.
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token, R"({"id":"1002","name":"x"})"));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 30000);
    QCOMPARE(combo->currentIndex(), 1);
    QVERIFY(dialog->findChild<QLineEdit *>("lineEdit_rtmp")->text().endsWith("/live/stream-1002"));
}

void TestActivityDialog::okWritesTargetAndPreset()
{
    const QString encoderPath = m_host->profileFilePath("streamEncoder.json");
    {
        // An encoder file from before: its bitrate has to be replaced, while the profile, which no
        // preset sets here, has to survive. The inner block closes the file before the dialog
        // opens.
        QFile file(encoderPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"bitrate": 5000, "profile": "main"})");
    }
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token));
    // The spy has to be in place before OK, since it records only signals sent after it was made.
    QSignalSpy handedOver(dialog.get(), &ZQVideoSettings::selectCurrentJson);
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 30000);
    combo->setCurrentIndex(1);
    // The second of the two "超清(1080p)" presets.
    dialog->findChild<QRadioButton *>("radioButtonSH2")->click();
    // Taken before OK, as the reference for the server and for the reopened dialog below.
    const QString address = dialog->findChild<QLineEdit *>("lineEdit_rtmp")->text();
    // The slot is called by name through the meta object, so renaming it breaks this at run time
    // and not at compile time.
    QMetaObject::invokeMethod(dialog.get(), "on_pushButton_ok_clicked");

    QCOMPARE(handedOver.size(), 1);
    const QString chosen = handedOver.first().first().toString();
    QCOMPARE(field(chosen, "id"), QString("1002"));
    // The settings file keeps the activity's id and name, never its key.
    const QString stored = gConfig.getConfigStr("Activity", "currentJson");
    QCOMPARE(field(stored, "id"), QString("1002"));
    QCOMPARE(field(stored, "name"), field(chosen, "name"));
    // Covers the member name as well as a value such as stream-1002.
    QVERIFY2(!stored.contains("stream"), qPrintable(stored));
    QCOMPARE(gConfig.getConfigStr("Activity", "currentIndex"), QString("1"));
    // The number of the preset, the same pairing as the row "2" in storedPreset_data.
    QCOMPARE(gConfig.getConfigStr("VideoOutPutType", "videoType"), QString("2"));
    QCOMPARE(gConfig.getConfigStr("VideoOutPutType", "enableUser"), QString("false"));

    const QJsonObject service = readJson(m_host->profileFilePath("service.json"));
    QCOMPARE(service.value("type").toString(), QString("rtmp_custom"));
    const QJsonObject settings = service.value("settings").toObject();
    // The server is the address up to its last slash; the rest, stream-1002, is the key and
    // belongs in the credential store.
    QCOMPARE(settings.value("server").toString(), address.left(address.lastIndexOf('/')));
    QVERIFY(settings.value("server").toString().endsWith("/live"));
    // Searches the whole file, so the key may not turn up under another member either.
    QVERIFY2(!QJsonDocument(service).toJson().contains("stream-1002"), "stream key in the file");
    if (m_storeWorks)
        QCOMPARE(ZQCredentialStore::readStreamKey(m_host->folder), QString("stream-1002"));

    // Opens the file a second time instead of asking m_host->basic, so the checks see what reached
    // the disk and not just values held in memory.
    config_t *basic = nullptr;
    QCOMPARE(config_open(&basic, m_host->profileFilePath("basic.ini").toUtf8().constData(),
                 CONFIG_OPEN_EXISTING),
        CONFIG_SUCCESS);
    // QCOMPARE wants the same type on both sides, hence the casts.
    QCOMPARE(config_get_uint(basic, "Video", "BaseCX"), uint64_t(1920));
    QCOMPARE(config_get_uint(basic, "Video", "BaseCY"), uint64_t(1080));
    QCOMPARE(config_get_uint(basic, "Video", "OutputCX"), uint64_t(1920));
    QCOMPARE(config_get_uint(basic, "Video", "OutputCY"), uint64_t(1080));
    QCOMPARE(QString(config_get_string(basic, "Video", "FPSCommon")), QString("30"));
    QCOMPARE(QString(config_get_string(basic, "SimpleOutput", "VBitrate")), QString("1800"));
    QCOMPARE(QString(config_get_string(basic, "Output", "Mode")), QString("Advanced"));
    config_close(basic);

    const QJsonObject encoder = readJson(encoderPath);
    QCOMPARE(encoder.value("bitrate").toInt(), 1800);
    QCOMPARE(encoder.value("keyint_sec").toInt(), 2);
    QCOMPARE(encoder.value("preset").toString(), QString("ultrafast"));
    QCOMPARE(encoder.value("rate_control").toString(), QString("CBR"));
    // Still the value written at the start: the preset is merged into the file, not put in its
    // place.
    QCOMPARE(encoder.value("profile").toString(), QString("main"));

    // The inner parentheses keep the macro from taking the commas of the list as its own
    // arguments.
    QCOMPARE(m_host->calls,
        (QStringList { "loadService", "resetOutputs", "resetVideo", "saveProject" }));
    QVERIFY(!dialog->isVisible());

    // Opening again shows the stored target, the key coming from the store.
    if (m_storeWorks) {
        std::unique_ptr<ZQVideoSettings> again(open(QString()));
        QCOMPARE(again->findChild<QLineEdit *>("lineEdit_rtmp")->text(), address);
    }
}

// A key left in clear by a time without a store goes with the file it was in:
// the backup that file becomes does not keep it.
void TestActivityDialog::replacedFileKeepsNoKeyInBackup()
{
    if (!m_storeWorks)
        QSKIP("no credential store on this session bus");
    const QString path = m_host->profileFilePath("service.json");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The two raw strings join into one JSON object.
        file.write(R"({"type": "rtmp_custom", "settings": {"server": "rtmp://old/live",)"
                   R"( "key": "old-key-in-clear"}})");
    }
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 30000);
    QMetaObject::invokeMethod(dialog.get(), "on_pushButton_ok_clicked");

    QFile backup(path + ".bak");
    QVERIFY(backup.open(QIODevice::ReadOnly));
    const QByteArray kept = backup.readAll();
    // Proves that the backup is the old file, so the missing key below is not just the sign of a
    // different or empty file.
    QVERIFY(kept.contains("rtmp://old/live"));
    QVERIFY(!kept.contains("old-key-in-clear"));
}

void TestActivityDialog::failedRequestKeepsRememberedActivity_data()
{
    QTest::addColumn<int>("status"); // 0: the connection is reset
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown"); // empty: the dialog closes for a new login

    QTest::newRow("401 rejected token") << 401 << QByteArray(R"({"message":"Unauthorized"})")
                                        << QString();
    // The body is a valid empty list, which would make the dialog forget the activity if it came
    // with success (see answers_data). The status has to be judged before the body.
    QTest::newRow("500") << 500 << QByteArray(R"({"items":[]})") << kUnreachable;
    QTest::newRow("503 without body") << 503 << QByteArray() << kUnreachable;
    QTest::newRow("reset") << 0 << QByteArray() << kUnreachable;
    // A success status is not enough: a body that cannot be read as the expected JSON counts as a
    // failure too.
    QTest::newRow("200, not JSON") << 200 << QByteArray("<html>busy</html>") << kUnreachable;
}

void TestActivityDialog::failedRequestKeepsRememberedActivity()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    // The handler refers to the fetched values by reference. They are declared before the server
    // and so outlive it.
    FakeHttpServer server([&](const FakeRequest &) {
        FakeAnswer reply;
        reply.status = status;
        reply.reason = "Status";
        reply.body = answer;
        reply.reset = status == 0;
        return reply;
    });
    // Has to come before open, because the dialog sends its request on opening.
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    const QString remembered = R"({"id":"1001"})";
    gConfig.setConfigStr("Activity", "currentJson", remembered);
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token, remembered));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    // A rejected token closes the dialog without listing anything. The remaining checks need an
    // open dialog, so this case ends here.
    if (shown.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 30000);
        QVERIFY(dialog->loginWasRejected());
        QCOMPARE(combo->count(), 0);
        QCOMPARE(gConfig.getConfigStr("Activity", "currentJson"), remembered);
        return;
    }
    // The single row is the error text itself, shown in a disabled box.
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 1, 30000);
    QCOMPARE(combo->itemText(0), shown);
    QVERIFY(!combo->isEnabled());
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->loginWasRejected());
    QCOMPARE(gConfig.getConfigStr("Activity", "currentJson"), remembered);

    // OK with no list loaded hands on the activity the dialog was opened with and leaves the
    // stored one as it was.
    QSignalSpy handedOver(dialog.get(), &ZQVideoSettings::selectCurrentJson);
    QMetaObject::invokeMethod(dialog.get(), "on_pushButton_ok_clicked");
    QCOMPARE(handedOver.first().first().toString(), remembered);
    QCOMPARE(gConfig.getConfigStr("Activity", "currentJson"), remembered);
}

void TestActivityDialog::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("rows");
    // Whether the stored activity is gone afterwards. Only a valid answer with an empty list may
    // do that.
    QTest::addColumn<bool>("forgets");

    const QByteArray finished = R"({"id":"9","name":"old","progress":"Finished"})";
    QTest::newRow("empty items forget") << QByteArray(R"({"items":[]})")
                                        << QStringList { kNoActivity } << true;
    // An empty body is what a failed request leaves.
    QTest::newRow("failed request keeps") << QByteArray() << QStringList { kUnreachable } << false;
    QTest::newRow("error answer keeps") << QByteArray(R"({"message":"Unauthorized"})")
                                        << QStringList { kUnreachable } << false;
    // The list was not empty, so neither the text for no activity appears nor is the stored
    // activity dropped.
    QTest::newRow("only finished lists nothing")
        << QByteArray("{\"items\":[" + finished + "]}") << QStringList {} << false;
    // A progress value outside the known ones gives the bare name, without mark and separator.
    QTest::newRow("unknown progress without mark")
        << QByteArray(R"({"items":[{"id":"5","name":"n","progress":"Other"}]})")
        << QStringList { "n" } << false;
    QTest::newRow("reordering controls dropped from names")
        << QString(R"({"items":[{"id":"5","name":"\u202Egnp.exe\u2066x\u2069","progress":"Other"}]})")
               .toUtf8()
        << QStringList { "gnp.exex" } << false;
}

void TestActivityDialog::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, rows);
    QFETCH(bool, forgets);
    gConfig.setConfigStr("Activity", "currentJson", R"({"id":"1"})");
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    // Let the request of the opening finish first.
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 30000);
    combo->clear();
    // Written again so that the check starts from a known value, whatever the opening and the
    // clearing did to it.
    gConfig.setConfigStr("Activity", "currentJson", R"({"id":"1"})");
    dialog->flushActivity(answer);
    // Read without waiting: flushActivity has to fill the box before it returns.
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, rows);
    QCOMPARE(gConfig.getConfigStr("Activity", "currentJson").isEmpty(), forgets);
}

void TestActivityDialog::okTakesTargetFromActivityMembers_data()
{
    QTest::addColumn<QString>("stream");
    QTest::newRow("plain") << "stream-7";
    QTest::newRow("slash in stream") << "abc/def?sign=x/y";
}

void TestActivityDialog::okTakesTargetFromActivityMembers()
{
    QFETCH(QString, stream);
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 30000);
    const QJsonObject activity { { "id", "7" }, { "name", "n" }, { "progress", "OnGoing" },
        { "pushDomain", "push.example" }, { "app", "live" }, { "stream", stream } };
    dialog->flushActivity(
        QJsonDocument(QJsonObject { { "items", QJsonArray { activity } } }).toJson());
    QCOMPARE(dialog->findChild<QLineEdit *>("lineEdit_rtmp")->text(),
        "rtmp://push.example/live/" + stream);
    QMetaObject::invokeMethod(dialog.get(), "on_pushButton_ok_clicked");

    const QJsonObject settings
        = readJson(m_host->profileFilePath("service.json")).value("settings").toObject();
    QCOMPARE(settings.value("server").toString(), QString("rtmp://push.example/live"));
    if (m_storeWorks)
        QCOMPARE(ZQCredentialStore::readStreamKey(m_host->folder), stream);
}

void TestActivityDialog::toolTipShowsNameAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "下周预告";
    QTest::newRow("image tag") << "<img src=\"file:///tmp/x.png\">活动";
    QTest::newRow("bold") << "<b>big</b> & small";
    // Has to appear with the entity spelled out, not as "a < b".
    QTest::newRow("entity") << "a &lt; b";
}

void TestActivityDialog::toolTipShowsNameAsTyped()
{
    QFETCH(QString, name);
    std::unique_ptr<ZQVideoSettings> dialog(open(m_token));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 30000);
    const QJsonObject activity { { "id", "7" }, { "name", name }, { "progress", "Other" } };
    // The two rows of the opening are still there; the new activity at row 0 shows that an answer
    // replaces the list.
    dialog->flushActivity(
        QJsonDocument(QJsonObject { { "items", QJsonArray { activity } } }).toJson());
    // What a tool tip label shows of the text.
    const QString tip = combo->itemData(0, Qt::ToolTipRole).toString();
    QString shown = tip;
    // A tool tip takes its text as rich or plain by this same test. Rich text is rendered first,
    // so the comparison is with what a reader sees and not with the escaped source.
    if (Qt::mightBeRichText(tip)) {
        QTextDocument document;
        document.setHtml(tip);
        shown = document.toPlainText();
        QVERIFY(!tip.contains("<img"));
    }
    QCOMPARE(shown, name);
}

void TestActivityDialog::storedPreset_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("after");
    // Zero, a number past the presets and an empty value all fall back to radioButtonH, and the
    // stored value is corrected to 3.
    QTest::newRow("0") << "0" << "radioButtonH" << "3";
    QTest::newRow("5") << "5" << "radioButtonH" << "3";
    QTest::newRow("empty") << "" << "radioButtonH" << "3";
    QTest::newRow("1") << "1" << "radioButtonSH" << "1";
    QTest::newRow("2") << "2" << "radioButtonSH2" << "2";
    QTest::newRow("4") << "4" << "radioButtonL" << "4";
}

void TestActivityDialog::storedPreset()
{
    QFETCH(QString, stored);
    QFETCH(QString, button);
    QFETCH(QString, after);
    gConfig.setConfigStr("VideoOutPutType", "videoType", stored);
    std::unique_ptr<ZQVideoSettings> dialog(open(QString()));
    QVERIFY(dialog->findChild<QRadioButton *>(button)->isChecked());
    // The correction is made on opening; OK is not pressed here.
    QCOMPARE(gConfig.getConfigStr("VideoOutPutType", "videoType"), after);
    QCOMPARE(gConfig.getConfigStr("VideoOutPutType", "enableUser"), QString("false"));
}

void TestActivityDialog::missingServiceFileShowsSlash()
{
    std::unique_ptr<ZQVideoSettings> dialog(open(QString()));
    // Server and key are both empty, so only the slash that joins them is left.
    QCOMPARE(dialog->findChild<QLineEdit *>("lineEdit_rtmp")->text(), QString("/"));
}

void TestActivityDialog::unformablePathsSkipFiles()
{
    // Set before the dialog opens, so it gets no path at any time.
    m_host->pathsFormable = false;
    std::unique_ptr<ZQVideoSettings> dialog(open(QString()));
    QMetaObject::invokeMethod(dialog.get(), "on_pushButton_ok_clicked");
    // Builds the path from the folder directly, because profileFilePath now returns nothing.
    QVERIFY(!QFile::exists(QDir(m_host->folder).filePath("service.json")));
    QVERIFY(!QFile::exists(QDir(m_host->folder).filePath("streamEncoder.json")));
    // loadService is missing because no service file was written for it to load; the other steps
    // go on.
    QCOMPARE(m_host->calls, (QStringList { "resetOutputs", "resetVideo", "saveProject" }));
    // The config is reached through its pointer, not through a path, so the preset still lands in
    // it.
    QCOMPARE(QString(config_get_string(m_host->basic, "Video", "FPSCommon")), QString("25"));
}

void TestActivityDialog::splitAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("key");
    QTest::newRow("activity") << "rtmp://h.example/live/s-1" << "rtmp://h.example/live" << "s-1";
    // Without a slash there is nothing to cut, and both parts are the whole text.
    QTest::newRow("no slash") << "abc" << "abc" << "abc";
    QTest::newRow("empty") << "" << "" << "";
    // The cut is at the last slash, so nothing is left for the key.
    QTest::newRow("trailing slash") << "rtmp://h/live/" << "rtmp://h/live" << "";
}

void TestActivityDialog::splitAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, server);
    QFETCH(QString, key);
    QString s, k;
    ZQVideoSettings::splitRtmpAddress(address, &s, &k);
    QCOMPARE(s, server);
    QCOMPARE(k, key);
}

QTEST_MAIN(TestActivityDialog)
#include "test_activity_dialog.moc"
