// Linked into every test: a style sheet Qt cannot parse fails the running test, since the
// widget then silently loses the look it was meant to have.
#include <QCoreApplication>
#include <QThread>
#include <QtTest/QtTest>

namespace {

QtMessageHandler testLogHandler = nullptr;

bool IsStyleSheetWarning(QtMsgType type, const QString &message)
{
    if (type != QtWarningMsg)
        return false;
    // The parser's own complaints ("QCssParser::parseColorValue: ...") and the style's
    // "Could not parse stylesheet of object ..." / "... application stylesheet".
    return message.startsWith(QLatin1String("QCssParser::")) ||
           (message.contains(QLatin1String("Could not parse")) &&
            message.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive));
}

void FailOnStyleSheetWarning(QtMsgType type, const QMessageLogContext &context,
                             const QString &message)
{
    testLogHandler(type, context, message);
    if (IsStyleSheetWarning(type, message) && QTest::currentTestFunction() &&
        QThread::currentThread() == qApp->thread())
        QTest::qFail(qPrintable(QStringLiteral("Qt could not parse a style sheet: ") + message),
                     context.file ? context.file : __FILE__, context.line);
}

// QtTest installs its log's message handler when the run starts, after the application object
// exists; the check goes on top of it at the first event seen inside a test function.
class StyleSheetWarningCheck : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *) override
    {
        if (!testLogHandler && QTest::currentTestFunction()) {
            testLogHandler = qInstallMessageHandler(FailOnStyleSheetWarning);
            qApp->removeEventFilter(this);
        }
        return false;
    }
};

void InstallStyleSheetWarningCheck()
{
    qApp->installEventFilter(new StyleSheetWarningCheck(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallStyleSheetWarningCheck)
