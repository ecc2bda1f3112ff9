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
    QImage picture(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(48, 48, 48));
    if (can_draw_text() && !label.isEmpty()) {
        QPainter painter(&picture);
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(std::max(8, height / 14));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(picture.rect(), Qt::AlignCenter | Qt::TextWordWrap, label);
    }
    return picture;
}

} // namespace sources
