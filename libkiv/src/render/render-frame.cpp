/* Each frame: compose the program picture from output channel 0 at base
 * size, draw the displays, and scale the picture for the frame bus. */
#include "render-frame.h"

#include "engine-internal.h"
#include "gs-internal.h"
#include "kiv-display.h"
#include "source-render.h"

#include <QPainter>


namespace {

QImage g_program; /* graphics mutex */
bool g_hooked = false;  /* graphics mutex */

void compose_program()
{
    kiv_video_info ovi;
    if (!kiv_get_video_info(&ovi) || !ovi.base_width || !ovi.base_height) {
        g_program = QImage();
        return;
    }
    const QSize base(int(ovi.base_width), int(ovi.base_height));
    kiv_source_t *source = kiv_get_output_source(0);
    QImage picture = render::source_picture(source);
    kiv_source_release(source);
    if (picture.size() == base) {
        /* Kept as it is (no copy); empty parts count as black. */
        g_program = picture;
        return;
    }
    g_program = QImage(base, QImage::Format_ARGB32_Premultiplied);
    g_program.fill(Qt::black);
    if (picture.isNull())
        return;
    QPainter painter(&g_program);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(base)), picture);
}

/* What the main render callbacks draw goes over the program picture when
 * one is composed; otherwise they run without a target. */
void draw_main_render_callbacks(bool composed)
{
    if (!engine::has_main_render_callbacks())
        return;
    kiv_video_info ovi;
    if (!kiv_get_video_info(&ovi) || !ovi.base_width || !ovi.base_height)
        return;
    if (!composed) {
        engine::call_main_render_callbacks(ovi.base_width, ovi.base_height);
        return;
    }
    if (g_program.isNull()) {
        g_program = QImage(int(ovi.base_width), int(ovi.base_height),
                           QImage::Format_ARGB32_Premultiplied);
        g_program.fill(Qt::black);
    }
    render::TargetScope scope(&g_program);
    engine::call_main_render_callbacks(ovi.base_width, ovi.base_height);
}

void frame_hook(void *, uint64_t)
{
    const bool compose = render::displays_exist() || media_bus_has_video_subscribers();
    if (compose)
        compose_program();
    draw_main_render_callbacks(compose);
    render::draw_displays();
}

/* Runs after frame_hook in the same frame, only for frame-bus users. */
void program_renderer(void *, kiv_frame_canvas *canvas)
{
    if (g_program.isNull() || !canvas || !canvas->rgba)
        return;
    QImage frame(canvas->rgba, int(canvas->width), int(canvas->height), int(canvas->linesize),
                 QImage::Format_RGBA8888);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    /* Over the frame's opaque black: empty parts stay black. */
    painter.drawImage(QRectF(0, 0, canvas->width, canvas->height), g_program);
}

} // namespace

namespace render {

void ensure_frame_hook()
{
    kiv_enter_graphics();
    if (!g_hooked) {
        engine::add_graphics_hook(frame_hook, nullptr);
        engine::set_program_renderer(program_renderer, nullptr);
        engine::set_main_render_hosted(true);
        g_hooked = true;
    }
    kiv_leave_graphics();
}

void startup()
{
    ensure_frame_hook();
}

void shutdown()
{
    engine::transitions_shutdown();
    engine::clear_module_paths();
    engine::clear_kept_source_fields();
    kiv_enter_graphics();
    if (g_hooked) {
        engine::remove_graphics_hook(frame_hook, nullptr);
        engine::set_program_renderer(nullptr, nullptr);
        engine::set_main_render_hosted(false);
        g_hooked = false;
    }
    g_program = QImage();
    kiv_leave_graphics();
}

const QImage &program_picture()
{
    return g_program;
}

} // namespace render

void kiv_render_main_texture(void)
{
    /* Opaque like the output: empty parts of the program are black. */
    kiv_render_main_texture_src_color_only();
}

void kiv_render_main_texture_src_color_only(void)
{
    const QImage &picture = render::program_picture();
    render::draw_picture(picture, picture.width(), picture.height(), true);
}

void kiv_source_video_render(kiv_source_t *source)
{
    const QImage picture = render::source_picture(source);
    render::draw_picture(picture, picture.width(), picture.height());
}
