// A small program, and drawing it into a display widget as the main preview
// does at scale 1, for the display widget's tests.
#pragma once

#include <QObject>
#include <QTest>

#include <atomic>

#include <kiv.h>

#include "KIVQTDisplay.h"
#include "test_render_support.h"

namespace kivtest {

const QColor kProgramRed(200, 30, 40);

// The engine started with a small program showing one colour source (null
// when it does not start); stopProgram releases the source and stops it.
inline kiv_source_t *startProgramOfColour(const QColor &colour)
{
    if (!kiv_startup("en-US", nullptr, nullptr))
        return nullptr;
    kiv_video_info ovi = smallVideo(64, 36);
    kiv_source_t *source = kiv_reset_video(&ovi) == 0
                               ? createColorSource("colour", colour, 64, 36)
                               : nullptr;
    kiv_set_output_source(0, source);
    return source;
}

inline void stopProgram(kiv_source_t *&source)
{
    kiv_set_output_source(0, nullptr);
    kiv_source_release(source);
    source = nullptr;
    kiv_shutdown();
}

// Draws the program picture over the whole display, as the main preview does
// at scale 1.
struct ProgramDrawer {
    std::atomic<int> calls{0};

    static void draw(void *param, uint32_t cx, uint32_t cy)
    {
        auto *self = static_cast<ProgramDrawer *>(param);
        kiv_video_info ovi;
        if (kiv_get_video_info(&ovi)) {
            gs_projection_push();
            gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
            gs_set_viewport(0, 0, int(cx), int(cy));
            kiv_render_main_texture_src_color_only();
            gs_projection_pop();
        }
        ++self->calls;
    }
};

inline int waitForDraws(ProgramDrawer &drawer, int count)
{
    const int start = drawer.calls.load();
    for (int i = 0; i < 500 && drawer.calls.load() < start + count; ++i)
        QTest::qWait(10);
    return drawer.calls.load() - start;
}

// Shows the widget with the drawer drawing the program into its display;
// false when no display comes or nothing is drawn in it.
inline bool showDrawingProgram(KIVQTDisplay &widget, ProgramDrawer &drawer)
{
    widget.resize(128, 72);
    QObject::connect(&widget, &KIVQTDisplay::DisplayCreated, &widget,
                     [&drawer](KIVQTDisplay *display) {
                         kiv_display_add_draw_callback(display->GetDisplay(),
                                                       ProgramDrawer::draw, &drawer);
                     });
    widget.show();
    return QTest::qWaitFor([&widget] { return widget.GetDisplay() != nullptr; }) &&
           waitForDraws(drawer, 3) >= 3;
}

} // namespace kivtest
