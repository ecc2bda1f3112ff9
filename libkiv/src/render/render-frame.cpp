/* Each frame: compose the program picture from output channel 0 at base
 * size, draw the displays, and scale the picture for the frame bus. */
#include "render-frame.h"

#include "PictureOrigins.h"
#include "engine-internal.h"
#include "gs-internal.h"
#include "kiv-display.h"
#include "source-render.h"

#include <QPainter>

extern "C" {
#include <libavutil/frame.h>
}


namespace {

QImage g_program; /* graphics mutex; opaque */
QImage g_program_canvas; /* kept: the program when it needs a canvas of its own */
QImage g_output; /* kept: the program scaled to the output size */
bool g_hooked = false;  /* graphics mutex */
AVFrame *g_origin = nullptr; /* graphics mutex: the frame last handed out came from */
thread_local uint64_t t_frame_time_ns = 0; /* set during a frame on the graphics thread */

/* Draws a picture over opaque black into a kept canvas of the given size. */
void draw_on_black(QImage &canvas, const QSize &size, const QImage &picture, bool opaque)
{
    PictureOrigins::fill(picture);
    if (canvas.size() != size)
        canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!opaque || picture.isNull())
        painter.fillRect(canvas.rect(), Qt::black);
    if (picture.isNull())
        return;
    if (!opaque)
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), picture);
}

void compose_program()
{
    kiv_video_info ovi;
    if (!kiv_get_video_info(&ovi) || !ovi.base_width || !ovi.base_height) {
        g_program = QImage();
        return;
    }
    const QSize base(int(ovi.base_width), int(ovi.base_height));
    /* Let go of last frame's picture so that its canvas is painted in place. */
    g_program = QImage();
    kiv_source_t *source = kiv_get_output_source(0);
    bool opaque = false;
    QImage picture = render::program_source_picture(source, opaque);
    kiv_source_release(source);
    if (opaque && picture.size() == base) {
        g_program = picture; /* kept as it is, no copy */
        return;
    }
    draw_on_black(g_program_canvas, base, picture, opaque);
    g_program = g_program_canvas;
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
    PictureOrigins::fill(g_program); /* painted over: read */
    render::TargetScope scope(&g_program);
    engine::call_main_render_callbacks(ovi.base_width, ovi.base_height);
}

void frame_hook(void *, uint64_t timestamp)
{
    t_frame_time_ns = timestamp;
    render::FramePass pass;
    const bool compose = render::displays_exist() || media_bus_has_video_subscribers();
    if (compose)
        compose_program();
    draw_main_render_callbacks(compose);
    render::draw_displays();
    t_frame_time_ns = 0;
}

void fill_program(const media_video_frame *)
{
    PictureOrigins::fill(g_program);
}

/* The program for the frame bus as it is, or scaled once to the output size.
 * Shown as it is, it may be a clip's picture whose pixels are converted only
 * when an output reads them. */
bool hand_out_program(void *, uint32_t width, uint32_t height, media_video_frame *frame)
{
    if (g_program.isNull())
        return false;
    const QSize size{int(width), int(height)};
    const QImage *picture = &g_program;
    av_frame_free(&g_origin);
    if (g_program.size() != size) {
        draw_on_black(g_output, size, g_program, true);
        picture = &g_output;
    } else {
        g_origin = PictureOrigins::find(g_program);
        frame->fill_rgba = fill_program;
    }
    frame->origin = g_origin;
    frame->rgba = picture->constBits();
    frame->width = width;
    frame->height = height;
    frame->linesize = uint32_t(picture->bytesPerLine());
    frame->pixel_order = MEDIA_PIXEL_BGRA;
    return true;
}

} // namespace

namespace render {

void ensure_frame_hook()
{
    kiv_enter_graphics();
    if (!g_hooked) {
        engine::add_graphics_hook(frame_hook, nullptr);
        engine::set_program_picture(hand_out_program, nullptr);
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
        engine::set_program_picture(nullptr, nullptr);
        engine::set_main_render_hosted(false);
        g_hooked = false;
    }
    g_program = QImage();
    g_program_canvas = QImage();
    g_output = QImage();
    av_frame_free(&g_origin);
    render::drop_canvases();
    kiv_leave_graphics();
}

const QImage &program_picture()
{
    return g_program;
}

uint64_t frame_time_ns()
{
    return t_frame_time_ns;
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
    /* Drawing fills the picture where it reads its pixels. */
    const QImage picture = render::source_picture_deferred(source);
    render::draw_picture(picture, picture.width(), picture.height());
}
