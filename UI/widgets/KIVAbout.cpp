/*
 * Runs the about box, whose text browser switches between contributors, authors and license. The
 * contributor list is JSON kept by the main window: the constructor uses what is there or starts a
 * thread to fetch it, and ShowAbout renders it once it has arrived. The other two pages are read
 * from data files, with a message naming an online copy when that fails.
 */
#include "KIVAbout.h"

#include "KIVApp.h"
#include "KIVBasic.h"
#include "RemoteTextThread.h"
#include "BPtr.h"
#include "kiv-version.h"
#include "platform.h"
#include "ui_KIVAbout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

const char *const kPatronListAddress = "https://kiv-studio.example/api/patrons.json";
const char *const kDonateAddress = "https://kiv-studio.example/contribute";
const char *const kGetInvolvedAddress = "https://kiv-studio.example/contributing-guide";
const char *const kAuthorsOnline = "https://kiv-studio.example/source/AUTHORS";
const char *const kLicenseOnline = "https://kiv-studio.example/source/COPYING";

QString LinkText(const char *address, const char *key)
{
    return QStringLiteral("&nbsp;&nbsp;<a href='%1'>%2</a>")
        .arg(QString::fromUtf8(address), LookupQText(key));
}

// The address is a dummy that gives the text its link look. ClickableLabel takes the press itself,
// so the link is not followed and the connected slot switches the page.
QString CaptionText(const char *key)
{
    return QStringLiteral("<a href='#'>%1</a>").arg(LookupQText(key));
}

} // namespace

KIVAbout::KIVAbout(QWidget *parent) : QDialog(parent), ui(new Ui::KIVAbout)
{
    // The main window that opened the box keeps the contributor list.
    main = qobject_cast<KIVBasic *>(parent);
    if (!main)
        main = KIVBasic::Get();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    ui->version->setText(QString::fromUtf8(KIVVersionString()) + QStringLiteral(" (64 bit)"));
    ui->contribute->setText(LookupQText("About.Contribute"));
    ui->donate->setText(LinkText(kDonateAddress, "About.Donate"));
    ui->getInvolved->setText(LinkText(kGetInvolvedAddress, "About.GetInvolved"));
    ui->about->setText(CaptionText("About"));
    ui->authors->setText(CaptionText("About.Authors"));
    ui->license->setText(CaptionText("About.License"));

    connect(ui->about, &ClickableLabel::clicked, this, &KIVAbout::ShowAbout);
    connect(ui->authors, &ClickableLabel::clicked, this, &KIVAbout::ShowAuthors);
    connect(ui->license, &ClickableLabel::clicked, this, &KIVAbout::ShowLicense);

    // Without a main window there is nowhere to keep the list; the captions are already connected,
    // so authors and license still work.
    if (!main)
        return;
    // Either the list is present or a fetch was started earlier, so no second one begins. If the
    // list has not arrived yet, ShowAbout leaves the browser as it is.
    if (!main->patronJson.empty() || main->patronJsonThread) {
        ShowAbout();
        return;
    }
    auto *thread = new RemoteTextThread(PatronListAddress(), "application/json");
    // Connected before ShowAbout, because slots run in the order of connection and ShowAbout reads
    // the main window's patronJson.
    connect(thread, &RemoteTextThread::Result, main, &KIVBasic::UpdatePatronJson);
    connect(thread, &RemoteTextThread::Result, this, &KIVAbout::ShowAbout);
    // The main window owns the thread, so closing this box does not end the fetch.
    main->patronJsonThread.reset(thread);
    thread->start();
}

// Defined here, where the Ui type is complete.
KIVAbout::~KIVAbout() = default;

std::string KIVAbout::PatronListAddress()
{
    const char *address = config_get_string(GetGlobalConfig(), "About", "PatronListAddress");
    // An unset and an empty setting both fall back to the built-in address.
    return address && *address ? address : kPatronListAddress;
}

bool KIVAbout::IsWebLink(const QString &link)
{
    // Strict parsing rejects malformed text instead of repairing it. The host and scheme tests
    // then drop relative paths and mailto links.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QString KIVAbout::PatronHtml(const std::string &json)
{
    // Text that is not a JSON array gives an empty array, and the result is just the heading.
    const QJsonArray patrons =
        QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();

    QString text = QStringLiteral("<h1>Top Patreon contributors:</h1>"
                                  "<p style=\"font-size:16px;\">");
    bool mainPatron = true;
    bool first = true;
    for (const QJsonValue &value : patrons) {
        const QJsonObject patron = value.toObject();
        const QString name = patron.value(QStringLiteral("name")).toString();
        const QString link = patron.value(QStringLiteral("link")).toString();
        const qint64 amount = qint64(patron.value(QStringLiteral("amount")).toDouble());

        // The first amount of 9999 or less ends the large-type paragraph for good, so the input is
        // expected with the largest amounts first. For 20000, 10000, 500 and 100, a break
        // separates the first two, the paragraph closes before 500, and a break precedes 100. A
        // missing amount counts as 0.
        if (mainPatron && amount <= 9999) {
            mainPatron = false;
            text += QStringLiteral("</p>");
        } else if (!first) {
            text += QStringLiteral("<br/>");
        }
        // Anything but a web link is shown as plain text.
        const bool anchor = IsWebLink(link);
        if (anchor)
            text += QStringLiteral("<a href=\"%1\">").arg(link.toHtmlEscaped());
        // Escaped so that markup characters in a name are displayed and not interpreted.
        text += name.toHtmlEscaped();
        if (anchor)
            text += QStringLiteral("</a>");
        first = false;
    }
    return text;
}

void KIVAbout::ShowAbout()
{
    // Also reached when a fetch ends without a list; the browser then keeps its present content.
    if (!main || main->patronJson.empty())
        return;
    ui->textBrowser->setHtml(PatronHtml(main->patronJson));
}

void KIVAbout::ShowAuthors()
{
    ShowDataFile("authors/AUTHORS", kAuthorsOnline);
}

void KIVAbout::ShowLicense()
{
    ShowDataFile("license/gplv2.txt", kLicenseOnline);
}

// Shows the file as plain text, so angle brackets in it appear literally. A file that cannot be
// found, cannot be read or is empty gives the same error message.
void KIVAbout::ShowDataFile(const char *file, const char *onlineCopy)
{
    const QString error = QStringLiteral("Error! File could not be read.\n\n \t\tGo to: ") +
                          QString::fromUtf8(onlineCopy);
    std::string path;
    if (!GetDataFilePath(file, path)) {
        ui->textBrowser->setPlainText(error);
        return;
    }
    BPtr<char> text = os_quick_read_utf8_file(path.c_str());
    // Null means the read failed; a first character of zero means the file is empty.
    if (!text || !*text)
        ui->textBrowser->setPlainText(error);
    else
        ui->textBrowser->setPlainText(QString::fromUtf8(text));
}
