/*
 * Takes over the engine's output for the length of a test and restores it when the object is
 * destroyed. The constructor saves the video settings and channel sources that the destructor
 * later puts back, while render_rand draws the noise in between.
 */
#include "TestMode.h"

#include <graphics/graphics.h>
#include <graphics/vec.h>

TestMode::TestMode()
{
    kiv_get_video_info(&savedVideoInfo);
    kiv_add_main_render_callback(render_rand, this);
    for (uint32_t channel = 0; channel < 6; ++channel) {
        // The source is saved before the channel is cleared, since afterwards it could not be read
        // back.
        savedSources[channel] = kiv_get_output_source(channel);
        kiv_set_output_source(channel, nullptr);
    }
}

TestMode::~TestMode()
{
    for (uint32_t channel = 0; channel < 6; ++channel)
        kiv_set_output_source(channel, savedSources[channel]);
    kiv_remove_main_render_callback(render_rand, this);
    kiv_reset_video(&savedVideoInfo);
}

void TestMode::ResetVideo(uint32_t cx, uint32_t cy, uint32_t fpsNum, uint32_t fpsDen) const
{
    // Each call starts from the saved settings, so changes from earlier calls do not add up.
    kiv_video_info video = savedVideoInfo;
    video.output_width = cx;
    video.output_height = cy;
    video.fps_num = fpsNum;
    video.fps_den = fpsDen;
    kiv_reset_video(&video);
}

void TestMode::render_rand(void *, unsigned int cx, unsigned int cy)
{
    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    gs_eparam_t *params[] = {gs_effect_get_param_by_name(solid, "randomvals1"),
                             gs_effect_get_param_by_name(solid, "randomvals2"),
                             gs_effect_get_param_by_name(solid, "randomvals3")};
    for (gs_eparam_t *param : params) {
        struct vec4 value;
        // Fresh random values on every call make the noise differ from frame to frame.
        vec4_set(&value, rand_float(1) * 100.0f, rand_float(1) * 100.0f,
                 rand_float(1) * 50000.0f + 10000.0f, 0.0f);
        gs_effect_set_vec4(param, &value);
    }
    while (gs_effect_loop(solid, "Random"))
        gs_draw_sprite(nullptr, 0, cx, cy);
}
