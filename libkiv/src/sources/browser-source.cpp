/* "browser_source": a page of "width" x "height" pixels (default 800 x 600)
 * showing a local HTML or text file: "local_file" with "is_local_file" true,
 * otherwise "url" when it is a path or a file: URL; styled with "css". Other addresses are not fetched; the address is shown
 * as plain text. The page takes input: the wheel and the arrow, page, home
 * and end keys (and the space bar) scroll it, a left click on a link to a
 * local file opens that file, the pointer over a link shows its target at
 * the bottom, and a focused page has a frame. */
#include "builtin-sources.h"

#include "kiv-data.h"
#include "kiv-hotkey.h"
#include "util/base.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Renders a local page or plain text into an image with QTextDocument and turns input events into
// scrolling, link following and highlights. Callbacks change the state in BrowserSource under its
// mutex and only mark what became stale: dirty for the document, hasPicture for the image. The
// work happens on demand: ensure_document rebuilds a dirty document, and current_picture repaints
// when no valid image is cached. Helpers that take a BrowserSource reference expect the lock to be
// held already; the mutex is not recursive, so they must not take it themselves.
const int kDefaultWidth = 800;
const int kDefaultHeight = 600;
// Longer files are cut at this size, which bounds the memory and layout time one page can take.
const qint64 kMaxPageBytes = 4 * 1024 * 1024;
// Pixels one arrow key scrolls, and also the overlap kept between two pages when paging.
const int kLineStep = 40;

/* X11 key symbols of the keys that scroll. */
enum : uint32_t {
    KEY_HOME = 0xff50,
    KEY_UP = 0xff52,
    KEY_DOWN = 0xff54,
    KEY_PAGE_UP = 0xff55,
    KEY_PAGE_DOWN = 0xff56,
    KEY_END = 0xff57,
};

// State of one page; every field is guarded by mutex. At most one of page and plainText is
// non-empty.
struct BrowserSource {
    std::mutex mutex;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    QString css;
    QString page;       /* local file shown, empty for none */
    QString plainText;  /* shown instead when there is no local page */
    // Null until first needed, and also when no text can be drawn.
    std::unique_ptr<QTextDocument> document;
    // Set when the page, size or style changes. It outranks hasPicture, which ensure_document
    // clears before a rebuild.
    bool dirty = true;
    // Document row shown at the top of the picture, kept between 0 and max_scroll by scroll_by.
    int scroll = 0;
    bool focused = false;
    QString hoveredLink;
    bool hasPicture = false;
    QImage picture;
};

void browser_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_int(settings, "width", kDefaultWidth);
    kiv_data_set_default_int(settings, "height", kDefaultHeight);
    kiv_data_set_default_string(settings, "url", "");
}

// Returns an empty string for whatever is neither a file: URL nor an absolute path, including
// relative paths; browser_update then shows the address as text.
QString local_path(const QString &address)
{
    if (address.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        return QUrl(address).toLocalFile();
    if (QFileInfo(address).isAbsolute())
        return address;
    return QString();
}

// Out-of-range values give the fallback, not the nearest limit: a width of 5000 becomes 800, not
// 4096.
int clamp_size(long long value, int fallback)
{
    return value >= 1 && value <= 4096 ? int(value) : fallback;
}

void browser_update(void *data, kiv_data_t *settings)
{
    auto *source = static_cast<BrowserSource *>(data);
    const QString address =
        kiv_data_get_bool(settings, "is_local_file")
            ? QString::fromUtf8(kiv_data_get_string(settings, "local_file"))
            : QString::fromUtf8(kiv_data_get_string(settings, "url"));
    std::lock_guard<std::mutex> lock(source->mutex);
    source->width = clamp_size(kiv_data_get_int(settings, "width"), kDefaultWidth);
    source->height = clamp_size(kiv_data_get_int(settings, "height"), kDefaultHeight);
    source->css = QString::fromUtf8(kiv_data_get_string(settings, "css"));
    source->page = local_path(address);
    source->plainText = source->page.isEmpty() ? address : QString();
    // Any update returns to the top of the configured page, even if only the size changed, and
    // drops a page reached through a link.
    source->scroll = 0;
    source->hoveredLink.clear();
    source->dirty = true;
}

/* Builds the document of the current page; under the source's lock. */
void lay_out(BrowserSource &source)
{
    source.document.reset(new QTextDocument);
    QTextDocument &document = *source.document;
    // The style sheet affects only HTML set after it, so it must come before setHtml.
    document.setDefaultStyleSheet(source.css);
    // Lines wrap at the page width, which makes the document's height the one max_scroll needs.
    document.setTextWidth(source.width);
    if (source.page.isEmpty()) {
        document.setPlainText(source.plainText);
        return;
    }
    QFile file(source.page);
    // An unreadable file leaves the document empty, so the page is shown blank.
    if (!file.open(QIODevice::ReadOnly)) {
        blog(LOG_WARNING, "Browser source: could not read '%s'", source.page.toUtf8().constData());
        return;
    }
    const QString text = QString::fromUtf8(file.read(kMaxPageBytes));
    // Relative references in the HTML, such as image names, are resolved against the page's own
    // location.
    document.setBaseUrl(QUrl::fromLocalFile(source.page));
    const QString suffix = QFileInfo(source.page).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        document.setHtml(text);
    else
        document.setPlainText(text);
}

int max_scroll(const BrowserSource &source)
{
    if (!source.document)
        return 0;
    // A document 1500 pixels high on a 600 pixel page scrolls up to 900; one that fits gives 0.
    return std::max(0, int(source.document->size().height()) - source.height);
}

void scroll_by(BrowserSource &source, int delta)
{
    // Clamping here lets callers pass any step, past either end too. The document must be up to
    // date first, or the limit belongs to the old page.
    source.scroll = std::max(0, std::min(max_scroll(source), source.scroll + delta));
    source.hasPicture = false;
}

void ensure_document(BrowserSource &source)
{
    if (!source.dirty)
        return;
    // Cleared before the work, so a page that fails to load is not read again on every frame.
    // Changes to the file on disk are not noticed until something sets dirty again.
    source.dirty = false;
    source.hasPicture = false;
    if (!sources::can_draw_text()) {
        source.document.reset();
        return;
    }
    lay_out(source);
}

QImage current_picture(BrowserSource *source)
{
    std::lock_guard<std::mutex> lock(source->mutex);
    ensure_document(*source);
    if (source->hasPicture)
        return source->picture;
    QImage picture(source->width, source->height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    if (source->document) {
        painter.save();
        // At scroll 300 on a 600 pixel page, document rows 300 to 900 land on picture rows 0 to
        // 600. The rectangle passed to drawContents is in document coordinates, hence its offset.
        painter.translate(0, -source->scroll);
        source->document->drawContents(&painter,
                                       QRectF(0, source->scroll, source->width, source->height));
        // Undoes the shift, so the link bar and the focus frame stay fixed to the page.
        painter.restore();
    }
    if (!source->hoveredLink.isEmpty()) {
        const QFontMetrics metrics(painter.font());
        // The extra 12 and 6 pixels are the text's margins of 6 at the sides and 3 above and
        // below. A long link is limited to the page width.
        const QRect bar(0, source->height - metrics.height() - 6,
                        std::min(source->width, metrics.horizontalAdvance(source->hoveredLink) + 12),
                        metrics.height() + 6);
        painter.fillRect(bar, QColor(230, 230, 230));
        painter.setPen(Qt::black);
        painter.drawText(bar.adjusted(6, 3, -6, -3), Qt::AlignLeft | Qt::AlignVCenter,
                         source->hoveredLink);
    }
    if (source->focused) {
        painter.setPen(QPen(QColor(40, 120, 220), 4));
        // The 4 pixel pen is centred on the rectangle, so an inset of 2 keeps the whole frame
        // inside the picture.
        painter.drawRect(QRect(2, 2, source->width - 4, source->height - 4));
    }
    // Ends painting before the image is shared; copying a QImage that is still being painted makes
    // a deep copy.
    painter.end();
    source->picture = picture;
    source->hasPicture = true;
    return picture;
}

QString link_at(BrowserSource &source, int x, int y)
{
    ensure_document(source);
    if (!source.document)
        return QString();
    // Converts from page to document coordinates: a pointer at y 100 with scroll 300 tests row
    // 400.
    return source.document->documentLayout()->anchorAt(QPointF(x, y + source.scroll));
}

void follow_link(BrowserSource &source, const QString &link)
{
    // Relative links start from the current page: "b.html" on /docs/a.html leads to /docs/b.html.
    // Links to anything but an existing local file are ignored.
    const QUrl target = QUrl::fromLocalFile(source.page).resolved(QUrl(link));
    if (!target.isLocalFile() || !QFileInfo(target.toLocalFile()).isFile())
        return;
    source.page = target.toLocalFile();
    source.scroll = 0;
    source.hoveredLink.clear();
    source.dirty = true;
}

void browser_mouse_click(void *data, const kiv_mouse_event *event, int32_t type, bool mouse_up,
                         uint32_t click_count)
{
    auto *source = static_cast<BrowserSource *>(data);
    // Acts on the release of a single left click, so one click follows a link once.
    if (type != KIV_MOUSE_LEFT || !mouse_up || click_count != 1)
        return;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->page.isEmpty())
        return;
    const QString link = link_at(*source, event->x, event->y);
    if (!link.isEmpty())
        follow_link(*source, link);
}

void browser_mouse_move(void *data, const kiv_mouse_event *event, bool mouse_leave)
{
    auto *source = static_cast<BrowserSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    const QString link = mouse_leave ? QString() : link_at(*source, event->x, event->y);
    // Repaints only when the link under the pointer changes, not on every move.
    if (link != source->hoveredLink) {
        source->hoveredLink = link;
        source->hasPicture = false;
    }
}

void browser_mouse_wheel(void *data, const kiv_mouse_event *, int, int y_delta)
{
    auto *source = static_cast<BrowserSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    ensure_document(*source);
    // A positive delta moves towards the top of the page.
    scroll_by(*source, -y_delta);
}

void browser_focus(void *data, bool focus)
{
    auto *source = static_cast<BrowserSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->focused != focus) {
        source->focused = focus;
        source->hasPicture = false;
    }
}

void browser_key_click(void *data, const kiv_key_event *event, bool key_up)
{
    auto *source = static_cast<BrowserSource *>(data);
    if (key_up)
        return;
    std::lock_guard<std::mutex> lock(source->mutex);
    ensure_document(*source);
    // A 600 pixel page moves by 560, keeping 40 pixels in view; the minimum of 1 covers pages no
    // higher than a line step.
    const int page = std::max(1, source->height - kLineStep);
    // Recognised by the typed text, which must be exactly one space, unlike the other keys, which
    // go by key symbol.
    const bool space = event->text && event->text[0] == ' ' && event->text[1] == '\0';
    if (space)
        scroll_by(*source, event->modifiers & INTERACT_SHIFT_KEY ? -page : page);
    else if (event->native_vkey == KEY_UP)
        scroll_by(*source, -kLineStep);
    else if (event->native_vkey == KEY_DOWN)
        scroll_by(*source, kLineStep);
    else if (event->native_vkey == KEY_PAGE_UP)
        scroll_by(*source, -page);
    else if (event->native_vkey == KEY_PAGE_DOWN)
        scroll_by(*source, page);
    else if (event->native_vkey == KEY_HOME)
        scroll_by(*source, -source->scroll);
    else if (event->native_vkey == KEY_END)
        scroll_by(*source, max_scroll(*source));
}

void *browser_create(kiv_data_t *settings, kiv_source_t *)
{
    auto *source = new BrowserSource;
    // Loads the settings through the update path; the document itself is not built until first
    // needed.
    browser_update(source, settings);
    return source;
}

void browser_destroy(void *data)
{
    delete static_cast<BrowserSource *>(data);
}

uint32_t browser_width(void *data)
{
    auto *source = static_cast<BrowserSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    return uint32_t(source->width);
}

uint32_t browser_height(void *data)
{
    auto *source = static_cast<BrowserSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    return uint32_t(source->height);
}

QImage browser_picture(void *data)
{
    return current_picture(static_cast<BrowserSource *>(data));
}

void browser_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(current_picture(static_cast<BrowserSource *>(data)), canvas);
}

} // namespace

namespace sources {

void browser_source_info(kiv_source_info &info)
{
    // Adds to the flags already in the record instead of replacing them.
    info.output_flags |= KIV_SOURCE_INTERACTION;
    info.create = browser_create;
    info.destroy = browser_destroy;
    info.get_defaults = browser_defaults;
    info.update = browser_update;
    info.get_width = browser_width;
    info.get_height = browser_height;
    info.video_render = browser_render;
    info.mouse_click = browser_mouse_click;
    info.mouse_move = browser_mouse_move;
    info.mouse_wheel = browser_mouse_wheel;
    info.focus = browser_focus;
    info.key_click = browser_key_click;
    // The key must be the same function as info.video_render, since find_picture_fn looks the
    // picture up by it.
    set_picture_fn(browser_render, browser_picture);
}

} // namespace sources
