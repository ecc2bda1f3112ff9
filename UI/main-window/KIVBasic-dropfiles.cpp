// Files, links and text dropped on the main window become sources in the
// current scene.
#include "KIVBasic.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

#include <cstring>
#include <vector>

#include "KIVApp.h"

namespace {

// Turns each dropped item into a source of the current scene. dropEvent sorts local files by
// extension into a drop type, sends other URLs through a confirmation, and takes plain text only
// when the drop carries no URLs. AddDropSource then fills the settings for that type, picks an
// available source type and a free name, and adds the source. The extension tables end in a null
// pointer, which is what stops the search in InTable.
const char *const TEXT_EXTENSIONS[] = {"txt", "log", nullptr};
const char *const HTML_EXTENSIONS[] = {"htm", "html", nullptr};
const char *const IMAGE_EXTENSIONS[] = {"bmp", "tga", "png", "jpg", "jpeg", "gif", nullptr};

// Audio first, then video; "mp2" and "ogg" are in both halves.
const char *const MEDIA_EXTENSIONS[] = {
    "3ga",   "669",   "a52",   "aac",  "ac3",  "adt",  "adts", "aif",  "aifc", "aiff", "amb",
    "amr",   "aob",   "ape",   "au",   "awb",  "caf",  "dts",  "flac", "it",   "kar",  "m4a",
    "m4b",   "m4p",   "m5p",   "mid",  "mka",  "mlp",  "mod",  "mpa",  "mp1",  "mp2",  "mp3",
    "mpc",   "mpga",  "mus",   "oga",  "ogg",  "oma",  "opus", "qcp",  "ra",   "rmi",  "s3m",
    "sid",   "spx",   "tak",   "thd",  "tta",  "voc",  "vqf",  "w64",  "wav",  "wma",  "wv",
    "xa",    "xm",    "3g2",   "3gp",  "3gp2", "3gpp", "amv",  "asf",  "avi",  "bik",  "crf",
    "divx",  "drc",   "dv",    "evo",  "f4v",  "flv",  "gvi",  "gxf",  "iso",  "m1v",  "m2v",
    "m2t",   "m2ts",  "m4v",   "mkv",  "mov",  "mp2",  "mp2v", "mp4",  "mp4v", "mpe",  "mpeg",
    "mpeg1", "mpeg2", "mpeg4", "mpg",  "mpv2", "mts",  "mtv",  "mxf",  "mxg",  "nsv",  "nuv",
    "ogg",   "ogm",   "ogv",   "ogx",  "ps",   "rec",  "rm",   "rmvb", "rpl",  "thp",  "tod",
    "ts",    "tts",   "txd",   "vob",  "vro",  "webm", "wm",   "wmv",  "wtv",  nullptr};

// Web-page source types, the first available one is used.
const char *const HTML_TYPES[] = {"browser_source", "linuxbrowser-source"};
// Unlike the extension tables, the two type tables have no closing null, so they must not be
// passed to InTable.
const char *const URL_TYPES[] = {"browser_source", "linuxbrowser-source"};

bool InTable(const char *const *table, const char *extension)
{
    for (; *table; table++)
        if (strcmp(*table, extension) == 0)
            return true;
    return false;
}

// A type without a display name counts as unavailable. Null is accepted, so the caller need not
// check whether a type was chosen at all.
bool TypeAvailable(const char *type)
{
    return type && kiv_source_get_display_name(type) != nullptr;
}

// The name itself, else "name (2)", "name (3)", ... whichever is free.
QString FreeSourceName(const QString &name)
{
    QString candidate = name;
    for (int number = 2;; number++) {
        kiv_source_t *existing = kiv_get_source_by_name(candidate.toUtf8().constData());
        if (!existing)
            return candidate;
        // The lookup hands over a reference that must be released on each round. With "cam" and
        // "cam (2)" taken, both are found and released, and "cam (3)" is returned.
        kiv_source_release(existing);
        candidate = QString("%1 (%2)").arg(name).arg(number);
    }
}

QString FileNameOf(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path)).fileName(QUrl::FullyDecoded);
}

} // namespace

// Reads the optional layer-width, layer-height and layer-name items, then strips them from the
// address the page is loaded from. With the query "layer-width=400&layer-name=Chat&x=1" the source
// is 400 wide, as high as the base canvas and named Chat, and only "x=1" stays in the address.
void KIVBasic::AddDropURL(const char *url, QString &name, kiv_data_t *settings,
                          const kiv_video_info &video)
{
    QUrl path(QString::fromUtf8(url), QUrl::TolerantMode);
    QUrlQuery query(path.query(QUrl::FullyEncoded));

    int width = int(video.base_width);
    int height = int(video.base_height);
    if (query.hasQueryItem("layer-width"))
        width = query.queryItemValue("layer-width").toInt();
    if (query.hasQueryItem("layer-height"))
        height = query.queryItemValue("layer-height").toInt();

    kiv_data_set_int(settings, "width", width);
    kiv_data_set_int(settings, "height", height);

    name = query.queryItemValue("layer-name", QUrl::FullyDecoded);
    // If the host is empty too, AddDropSource falls back to the type's display name.
    if (name.isEmpty())
        name = path.host(QUrl::FullyDecoded);

    query.removeAllQueryItems("layer-width");
    query.removeAllQueryItems("layer-height");
    query.removeAllQueryItems("layer-name");
    // The query object is a copy, so the removals take effect only once it is set back.
    path.setQuery(query);

    kiv_data_set_string(settings, "url", path.toString().toUtf8().constData());
}

// The meaning of data depends on the type: the text itself, a local path or a URL. Each case fills
// in the settings and either fixes the type or offers candidates; the steps after the switch are
// common to them all.
void KIVBasic::AddDropSource(const char *data, DropType type)
{
    // Sources always go to the application's main window.
    KIVBasic *main = KIVBasic::Get();
    if (!main)
        main = this;

    KIVData settings = kiv_data_create();
    // Zeroed first, so the sizes used below are defined even if the call fills in nothing.
    kiv_video_info video = {};
    kiv_get_video_info(&video);

    // Stays null for pages and URLs until a candidate proves available; if none does, the check
    // after the loop ends the drop without a source.
    const char *typeId = nullptr;
    std::vector<const char *> candidates;
    QString name;

    switch (type) {
    case DropType_RawText:
        kiv_data_set_string(settings, "text", data);
        typeId = "text_ft2_source";
        break;
    case DropType_Text:
        kiv_data_set_bool(settings, "from_file", true);
        kiv_data_set_string(settings, "text_file", data);
        typeId = "text_ft2_source";
        break;
    case DropType_Image:
        kiv_data_set_string(settings, "file", data);
        name = FileNameOf(data);
        typeId = "image_source";
        break;
    case DropType_Media:
        kiv_data_set_string(settings, "local_file", data);
        name = FileNameOf(data);
        typeId = "ffmpeg_source";
        break;
    case DropType_Html:
        kiv_data_set_bool(settings, "is_local_file", true);
        kiv_data_set_string(settings, "local_file", data);
        kiv_data_set_int(settings, "width", video.base_width);
        kiv_data_set_int(settings, "height", video.base_height);
        name = FileNameOf(data);
        candidates.assign(std::begin(HTML_TYPES), std::end(HTML_TYPES));
        break;
    case DropType_Url:
        AddDropURL(data, name, settings, video);
        candidates.assign(std::begin(URL_TYPES), std::end(URL_TYPES));
        break;
    }

    for (const char *candidate : candidates) {
        if (TypeAvailable(candidate)) {
            typeId = candidate;
            break;
        }
    }
    if (!TypeAvailable(typeId))
        return;

    // Both text cases leave the name empty and so get the type's display name.
    if (name.isEmpty())
        name = QString::fromUtf8(kiv_source_get_display_name(typeId));
    name = FreeSourceName(name);

    KIVSource source =
        kiv_source_create(typeId, name.toUtf8().constData(), settings, nullptr);
    if (!source)
        return;
    KIVScene scene = main->GetCurrentScene();
    // Without a current scene the new source is not added anywhere.
    if (scene)
        kiv_scene_add(scene, source);
}

// Anything but http and https is dropped silently. That includes paths of files that do not exist,
// since dropEvent sends those here as well.
void KIVBasic::ConfirmDropUrl(const QString &url)
{
    const bool web = url.left(7).compare("http://", Qt::CaseInsensitive) == 0 ||
                     url.left(8).compare("https://", Qt::CaseInsensitive) == 0;
    if (!web)
        return;

    activateWindow();

    const QString message = LookupQText("AddUrl.Text") + "\n\n" +
                            LookupQText("AddUrl.Text.Url").arg(url);

    QMessageBox box(this);
    box.setWindowTitle(LookupQText("AddUrl.Title"));
    box.setText(message);
    box.setIcon(QMessageBox::Question);
    QPushButton *yes = box.addButton(LookupQText("Yes"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(LookupQText("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape or closing the box counts as No, so only an explicit Yes adds the source.
    box.setEscapeButton(no);
    box.exec();

    if (box.clickedButton() == yes)
        AddDropSource(url.toUtf8().constData(), DropType_Url);
}

void KIVBasic::dragEnterEvent(QDragEnterEvent *event)
{
    // Everything is accepted at this stage, because Qt delivers no drop for a refused drag; the
    // sorting happens in dropEvent.
    event->acceptProposedAction();
}

void KIVBasic::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void KIVBasic::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

// URLs take precedence over text, since one drag can carry both forms. Each URL is handled on its
// own, so a file of an unknown kind does not stop the ones after it.
void KIVBasic::dropEvent(QDropEvent *event)
{
    const QMimeData *mimeData = event->mimeData();

    if (mimeData->hasUrls()) {
        for (const QUrl &url : mimeData->urls()) {
            // Empty for anything that is not a local file, which sends web addresses to the
            // confirmation.
            const QString path = url.toLocalFile();
            const QFileInfo fileInfo(path);
            if (path.isEmpty() || !fileInfo.exists()) {
                ConfirmDropUrl(url.toString());
                continue;
            }

            // Without this check a file named just "mp4" would pass as media, because section()
            // returns the whole name when there is no dot.
            if (!fileInfo.fileName().contains('.'))
                continue;
            // Only the part after the last dot counts: "show.final.mp4" gives "mp4" and becomes a
            // media source.
            const QByteArray extension = fileInfo.fileName().section('.', -1).toUtf8();
            // Held in a variable so that the pointer handed to AddDropSource stays valid for the
            // whole call.
            const QByteArray local = path.toUtf8();
            if (InTable(TEXT_EXTENSIONS, extension.constData()))
                AddDropSource(local.constData(), DropType_Text);
            else if (InTable(HTML_EXTENSIONS, extension.constData()))
                AddDropSource(local.constData(), DropType_Html);
            else if (InTable(IMAGE_EXTENSIONS, extension.constData()))
                AddDropSource(local.constData(), DropType_Image);
            else if (InTable(MEDIA_EXTENSIONS, extension.constData()))
                AddDropSource(local.constData(), DropType_Media);
        }
    } else if (mimeData->hasText()) {
        AddDropSource(mimeData->text().toUtf8().constData(), DropType_RawText);
    }
}
