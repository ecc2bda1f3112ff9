/* The engine's effects: named techniques with named parameters that the
 * drawing calls read (a colour, a picture, a repeat scale). */
#include "gs-internal.h"

#include "kiv-display.h"

#include <cstring>
#include <mutex>

namespace {

// The single state that ties effects to drawing: gs_get_effect derives the current effect from it.
gs_technique_t *g_active_technique = nullptr;

// The effect owns its techniques and parameters through unique_ptr, so pointers handed out stay
// valid while it lives. Each technique points back at its effect without owning it.
gs_effect_t *make_effect(int kind, std::initializer_list<const char *> techniques,
                         std::initializer_list<const char *> params)
{
    auto *effect = new gs_effect;
    effect->kind = kind;
    for (const char *name : techniques) {
        auto technique = std::make_unique<gs_effect_technique>();
        technique->name = name;
        technique->effect = effect;
        effect->techniques.push_back(std::move(technique));
    }
    for (const char *name : params) {
        auto param = std::make_unique<gs_effect_param>();
        param->name = name;
        effect->params.push_back(std::move(param));
    }
    return effect;
}

gs_effect_t *create_base_effect(int kind)
{
    switch (kind) {
    case KIV_EFFECT_SOLID:
        return make_effect(kind, {"Solid", "Random"},
                           {"ViewProj", "color", "randomvals1", "randomvals2", "randomvals3"});
    case KIV_EFFECT_REPEAT:
        return make_effect(kind, {"Draw"}, {"ViewProj", "image", "scale"});
    default:
        return make_effect(kind, {"Draw", "DrawMatrix", "DrawOpaque"},
                           {"ViewProj", "image", "color"});
    }
}

// The result is borrowed from the list. Callers check name for null first.
template <typename T> T *find_named(const std::vector<std::unique_ptr<T>> &items, const char *name)
{
    for (auto &item : items)
        if (item->name == name)
            return item.get();
    return nullptr;
}

} // namespace

gs_effect_t *kiv_get_base_effect(enum kiv_base_effect kind)
{
    // Relies on KIV_EFFECT_AREA being the highest kind. call_once lets several threads ask first
    // at the same time; the effects are then shared, so a parameter set by one user is seen by
    // all.
    constexpr int count = KIV_EFFECT_AREA + 1;
    static gs_effect_t *effects[count];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < count; ++i)
            effects[i] = create_base_effect(i);
    });
    if (int(kind) < 0 || int(kind) >= count)
        return nullptr;
    return effects[kind];
}

namespace render {

gs_technique_t *active_technique()
{
    return g_active_technique;
}

} // namespace render

gs_effect_t *gs_get_effect(void)
{
    return g_active_technique ? g_active_technique->effect : nullptr;
}

gs_eparam_t *gs_effect_get_param_by_name(gs_effect_t *effect, const char *name)
{
    return effect && name ? find_named(effect->params, name) : nullptr;
}

void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val)
{
    // Null is ignored, so the result of a failed lookup can be passed on directly. The value stays
    // until set again and is read when drawing.
    if (param && val)
        param->v4 = *val;
}

void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val)
{
    if (param && val)
        param->v2 = *val;
}

void gs_effect_set_float(gs_eparam_t *param, float val)
{
    if (param)
        param->f = val;
}

void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val)
{
    // Only the pointer is stored: a texture must not be destroyed while a later draw may still
    // read it here.
    if (param)
        param->texture = val;
}

gs_technique_t *gs_effect_get_technique(gs_effect_t *effect, const char *name)
{
    return effect && name ? find_named(effect->techniques, name) : nullptr;
}

size_t gs_technique_begin(gs_technique_t *technique)
{
    if (!technique)
        return 0;
    // The return value is the number of passes. Techniques do not nest: a second begin replaces
    // the first, and ending does not bring it back.
    g_active_technique = technique;
    return 1;
}

void gs_technique_end(gs_technique_t *technique)
{
    // Ending a technique that has since been replaced leaves the newer one active.
    if (technique && g_active_technique == technique)
        g_active_technique = nullptr;
}

bool gs_technique_begin_pass(gs_technique_t *technique, size_t pass)
{
    return technique && pass == 0;
}

void gs_technique_end_pass(gs_technique_t *technique)
{
    (void)technique;
}

bool gs_effect_loop(gs_effect_t *effect, const char *name)
{
    if (!effect)
        return false;
    // Meant as a while condition: the first call begins the technique and returns true, the second
    // ends it and returns false. Leaving the loop early keeps loop_pass set, so the next loop on
    // this effect would end at once without drawing.
    if (effect->loop_pass) {
        gs_technique_end(g_active_technique);
        effect->loop_pass = 0;
        return false;
    }
    gs_technique_t *technique = gs_effect_get_technique(effect, name);
    if (!technique)
        return false;
    gs_technique_begin(technique);
    gs_technique_begin_pass(technique, 0);
    effect->loop_pass = 1;
    return true;
}
