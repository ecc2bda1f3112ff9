/* Helpers shared by the X11 capture sources: the list procedure and the
 * placeholder picture. */
#include "capture-sources.h"

#include "builtin-sources.h"
#include "callback/proc.h"

#include <QFont>
#include <QPainter>

#include <nlohmann/json.hpp>

namespace sources {

namespace {

void list_items_proc(void *data, calldata_t *cd)
{
    auto *choices = static_cast<CaptureChoices *>(data);
    const char *property = calldata_string(cd, "property");
    nlohmann::json items = nlohmann::json::array();
    for (const CaptureChoice &choice : (*choices)(property ? property : ""))
        items.push_back({{"name", choice.name}, {"value", choice.value}});
    /* Window titles may hold any bytes; replace what is not UTF-8. */
    const std::string text = items.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    calldata_set_string(cd, "items", text.c_str());
}

} // namespace

void add_list_items_proc(kiv_source_t *source, CaptureChoices *choices)
{
    proc_handler_add(kiv_source_get_proc_handler(source),
                     "void list_items(in string property, out string items)", list_items_proc,
                     choices);
}

QImage capture_placeholder(int width, int height, const QString &label)
{
    // Colour bars over two thirds, the label on a dark strip below.
    static const QColor bars[] = {QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192),
                                  QColor(0, 192, 0),     QColor(192, 0, 192), QColor(192, 0, 0),
                                  QColor(0, 0, 192)};
    width = std::max(1, width);
    height = std::max(1, height);
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (int i = 0; i < 7; ++i)
        painter.fillRect(QRect(width * i / 7, 0, width * (i + 1) / 7 - width * i / 7, height * 2 / 3),
                         bars[i]);
    const QRect strip(0, height * 2 / 3, width, height - height * 2 / 3);
    painter.fillRect(strip, QColor(16, 16, 16));
    if (can_draw_text() && !label.isEmpty()) {
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(std::max(8, height / 14));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(strip, Qt::AlignCenter | Qt::TextWordWrap, label);
    }
    return picture;
}

} // namespace sources
