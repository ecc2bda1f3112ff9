// The remux window against real files: a queue rewritten by stream copy on
// the worker thread (checked with ffprobe), a broken entry, the overwrite
// question, an output equal to its input, stopping a job, and the window
// going while a job runs.
#include "KIVRemux.h"
#include "RemuxQueueModel.h"
#include "RemuxWorker.h"
#include "media-files.h"
#include "modal-driver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using kivtest::ModalDriver;
using mediatest::ProbeFile;

// The tests reach the window's own queue model and worker through this class, so they read the
// state of the real job and can slow it down from inside.
class KIVRemuxTestAccess {
public:
    static RemuxQueueModel *Model(KIVRemux &w) { return w.queueModel; }
    static RemuxWorker *Worker(KIVRemux &w) { return w.worker; }
    // Every progress report of the job waits a while, so that a test can
    // act while the job is surely running.
    static void SlowDown(KIVRemux &w)
    {
        // The direct connection runs the sleep in whichever thread emits the report, so the job
        // itself is held for 20 ms each time while the test's event loop stays free. With the
        // worker as context object, the connection ends together with it.
        QObject::connect(w.worker.data(), &RemuxWorker::updateProgress, w.worker.data(),
                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
                         Qt::DirectConnection);
    }
};

namespace {

constexpr int kWaitMs = 30000;

// A row without a state gives an invalid variant, which toInt() turns into 0. The blank last row
// therefore has to be checked with isValid() and not through this helper.
RemuxEntryState State(RemuxQueueModel *model, int row)
{
    return RemuxEntryState(model->index(row, 0).data(RemuxEntryStateRole).toInt());
}

QString Output(RemuxQueueModel *model, int row)
{
    return model->index(row, 2).data().toString();
}

// Both lookups give null when nothing matches and the callers use the result at once, so the
// window must have a "buttonBox" that holds the asked button.
QPushButton *Button(KIVRemux &w, QDialogButtonBox::StandardButton which)
{
    return w.findChild<QDialogButtonBox *>("buttonBox")->button(which);
}

// Writes to the last row, which has to be the blank one. Paths given to the blank row keep their
// order: {first, broken, third} become rows 0, 1 and 2, and a new blank row follows at 3.
void Add(RemuxQueueModel *model, const QStringList &paths)
{
    model->setData(model->index(model->rowCount() - 1, 1), paths, RemuxEntryPathListRole);
}

bool StreamCopied(const QString &input, const QString &output)
{
    const mediatest::Probe before = ProbeFile(input), after = ProbeFile(output);
    // ffprobe reports one shared list of names for the MP4 family, hence contains() and not
    // equality. The codecs must match exactly, while the length may differ by less than 0.3 s.
    return after.opened && after.format.contains("mp4") && after.codecs == before.codecs &&
           qAbs(after.seconds - before.seconds) < 0.3;
}

} // namespace

class TestRemux : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void queueFollowsEdits();
    void queueOfThreeOneBroken();
    void overwriteAsksFirst_data();
    void overwriteAsksFirst();
    void outputEqualToInputIsRefused();
    void stopQuestion();
    void windowGoesOnlyAfterItsWorker();
    void automaticModeAsksBeforeOverwriting();

private:
    QTemporaryDir clips;
    // Held by pointer so that init() can replace it: the assignment deletes the previous folder
    // with its files, and no test meets the outputs of an earlier one.
    std::unique_ptr<QTemporaryDir> dir;
    // A fresh copy of a clip in the test's own folder.
    QString Copy(const QString &clip, const QString &name)
    {
        const QString path = dir->filePath(name);
        // QFile::copy refuses to overwrite, so a name may be used only once within a test.
        QFile::copy(clips.filePath(clip), path);
        return path;
    }
};

// QTest runs no test function at all when a check fails here, so a missing clip shows up once and
// not as a row of odd failures.
void TestRemux::initTestCase()
{
    QVERIFY(mediatest::MakeClip(clips.filePath("short.mkv"), 2));
    QVERIFY(mediatest::MakeClip(clips.filePath("long.mkv"), 20));
    QVERIFY(mediatest::MakeClip(clips.filePath("short.mp4"), 2));
}

void TestRemux::init()
{
    dir = std::make_unique<QTemporaryDir>();
}

void TestRemux::queueFollowsEdits()
{
    RemuxQueueModel model;
    // An empty queue still has one row, the blank one that takes the next entry.
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.index(0, 0).data(RemuxEntryStateRole).isValid());

    // The second dot shows that only the last suffix is replaced: a.b.mkv gives a.b.mp4, not
    // a.mp4.
    const QString dotted = Copy("short.mkv", "a.b.mkv");
    QVERIFY(model.setData(model.index(0, 1), dotted, Qt::EditRole));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(State(&model, 0), RemuxEntryState::Ready);
    QCOMPARE(Output(&model, 0), dir->filePath("a.b.mp4"));

    // Typed text that names no file, then no text at all.
    QVERIFY(model.setData(model.index(0, 1), dotted + "x", Qt::EditRole));
    // A wrong path keeps its row and is marked by state and icon. Emptying the text removes the
    // row, so the count drops from 2 to 1 although setData() answers false.
    QCOMPARE(State(&model, 0), RemuxEntryState::InvalidPath);
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isNull());
    QVERIFY(!model.setData(model.index(0, 1), QString(), Qt::EditRole));
    QCOMPARE(model.rowCount(), 1);

    // Three files chosen in an entry's cell: the first replaces it, the
    // others go before it; one file chosen is inserted before it.
    const QString a = Copy("short.mkv", "a.mkv"), b = Copy("short.mkv", "b.mkv"),
                  c = Copy("short.mkv", "c.mkv"), d = Copy("short.mkv", "d.mkv");
    Add(&model, {d});
    // The rows go from d to b, c, a. Row 2 is then a, so the single file chosen there lands before
    // it: b, c, d, a.
    QVERIFY(model.setData(model.index(0, 1), QStringList{a, b, c}, RemuxEntryPathListRole));
    QVERIFY(model.setData(model.index(2, 1), QStringList{d}, RemuxEntryPathListRole));
    QStringList inputs;
    for (int row = 0; row < model.rowCount() - 1; ++row)
        inputs << model.index(row, 1).data().toString();
    QCOMPARE(inputs, (QStringList{b, c, d, a}));

    // The output cell takes no editor but for a ready entry.
    QVERIFY(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(model.rowCount() - 1, 2)) & Qt::ItemIsEditable));
}

void TestRemux::queueOfThreeOneBroken()
{
    const QString first = Copy("short.mkv", "first.mkv");
    const QString broken = dir->filePath("broken.mkv");
    mediatest::MakeBrokenFile(broken);
    const QString third = Copy("short.mkv", "third.mkv");

    KIVRemux window(dir->path().toUtf8().constData());
    window.show();
    RemuxQueueModel *model = KIVRemuxTestAccess::Model(window);
    Add(model, {first, broken, third});
    QCOMPARE(model->rowCount(), 4);
    QVERIFY(Button(window, QDialogButtonBox::Ok)->isEnabled());

    QList<int> progress;
    auto *bar = window.findChild<QProgressBar *>("progressBar");
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) { progress << value; });
    QString finalText;
    // The answers are set up before the click, because a message box runs its own event loop and
    // would otherwise wait for a user.
    ModalDriver modals;
    modals.Then<QMessageBox>([&](QMessageBox *box) {
        finalText = box->text();
        box->accept();
    });
    Button(window, QDialogButtonBox::Ok)->click();
    QVERIFY(bar->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(modals.Done(), kWaitMs);

    QCOMPARE(finalText, QString("Remux.FinishedError"));
    // A single title proves that no overwrite question came first, as none of the outputs existed
    // yet.
    QCOMPARE(modals.titles, QStringList{"Remux.FinishedTitle"});
    QCOMPARE(State(model, 0), RemuxEntryState::Complete);
    // The failure in the middle must not end the run: the entry after it still completes.
    QCOMPARE(State(model, 1), RemuxEntryState::Error);
    QCOMPARE(State(model, 2), RemuxEntryState::Complete);
    QVERIFY(StreamCopied(first, dir->filePath("first.mp4")));
    QVERIFY(StreamCopied(third, dir->filePath("third.mp4")));
    QVERIFY(!QFile::exists(dir->filePath("broken.mp4")));
    QVERIFY(progress.contains(1000));
    // 1000 is the full bar. A value strictly between 0 and 1000 shows that it moved during the run
    // and did not just jump to the end.
    QVERIFY(std::any_of(progress.begin(), progress.end(), [](int v) { return v > 0 && v < 1000; }));

    // Back to editing: the trailing row returns, the finished ones can go.
    QCOMPARE(model->rowCount(), 4);
    QVERIFY(Button(window, QDialogButtonBox::Reset)->isEnabled());
    Button(window, QDialogButtonBox::Reset)->click();
    // Two completed rows leave, 4 - 2 = 2: the failed entry, now at row 0, and the blank row.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(State(model, 0), RemuxEntryState::Error);
}

void TestRemux::overwriteAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("declined") << false;
    QTest::newRow("confirmed") << true;
}

void TestRemux::overwriteAsksFirst()
{
    QFETCH(bool, confirm);
    const QString input = Copy("short.mkv", "take.mkv");
    const QString output = dir->filePath("take.mp4");
    // The file in the way is junk of 4096 bytes: an unchanged size proves that declining left it
    // alone, and a good probe proves that confirming replaced it.
    mediatest::MakeBrokenFile(output);

    KIVRemux window(dir->path().toUtf8().constData());
    window.show();
    RemuxQueueModel *model = KIVRemuxTestAccess::Model(window);
    Add(model, {input});
    QString question;
    ModalDriver modals;
    modals.Then<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // Only a confirmed run reaches the closing notice. Expecting it after a refusal would leave
    // Done() false until the timeout.
    if (confirm)
        modals.Press(QMessageBox::Ok);
    Button(window, QDialogButtonBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(modals.Done(), kWaitMs);
    // The question shows the path with symbolic links resolved, so the plain path would not match
    // where the temporary folder lies behind a link.
    QVERIFY2(question.contains(QFileInfo(output).canonicalFilePath()), qPrintable(question));

    if (!confirm) {
        QCOMPARE(State(model, 0), RemuxEntryState::Ready);
        QCOMPARE(QFileInfo(output).size(), 4096);
    } else {
        QCOMPARE(State(model, 0), RemuxEntryState::Complete);
        QVERIFY(StreamCopied(input, output));
    }
}

void TestRemux::outputEqualToInputIsRefused()
{
    const QString input = Copy("short.mp4", "same.mp4");
    // The bytes are read and the file closed before the window exists, so the last check compares
    // with the untouched input.
    const QByteArray before = [&] {
        QFile file(input);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    KIVRemux window(dir->path().toUtf8().constData());
    window.show();
    RemuxQueueModel *model = KIVRemuxTestAccess::Model(window);
    Add(model, {input});
    QCOMPARE(Output(model, 0), input);
    // No overwrite question for the input itself: the job refuses it.
    ModalDriver modals;
    modals.Press(QMessageBox::Ok);
    Button(window, QDialogButtonBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(modals.Done(), kWaitMs);
    QCOMPARE(modals.titles, QStringList{"Remux.FinishedTitle"});
    QCOMPARE(State(model, 0), RemuxEntryState::Error);
    QFile file(input);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestRemux::stopQuestion()
{
    const QString longInput = Copy("long.mkv", "long.mkv");
    const QString next = Copy("short.mkv", "next.mkv");
    KIVRemux window(dir->path().toUtf8().constData());
    window.show();
    KIVRemuxTestAccess::SlowDown(window);
    RemuxQueueModel *model = KIVRemuxTestAccess::Model(window);
    Add(model, {longInput, next});

    ModalDriver modals;
    // The answers are used in order: No for the first close(), Yes for the second, Ok for the
    // notice at the end of the run.
    modals.Press(QMessageBox::No).Press(QMessageBox::Yes).Press(QMessageBox::Ok);
    Button(window, QDialogButtonBox::Ok)->click();
    QTRY_COMPARE(State(model, 0), RemuxEntryState::InProgress);
    // A value above 0 means that the job has already reported progress, so close() meets real work
    // and not a job about to start.
    QTRY_VERIFY(window.findChild<QProgressBar *>("progressBar")->value() > 0);

    // Declined: the job goes on and the window stays.
    window.close();
    // The question is answered inside close(), so its outcome can be checked without waiting.
    QVERIFY(window.isVisible());
    QCOMPARE(State(model, 0), RemuxEntryState::InProgress);
    // Confirmed: this job ends as failed without a partial file, and the
    // run goes on with the next entry.
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(modals.Done(), kWaitMs);
    QCOMPARE(modals.titles, (QStringList{"Remux.ExitUnfinishedTitle", "Remux.ExitUnfinishedTitle",
                                         "Remux.FinishedTitle"}));
    QCOMPARE(State(model, 0), RemuxEntryState::Error);
    QCOMPARE(State(model, 1), RemuxEntryState::Complete);
    QVERIFY(!QFile::exists(dir->filePath("long.mp4")));
    QVERIFY(StreamCopied(next, dir->filePath("next.mp4")));
}

void TestRemux::windowGoesOnlyAfterItsWorker()
{
    const QString input = Copy("long.mkv", "going.mkv");
    // On the heap, because the test itself deletes the window in the middle of the job.
    auto *window = new KIVRemux(dir->path().toUtf8().constData());
    window->show();
    KIVRemuxTestAccess::SlowDown(*window);
    // The guarded pointer turns null when the worker is destroyed, which can still be checked
    // after the window is gone.
    QPointer<RemuxWorker> worker = KIVRemuxTestAccess::Worker(*window);
    RemuxQueueModel *model = KIVRemuxTestAccess::Model(*window);
    Add(model, {input});
    ModalDriver modals;
    modals.Press(QMessageBox::Yes);
    Button(*window, QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(window->findChild<QProgressBar *>("progressBar")->value() > 0);

    delete window; // asks, stops the job and joins its thread
    // No wait here or for the file: the destructor returns only after the answer and the end of
    // the job. The worker object may go later through the event loop, so that check does wait.
    QVERIFY(modals.Done());
    QCOMPARE(modals.titles, QStringList{"Remux.ExitUnfinishedTitle"});
    QVERIFY(!QFile::exists(dir->filePath("going.mp4")));
    QTRY_VERIFY(!worker);
}

void TestRemux::automaticModeAsksBeforeOverwriting()
{
    const QString input = Copy("short.mkv", "auto.mkv");
    const QString output = dir->filePath("auto.mp4");
    mediatest::MakeBrokenFile(output);
    QPointer<KIVRemux> window = new KIVRemux(dir->path().toUtf8().constData(), nullptr, true);
    window->show();
    ModalDriver modals;
    modals.Press(QMessageBox::No);
    window->AutoRemux(input, output);
    // AutoRemux() has asked and been answered by the time it returns. Only the closing of the
    // window is left to the event loop.
    QVERIFY(modals.Done());
    QCOMPARE(modals.titles, QStringList{"Remux.FileExistsTitle"});
    QTRY_VERIFY(!window); // closed and gone without rewriting
    QCOMPARE(QFileInfo(output).size(), 4096);
}

QTEST_MAIN(TestRemux)
#include "test_remux.moc"
