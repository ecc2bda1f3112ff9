/*
 * Fetches a JSON description of the newest version and shows a modal notice if it is newer than
 * the built-in one. Control runs from init() through the network reply to readMeta in the
 * background, then to showMeta and initInfo, which touch widgets and so belong to the GUI thread.
 * The description is cleaned of reordering controls and of links other than web links before
 * exec() shows it. The update address is stored as received and checked only when the user clicks
 * the start button.
 */
#include "UpdateUi.h"

#include <QDesktopServices>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <tuple>

#include "BackgroundWork.h"
#include "NetworkHelper.h"
#include "OfflineTextDocument.h"
#include "ShownText.h"
#include "UnitLogFile.h"
#include "ZQConfig.h"
#include "ZQMsgBox.h"
#include "ZQResolveJson.h"
#include "ui_UpdateUi.h"

static UnitLogFile UpdateUiUnitLog(UnitLogFile::defaultName());

static const int kMetaTimeoutMs = 5000;
static const char *const kLinkRefused = "无法打开更新链接";

UpdateUi::UpdateUi(QWidget *parent)
    : ZQBasicDialog(parent)
    , ui(new Ui::UpdateUi)
{
    ui->setupUi(this);
    setFixedSize(460, 388);
    // The description comes from the network: shown formatted, it must not
    // make the window read a file or send a request.
    const QString placeholder = ui->textEdit->toHtml();
    // Replacing the document drops the text set in the form, so that text is saved before and put
    // back after.
    ui->textEdit->setDocument(new OfflineTextDocument(ui->textEdit));
    ui->textEdit->setHtml(placeholder);
}

UpdateUi::~UpdateUi()
{
    delete ui;
}

// Must stay three numbers parted by dots: with fewer parts isNewerVersion returns false and no
// update is ever announced.
const char *UpdateUi::ownVersion()
{
    return "1.0.8";
}

bool UpdateUi::isNewerVersion(int major, int minor, int patch)
{
    if (major < 0 || minor < 0 || patch < 0)
        return false;
    // The parts are compared as numbers: against 1.0.8, 1.0.10 is newer because 10 > 8, although
    // as text "10" sorts before "8". An equal version is not newer.
    const QStringList own = QString(ownVersion()).split('.');
    if (own.size() < 3)
        return false;
    // Part by part, so that 1.0.100 is older than 1.1.0.
    return std::make_tuple(own[0].toInt(), own[1].toInt(), own[2].toInt())
        < std::make_tuple(major, minor, patch);
}

bool UpdateUi::isSafeUpdateUrl(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void UpdateUi::init()
{
    // The window goes along as the user pointer, which onUpdateMetaReply casts back.
    NetworkHelper::get(resourceAddress() + "mac-client-meta.json", onUpdateMetaReply, this,
        QString(), QString(), kMetaTimeoutMs, this);
}

void UpdateUi::onUpdateMetaReply(int code, const QByteArray &body, void *user, QString tag)
{
    auto *window = static_cast<UpdateUi *>(user);
    // The body is captured by value, so the background work does not depend on the reference
    // passed to this callback.
    runInBackground(
        window, [body] { return readMeta(body); },
        [window](const Meta &meta) { window->showMeta(meta); });
}

// Runs off the main thread: the file may be large.
UpdateUi::Meta UpdateUi::readMeta(const QByteArray &body)
{
    ZQResolveJson &json = Singleton<ZQResolveJson>::Instance();
    const QString text = QString::fromUtf8(body);
    // The description is read from the top level, the version parts and address from the "windows"
    // object inside it.
    const QString windows = json.getObject(text, "windows");
    Meta meta;
    meta.description = json.getString(text, "description");
    meta.updateUrl = json.getString(windows, "updateUrl");
    meta.major = json.getInt(windows, "major").toInt();
    meta.minor = json.getInt(windows, "minor").toInt();
    meta.patch = json.getInt(windows, "patch").toInt();
    return meta;
}

void UpdateUi::showMeta(const Meta &meta)
{
    // With nothing newer the window is never shown and the user gets no message.
    if (!isNewerVersion(meta.major, meta.minor, meta.patch))
        return;
    const QString version = QString("%1.%2.%3").arg(meta.major).arg(meta.minor).arg(meta.patch);
    initInfo(version, meta.description, meta.updateUrl);
}

void UpdateUi::initInfo(QString version, QString description, QString updateUrl)
{
    m_updateUrl = updateUrl;
    // The version is appended to the label's present text, so a second call on the same window
    // would put another version behind the first.
    ui->label_version->setText(ui->label_version->text() + version);
    // Controls that reorder text could make a file name read as another; they
    // may come as typed or as character references.
    ui->textEdit->setText(ShownText::neutralised(description));
    ShownText::neutralise(ui->textEdit->document());
    // Has to follow setText, which creates the links, and precede exec(), which returns only when
    // the window has closed.
    keepOnlyWebLinks(ui->textEdit->document());
    exec();
}

void UpdateUi::keepOnlyWebLinks(QTextDocument *document)
{
    // Ranges first: changing a format may merge the fragments being walked.
    QList<QPair<int, int>> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // An anchor without an address fails the check too and is turned into plain text.
            if (format.isAnchor() && !isSafeUpdateUrl(format.anchorHref()))
                links << qMakePair(it.fragment().position(), it.fragment().length());
        }
    }
    // Merging changes only the properties set here, so bold or italic text inside a former link
    // stays as it was.
    QTextCharFormat plain;
    plain.setAnchor(false);
    plain.setAnchorHref(QString());
    for (const auto &link : links) {
        QTextCursor cursor(document);
        // Format changes do not move text, so the positions gathered in the first pass still hold
        // for every later range.
        cursor.setPosition(link.first);
        cursor.setPosition(link.first + link.second, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(plain);
    }
}

void UpdateUi::on_pushButton_startUpdate_clicked()
{
    // The browser is asked only when the address passes the check; a refused address and a failed
    // open lead to the same message.
    const bool opened = isSafeUpdateUrl(m_updateUrl)
        && QDesktopServices::openUrl(QUrl(m_updateUrl, QUrl::TolerantMode));
    // Closing without a word would look like an update under way.
    if (!opened) {
        ZQMsgBox box(this);
        box.execMsgInfo(QString::fromUtf8(kLinkRefused), "提示");
    }
    close();
}

void UpdateUi::on_pushButton_nextTime_clicked()
{
    close();
}

void UpdateUi::on_pushButton_close_clicked()
{
    close();
}
