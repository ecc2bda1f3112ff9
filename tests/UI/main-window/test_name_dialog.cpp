// The name prompt: length limits, trimming of blanks and tabs, cancel, the
// pre-filled, selected text, and asking again for a name that is not taken.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <cstring>

#include "KIVApp.h"
#include "NameDialog.h"
#include "kiv-test-support.h"
#include "modal-driver.h"

using kivtest::ModalDriver;

class TestNameDialog : public QObject {
    Q_OBJECT

private slots:
    void lengthLimit_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("limit");
        QTest::newRow("zero") << 0 << 170;
        QTest::newRow("negative") << -1 << 170;
        QTest::newRow("small") << 5 << 5;
        QTest::newRow("largest") << 32767 << 32767;
        QTest::newRow("too large") << 32768 << 170;
    }

    void lengthLimit()
    {
        QFETCH(int, maxLength);
        QFETCH(int, limit);
        int seen = -1;
        ModalDriver driver;
        driver.Then<NameDialog>([&](NameDialog *w) {
            seen = w->findChild<QLineEdit *>("userText")->maxLength();
            w->reject();
        });
        std::string name;
        NameDialog::AskForName(nullptr, "Title", "Text", name, QString(), maxLength);
        QCOMPARE(seen, limit);
    }

    void acceptedTextIsTrimmedOfBlanksAndTabs_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("blanks and tab") << "  My Scene\t" << "My Scene";
        QTest::newRow("inner blanks stay") << "\t a  b \t" << "a  b";
        QTest::newRow("blanks only") << "   " << "";
        QTest::newRow("other white space stays") << "\xE3\x80\x80name" << "\xE3\x80\x80name";
    }

    void acceptedTextIsTrimmedOfBlanksAndTabs()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        ModalDriver driver;
        driver.TypeName(typed);
        std::string name = "before";
        QVERIFY(NameDialog::AskForName(nullptr, "Title", "Text", name));
        QCOMPARE(QString::fromStdString(name), result);
    }

    void cancelLeavesResult()
    {
        ModalDriver driver;
        driver.Then<NameDialog>([](NameDialog *w) {
            w->findChild<QLineEdit *>("userText")->setText("typed");
            w->reject();
        });
        std::string name = "before";
        QVERIFY(!NameDialog::AskForName(nullptr, "Title", "Text", name));
        QCOMPARE(name, std::string("before"));
    }

    void formTitleTextAndSelectedInitialText()
    {
        QString title, label, selected;
        bool helpButton = true;
        ModalDriver driver;
        driver.Then<NameDialog>([&](NameDialog *w) {
            title = w->windowTitle();
            label = w->findChild<QLabel *>("label")->text();
            helpButton = w->windowFlags() & Qt::WindowContextHelpButtonHint;
            auto *edit = w->findChild<QLineEdit *>("userText");
            selected = edit->selectedText();
            QTest::keyClicks(edit, "New");
            w->accept();
        });
        std::string name;
        QVERIFY(NameDialog::AskForName(nullptr, "Rename", "Enter a name", name, "Old name"));
        QCOMPARE(title, QString("Rename"));
        QCOMPARE(label, QString("Enter a name"));
        QVERIFY(!helpButton);
        QCOMPARE(selected, QString("Old name"));
        QCOMPARE(name, std::string("New"));
    }

    void unusedNameIsAskedForAgainAfterAWarning()
    {
        QStringList checked;
        auto taken = [&](const char *name) {
            checked << name;
            return strcmp(name, "Taken") == 0;
        };
        ModalDriver driver;
        driver.TypeName(" \t").Press(QMessageBox::Ok);
        driver.TypeName("Taken").Press(QMessageBox::Ok);
        driver.TypeName("Free");
        std::string name;
        QVERIFY(NameDialog::AskForUnusedName(nullptr, "Title", "Text", name, "Old", taken));
        QVERIFY(driver.Done());
        QCOMPARE(name, std::string("Free"));
        QCOMPARE(checked, QStringList({"Taken", "Free"}));
        QCOMPARE(driver.titles, QStringList({"Title", LookupQText("NoNameEntered.Title"), "Title",
                                             LookupQText("NameExists.Title"), "Title"}));

        // Cancel after a refused name gives up.
        driver.TypeName("Taken").Press(QMessageBox::Ok).Cancel();
        QVERIFY(!NameDialog::AskForUnusedName(nullptr, "Title", "Text", name, "Old", taken));
        QVERIFY(driver.Done());
        QVERIFY(!driver.unexpected);
    }
};

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestNameDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_name_dialog.moc"
