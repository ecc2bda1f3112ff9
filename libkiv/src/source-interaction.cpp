/* Input handed on to sources whose type takes interaction. The caller holds
 * a reference, so the instance data outlives the call. */
#include "engine-internal.h"

namespace {

// Gate shared by the send functions below. The null test on source comes first because the rest
// reads through it. A type without KIV_SOURCE_INTERACTION gets no input, even if it fills in the
// callbacks.
bool takes_input(const kiv_source_t *source)
{
    return source && source->data && !source->removed &&
           (source->info.output_flags & KIV_SOURCE_INTERACTION);
}

} // namespace

void kiv_source_send_mouse_click(kiv_source_t *source, const struct kiv_mouse_event *event,
                                 int32_t type, bool mouse_up, uint32_t click_count)
{
    // The callback is optional: a type may take interaction and still leave mouse_click null, in
    // which case the click is dropped silently. A null event is dropped too, so the callback can
    // read it unchecked.
    if (takes_input(source) && event && source->info.mouse_click)
        source->info.mouse_click(source->data, event, type, mouse_up, click_count);
}

void kiv_source_send_mouse_move(kiv_source_t *source, const struct kiv_mouse_event *event,
                                bool mouse_leave)
{
    if (takes_input(source) && event && source->info.mouse_move)
        source->info.mouse_move(source->data, event, mouse_leave);
}

void kiv_source_send_mouse_wheel(kiv_source_t *source, const struct kiv_mouse_event *event,
                                 int x_delta, int y_delta)
{
    if (takes_input(source) && event && source->info.mouse_wheel)
        source->info.mouse_wheel(source->data, event, x_delta, y_delta);
}

void kiv_source_send_focus(kiv_source_t *source, bool focus)
{
    // Focus carries no event, so only the gate and the callback are tested.
    if (takes_input(source) && source->info.focus)
        source->info.focus(source->data, focus);
}

void kiv_source_send_key_click(kiv_source_t *source, const struct kiv_key_event *event,
                               bool key_up)
{
    if (takes_input(source) && event && source->info.key_click)
        source->info.key_click(source->data, event, key_up);
}
